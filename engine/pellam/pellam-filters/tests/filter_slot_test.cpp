#include "engine/pellam/pellam-filters/filter_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

constexpr float kSlotNaN = std::numeric_limits<float>::quiet_NaN();

// Writes its own level over the buffer and remembers what it was told, so
// that a fade shows as a ramp between two levels.
class SlotProbeUnit final : public FilterUnit {
 public:
  explicit SlotProbeUnit(float level) : level_(level) {}
  void configure(const FilterSettings& settings) override {
    variant = settings.variant;
    rate = settings.sample_rate;
  }
  void reset() override {}
  void renew() override {}
  void process(std::span<float> buffer, std::optional<std::span<const float>> fm) override {
    for (float& x : buffer) x = level_;
    fm_read += fm ? fm->size() : 0;
  }
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t) const override { return 0.0f; }
  void set_curve(std::span<const float>) override {}

  float level() const { return level_; }
  float variant = kSlotNaN;
  float rate = 0.0f;
  std::size_t fm_read = 0;

 private:
  float level_;
};

// A slot of the type whose units are probes: level 1 heard, level 3 standby.
FilterSlot slot_probe_slot(std::uint8_t kind, float rate) {
  FilterSlot slot = filter_slot_new(kind, rate);
  slot.current = std::make_unique<SlotProbeUnit>(1.0f);
  slot.standby = std::make_unique<SlotProbeUnit>(3.0f);
  return slot;
}

const SlotProbeUnit& slot_probe(const FilterUnitPtr& unit) { return static_cast<const SlotProbeUnit&>(*unit); }

TEST(FilterSlot, StartsSteadyWithTwoUnitsOfItsType) {
  const FilterSlot slot = filter_slot_new(5, 0.0f);
  EXPECT_EQ(slot.sample_rate, 48000.0f);
  EXPECT_EQ(slot.interval, 480u);
  EXPECT_EQ(slot.state, FilterSlotState::Steady);
  EXPECT_EQ(static_cast<int>(slot.state), 2);
  EXPECT_EQ(slot.countdown, 0u);
  EXPECT_EQ(slot.band, 0u);
  EXPECT_EQ(slot.current_kind, 5);
  EXPECT_EQ(slot.standby_kind, 5);
  ASSERT_TRUE(slot.current && slot.standby);
  EXPECT_NE(slot.current.get(), slot.standby.get());
  EXPECT_EQ(slot.pending_kind, 255);
  struct Case {
    float rate;
    float expected_rate;
    std::uint32_t interval;
  };
  const Case cases[] = {{40.0f, 40.0f, 1},
                        {50.0f, 50.0f, 1},
                        {44100.0f, 44100.0f, 441},
                        {-1.0f, 48000.0f, 480},
                        {kSlotNaN, 48000.0f, 480},
                        {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 4294967295u}};
  for (const Case& c : cases) {
    const FilterSlot s = filter_slot_new(0, c.rate);
    EXPECT_EQ(s.sample_rate, c.expected_rate) << c.rate;
    EXPECT_EQ(s.interval, c.interval) << c.rate;
  }
}

// Each row is one block: the control step with (rate, variant), then the
// audio step over `samples`. A row with `build` starts a new slot of that
// type and rate. Expected: the slot after the control step (state, band,
// interval, the variants each probe was given) and after the audio step
// (countdown, and which probe is heard).
struct SlotRow {
  std::optional<std::pair<std::uint8_t, float>> build;
  float rate;
  float variant;
  std::size_t samples;
  FilterSlotState state;
  std::uint64_t band;
  std::uint32_t interval;
  float heard_variant;    // what the heard unit was configured with
  float standby_variant;  // what the standby was configured with
  std::uint32_t countdown;
  float heard_level;  // 1 or 3: the heard probe after the audio step
  const char* what;
};

TEST(FilterSlot, ControlAndAudioStepsInSequence) {
  using enum FilterSlotState;
  const SlotRow rows[] = {
      {{{0, 44100.0f}}, 0.0f, 0.49f, 64, Steady, 0, 441, 0.49f, 0.49f, 0, 1.0f, "band 0, no fade"},
      {{}, 0.0f, 0.5f, 400, BandSwitch, 1, 441, 0.25f, 0.5f, 41, 1.0f, "into band 1: heard unit held at band 0"},
      {{}, 0.0f, 0.1f, 30, BandSwitch, 1, 441, 0.25f, 0.1f, 11, 1.0f, "a variant change during the fade starts none"},
      {{}, 0.0f, 0.1f, 64, BandSwitch, 1, 441, 0.25f, 0.1f, 0, 3.0f, "the fade ends inside the block: swap"},
      {{}, 0.0f, 0.1f, 10, BandSwitch, 0, 441, 0.75f, 0.1f, 431, 3.0f, "back to band 0: heard unit held at band 1"},
      {{{0, 48000.0f}}, 0.0f, kSlotNaN, 16, Steady, 0, 480, kSlotNaN, kSlotNaN, 0, 1.0f, "NaN selects band 0"},
      {{}, 0.0f, 0.7f, 16, BandSwitch, 1, 480, 0.25f, 0.7f, 464, 1.0f, "rate 0 keeps 48 kHz"},
      {{}, 50.0f, 0.7f, 16, BandSwitch, 1, 1, 0.25f, 0.7f, 0, 3.0f, "a new rate shortens the fade in progress"},
      {{{14, 48000.0f}}, 0.0f, 0.7f, 480, BandSwitch, 4, 480, 0.5f / 6.0f, 0.7f, 0, 3.0f, "six bands"},
      {{}, 0.0f, 0.95f, 1, BandSwitch, 5, 480, 4.5f / 6.0f, 0.95f, 479, 3.0f, "into band 5 from 4: held at 0.75"},
      {{{1, 48000.0f}}, 0.0f, 0.3f, 1, BandSwitch, 1, 480, 0.125f, 0.3f, 479, 1.0f, "four bands"},
      {{{2, 48000.0f}}, 0.0f, 0.9f, 64, Steady, 0, 480, 0.9f, 0.9f, 0, 1.0f, "no bands, no fade"},
      {{{17, 48000.0f}}, 0.0f, 1.0f, 64, Steady, 0, 480, 1.0f, 1.0f, 0, 1.0f, "codes 16 and above have no bands"},
  };
  FilterSlot slot;
  std::vector<float> buffer(512);
  for (const SlotRow& row : rows) {
    if (row.build) slot = slot_probe_slot(row.build->first, row.build->second);
    FilterSettings settings;
    settings.sample_rate = row.rate;
    settings.variant = row.variant;
    filter_slot_render(slot, settings);
    EXPECT_EQ(slot.state, row.state) << row.what;
    EXPECT_EQ(slot.band, row.band) << row.what;
    EXPECT_EQ(slot.interval, row.interval) << row.what;
    const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    EXPECT_PRED2(same, slot_probe(slot.current).variant, row.heard_variant) << row.what;
    EXPECT_PRED2(same, slot_probe(slot.standby).variant, row.standby_variant) << row.what;
    filter_slot_process(slot, std::span<float>(buffer.data(), row.samples), std::nullopt);
    EXPECT_EQ(slot.countdown, row.countdown) << row.what;
    EXPECT_EQ(slot_probe(slot.current).level(), row.heard_level) << row.what;
  }
}

TEST(FilterSlot, FadeRampsFromTheHeardUnitToTheStandbyAcrossChunks) {
  FilterSlot slot = slot_probe_slot(0, 10000.0f);  // a 100-sample fade
  FilterSettings settings;
  settings.sample_rate = 10000.0f;
  settings.variant = 0.8f;
  filter_slot_render(slot, settings);
  ASSERT_EQ(slot.countdown, 100u);
  std::vector<float> buffer(150, 0.0f);
  std::vector<float> fm(70, 0.0f);
  filter_slot_process(slot, buffer, std::span<const float>(fm));
  for (std::size_t i = 0; i < 100; ++i) {
    const float r = 1.0f - static_cast<float>(100 - i) / 100.0f;
    EXPECT_EQ(buffer[i], 1.0f + (3.0f - 1.0f) * r) << i;
  }
  for (std::size_t i = 100; i < 150; ++i) EXPECT_EQ(buffer[i], 3.0f) << i;
  EXPECT_EQ(slot.state, FilterSlotState::Steady);
  // Both probes read fm over the fade only where it reaches (70 samples);
  // the unit heard after the swap reads none past fm's end.
  EXPECT_EQ(slot_probe(slot.standby).fm_read, 70u);
  EXPECT_EQ(slot_probe(slot.current).fm_read, 70u);
}

TEST(FilterSlot, StepsAllocateNothing) {
  FilterSlot slot = filter_slot_new(0, 48000.0f);
  std::vector<float> buffer(200, 0.5f);
  FilterSettings settings;
  engine::test::CountedHeapCalls heap;
  for (int block = 0; block < 100; ++block) {
    settings.variant = block % 7 < 3 ? 0.2f : 0.8f;
    filter_slot_render(slot, settings);
    filter_slot_process(slot, buffer, std::span<const float>(buffer));
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
