#pragma once
// What the modulation unit tests share: a bank over the process-wide table
// with every row at its default, block-wise processing, and signal probes.

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-fx/fx_unit.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam::mod_test {

using RowValues = std::initializer_list<std::pair<std::string_view, float>>;

class DefaultBank {
 public:
  // Every row at its default but the ones given.
  explicit DefaultBank(RowValues rows = {}) {
    const ParamTableView& table = param_table_view();
    values_.resize(table.len());
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = table.default_value(static_cast<std::uint16_t>(i));
    for (const auto& [key, value] : rows) set(key, value);
  }

  void set(std::string_view key, float value) {
    const auto slot = param_table_view().find(key);
    ASSERT_TRUE(slot.has_value()) << key;
    values_[*slot] = value;
  }

  BankView view() const { return BankView{values_, {}}; }

 private:
  std::vector<float> values_;
};

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

inline Stereo sine_pair(double hz, double sample_rate, std::size_t n, float amplitude = 0.5f) {
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / sample_rate);
    s.left[i] = static_cast<float>(v);
    s.right[i] = static_cast<float>(0.5 * v);
  }
  return s;
}

// A fixed pseudo-random signal in [-0.5, 0.5] on both channels.
inline Stereo noise_pair(std::size_t n, unsigned seed = 1) {
  Stereo s{std::vector<float>(n), std::vector<float>(n)};
  unsigned state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  };
  for (std::size_t i = 0; i < n; ++i) {
    s.left[i] = next();
    s.right[i] = next();
  }
  return s;
}

// In place, in blocks of `block` samples (the last may be shorter).
inline void run_blocks(FxUnit& unit, const BankView& bank, Stereo& audio, std::size_t block = 256,
                       float sample_rate = 48000.0f) {
  const FxContext context{sample_rate, 120.0f, 1};
  const std::size_t n = audio.left.size();
  for (std::size_t at = 0; at < n; at += block) {
    const std::size_t len = std::min(block, n - at);
    unit.process(bank, context, std::span(audio.left).subspan(at, len), std::span(audio.right).subspan(at, len));
  }
}

inline void run_silence(FxUnit& unit, const BankView& bank, std::size_t n, float sample_rate = 48000.0f) {
  Stereo quiet{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
  run_blocks(unit, bank, quiet, 256, sample_rate);
}

// The audio through a fresh unit from `make` under the rows.
template <class MakeUnit>
Stereo render(const MakeUnit& make, RowValues rows, Stereo audio, std::size_t block = 256) {
  auto unit = make();
  const DefaultBank bank(rows);
  run_blocks(unit, bank.view(), audio, block);
  return audio;
}

// One row of a unit's tail and idle table.
struct TailCase {
  float rate;
  float fb;
  float mix;
  std::uint32_t tail;
  std::uint32_t idle_after;
};

// The tail figure under the bank, then the idle answers: idle when fresh,
// busy after sound, busy one sample short of `idle_after` silent samples and
// idle at it, idle again after a reset.
inline void expect_tail_and_idle(FxUnit& unit, const BankView& bank, float rate, std::uint32_t tail,
                                 std::uint32_t idle_after) {
  EXPECT_EQ(unit.tail_len(bank, FxContext{rate, 120.0f, 1}), tail);
  EXPECT_TRUE(unit.is_idle());
  Stereo sound = noise_pair(100);
  run_blocks(unit, bank, sound, 256, rate);
  EXPECT_FALSE(unit.is_idle());
  run_silence(unit, bank, idle_after - 1, rate);
  EXPECT_FALSE(unit.is_idle());
  run_silence(unit, bank, 1, rate);
  EXPECT_TRUE(unit.is_idle());
  run_blocks(unit, bank, sound, 256, rate);
  unit.reset();
  EXPECT_TRUE(unit.is_idle());
}

// A unit that has played and been reset sounds like a fresh one, whatever
// block size it runs in.
inline void expect_reset_like_fresh(FxUnit& used, FxUnit& fresh, const BankView& bank) {
  Stereo before = noise_pair(5000, 3);
  run_blocks(used, bank, before, 100);
  used.reset();
  Stereo a = noise_pair(3000, 7);
  Stereo b = a;
  run_blocks(used, bank, a, 100);
  run_blocks(fresh, bank, b, 37);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// Heap calls of the audio thread's operations, a change of rows and a reset
// among them.
inline std::size_t audio_thread_heap_calls(FxUnit& unit, const BankView& first, const BankView& second) {
  Stereo audio = noise_pair(1000);
  const FxContext context{};
  engine::test::CountedHeapCalls heap;
  unit.process(first, context, audio.left, audio.right);
  unit.process(second, context, audio.left, audio.right);
  (void)unit.is_idle();
  (void)unit.tail_len(second, context);
  (void)unit.cost(second);
  unit.reset();
  unit.process(first, context, audio.left, audio.right);
  return heap.calls();
}

// Amplitude of the component at `hz` over the samples, by one DFT bin;
// exact for a sine that fits a whole number of cycles into the window.
inline double bin_amplitude(std::span<const float> x, double hz, double sample_rate) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / sample_rate;
    re += x[i] * std::cos(angle);
    im -= x[i] * std::sin(angle);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

inline double peak(std::span<const float> x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
  return p;
}

}  // namespace pellam::mod_test
