#pragma once
// The Norb44 voice's effects and pattern record: the effect rack of the
// four chains (after layer A, after layer B, aux, master), the two layers'
// pattern players with the block's event list, where the pattern rows sit,
// and the convolution unit waiting to be placed when the Sound's impulse
// changes.
//
// Threads: a rig is built whole off the audio thread for one rate. On the
// audio thread nothing here allocates or frees: a unit the rack lets go
// goes into the rig's retire room, which the worker beside the audio
// thread empties. A new convolution unit is built off the audio thread too
// (with the Sound's materials) and handed over ready.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/rack/fx_rack.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/pellam/pellam-params/param_table_view.h"
#include "engine/pellam/pellam-play/pattern_player.h"
#include "engine/src/models/norb44/rig/norb44_patterns.h"

namespace engine {

// The rack builds its units for blocks of up to this many frames.
inline constexpr std::size_t kNorb44RackBlock = 1024;
// The convolution unit's place among the rack's 25.
inline constexpr std::size_t kNorb44ConvPlace = 22;
// Quality levels of the rack's units: 0 Draft, 1 Standard, 2 Render.
inline constexpr std::uint8_t kNorb44DefaultQuality = 1;

// Units the audio thread lets go, freed by the worker beside it: a ring of
// fixed room with one writer (the audio thread) and one reader (the
// worker), so neither side waits for the other.
class Norb44RetireRoom {
 public:
  static constexpr std::size_t kCapacity = 16;

  Norb44RetireRoom() = default;
  Norb44RetireRoom(const Norb44RetireRoom&) = delete;
  Norb44RetireRoom& operator=(const Norb44RetireRoom&) = delete;

  // Audio thread. Takes the unit (a null one is nothing to keep); answers
  // false and leaves it with the caller when the room is full.
  bool put(pellam::FxUnitPtr& unit);
  // Worker: frees every unit put so far and answers how many.
  std::size_t drain();
  // Units waiting to be freed.
  std::size_t size() const;

 private:
  std::array<pellam::FxUnitPtr, kCapacity> units_;
  std::atomic<std::size_t> read_{0};   // advanced by the worker
  std::atomic<std::size_t> write_{0};  // advanced by the audio thread
};

struct Norb44Rig {
  pellam::FxRack rack;
  // Part A's player, then part B's.
  std::array<pellam::PatternPlayer, 2> players;
  // The block's note events, filled by the players.
  pellam::BlockEventList events;
  // The modulation's sample clock the players have run to: they run a
  // whole control period at a time, which may reach past the piece.
  std::uint64_t players_until = 0;
  std::array<PatternRowRefs, 2> row_refs;
  // The voice's rate (44,100 stands for a rate that is not above 0); the
  // rack itself runs at 48,000 when this is 1,000 or below.
  double sample_rate = 44100.0;
  // The convolution unit waiting for conv1's place.
  pellam::FxUnitPtr pending_conv;
  // The content hash of the convolution material last bound; none while
  // no material (or only the empty one) is bound.
  std::optional<pellam::MaterialHash> conv_hash;
  // The chains' order is read from the bank once, at the first prepare;
  // later changes of the slot rows are the rack runner's.
  bool order_read = false;
  // Where "out.quality" sits in the table, looked up once.
  std::uint16_t quality_row = pellam::kNoSlot;
  // Units let go on the audio thread, freed by the worker.
  Norb44RetireRoom retired;

  // The rack for `sample_rate` (44,100 when it is not above 0) without a
  // convolution material, both players with their seeds and defaults, the
  // pattern rows of both parts and an empty event list. Throws
  // std::runtime_error "Pellam's table holds the pattern rows: <key>" when
  // the table lacks one. Allocates: off the audio thread.
  explicit Norb44Rig(double sample_rate, const pellam::ParamTableView& table = pellam::param_table_view());
  Norb44Rig(const Norb44Rig&) = delete;
  Norb44Rig& operator=(const Norb44Rig&) = delete;
};

// Part A's and part B's players as a new rig has them. Allocates.
std::array<pellam::PatternPlayer, 2> norb44_rig_players();

// Whether `rig` can be set back to a new rig's state in place: no
// convolution material bound or waiting, no swap crossfading, and room to
// retire a replaced unit the rack still holds.
bool norb44_rig_resettable(const Norb44Rig& rig);

// Sets a resettable rig back to a new rig's state: every rack unit without
// its tail, the rack's order, fades and sleep, the players copied from
// `fresh` (as norb44_rig_players builds them) and an empty event list, so
// that it plays exactly as a new rig would. Units waiting in its retire
// room stay there for the worker. Allocates and frees nothing.
void norb44_rig_reset(Norb44Rig& rig, const std::array<pellam::PatternPlayer, 2>& fresh);

// Hands a unit the audio thread no longer needs to the retire room. With
// the room full (no worker empties it: tools and tests) the unit is freed
// in place.
void norb44_rig_retire(Norb44Rig& rig, pellam::FxUnitPtr unit);

// Worker: frees the units the audio thread let go; answers how many. Safe
// beside the audio thread's use of the rig, as long as the rig itself is
// freed on the same thread that drains it.
std::size_t norb44_rig_drain_retired(Norb44Rig& rig);

// Off the audio thread: a convolution unit for `material` (none: the unit
// without an impulse), for a rig at `sample_rate`, ready to hand over.
pellam::FxUnitPtr build_conv_unit(pellam::MaterialRef material, double sample_rate);

// Binds the convolution material with hash `hash` (none: no material),
// whose unit `prebuilt` was built off the audio thread by build_conv_unit.
// The hash bound already, or none while none is bound, changes nothing
// (the offered unit is retired). Else the unit becomes the pending one (one
// pending before is retired) and is placed when the rack allows. A
// material whose unit is missing is not bound; for none, a missing unit is
// built in place (allocates: a fallback, never the steady state).
void set_conv_material(Norb44Rig& rig, const std::optional<pellam::MaterialHash>& hash,
                       pellam::FxUnitPtr prebuilt);

// The same for the material itself (none: no material), its hash read from
// it. When a new unit is needed and none was handed over, it is built here
// with the material: it allocates, so the audio thread reaches this only as
// a fallback; tools and tests use it as the plain form.
void set_conv_material(Norb44Rig& rig, const pellam::MaterialRef& material, pellam::FxUnitPtr prebuilt = nullptr);

// Puts the pending unit into conv1's place. While the rack cannot take it
// (a crossfade runs, or a replaced unit has not left yet) it stays pending
// for the next prepare. A unit replaced outside every chain leaves at once.
void install_pending_conv(Norb44Rig& rig);

// Before a chain runs: places a pending convolution unit, else lets a
// replaced unit go; reads the chains' order at the first call.
void norb44_rig_prepare(Norb44Rig& rig, const pellam::BankView& bank);

// The units' quality from the base bank's "out.quality" value at
// `quality_row`: rounded (NaN 0, saturating at the 32-bit ends), 0 gives 0,
// 2 gives 2, anything else 1; a row beyond the bank gives 1.
std::uint8_t norb44_rack_quality(std::span<const float> base, std::uint16_t quality_row);

// The host tempo as the units take it: 120 when it is not above 0.
float norb44_rack_tempo(double tempo);

// What the rack's units see for one block: the rig's rate, the tempo rule
// and the quality from the base bank.
pellam::FxContext norb44_rack_context(const Norb44Rig& rig, std::span<const float> base, double tempo);

// Part `part`'s chain (0 A, 1 B) over its buses in place, then the part's
// gains on them (in double, stored as float): the rack comes before the
// part's level and pan. Prepares the rig first. For a part whose rack is
// on; one whose rack is off takes its gains in the voice render.
void norb44_run_part_rack(Norb44Rig& rig, std::size_t part, const pellam::BankView& bank,
                          const pellam::FxContext& context, std::span<float> left, std::span<float> right,
                          double gain_left, double gain_right);

}  // namespace engine
