#include "engine/src/models/kits/runtime/kit_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/tests/kit_test_table.h"

namespace engine {
namespace {

constexpr std::array<std::string_view, 2> kCatLevelDecay = {"level", "decay"};
constexpr std::array<std::string_view, 3> kCatSnap = {"level", "tune", "snap"};
constexpr std::array<std::string_view, 2> kCatNeither = {"level", "tuned"};
constexpr std::array<std::string_view, 4> kCatAttack = {"level", "tune", "attack", "decay"};

KitVoiceSpec kit_cat_row(std::string_view id, std::span<const std::string_view> controls,
                         bool second_tune = false) {
  KitVoiceSpec row;
  row.id = id;
  row.controls = controls;
  row.decay_default = 0.002;
  row.render = test::kit_test_half;
  row.finished = kit_done_decay;
  row.second_tune = second_tune;
  return row;
}

TEST(KitCatalogue, TheParamsBuilderReadsOnlyTheControlsARowHas) {
  const KitRowControls controls{1.5, 20.0, -30.0, 0.7, 0.001, 0.3};
  struct Case {
    KitVoiceSpec row;
    double tune;
    double attack;
    double decay;
  };
  const std::vector<Case> cases = {
      // No "tune": 0 whatever the control holds; the decay held at 5 ms.
      {kit_cat_row("a", kCatLevelDecay), 0.0, 0.0, 0.005},
      // "snap" in place of "decay".
      {kit_cat_row("b", kCatSnap), 12.0, 0.0, 0.3},
      // Neither: the row's default even below 5 ms; "tuned" is not "tune".
      {kit_cat_row("c", kCatNeither), 0.0, 0.0, 0.002},
      {kit_cat_row("d", kCatAttack), 12.0, 0.7, 0.005},
      // A second-tune row reads "_tune2" though its list does not name it,
      // and never its attack.
      {kit_cat_row("e", kCatAttack, true), 12.0, -12.0, 0.005},
      {kit_cat_row("f", kCatLevelDecay, true), 0.0, -12.0, 0.005},
  };
  for (const Case& c : cases) {
    const KitVoiceParams params = kit_voice_params(c.row, controls, 1.7);
    EXPECT_EQ(params.level, 1.0) << c.row.id;
    EXPECT_EQ(params.tune, c.tune) << c.row.id;
    EXPECT_EQ(params.attack, c.attack) << c.row.id;
    EXPECT_EQ(params.decay, c.decay) << c.row.id;
    EXPECT_EQ(params.velocity, 1.0) << c.row.id;
    EXPECT_EQ(params.noise, 0.0);
    EXPECT_EQ(params.tone, 0.5);
    EXPECT_EQ(params.width, 0.5);
    EXPECT_EQ(params.start, 0.0);
  }
  const KitVoiceParams low = kit_voice_params(kit_cat_row("g", kCatAttack), {-1.0, -20.0, 0, -1.0, 0.4, 0}, -0.5);
  EXPECT_EQ(low.level, 0.0);
  EXPECT_EQ(low.tune, -12.0);
  EXPECT_EQ(low.attack, 0.0);
  EXPECT_EQ(low.decay, 0.4);
  EXPECT_EQ(low.velocity, 0.0);
}

TEST(KitCatalogue, TheBoundSlotsReadAsTheMapForm) {
  constexpr std::array<std::string_view, 5> suffixes = {"level", "tune", "tune2", "attack", "decay"};
  EngineDesign design;
  for (const KitVoiceSpec& row : test::kKitTestTable) {
    for (const std::string_view suffix : suffixes) {
      const std::string name = std::string(row.id) + "_" + std::string(suffix);
      design.controls.push_back(Control::with_note(name, name, -20.0, 20.0, 0.25, "", ""));
    }
  }
  design.controls.push_back(Control::with_note("chat_snap", "snap", 0.0, 1.0, 0.125, "", ""));
  design.document.controls["chat_level"] = 0.75;
  design.document.controls["chat_tune"] = 30.0;  // held at the range's top
  design.document.controls["ohat_decay"] = -3.0;
  design.document.controls["half_snap"] = 0.5;   // no such control: reads 0

  const TrimmedSlots slots(design);
  const KitRowBinding binding(test::kKitTestTable, slots);
  const ControlValues values = trimmed_control_values(design);
  for (std::size_t row = 0; row < test::kKitTestTable.size(); ++row) {
    const KitRowControls bound = binding.read(row, slots);
    const KitRowControls mapped = kit_row_controls(design, test::kKitTestTable[row], values);
    EXPECT_EQ(bound.level, mapped.level) << row;
    EXPECT_EQ(bound.tune, mapped.tune) << row;
    EXPECT_EQ(bound.tune2, mapped.tune2) << row;
    EXPECT_EQ(bound.attack, mapped.attack) << row;
    EXPECT_EQ(bound.decay, mapped.decay) << row;
    EXPECT_EQ(bound.snap, mapped.snap) << row;
  }
  const KitRowControls chat = binding.read(test::kKitTestChat, slots);
  EXPECT_EQ(chat.level, 0.75);
  EXPECT_EQ(chat.tune, 20.0);
  EXPECT_EQ(chat.snap, 0.125);
  EXPECT_EQ(binding.read(test::kKitTestOhat, slots).decay, -3.0);
  EXPECT_EQ(binding.read(test::kKitTestHalf, slots).snap, 0.0);
  EXPECT_EQ(binding.read(test::kKitTestHalf, slots).attack, 0.25);
}

TEST(KitCatalogue, FinishedTestsEndPastTheirThresholds) {
  struct Case {
    KitVoiceFinished test;
    double decay;
    double before;
    double after;
  };
  const std::vector<Case> cases = {
      {kit_done_decay, 0.1, 0.179, 0.181},          // 0.1 × 1.3 + 0.05
      {kit_done_decay, 0.0, 0.049, 0.051},
      {kit_done_decay_tight, 0.1, 0.109, 0.111},    // 0.1 + 0.01
      {kit_done_decay_min014, 0.05, 0.231, 0.233},  // 0.14 × 1.3 + 0.05
      {kit_done_decay_min014, 0.2, 0.309, 0.311},
      {kit_done_decay_min077, 0.1, 1.050, 1.052},   // 0.77 × 1.3 + 0.05
      {kit_done_decay_min077, 1.0, 1.349, 1.351},
  };
  for (const Case& c : cases) {
    KitVoiceParams params;
    params.decay = c.decay;
    EXPECT_FALSE(c.test(params, c.before)) << c.decay << " " << c.before;
    EXPECT_TRUE(c.test(params, c.after)) << c.decay << " " << c.after;
  }
}

KitVoice kit_cat_voice(double rate) {
  KitVoice voice;
  voice.sample_rate = rate;
  return voice;
}

TEST(KitCatalogue, TheMetallicBankRingsSixSquares) {
  // From phase 0 every square reads 0 (+1 and the rising edge's -1).
  KitVoice voice = kit_cat_voice(48000.0);
  EXPECT_EQ(metallic_bank_tick(voice, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(voice.state[0], 205.3 / 48000.0);
  EXPECT_DOUBLE_EQ(voice.state[5], 800.0 / 48000.0);
  // One step on, clear of every edge: six +1s, each ringing the one before:
  // 0.125 × 6 × 1.35.
  EXPECT_DOUBLE_EQ(metallic_bank_tick(voice, 1.0), 1.0125);

  // The first square just past its rising edge, the rest at a quarter.
  KitVoice edge = kit_cat_voice(48000.0);
  edge.state = {0.001, 0.25, 0.25, 0.25, 0.25, 0.25};
  const double u = 0.001 / (205.3 / 48000.0);
  const double g0 = 1.0 + (2.0 * u - u * u - 1.0);
  const double by_hand = 0.125 * ((g0 + 0.35 * g0) + (1.0 + 0.35 * g0) + 4.0 * 1.35);
  EXPECT_NEAR(metallic_bank_tick(edge, 1.0), by_hand, 1e-15);
  EXPECT_NEAR(by_hand, 0.8877505955785896, 1e-15);

  // Ratio 0 holds the phases and corrects nothing: naive squares.
  KitVoice held = kit_cat_voice(48000.0);
  EXPECT_EQ(metallic_bank_tick(held, 0.0), 1.0125);
  EXPECT_EQ(metallic_bank_tick(held, 0.0), 1.0125);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(held.state[i], 0.0);
  // A negative ratio runs the phases backwards, uncorrected: from 0.5 all
  // six read -1.
  KitVoice back = kit_cat_voice(48000.0);
  back.state = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  EXPECT_DOUBLE_EQ(metallic_bank_tick(back, -1.0), 0.125 * (-1.35 + 5.0 * (-1.0 + 0.35)));
  EXPECT_DOUBLE_EQ(back.state[0], 0.5 - 205.3 / 48000.0);
  EXPECT_DOUBLE_EQ(back.state[3], 0.5 - 522.7 / 48000.0);
}

// One value of the word scheme for a sound of `length` words whose word
// function is the constant `w`.
double kit_cat_first_word(double w, double rate = 48000.0) {
  KitVoice voice = kit_cat_voice(rate);
  return kit_stored_word(voice, test::kit_test_params(2.0), 0.0, 26040.0, [&](double, double) { return w; });
}

TEST(KitCatalogue, StoredWordsRoundTo12BitsAndAreSmoothedAt9kHz) {
  for (const double rate : {44100.0, 48000.0}) {
    const double k = std::exp(-56548.66776461628 / rate);
    const double first = (1.0 - k) * (1.0 - k);  // two stages from rest
    struct Case {
      double w;
      double word;
    };
    // Halves away from zero; beyond full scale the word is kept.
    for (const Case c : {Case{0.5, 1024}, Case{-0.5, -1024}, Case{0.2, 409}, Case{1.25, 2559}, Case{-2.0, -4094}}) {
      EXPECT_NEAR(kit_cat_first_word(c.w, rate), c.word / 2047.0 * first, 1e-15) << c.w;
    }
  }
  // The word function sees the read position and its time.
  KitVoice voice = kit_cat_voice(48000.0);
  KitVoiceParams params = test::kit_test_params(2.0);
  params.start = 100.0;
  double seen_tau = 0.0;
  double seen_p = 0.0;
  (void)kit_stored_word(voice, params, 0.01, 26040.0, [&](double tau, double p) {
    seen_tau = tau;
    seen_p = p;
    return 0.0;
  });
  EXPECT_DOUBLE_EQ(seen_p, 0.01 * 26040.0 + 100.0);
  EXPECT_DOUBLE_EQ(seen_tau, seen_p / 26040.0);
  // The position is the seconds times the ratio, then times the word rate:
  // here the other grouping would differ in the last bit.
  params.start = 0.0;
  params.tune = 7.0;
  const double t = 3.0 / 48000.0;
  (void)kit_stored_word(voice, params, t, 26040.0, [&](double, double p) {
    seen_p = p;
    return 0.0;
  });
  EXPECT_EQ(seen_p, t * std::exp2(7.0 / 12.0) * 26040.0);
  EXPECT_NE(seen_p, t * (std::exp2(7.0 / 12.0) * 26040.0));
}

// A word scheme voice of `length` words and constant full words, played
// at 48 kHz: its values to the end.
std::vector<double> kit_cat_play(double length, double tune, double decay) {
  KitVoice voice = kit_cat_voice(48000.0);
  KitVoiceParams params = test::kit_test_params(decay);
  params.tune = tune;
  std::vector<double> values;
  for (std::size_t n = 0; n < 200000; ++n) {
    const double t = static_cast<double>(n) / 48000.0;
    const double v = kit_stored_word(voice, params, t, length, [](double, double) { return 1.0; });
    if (v == 0.0 && n > 0) break;
    values.push_back(v);
  }
  return values;
}

TEST(KitCatalogue, StoredWordsEndAtTheDecayOrTheirLengthWithFades) {
  // 2,604 words last 0.1 s; +12 reads them twice as fast, and the data's
  // fade is 8 ms at the doubled rate.
  const std::vector<double> base = kit_cat_play(2604.0, 0.0, 2.0);
  const std::vector<double> up = kit_cat_play(2604.0, 12.0, 2.0);
  EXPECT_NEAR(static_cast<double>(base.size()), 4800.0, 1.0);
  EXPECT_NEAR(static_cast<double>(up.size()), 2400.0, 1.0);
  EXPECT_NEAR(base[4800 - 192], 0.5, 2e-3);
  EXPECT_NEAR(up[2400 - 192], 0.5, 2e-3);
  EXPECT_NEAR(up[2400 - 384], 1.0, 1e-9);
  // The decay truncates, with its own 8 ms fade; it is held to 5 ms .. 2 s.
  const std::vector<double> cut = kit_cat_play(26040.0, 0.0, 0.05);
  EXPECT_NEAR(static_cast<double>(cut.size()), 2400.0, 1.0);
  EXPECT_NEAR(cut[2400 - 192], 0.5, 2e-3);
  EXPECT_NEAR(static_cast<double>(kit_cat_play(26040.0, 0.0, 0.0).size()), 240.0, 1.0);
  EXPECT_NEAR(static_cast<double>(kit_cat_play(26040.0 * 4, 0.0, 9.0).size()), 96000.0, 1.0);
}

TEST(KitCatalogue, PositionNoiseHashesTheWordPosition) {
  // n = 0: 3,960,563 × 2^-23 - 1.
  EXPECT_EQ(kit_position_noise(0.0, 1000.0), 3960563.0 * 0x1p-23 - 1.0);
  EXPECT_NEAR(kit_position_noise(0.0, 1000.0), -0.52786, 1e-5);
  // The same within one 65,536th of the sound, the next value beyond.
  EXPECT_EQ(kit_position_noise(0.01, 1000.0), kit_position_noise(0.0, 1000.0));
  EXPECT_EQ(kit_position_noise(1000.0 / 65536.0, 1000.0), -0.52708899974823);
  // Held to the unsigned 32-bit range.
  EXPECT_EQ(kit_position_noise(-5.0, 1000.0), kit_position_noise(0.0, 1000.0));
  EXPECT_EQ(kit_position_noise(1e30, 1.0), -0.5286391973495483);
}

}  // namespace
}  // namespace engine
