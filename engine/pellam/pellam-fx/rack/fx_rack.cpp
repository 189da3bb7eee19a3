/*
 * Runs effect units in chains of ordered positions and crossfades changes of order and of units.
 * run_chain() cuts a block into steps; run_step() decides whether the chain sleeps, resets its
 * units or takes up a new order, and run_slots() then sends the audio in place through run_slot()
 * and run_unit(). Three tables carry the order: wanted_ holds what the bank asks for, slots_ what
 * each position plays and fades, and owners_ which position holds a unit, so a moving unit waits
 * for its release. A unit replaced by swap_unit() goes through retired_ before prepare() hands it
 * back.
 */
#include "engine/pellam/pellam-fx/rack/fx_rack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-fx/utility_unit.h"

namespace pellam {

namespace {

// The chains' silence threshold sits above the units' own 1e-6 so that a
// unit's dying tail does not keep its chain awake.
constexpr float kRackSilence = 1e-5f;
// Input and output must both have been silent for more than this many
// samples before a chain may sleep or reset its units.
constexpr std::uint32_t kRackQuietSamples = 511;
constexpr std::array<std::string_view, kFxChainCount> kRackChainNames = {"fxa", "fxb", "fxx", "fxm"};

bool rack_sample_silent(float left, float right) {
  // NaN compares false and so counts as sound.
  return std::fabs(left) < kRackSilence && std::fabs(right) < kRackSilence;
}

std::uint32_t rack_silent_head(std::span<const float> left, std::span<const float> right) {
  std::size_t i = 0;
  while (i < left.size() && rack_sample_silent(left[i], right[i])) ++i;
  return static_cast<std::uint32_t>(i);
}

// Counts the silent samples at the end. If the last loud sample of 32 is at index 10, the result
// is 21; a span silent throughout gives its full size.
std::uint32_t rack_silent_tail(std::span<const float> left, std::span<const float> right) {
  std::size_t i = left.size();
  while (i > 0 && rack_sample_silent(left[i - 1], right[i - 1])) --i;
  return static_cast<std::uint32_t>(left.size() - i);
}

std::uint32_t rack_add_saturating(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  return a > kMax - b ? kMax : a + b;
}

void rack_silence(std::span<float> left, std::span<float> right) {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
}

// The old signal of a crossfade, on the stack: silence, or a copy of the
// live samples for a unit to run on.
class RackFadeCopy {
 public:
  // The spans must fit in kFxRackStep samples, the size of the arrays. Without copy the arrays
  // stay at zero, which makes the old signal silence.
  RackFadeCopy(std::span<const float> live_left, std::span<const float> live_right, bool copy)
      : size_(live_left.size()) {
    if (!copy) return;
    std::copy(live_left.begin(), live_left.end(), left_.begin());
    std::copy(live_right.begin(), live_right.end(), right_.begin());
  }
  RackFadeCopy(const RackFadeCopy&) = delete;
  RackFadeCopy& operator=(const RackFadeCopy&) = delete;

  std::span<float> left() { return std::span(left_).first(size_); }
  std::span<float> right() { return std::span(right_).first(size_); }

  // live × t + old × (1 − t), t rising by 1/length per sample from
  // (length − left_before + 1)/length.
  void blend_into(std::span<float> live_left, std::span<float> live_right, std::uint32_t length,
                  std::uint32_t left_before, bool cap_at_one) const {
    const auto whole = static_cast<float>(length);
    // With length 480 and 480 left the first weight is 1/480; with 1 left it is 1, so the fade
    // ends fully on the live signal.
    const auto first = static_cast<float>(length - left_before + 1);
    for (std::size_t i = 0; i < size_; ++i) {
      float t = (first + static_cast<float>(i)) / whole;
      // Matters when the span outlasts the fade: with 10 samples of 480 left, the tenth gets
      // 480/480 and the eleventh would get 481/480.
      if (cap_at_one) t = std::min(t, 1.0f);
      live_left[i] = live_left[i] * t + left_[i] * (1.0f - t);
      live_right[i] = live_right[i] * t + right_[i] * (1.0f - t);
    }
  }

 private:
  std::array<float, kFxRackStep> left_{};
  std::array<float, kFxRackStep> right_{};
  std::size_t size_;
};

}  // namespace

// State of one run_chain() call. The order in wanted stays fixed for the call; at_rest turns false
// once a unit reports itself busy or a fade is running, and that keeps the chain from falling
// asleep.
struct FxRack::StepRun {
  const BankView& bank;
  const FxContext& context;
  FxRackOrder wanted;
  bool at_rest = true;
};

FxRack::FxRack(const ParamTableView& table, float sample_rate, std::size_t size_hint, MaterialRef material)
    : rows_(bind_rows(table)), sample_rate_(fx_unit_rate(sample_rate)) {
  for (std::size_t i = 0; i < kFxPlaceCount; ++i) {
    const std::string_view place = kFxPlaceNames[i];
    if (place == "util1" || place == "util2") {
      units_[i] = std::make_unique<UtilityUnit>(place, table, sample_rate_);
    } else {
      units_[i] = make_fx_unit(i, table, sample_rate_, size_hint, material);
    }
  }
  // rate / 100 is exact for whole rates, where 0.01 × rate may land a hair
  // above the whole number and ceil would add a sample.
  crossfade_len_ = std::max<std::uint32_t>(2, common::saturating_ceil<std::uint32_t>(sample_rate_ / 100.0));
  restart_return_gain();
  owners_.fill(kFxNoOwner);
}

void FxRack::restart_return_gain() {
  return_gain_ = Smoother{};
  return_gain_.set_time(0.003f, sample_rate_);
  return_gain_.snap(1.0);
}

// A replaced unit in swap_out_ stays owned here; with its fade set to 0, end_finished_swap()
// retires it at a later step. With order_valid_ false, the bank's order is next taken at once,
// without fades.
void FxRack::reset() {
  for (FxUnitPtr& unit : units_) unit->reset();
  chains_ = {};
  slots_ = {};
  restart_return_gain();
  swap_fade_left_ = 0;
  swap_place_ = 0;
  units_run_ = 0;
  steps_run_ = 0;
  steps_slept_ = 0;
  wanted_ = {};
  order_valid_ = false;
  return_started_ = false;
  owners_.fill(kFxNoOwner);
}

FxRackRows FxRack::bind_rows(const ParamTableView& table) {
  // The rack's rows bind as a unit's do: "<chain or place>.<row>", a
  // missing row a literal.
  FxRackRows rows;
  for (std::size_t c = 0; c < kFxChainCount; ++c) {
    rows.chain_on[c] = bind_unit_param(table, kRackChainNames[c], "on", 1.0f);
  }
  constexpr std::array<std::string_view, kFxChainPositions> kSlotRows = {"slot1", "slot2", "slot3"};
  for (std::size_t c = 0; c < kFxChainCount; ++c) {
    for (std::size_t p = 0; p < kFxChainPositions; ++p) {
      rows.slot[c * kFxChainPositions + p] = bind_unit_param(table, kRackChainNames[c], kSlotRows[p], 0.0f);
    }
  }
  // run_aux() reads this as a level in dB, so the default of 0 is unity gain.
  rows.aux_return = bind_unit_param(table, "fxx", "ret", 0.0f);
  for (std::size_t i = 0; i < kFxPlaceCount; ++i) {
    rows.unit_on[i] = bind_unit_param(table, kFxPlaceNames[i], "on", 1.0f);
  }
  return rows;
}

// For a non-empty offer, nullptr means the unit was taken and a returned unit means it was
// refused. One replaced unit can be in transit at a time, so further swaps are refused until it
// has faded out and prepare() has collected it. The new unit sits in units_ at once; the old one
// gets a fade only if a position owns the place.
FxUnitPtr FxRack::swap_unit(std::size_t place, FxUnitPtr unit) {
  // An empty offer would leave a place without a unit.
  if (!unit) return unit;
  if (place >= kFxPlaceCount || swap_out_ || retired_) return unit;
  FxUnitPtr old = std::exchange(units_[place], std::move(unit));
  if (owners_[place] == kFxNoOwner) {
    retired_ = std::move(old);
  } else {
    swap_out_ = std::move(old);
    swap_fade_left_ = crossfade_len_;
    swap_place_ = static_cast<std::uint8_t>(place);
  }
  return nullptr;
}

// Emptying retired_ is what lets swap_unit() accept another unit; the old unit then belongs to the
// caller.
FxUnitPtr FxRack::prepare(const BankView& bank) {
  FxUnitPtr waiting = std::move(retired_);
  if (!order_valid_) refresh_order(bank);
  return waiting;
}

FxRackOrder FxRack::read_order(const BankView& bank) const {
  FxRackOrder order{};
  std::array<bool, kFxPlaceCount + 1> claimed{};
  for (std::size_t c = 0; c < kFxChainCount; ++c) {
    const bool chain_on = rows_.chain_on[c].read(bank) >= 0.5f;
    for (std::size_t p = 0; p < kFxChainPositions; ++p) {
      const std::size_t position = c * kFxChainPositions + p;
      const std::uint32_t number =
          std::min<std::uint32_t>(whole_from_value(rows_.slot[position].read(bank)), kFxPlaceCount);
      // The first position to name a unit claims it, and the claim stands even if its chain or the
      // unit is switched off: with unit 3 in a chain that is off, a later position naming 3 stays
      // empty. Numbers count from 1, with 0 for an empty position, hence the - 1 in place indices.
      if (number == 0 || claimed[number]) continue;
      claimed[number] = true;
      if (chain_on && rows_.unit_on[number - 1].read(bank) >= 0.5f) {
        order[position] = static_cast<std::uint8_t>(number);
      }
    }
  }
  return order;
}

void FxRack::refresh_order(const BankView& bank) {
  owners_.fill(kFxNoOwner);
  wanted_ = read_order(bank);
  for (std::size_t position = 0; position < kFxPositionCount; ++position) {
    slots_[position] = RackSlotState{0, wanted_[position], 0};
    if (wanted_[position] != 0) owners_[wanted_[position] - 1] = static_cast<std::uint8_t>(position);
  }
  order_valid_ = true;
}

void FxRack::run_chain(std::size_t chain, const BankView& bank, const FxContext& context, std::span<float> left,
                       std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (chain >= kFxChainCount || n == 0) return;
  // The bank cannot change within the call, so one read of the order
  // serves every step of the block.
  StepRun run{bank, context, read_order(bank)};
  // Steps of at most kFxRackStep samples are what allows RackFadeCopy to use fixed arrays.
  for (std::size_t s = 0; s < n; s += kFxRackStep) {
    const std::size_t m = std::min(kFxRackStep, n - s);
    run_step(chain, run, left.subspan(s, m), right.subspan(s, m));
  }
}

void FxRack::end_finished_swap() {
  if (!swap_out_) return;
  // A swap also ends early, when its place has lost its position or takes part in an order fade.
  // The fading part of run_slot() runs the unit in units_, not swap_out_, so the old unit is no
  // longer heard there.
  bool finished = swap_fade_left_ == 0 || owners_[swap_place_] == kFxNoOwner;
  const std::uint8_t number = static_cast<std::uint8_t>(swap_place_ + 1);
  for (const RackSlotState& slot : slots_) {
    if (slot.fade_left != 0 && (slot.current == number || slot.previous == number)) finished = true;
  }
  if (finished && !retired_) {
    retired_ = std::move(swap_out_);
    swap_fade_left_ = 0;
  }
}

void FxRack::run_step(std::size_t chain, StepRun& run, std::span<float> left, std::span<float> right) {
  const auto m = static_cast<std::uint32_t>(left.size());
  const std::size_t first = chain * kFxChainPositions;
  if (!order_valid_) refresh_order(run.bank);
  ++steps_run_;
  end_finished_swap();
  wanted_ = run.wanted;

  bool changing = false;
  bool active = false;
  for (std::size_t p = first; p < first + kFxChainPositions; ++p) {
    const RackSlotState& slot = slots_[p];
    if (slot.fade_left != 0 || wanted_[p] != slot.current) changing = true;
    if (slot.current != 0 || slot.previous != 0) active = true;
  }
  const bool aux = chain == kFxAuxChain;
  // An empty chain hands its input on untouched, except the aux chain, which carries no dry sound
  // and gives silence.
  if (!changing && !active) {
    if (aux) rack_silence(left, right);
    return;
  }

  RackChainState& state = chains_[chain];
  // Saved before the update below, because the reset test asks how long the silence was before
  // this step.
  std::uint32_t prior_quiet = state.input_silence;
  const std::uint32_t input_tail = rack_silent_tail(left, right);
  const bool input_silent = input_tail == m;
  state.input_silence = input_silent ? rack_add_saturating(state.input_silence, m) : input_tail;

  const bool was_asleep = state.sleeping;
  if (was_asleep) {
    if (input_silent && !changing) {
      state.output_silence = rack_add_saturating(state.output_silence, m);
      state.output_silence_raw = rack_add_saturating(state.output_silence_raw, m);
      ++steps_slept_;
      if (aux) rack_silence(left, right);
      return;
    }
    state.sleeping = false;
    // The two output counts part here: output_silence starts over, so the chain needs a new quiet
    // stretch before it sleeps again, while output_silence_raw keeps the full length for the reset
    // test below.
    state.output_silence = 0;
  }

  // Where processing starts (k) and whether the chain checks for a reset
  // first: after a long silence the units are reset before the sound that
  // ends it, and its silent head is not run through them.
  std::uint32_t k = 0;
  bool test_reset = true;
  if (!changing) {
    // In 64 bits: a saturated silence count must not wrap to a short one.
    if (std::uint64_t{m} + prior_quiet <= kRackQuietSamples && !was_asleep) {
      test_reset = false;
    } else {
      // Take 505 silent samples before and a step of 16 whose first 10 are silent. The sum 521
      // passes 511, the head moves prior_quiet to 515 and k to 10, and the units may be reset just
      // before the sound at index 10.
      const std::uint32_t head = rack_silent_head(left, right);
      if (head == m) {
        test_reset = false;
      } else if (head != 0) {
        const std::span<float> head_left = left.first(head);
        const std::span<float> head_right = right.first(head);
        // An awake chain still runs the head, so the tails of its units play on up to the sound. A
        // chain that slept had its units at rest and skips the head.
        if (!was_asleep) {
          run_slots(chain, run, head_left, head_right);
        } else if (aux) {
          rack_silence(head_left, head_right);
        }
        prior_quiet = rack_add_saturating(prior_quiet, head);
        k = head;
      }
    }
  }

  if (test_reset) {
    const std::uint32_t out_head_tail = rack_silent_tail(left.first(k), right.first(k));
    // The first k samples now hold output, so a silent head extends the earlier output silence.
    // With k = 0 both sides are 0 and the raw count is taken as it stands.
    const std::uint32_t out_quiet =
        out_head_tail == k ? rack_add_saturating(state.output_silence_raw, k) : out_head_tail;
    const bool swap_fading = swap_out_ && swap_fade_left_ != 0;
    // Input, output and units must agree before any state is wiped, and a running swap fade
    // forbids it. The reset comes before apply_order(), so it reaches the units the chain already
    // held, not those about to arrive.
    if (prior_quiet > kRackQuietSamples && out_quiet > kRackQuietSamples && !swap_fading &&
        chain_idle_for_reset(chain)) {
      reset_chain_units(chain);
    }
  }

  apply_order(chain);
  run.at_rest = true;
  run_slots(chain, run, left.subspan(k), right.subspan(k));

  const std::uint32_t output_tail = rack_silent_tail(left, right);
  if (output_tail == m) {
    state.output_silence = rack_add_saturating(state.output_silence, m);
    state.output_silence_raw = rack_add_saturating(state.output_silence_raw, m);
  } else {
    state.output_silence = output_tail;
    state.output_silence_raw = output_tail;
  }
  // Zeroing the count makes the quiet stretch needed for sleep start again while a unit is busy or
  // a fade runs. The raw count is kept, so the reset test still sees the measured silence.
  if (!run.at_rest) {
    state.output_silence = 0;
  } else if (state.output_silence > kRackQuietSamples && state.input_silence > kRackQuietSamples) {
    state.sleeping = true;
  }
}

bool FxRack::chain_idle_for_reset(std::size_t chain) const {
  // Positions are asked in order and the first fading one ends the test.
  for (std::size_t p = chain * kFxChainPositions; p < (chain + 1) * kFxChainPositions; ++p) {
    const RackSlotState& slot = slots_[p];
    if (slot.fade_left != 0) return false;
    if (slot.current != 0 && !units_[slot.current - 1]->is_idle()) return false;
    if (slot.previous != 0 && !units_[slot.previous - 1]->is_idle()) return false;
  }
  return true;
}

void FxRack::reset_chain_units(std::size_t chain) {
  for (std::size_t p = chain * kFxChainPositions; p < (chain + 1) * kFxChainPositions; ++p) {
    const RackSlotState& slot = slots_[p];
    if (slot.current != 0) units_[slot.current - 1]->reset();
    if (slot.previous != 0) units_[slot.previous - 1]->reset();
  }
}

// Starts a fade from what a position plays to what it should play; a position in the middle of a
// fade is left until it ends. A unit moves in two stages, as its owner has to release it first. If
// positions 0 and 1 trade units 3 and 5, both fade to empty, run_slot() clears the owners, and a
// later step fades in 5 at position 0 and 3 at position 1.
void FxRack::apply_order(std::size_t chain) {
  for (std::size_t p = chain * kFxChainPositions; p < (chain + 1) * kFxChainPositions; ++p) {
    RackSlotState& slot = slots_[p];
    const std::uint8_t want = wanted_[p];
    if (slot.fade_left != 0 || want == slot.current) continue;
    if (want != 0) {
      const std::uint8_t owner = owners_[want - 1];
      if (owner == kFxNoOwner || owner == p) {
        owners_[want - 1] = static_cast<std::uint8_t>(p);
        slot = RackSlotState{crossfade_len_, want, slot.current};
        continue;
      }
      // Another position still holds the unit: wait for it to let go, and
      // meanwhile fade out what this position holds.
      if (slot.current == 0) continue;
    }
    slot = RackSlotState{crossfade_len_, 0, slot.current};
  }
}

bool FxRack::position_has_unit(std::size_t position) const {
  return slots_[position].current != 0 || slots_[position].previous != 0;
}

bool FxRack::wanted_anywhere(std::uint8_t number) const {
  return std::find(wanted_.begin(), wanted_.end(), number) != wanted_.end();
}

void FxRack::run_slots(std::size_t chain, StepRun& run, std::span<float> left, std::span<float> right) {
  const std::size_t first = chain * kFxChainPositions;
  if (chain != kFxAuxChain) {
    for (std::size_t p = first; p < first + kFxChainPositions; ++p) run_slot(p, false, run, left, right);
  } else {
    for (std::size_t p = first; p < first + kFxChainPositions; ++p) {
      // Worked out anew per position, since run_slot() may just have ended the fade of an earlier
      // one.
      bool others_empty = true;
      for (std::size_t q = first; q < first + kFxChainPositions; ++q) {
        if (q != p && position_has_unit(q)) others_empty = false;
      }
      run_slot(p, others_empty, run, left, right);
    }
    bool any = false;
    for (std::size_t p = first; p < first + kFxChainPositions; ++p) any = any || position_has_unit(p);
    if (!any) rack_silence(left, right);
  }
  for (std::size_t p = first; p < first + kFxChainPositions; ++p) {
    if (slots_[p].fade_left != 0) run.at_rest = false;
  }
}

void FxRack::run_slot(std::size_t position, bool only_position, StepRun& run, std::span<float> left,
                      std::span<float> right) {
  RackSlotState& slot = slots_[position];
  std::size_t done = 0;
  if (slot.fade_left != 0) {
    const std::size_t e = std::min<std::size_t>({left.size(), slot.fade_left, kFxRackStep});
    const std::span<float> live_left = left.first(e);
    const std::span<float> live_right = right.first(e);
    // A lone aux position fades from and to silence: the aux chain passes no
    // dry signal.
    RackFadeCopy old(live_left, live_right, slot.previous != 0 || !only_position);
    if (slot.previous != 0) run_unit(slot.previous - 1u, run, old.left(), old.right());
    if (slot.current != 0) {
      run_unit(slot.current - 1u, run, live_left, live_right);
    } else if (only_position) {
      rack_silence(live_left, live_right);
    }
    old.blend_into(live_left, live_right, crossfade_len_, slot.fade_left, false);
    slot.fade_left -= static_cast<std::uint32_t>(e);
    if (slot.fade_left == 0 && slot.previous != 0) {
      const std::uint8_t gone = slot.previous;
      slot.previous = 0;
      // Releasing the unit only now, after its fade-out, keeps apply_order() from starting it
      // elsewhere while it still sounds here.
      if (owners_[gone - 1] == position) owners_[gone - 1] = kFxNoOwner;
      // A unit wanted at another position keeps its state for the move; one that is not wanted is
      // cleared.
      if (!wanted_anywhere(gone)) units_[gone - 1]->reset();
    }
    done = e;
  }
  // With 10 fade samples left in a step of 32, the first 10 are blended and the other 22 go
  // through the current unit alone, or stay as they are if there is none.
  if (done == left.size() || slot.current == 0) return;
  const std::size_t place = slot.current - 1u;
  const std::span<float> rest_left = left.subspan(done);
  const std::span<float> rest_right = right.subspan(done);
  if (swap_out_ && swap_place_ == place && swap_fade_left_ != 0) {
    run_swap_fade(place, run, rest_left, rest_right);
  } else {
    run_unit(place, run, rest_left, rest_right);
  }
}

void FxRack::run_swap_fade(std::size_t place, StepRun& run, std::span<float> left, std::span<float> right) {
  const std::size_t len = std::min(left.size(), kFxRackStep);
  const std::span<float> live_left = left.first(len);
  const std::span<float> live_right = right.first(len);
  RackFadeCopy old(live_left, live_right, true);
  swap_out_->process(run.bank, run.context, old.left(), old.right());
  ++units_run_;
  if (!swap_out_->is_idle()) run.at_rest = false;
  run_unit(place, run, live_left, live_right);
  old.blend_into(live_left, live_right, crossfade_len_, swap_fade_left_, true);
  swap_fade_left_ -= std::min<std::uint32_t>(swap_fade_left_, static_cast<std::uint32_t>(len));
  // Holds even in the step that ends the fade, so the chain cannot fall asleep while swap_out_
  // still waits to be retired.
  run.at_rest = false;
}

void FxRack::run_unit(std::size_t place, StepRun& run, std::span<float> left, std::span<float> right) {
  FxUnit& unit = *units_[place];
  unit.process(run.bank, run.context, left, right);
  ++units_run_;
  if (!unit.is_idle()) run.at_rest = false;
}

void FxRack::run_aux(const BankView& bank, const FxContext& context, std::span<float> send_left,
                     std::span<float> send_right, std::span<float> out_left, std::span<float> out_right) {
  const std::size_t n = std::min({send_left.size(), send_right.size(), out_left.size(), out_right.size()});
  // The chain works in place, so the send buffers are overwritten with its output, which is then
  // added to what out already holds.
  run_chain(kFxAuxChain, bank, context, send_left.first(n), send_right.first(n));
  const double gain = db_to_gain(rows_.aux_return.read(bank));
  if (!return_started_) {
    // The first call after construction or reset() starts at the set gain instead of gliding there
    // from 1.
    return_gain_.snap(gain);
    return_started_ = true;
  }
  return_gain_.target = gain;
  for (std::size_t i = 0; i < n; ++i) {
    const auto g = static_cast<float>(return_gain_.step());
    out_left[i] += send_left[i] * g;
    out_right[i] += send_right[i] * g;
  }
}

}  // namespace pellam
