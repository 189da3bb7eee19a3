#pragma once
// The Norb44 model's whole playing state, owned by the model object: the
// pool of sixteen voices shared by parts A and B, the held keys, what the
// last note-on found of the keyboard, the transport and the console.
//
// Everything that grows is reserved when the state is made, so the note
// path and the render never allocate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/layer/norb44_layer_pool.h"

#include "engine/src/models/norb44/console/norb44_console.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"
#include "engine/src/models/norb44/voice/norb44_voice.h"

namespace engine {

class Norb44Workshop;

inline constexpr std::size_t kNorb44PoolSize = 16;
// Room for every MIDI key held at once.
inline constexpr std::size_t kNorb44HeldNotes = 128;

// A part's filter-1 controls that reach its layer's filter section.
struct Norb44LayerFilterControls {
  double drive = 0.0;  // dB, 0..24
  double var = 0.0;
  double fm = 0.0;
};

struct Norb44State {
  std::vector<PoolVoice> voices;
  std::vector<double> held_notes;  // in the order the keys went down, each once
  std::array<std::optional<double>, 2> last_note;  // per part
  double sample_rate = 0.0;  // readers take 44,100 while it is not above 0
  std::uint64_t mode = 0;  // 0 SINGLE, 1 DUAL, 2 SPLIT
  double split = 60.0;
  double velocity = 1.0;  // of the next note, 0..1
  std::uint64_t serial = 0;
  bool note_started = false;
  double tempo = 120.0;
  double position = std::numeric_limits<double>::quiet_NaN();  // quarter notes
  bool playing = false;
  // The material side: the applied Sound's materials, or no_materials.
  MaterialSlot material;
  // The empty material side, built with the state: the audio thread falls
  // back to it when a Sound goes, and never builds one itself.
  MaterialSlot no_materials;
  Norb44Console console;
  // The part buses of one block: A left, A right, B left, B right.
  std::array<std::vector<float>, 4> buses;
  // The full path's working values of one piece, sized when the state is
  // made: the base values B (one per Pellam table row), the copy W of the
  // sound-wide modulation layer, and one peak per voice.
  struct ChunkWork {
    std::vector<float> base;
    std::vector<float> global;
    std::array<double, kNorb44PoolSize> peaks{};
  };
  ChunkWork chunk;
  // The layer voices the voices hold by handle; none in a state made
  // without a model, where no part's layer plays.
  std::unique_ptr<LayerVoicePool> layer_pool;
  // Per block: which parts (A, B) play their layer, with what.
  std::array<bool, 2> layer_on{};
  std::array<LayerParams, 2> layer_params{};
  std::array<Norb44LayerFilterControls, 2> layer_filter1{};
  // The full path's modulation, present from its first note or block until
  // the plain path takes over again.
  std::unique_ptr<Norb44ModState> mod;
  // The full path's racks and pattern players, present from its first
  // block with the racks in use until the plain path takes over again.
  std::unique_ptr<Norb44Rig> rig;
  // The applied Sound (its patterns, curves, scale and materials); none
  // while no Sound is applied.
  PreparedSoundRef sound;
  // The layers' mixers in force this block (the Sound's own, or the XY
  // pad's blend of them); read only while a Sound is applied.
  std::array<LayerMix, 2> layer_mix{};
  // The last record handed to the voice, applied or not (a record of no
  // Sound is not): held until the next one comes, then given back to be
  // freed off the audio thread.
  PreparedSoundRef sound_record;
  // The work done beside the audio thread (route compiles, spare and
  // retired modulation states); none in a state made without a model,
  // where everything is done in place.
  std::shared_ptr<Norb44Workshop> workshop;
};

// Allocates: off the audio thread. The console is prepared for
// `sample_rate` and blocks of up to `max_block` frames.
Norb44State norb44_state_new(double sample_rate, std::size_t max_block);
// The same with the console's effects stage left for a prepare
// (norb44_console_unstaged).
Norb44State norb44_state_unstaged(std::size_t max_block);

// The rate the voice plays at: the stored one, or 44,100 when it is not a
// positive finite number.
double norb44_rate(const Norb44State& state);

}  // namespace engine
