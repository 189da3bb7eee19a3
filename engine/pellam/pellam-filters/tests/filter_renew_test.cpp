// A unit, slot or core that has played and is then renewed must be
// indistinguishable from one just built: the layer voices reuse them on the
// audio thread instead of building new ones.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-filters/filter_slot.h"
#include "engine/pellam/pellam-filters/filter_unit.h"
#include "engine/pellam/pellam-filters/tests/filter_test_signals.h"
#include "engine/pellam/pellam-filters/voice_filter_core.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kRenewRate = 44100.0f;

std::vector<std::uint32_t> renew_bits(std::span<const float> samples) {
  std::vector<std::uint32_t> bits;
  bits.reserve(samples.size());
  for (const float s : samples) bits.push_back(std::bit_cast<std::uint32_t>(s));
  return bits;
}

// Settings far from the factory ones: another rate, resonance, drive, a
// variant in an upper band and the Render solver.
FilterSettings renew_played_settings(float cutoff, float variant) {
  FilterSettings s;
  s.solver_on = 1;
  s.max_iterations = 12;
  s.tolerance = 1e-7f;
  s.sample_rate = kRenewRate * 2.0f;
  s.cutoff = cutoff;
  s.resonance = 0.85f;
  s.drive = 0.6f;
  s.variant = variant;
  return s;
}

// A lopsided curve, so a unit that kept it would sound different.
std::vector<float> renew_curve() {
  std::vector<float> points(64);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = i % 7 < 3 ? 0.05f : 1.0f;
  return points;
}

// What a unit or slot renders after it was built or renewed: first as it
// stands, then after a change of settings, with audio-rate FM on part of
// the second run.
struct RenewHeard {
  std::vector<std::uint32_t> bits;
  std::uint32_t events = 0;
  float cost = 0.0f;
};

RenewHeard renew_listen_unit(FilterUnit& unit) {
  RenewHeard heard;
  std::vector<float> first = test::filter_test_noise(96, 11);
  unit.process(first, std::nullopt);
  std::vector<float> second = test::filter_test_noise(160, 12);
  const std::vector<float> fm(64, 0.75f);
  unit.configure(renew_played_settings(2500.0f, 0.3f));
  unit.process(second, std::span<const float>(fm));
  heard.bits = renew_bits(first);
  const std::vector<std::uint32_t> more = renew_bits(second);
  heard.bits.insert(heard.bits.end(), more.begin(), more.end());
  heard.events = unit.take_event_count();
  heard.cost = unit.cost(1);
  return heard;
}

// Leaves the unit mid-way through everything it carries: a coefficient
// ramp, ringing memories, a drawn curve, solver events not yet taken.
void renew_play_unit(FilterUnit& unit) {
  unit.configure(renew_played_settings(600.0f, 0.9f));
  unit.set_curve(renew_curve());
  std::vector<float> loud = test::filter_test_noise(300, 5);
  for (float& s : loud) s *= 6.0f;
  const std::vector<float> fm(100, -1.5f);
  unit.process(loud, std::span<const float>(fm));
  unit.configure(renew_played_settings(9000.0f, 0.1f));
  std::vector<float> more = test::filter_test_noise(5, 6);
  unit.process(more, std::nullopt);
}

RenewHeard renew_listen_slot(FilterSlot& slot) {
  RenewHeard heard;
  const std::vector<float> fm(64, 0.5f);
  for (int block = 0; block < 4; ++block) {
    // The variant moves across bands, so band-switch fades play as well.
    FilterSettings s = renew_played_settings(1200.0f + 700.0f * static_cast<float>(block), block % 2 == 0 ? 0.1f : 0.95f);
    s.sample_rate = block == 0 ? 0.0f : kRenewRate;
    filter_slot_render(slot, s);
    std::vector<float> buffer = test::filter_test_noise(150, 20 + static_cast<std::uint64_t>(block));
    filter_slot_process(slot, buffer, std::span<const float>(fm));
    const std::vector<std::uint32_t> bits = renew_bits(buffer);
    heard.bits.insert(heard.bits.end(), bits.begin(), bits.end());
  }
  heard.events = slot.current->take_event_count();
  heard.cost = slot.current->cost(2);
  return heard;
}

// Leaves the slot mid-way through a band-switch fade at another rate.
void renew_play_slot(FilterSlot& slot) {
  const std::vector<float> fm(32, 1.0f);
  slot.current->set_curve(renew_curve());
  slot.standby->set_curve(renew_curve());
  filter_slot_render(slot, renew_played_settings(700.0f, 0.05f));
  std::vector<float> buffer = test::filter_test_noise(64, 3);
  filter_slot_process(slot, buffer, std::span<const float>(fm));
  filter_slot_render(slot, renew_played_settings(3000.0f, 0.97f));
  buffer = test::filter_test_noise(40, 4);
  filter_slot_process(slot, buffer, std::span<const float>(fm));
}

void renew_expect_same_slot_fields(const FilterSlot& a, const FilterSlot& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.countdown, b.countdown);
  EXPECT_EQ(a.current_kind, b.current_kind);
  EXPECT_EQ(a.standby_kind, b.standby_kind);
  EXPECT_EQ(a.band, b.band);
  EXPECT_EQ(a.fade_band, b.fade_band);
  EXPECT_EQ(a.sample_rate, b.sample_rate);
  EXPECT_EQ(a.built_rate, b.built_rate);
  EXPECT_EQ(a.interval, b.interval);
  EXPECT_EQ(a.scratch, b.scratch);
  EXPECT_EQ(a.pending_kind, b.pending_kind);
}

// Both filters, both channels, feedback with tone, the high-pass, drive,
// pans and FM: every memory the core keeps between calls.
VoiceFilterBlock renew_core_block(std::uint32_t oversampling, bool stereo, float pan) {
  VoiceFilterBlock block;
  block.filter1 = renew_played_settings(1500.0f, 0.6f);
  block.filter2 = renew_played_settings(4000.0f, 0.2f);
  block.oversampling = oversampling;
  block.core_drive = 9.0f;
  block.hp_cut = 120.0f;
  block.fb_amt = 0.35f;
  block.fb_tone = -0.4f;
  block.blend = 0.3f;
  block.pan1 = pan;
  block.pan2 = -pan;
  block.gain1 = 0.8f;
  block.gain2 = 1.2f;
  block.fm1 = 0.5f;
  block.fm2 = -0.25f;
  block.cut_left = 0.1f;
  block.res_right = 0.05f;
  block.stereo = stereo;
  block.channel_pan = stereo;
  return block;
}

std::vector<std::uint32_t> renew_core_calls(VoiceFilterCore& core, const std::vector<VoiceFilterBlock>& blocks,
                                            std::uint64_t seed) {
  std::vector<std::uint32_t> bits;
  for (const VoiceFilterBlock& block : blocks) {
    const std::vector<float> a0 = test::filter_test_noise(64, seed++);
    const std::vector<float> a1 = test::filter_test_noise(64, seed++);
    const std::vector<float> b0 = test::filter_test_noise(64, seed++);
    const std::vector<float> d0 = test::filter_test_noise(64, seed++);
    const std::vector<float> fm = test::filter_test_noise(16, seed++);
    std::array<float, 16> left{};
    std::array<float, 16> right{};
    core.process(block, {a0, a1}, {b0, b0}, {d0, d0}, std::span<const float>(fm), left, right, 16);
    for (const std::span<const float> out : {std::span<const float>(left), std::span<const float>(right)}) {
      const std::vector<std::uint32_t> more = renew_bits(out);
      bits.insert(bits.end(), more.begin(), more.end());
    }
  }
  return bits;
}

TEST(FilterRenew, EveryTypeRenewedSoundsAsNew) {
  for (std::uint8_t type = 0; type < kFilterTypeCount; ++type) {
    SCOPED_TRACE(std::string(FILTER_TYPE_NAMES[type]));

    // The unit alone.
    const FilterUnitPtr fresh_unit = make_filter_unit(type, kRenewRate);
    const FilterUnitPtr unit = make_filter_unit(type, kRenewRate);
    renew_play_unit(*unit);
    {
      const engine::test::CountedHeapCalls heap;
      unit->renew();
      EXPECT_EQ(heap.calls(), 0u);
    }
    const RenewHeard unit_new = renew_listen_unit(*fresh_unit);
    const RenewHeard unit_renewed = renew_listen_unit(*unit);
    EXPECT_EQ(unit_renewed.bits, unit_new.bits);
    EXPECT_EQ(unit_renewed.events, unit_new.events);
    EXPECT_EQ(unit_renewed.cost, unit_new.cost);

    // The slot around two units.
    FilterSlot fresh_slot = filter_slot_new(type, kRenewRate);
    FilterSlot slot = filter_slot_new(type, kRenewRate);
    renew_play_slot(slot);
    {
      const engine::test::CountedHeapCalls heap;
      filter_slot_renew(slot);
      EXPECT_EQ(heap.calls(), 0u);
    }
    renew_expect_same_slot_fields(slot, fresh_slot);
    const RenewHeard slot_new = renew_listen_slot(fresh_slot);
    const RenewHeard slot_renewed = renew_listen_slot(slot);
    EXPECT_EQ(slot_renewed.bits, slot_new.bits);
    EXPECT_EQ(slot_renewed.events, slot_new.events);
    EXPECT_EQ(slot_renewed.cost, slot_new.cost);

    // The core with this type in both filters: built for 4x, played at 2x
    // in stereo, renewed with its slots swapped out, renewed and swapped
    // back, all without a heap call.
    const std::uint32_t packed = type | (static_cast<std::uint32_t>(type) << 8);
    VoiceFilterCore fresh_core(kRenewRate, 4);
    fresh_core.set_types(VoiceFilterCore::build_slots(packed, kRenewRate, 4));
    VoiceFilterCore core(kRenewRate, 4);
    core.set_types(VoiceFilterCore::build_slots(packed, kRenewRate, 4));
    core.set_drawn_filter_curve(0, renew_curve());
    core.set_drawn_filter_curve(1, renew_curve());
    renew_core_calls(core, {renew_core_block(2, true, 0.7f), renew_core_block(2, true, -0.2f)}, 40);
    {
      const engine::test::CountedHeapCalls heap;
      core.renew();
      FilterCoreSlots slots = core.set_types(FilterCoreSlots{});
      for (FilterSlot& s : slots) filter_slot_renew(s);
      core.set_types(std::move(slots));
      EXPECT_EQ(heap.calls(), 0u);
    }
    EXPECT_EQ(core.factor(), fresh_core.factor());
    const std::vector<VoiceFilterBlock> after = {renew_core_block(4, false, 0.0f), renew_core_block(4, true, 0.0f),
                                                 renew_core_block(2, true, 0.5f)};
    EXPECT_EQ(renew_core_calls(core, after, 90), renew_core_calls(fresh_core, after, 90));
  }
}

TEST(FilterRenew, CoreRenewLeavesItsSlotsAlone) {
  VoiceFilterCore core(48000.0f, 2);
  core.set_types(VoiceFilterCore::build_slots(0x0C10, 48000.0f, 2));
  renew_core_calls(core, {renew_core_block(1, true, 0.3f)}, 7);
  std::array<const FilterUnit*, 4> units{};
  for (std::size_t i = 0; i < 4; ++i) units[i] = core.slots()[i].current.get();
  core.renew();
  EXPECT_EQ(core.factor(), 2u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(core.slots()[i].current.get(), units[i]);
    EXPECT_EQ(core.slots()[i].current_kind, i % 2 == 0 ? 16 : 12);
  }
}

}  // namespace
}  // namespace pellam
