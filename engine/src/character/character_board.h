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
// or the worker publishes a newer one (then the one never taken is the
// worker's again). The audio thread owns the character it took until its
// next take that finds a newer one; it then hands the old one back through
// `returned_`. When that channel is full the old one waits in `returning_`,
// and no newer character is taken until it has gone back, so the audio
// thread never frees and never holds more than two. The worker fills the
// characters handed back with the next ones it publishes, so that while
// controls move it publishes without allocating.
//
// The worker keeps what the published character was made of (each
// control's uses and trim, the panel factor, the vintage's fields) and on
// each recompute works out again only what the counts that moved touch.
class CharacterBoard {
 public:
  // Computes the first character, which the audio thread holds from the
  // start.
  CharacterBoard(CharacterInputs inputs, TallyReader reader);
  CharacterBoard(const CharacterBoard&) = delete;
  CharacterBoard& operator=(const CharacterBoard&) = delete;
  ~CharacterBoard();

  // Worker side: drains the journal, takes back the characters handed back
  // and, when commands applied since the last look changed the character
  // (equal to tallied_character of the tallies read), publishes the new
  // one. Answers whether it published. Callers are serialised.
  bool recompute();

  // Audio side, one thread only: the newest character published. Lock-free
  // and allocation-free; the reference stays valid until this thread's
  // next take.
  const CircuitCharacter& take();

 private:
  using Trims = decltype(CircuitCharacter::control_trims);

  // A character with what the worker needs to refill it: the generation
  // of the trims' key set it holds, the version of the making it shows, and
  // each control's trim in it (by the index of `controls_`).
  struct Published {
    CircuitCharacter character;
    std::uint64_t trim_keys = 0;
    std::uint64_t version = 0;
    std::vector<ControlTrim*> trims;
  };
  using Owned = std::unique_ptr<Published>;

  static constexpr std::size_t kNoControl = static_cast<std::size_t>(-1);

  // Each control's trim is kept here rather than in a map's node: when the
  // panel factor moves every trim moves with it, and a pass over this array
  // touches a fraction of the memory a walk of 1,400 nodes does.
  struct ControlWear {
    std::uint64_t uses = 0;
    ControlTrim trim;
    bool trimmed = false;      // the trim is not neutral: the character lists it
    std::uint64_t changed = 0;  // the version that last changed the trim
  };

  // An entry of the tallies' panel counts, by its place in the map.
  struct KeySlot {
    std::uint64_t count = 0;
    std::size_t control = kNoControl;  // of `controls_`
  };

  // An entry of the base type counts, by its place in the map, as the
  // stress check drives it under the current vintage.
  struct TypeSlot {
    std::uint64_t count = 0;
    bool panel = false;  // drives the panel conductor
    std::uint64_t draw = 0;
  };

  void free_returned();
  void keep(Owned spare);
  bool update();
  bool age_sound();
  bool panel_types_moved();
  double board_panel_factor();
  void note_uses();
  void use(std::size_t control, std::uint64_t uses);
  bool wear(ControlWear& control, std::uint64_t version);
  void list_trimmed();
  void fill(Published& into) const;
  void publish();

  // Worker side, under `worker_mutex_`.
  std::mutex worker_mutex_;
  CharacterInputs inputs_;
  TallyReader reader_;
  TalliedJournal journal_;
  std::uint64_t applied_ = 0;  // the tallies' count at the last read

  // What the newest character was made of.
  bool aged_ = false;
  std::optional<Vintage> vintage_;
  double hours_ = 0.0;
  CircuitCharacter sound_;  // the vintage's fields, no trims
  electric::CircuitModel circuit_;
  bool has_panel_ = false;
  electric::DomainState panel_fresh_;
  electric::OverloadReport panel_report_;
  std::vector<TypeSlot> types_;
  double gain_ = 1.0;
  std::vector<std::string> names_;      // each once, sorted
  std::vector<ControlWear> controls_;  // by the index of `names_`
  std::vector<KeySlot> keys_;
  std::vector<std::size_t> moved_;  // of `controls_`, whose uses moved this time
  // The trimmed controls' names, each with a trim that may be stale: the key
  // set a published character copies its own from, made again only when it
  // changes.
  Trims trims_;
  std::uint64_t trim_keys_ = 1;
  std::uint64_t listed_keys_ = 0;  // the generation `trims_` holds
  std::uint64_t version_ = 0;
  std::vector<Owned> spares_;

  std::atomic<Published*> newest_{nullptr};
  common::BoundedChannel<Owned> returned_;

  // Audio side.
  Owned current_;
  Owned returning_;
};

// The board for an engine's design and document store.
std::shared_ptr<CharacterBoard> make_character_board(const EngineDesign& design,
                                                     const DocumentStore& store);

}  // namespace engine
