#pragma once
// The Norb44 full path's render of one piece of a block: the pattern
// players, the modulation (sound-wide, then per voice with its glide) once
// per 16-sample control period, every voice into its part's bus, then the
// part racks, the part gains and the console with the Pellam extras.
//
// A piece is walked in sub-blocks that never cross a boundary of the
// control period, counted by the modulation state's sample clock, so the
// period stays aligned across pieces and blocks. Everything the piece reads
// of the panel is read by the caller before the block (through bound slots
// on the audio thread); the working buffers live in the state, sized at
// setup, so a piece allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-play/pattern_player.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/pool/norb44_pool.h"
#include "engine/src/models/norb44/rig/norb44_racks.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

// Pieces of the full path are at most this long while the racks are in use.
inline constexpr std::size_t kNorb44RackPiece = 512;
// Pattern note-ons applied per sub-block; the rest are dropped.
inline constexpr std::size_t kNorb44EventsApplied = 32;

// The controls a piece reads, read once per block.
struct Norb44ChunkReads {
  Norb44VoiceSettings voice;
  double key_scale = 0.0;  // unrounded; 17 is the Sound's own scale
  std::array<Norb44LayerFilterControls, 2> filter1{};
  // Each part's layer is in use by its own controls, and the design holds
  // the Pellam stage (a route onto a layer row then calls the layer in).
  std::array<bool, 2> layer_in_use{};
  bool pellam_stage = false;
  Norb44RackReads racks;
  Norb44RouteSignature signature{};
  std::array<double, kNorb44ModSlots> amounts{};
  // The Pellam base values with the eight amp-envelope rows set, before
  // the quick controls: one per table row.
  std::span<const float> base;
};

// The route controls as read into the compile's signature and amounts.
void norb44_chunk_routes(const Norb44PathReads& reads, Norb44ChunkReads& out);

// Brings the modulation state's routes up to the signature: nothing when
// it is the one compiled; else compiled in place (offline, or without a
// worker), or handed to the worker with the finished compile installed
// when it is back (real time: the previous routes play until then).
void norb44_update_routes(Norb44State& state, std::span<const Control> controls,
                          const Norb44RouteSignature& signature);

// A pattern player's events of one sub-block played on part `part`: the
// first 32 note-ons start voices, every note-off releases the part's voices
// on its key (a note-off past the 32nd event would otherwise leave a note
// hanging), anything else is ignored.
void norb44_apply_pattern_events(Norb44State& state, std::uint8_t part, std::span<const pellam::BlockEvent> events,
                                 const Norb44GlobalSettings& settings, const Norb44VoiceSettings& voice,
                                 std::span<const float> base);

// One piece of `out_left.size()` frames (at most the state's largest block;
// `out_right` as long). The modulation state must be present.
void norb44_render_chunk(Norb44State& state, const EngineDesign& design, const Norb44ChunkReads& reads,
                         Norb44GlobalSettings settings, std::span<float> out_left, std::span<float> out_right);

}  // namespace engine
