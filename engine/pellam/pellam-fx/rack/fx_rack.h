#pragma once
// One voice's effect rack: a pool of 25 unit places shared by four chains of
// three positions (layer A, layer B, aux, master). The slot rows say which
// unit stands where; the runner moves units between positions with short
// crossfades, crossfades a replaced unit out, puts a chain to sleep on
// silence and mixes the aux chain back with a smoothed return gain.
//
// Threads: the constructor builds every unit and allocates, so it runs off
// the audio thread. run_chain, run_aux, swap_unit and prepare allocate and
// free nothing: a replaced unit waits in the retired place until prepare
// hands it back to the caller, which drops it off the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-fx/smoother.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

inline constexpr std::size_t kFxChainCount = 4;
inline constexpr std::size_t kFxChainPositions = 3;
inline constexpr std::size_t kFxPositionCount = kFxChainCount * kFxChainPositions;
// Chain 2 carries only the effect's output of the aux sends.
inline constexpr std::size_t kFxAuxChain = 2;
// Order changes, fades and sleep decisions land on this grid.
inline constexpr std::size_t kFxRackStep = 16;
inline constexpr std::uint8_t kFxNoOwner = 255;

// The rack's rows, in binding order; a row the table lacks is a literal.
struct FxRackRows {
  std::array<ParamRef, kFxChainCount> chain_on;      // fxa.on .. fxm.on, 1.0 when missing
  std::array<ParamRef, kFxPositionCount> slot;       // fxa.slot1 .. fxm.slot3, 0 when missing
  ParamRef aux_return;                               // fxx.ret in dB, 0 when missing
  std::array<ParamRef, kFxPlaceCount> unit_on;       // eq1.on .. util2.on, 1.0 when missing
};

struct RackChainState {
  std::uint32_t input_silence = 0;       // silent input samples up to now
  std::uint32_t output_silence = 0;      // silent output while every unit rested
  std::uint32_t output_silence_raw = 0;  // silent output samples
  bool sleeping = false;
};

// Index chain × 3 + position. Unit numbers are place index + 1, 0 for none.
struct RackSlotState {
  std::uint32_t fade_left = 0;
  std::uint8_t current = 0;
  std::uint8_t previous = 0;  // fading out; set only while fade_left is
};

using FxRackOrder = std::array<std::uint8_t, kFxPositionCount>;

class FxRack {
 public:
  // Places 0..22 from make_fx_unit, 23 and 24 utility units; a rate not
  // above 1000 Hz (or NaN) runs at 48 kHz. Allocates.
  FxRack(const ParamTableView& table, float sample_rate, std::size_t size_hint, MaterialRef material);

  static FxRackRows bind_rows(const ParamTableView& table);

  // Puts `unit` into `place`. Answers it back, unplaced, when the place is
  // past 24, a swap is still crossfading or a replaced unit still waits to
  // be handed out; the caller keeps it and offers it again later. An old
  // unit that no position holds waits at once; one that plays is
  // crossfaded out first.
  [[nodiscard]] FxUnitPtr swap_unit(std::size_t place, FxUnitPtr unit);

  // Before each render: hands the waiting replaced unit (if any) to the
  // caller, which drops it off the audio thread, and places the order at
  // once when it is not valid.
  [[nodiscard]] FxUnitPtr prepare(const BankView& bank);

  // Runs chain 0..3 in place over min(left, right) samples.
  void run_chain(std::size_t chain, const BankView& bank, const FxContext& context, std::span<float> left,
                 std::span<float> right);
  // Runs the aux chain on the sends, then adds them at the return gain into
  // the outputs; all four over the shortest count.
  void run_aux(const BankView& bank, const FxContext& context, std::span<float> send_left,
               std::span<float> send_right, std::span<float> out_left, std::span<float> out_right);

  // Back to a new rack's state without allocating: every unit reset, and
  // the order, fades, sleep, aux return and counters as built. The units
  // stay in their places; a swap still crossfading or a replaced unit not
  // yet handed out is the caller's to settle first (both stay as they are).
  void reset();

  // Reads the wanted order and places it without crossfades.
  void refresh_order(const BankView& bank);
  // The unit number wanted in each position: the first position naming a
  // unit claims it, and places it only when its chain and the unit are on.
  FxRackOrder read_order(const BankView& bank) const;

  const FxRackRows& rows() const { return rows_; }
  float sample_rate() const { return sample_rate_; }
  std::uint32_t crossfade_length() const { return crossfade_len_; }
  const FxUnit& unit(std::size_t place) const { return *units_[place]; }
  std::uint8_t owner(std::size_t place) const { return owners_[place]; }
  const RackChainState& chain_state(std::size_t chain) const { return chains_[chain]; }
  const RackSlotState& slot_state(std::size_t chain, std::size_t position) const {
    return slots_[chain * kFxChainPositions + position];
  }
  bool order_valid() const { return order_valid_; }
  bool swap_pending() const { return swap_out_ != nullptr; }
  bool has_retired() const { return retired_ != nullptr; }
  const Smoother& return_smoother() const { return return_gain_; }

  std::uint64_t units_run() const { return units_run_; }
  std::uint64_t steps_run() const { return steps_run_; }
  std::uint64_t steps_slept() const { return steps_slept_; }

 private:
  struct StepRun;

  void restart_return_gain();
  void run_step(std::size_t chain, StepRun& run, std::span<float> left, std::span<float> right);
  void apply_order(std::size_t chain);
  bool chain_idle_for_reset(std::size_t chain) const;
  void reset_chain_units(std::size_t chain);
  void run_slots(std::size_t chain, StepRun& run, std::span<float> left, std::span<float> right);
  void run_slot(std::size_t position, bool only_position, StepRun& run, std::span<float> left,
                std::span<float> right);
  void run_swap_fade(std::size_t place, StepRun& run, std::span<float> left, std::span<float> right);
  void run_unit(std::size_t place, StepRun& run, std::span<float> left, std::span<float> right);
  void end_finished_swap();
  bool position_has_unit(std::size_t position) const;
  bool wanted_anywhere(std::uint8_t number) const;

  FxRackRows rows_;
  std::array<RackChainState, kFxChainCount> chains_{};
  std::array<FxUnitPtr, kFxPlaceCount> units_;
  std::array<RackSlotState, kFxPositionCount> slots_{};
  Smoother return_gain_;
  FxUnitPtr swap_out_;
  std::uint32_t swap_fade_left_ = 0;
  std::uint8_t swap_place_ = 0;
  FxUnitPtr retired_;
  std::uint64_t units_run_ = 0;
  std::uint64_t steps_run_ = 0;
  std::uint64_t steps_slept_ = 0;
  float sample_rate_ = 48000.0f;
  std::uint32_t crossfade_len_ = 2;
  FxRackOrder wanted_{};
  bool order_valid_ = false;
  bool return_started_ = false;
  std::array<std::uint8_t, kFxPlaceCount> owners_{};
};

}  // namespace pellam
