// Numerical safety of every unit the factory builds: finite output for any
// setting, rate and input, and no subnormal output once a loud note has died
// away. The full product of the settings is far too large to run, so every
// type meets every cutoff, resonance, variant and fm value, while the rate,
// drive, solver and input rotate through their lists from a fixed mix of
// the case index.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {
namespace {

constexpr float kSafetyNan = std::numeric_limits<float>::quiet_NaN();
// The largest oversampled block a voice hands a unit (16 base samples at 4x).
constexpr std::size_t kSafetyBlock = 64;

constexpr std::uint8_t kSafetyTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 255};

// The host rates, each also at the two oversampled tiers.
std::vector<float> safety_rates() {
  std::vector<float> rates;
  for (const float base : {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
    for (const float factor : {1.0f, 2.0f, 4.0f}) rates.push_back(base * factor);
  }
  return rates;
}

// Cutoffs by position; 5 and 6 are 0.45 and 0.5 of the rate.
float safety_cutoff(std::size_t index, float rate) {
  constexpr float kFixed[] = {kSafetyNan, 0.0f, 1.0f, 20.0f, 1000.0f, 0.0f, 0.0f, 1e6f};
  if (index == 5) return 0.45f * rate;
  if (index == 6) return 0.5f * rate;
  return kFixed[index];
}
constexpr std::size_t kSafetyCutoffs = 8;

constexpr float kSafetyResonances[] = {kSafetyNan, 0.0f, 0.5f, 0.95f, 1.0f};
constexpr float kSafetyDrives[] = {kSafetyNan, 0.0f, 1.0f};
constexpr float kSafetyVariants[] = {kSafetyNan, 0.0f, 0.25f, 0.49f, 0.5f, 0.75f, 1.0f};

struct SafetySolver {
  std::uint8_t on;
  std::uint8_t iterations;
};
constexpr SafetySolver kSafetySolvers[] = {{0, 2}, {1, 0}, {1, 1}, {1, 2}, {1, 8}};

// fm: absent, then a constant offset in octaves.
struct SafetyFm {
  bool present;
  float value;
};
constexpr SafetyFm kSafetyFms[] = {{false, 0.0f}, {true, 0.0f},    {true, 7.0f},      {true, -7.0f},
                                   {true, 100.0f}, {true, -100.0f}, {true, kSafetyNan}};

enum class SafetyInput : std::uint8_t { kSilence, kImpulse, kNoise, kSquare };
constexpr SafetyInput kSafetyInputs[] = {SafetyInput::kSilence, SafetyInput::kImpulse, SafetyInput::kNoise,
                                         SafetyInput::kSquare};

// Fills one block of the input; start is the block's first sample index.
void fill_safety_input(SafetyInput input, std::size_t start, std::uint64_t& noise, std::span<float> block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::size_t n = start + i;
    switch (input) {
      case SafetyInput::kSilence:
        block[i] = 0.0f;
        break;
      case SafetyInput::kImpulse:
        block[i] = n == 0 ? 1.0f : 0.0f;
        break;
      case SafetyInput::kNoise:
        block[i] = static_cast<float>(draw_bipolar(noise));
        break;
      case SafetyInput::kSquare:
        block[i] = (n / 37) % 2 == 0 ? 1000.0f : -1000.0f;
        break;
    }
  }
}

struct SafetyCase {
  std::uint8_t type;
  float rate;
  FilterSettings settings;
  SafetyFm fm;
  SafetyInput input;
};

std::string describe_safety_case(const SafetyCase& c) {
  std::ostringstream out;
  out << "type " << int{c.type} << " rate " << c.rate << " cutoff " << c.settings.cutoff << " resonance "
      << c.settings.resonance << " drive " << c.settings.drive << " variant " << c.settings.variant << " solver "
      << int{c.settings.solver_on} << "/" << int{c.settings.max_iterations} << " fm "
      << (c.fm.present ? std::to_string(c.fm.value) : std::string("absent")) << " input " << int(c.input);
  return out.str();
}

// Runs blocks of the case's input through a fresh unit, configured before
// every block as a voice does; reports the first non-finite output.
std::optional<std::string> run_safety_case(const SafetyCase& c, std::size_t blocks) {
  const FilterUnitPtr unit = make_filter_unit(c.type, c.rate);
  std::array<float, kSafetyBlock> buffer{};
  std::array<float, kSafetyBlock> fm{};
  fm.fill(c.fm.value);
  std::uint64_t noise = 0x5EED;
  for (std::size_t b = 0; b < blocks; ++b) {
    unit->configure(c.settings);
    fill_safety_input(c.input, b * kSafetyBlock, noise, buffer);
    unit->process(buffer, c.fm.present ? std::optional<std::span<const float>>(fm) : std::nullopt);
    unit->take_event_count();
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (!std::isfinite(buffer[i])) {
        return describe_safety_case(c) + ": sample " + std::to_string(b * kSafetyBlock + i) + " is " +
               std::to_string(buffer[i]);
      }
    }
  }
  return std::nullopt;
}

FilterSettings safety_settings(float rate, float cutoff, float resonance, float drive, float variant,
                               SafetySolver solver) {
  FilterSettings settings = factory_filter_settings(rate);
  settings.cutoff = cutoff;
  settings.resonance = resonance;
  settings.drive = drive;
  settings.variant = variant;
  settings.solver_on = solver.on;
  settings.max_iterations = solver.iterations;
  return settings;
}

TEST(FilterSafety, EveryOutputIsFiniteAcrossTheSettingsGrid) {
  const std::vector<float> rates = safety_rates();
  for (const std::uint8_t type : kSafetyTypes) {
    std::size_t failures = 0;
    std::uint64_t index = 0;
    for (std::size_t cutoff = 0; cutoff < kSafetyCutoffs; ++cutoff) {
      for (const float resonance : kSafetyResonances) {
        for (const float variant : kSafetyVariants) {
          for (const SafetyFm& fm : kSafetyFms) {
            // The same rotation for every type, so a failure reproduces
            // from its description alone.
            const std::uint64_t mix = splitmix_mix(++index);
            const float rate = rates[mix % rates.size()];
            const float drive = kSafetyDrives[(mix >> 8) % 3];
            const SafetySolver solver = kSafetySolvers[(mix >> 16) % 5];
            const SafetyInput input = kSafetyInputs[(mix >> 24) % 4];
            const SafetyCase c{type, rate,
                               safety_settings(rate, safety_cutoff(cutoff, rate), resonance, drive, variant, solver),
                               fm, input};
            if (const auto failure = run_safety_case(c, 8)) {
              if (++failures <= 5) ADD_FAILURE() << *failure;
            }
          }
        }
      }
    }
    EXPECT_EQ(failures, 0u) << "type " << int{type};
  }
}

// A loud note, then ten seconds of silence: no output sample on the way
// down may be subnormal (nor, of course, non-finite). Each type decays from
// a slow, resonant low cutoff, a mid one and one at the top of its range,
// each at another rate, drive and solver setting.
TEST(FilterSafety, SilenceAfterLoudInputHoldsNoSubnormal) {
  const std::vector<float> rates = safety_rates();
  struct Tail {
    std::size_t cutoff;
    float resonance;
    float variant;
    SafetyFm fm;
  };
  constexpr Tail kTails[] = {
      {3, 1.0f, 0.0f, {false, 0.0f}},
      {4, 0.95f, 0.5f, {true, -7.0f}},
      {5, 0.5f, 1.0f, {true, 0.0f}},
  };
  std::size_t tail_index = 0;
  for (const std::uint8_t type : kSafetyTypes) {
    for (const Tail& tail : kTails) {
      const std::uint64_t mix = splitmix_mix(++tail_index);
      const float rate = rates[mix % rates.size()];
      const float drive = kSafetyDrives[(mix >> 8) % 3];
      const SafetySolver solver = kSafetySolvers[(mix >> 16) % 5];
      const SafetyCase c{type, rate,
                         safety_settings(rate, safety_cutoff(tail.cutoff, rate), tail.resonance, drive, tail.variant,
                                         solver),
                         tail.fm, SafetyInput::kSquare};
      const FilterUnitPtr unit = make_filter_unit(type, rate);
      std::array<float, kSafetyBlock> buffer{};
      std::array<float, kSafetyBlock> fm{};
      fm.fill(tail.fm.value);
      const auto offsets = tail.fm.present ? std::optional<std::span<const float>>(fm) : std::nullopt;
      std::uint64_t noise = 0x10AD;
      // 50 ms of a +-1000 square, then full-scale noise for as long.
      const auto loud_blocks = static_cast<std::size_t>(rate * 0.05f) / kSafetyBlock + 1;
      for (std::size_t b = 0; b < 2 * loud_blocks; ++b) {
        unit->configure(c.settings);
        fill_safety_input(b < loud_blocks ? SafetyInput::kSquare : SafetyInput::kNoise, b * kSafetyBlock, noise,
                          buffer);
        unit->process(buffer, offsets);
        unit->take_event_count();
      }
      const auto silent_blocks = static_cast<std::size_t>(rate * 10.0f) / kSafetyBlock + 1;
      std::size_t bad = 0;
      float first_bad = 0.0f;
      for (std::size_t b = 0; b < silent_blocks; ++b) {
        unit->configure(c.settings);
        buffer.fill(0.0f);
        unit->process(buffer, offsets);
        unit->take_event_count();
        for (const float v : buffer) {
          if (v != 0.0f && std::fpclassify(v) != FP_NORMAL) {
            if (bad++ == 0) first_bad = v;
          }
        }
      }
      EXPECT_EQ(bad, 0u) << describe_safety_case(c) << ": first bad sample " << first_bad;
    }
  }
}

}  // namespace
}  // namespace pellam
