#pragma once
// The circuit character worked out beside the audio thread and handed to it
// whole. The character depends on the design's parts and controls, fixed
// when the engine is built, and on the document's commands and vintage,
// which reach the worker as the store's running tallies: recomputing costs
// the same after a hundred thousand commands as after ten, and never reads
// the live document, which commands change while it would be read.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "engine/src/commands/command_domains.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/parts/circuit_parts.h"
#include "vrel-electric/overload.h"

namespace engine {

// Base command type -> entries of that type applied.
using BaseTypeCounts = std::map<std::string, std::uint64_t, std::less<>>;

// What the character reads of the design, copied once and owned outright:
// the worker may run on after the design, and at exit after the interned
// control names, so nothing here may view into either.
struct CharacterInputs {
  std::vector<PartEntry> parts;  // without their views of the manual's components
  std::vector<std::string> control_names;
  std::vector<ControlNet> nets;
  CommandWiringMap wiring;
};

CharacterInputs character_inputs(const EngineDesign& design, const CommandWiringMap& wiring);

// The domain reports the stress check gives for the wired events these
// counts stand for. The check replays events sorted by command type first,
// and every event of one type drives the same domain with the same draw, so
// a type's count alone fixes what its run does to the domain's health.
std::vector<electric::DomainReport> tallied_domain_reports(const electric::CircuitModel& model,
                                                           const CommandWiringMap& wiring,
                                                           const BaseTypeCounts& counts);

// Equals component_roles over every entry the tallies counted, under the
// vintage given.
CircuitCharacter tallied_character(const CharacterInputs& inputs, const CommandTallies& tallies,
                                   const std::optional<Vintage>& vintage);

// Ownership: the worker builds every character and frees every character.
// A published character sits in `newest_` until the audio thread takes it
// or the worker publishes a newer one (then the worker frees the one never
// taken). The audio thread owns the character it took until its next take
// that finds a newer one; it then hands the old one back through `returned_`
// for the worker to free. When that channel is full the old one waits in
// `returning_`, and no newer character is taken until it has gone back, so
// the audio thread never frees and never holds more than two.
class CharacterBoard {
 public:
  // Computes the first character, which the audio thread holds from the
  // start.
  CharacterBoard(CharacterInputs inputs, TallyReader reader);
  CharacterBoard(const CharacterBoard&) = delete;
  CharacterBoard& operator=(const CharacterBoard&) = delete;
  ~CharacterBoard();

  // Worker side: drains the journal, frees the characters handed back and,
  // when commands applied since the last look changed what the character
  // is made of (the panel counts, the panel conductor's health, the
  // vintage), computes and publishes a new one. Answers whether it
  // published. Callers are serialised.
  bool recompute();

  // Audio side, one thread only: the newest character published. Lock-free
  // and allocation-free; the reference stays valid until this thread's
  // next take.
  const CircuitCharacter& take();

 private:
  using Owned = std::unique_ptr<const CircuitCharacter>;

  void free_returned();

  // Worker side, under `worker_mutex_`.
  std::mutex worker_mutex_;
  CharacterInputs inputs_;
  TallyReader reader_;
  TalliedJournal journal_;
  // What the published character was computed from.
  TalliedJournal computed_from_;
  double panel_factor_ = 1.0;

  std::atomic<const CircuitCharacter*> newest_{nullptr};
  common::BoundedChannel<Owned> returned_;

  // Audio side.
  Owned current_;
  Owned returning_;
};

// The board for an engine's design and document store.
std::shared_ptr<CharacterBoard> make_character_board(const EngineDesign& design,
                                                     const DocumentStore& store);

}  // namespace engine
