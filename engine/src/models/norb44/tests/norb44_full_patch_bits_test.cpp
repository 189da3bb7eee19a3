// The full Norb44 patch (both layers with three analogue sources, eight
// routes onto voice and Pellam destinations, a unit in each of the four
// chains, both layer sends into the aux chain) rendered through held keys
// and their release, against the bits it rendered before the modulation
// passes and racks were made cheaper: any change there that moves a single
// output bit fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/engine.h"

namespace engine {
namespace {

constexpr double kFullBitsRate = 48000.0;
constexpr std::size_t kFullBitsFrames = 256;
constexpr std::uint32_t kFullBitsEveryFeature = 0x7FFu;

using FullBitsControls = std::vector<std::pair<std::string, double>>;

double full_bits_destination(std::string_view name) {
  const auto& list = norb44_route_destinations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == name) return static_cast<double>(i);
  }
  ADD_FAILURE() << "no route destination " << name;
  return 0.0;
}

FullBitsControls full_bits_patch() {
  FullBitsControls c;
  for (const char* layer : {"a_", "b_"}) {
    for (const char* source : {"s1_engine", "s2_engine", "s3_engine"}) {
      c.emplace_back(std::string(layer) + source, 1.0);
    }
  }
  // Sources 3 env.1, 7 lfo.1, 8 lfo.2, 15 rnd.1, 35 velocity: per-voice and
  // sound-wide sources onto the classic voice's and the layers' rows.
  const std::vector<std::pair<double, std::string_view>> routes = {
      {7, "a_f_cutoff"}, {8, "b_f_cutoff"}, {3, "a_osc1_pw"}, {3, "b_osc1_pw"},
      {7, "a_f2_cut"},   {8, "b_f2_cut"},   {15, "a_s1_pan"}, {35, "b_s2_lvl"},
  };
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    c.emplace_back("route_" + n + "_src", routes[i].first);
    c.emplace_back("route_" + n + "_dst", full_bits_destination(routes[i].second));
    c.emplace_back("mod_" + n + "_amount", i % 2 == 0 ? 0.3 : -0.45);
  }
  // Unit numbers are place + 1: 7 sat1, 16 chor1, 9 verb1, 6 lim1.
  for (const auto& [key, value] : FullBitsControls{{"fxa_slot1", 7},
                                                   {"fxb_slot1", 16},
                                                   {"fxx_slot1", 9},
                                                   {"fxm_slot1", 6},
                                                   {"a_lay_send", 0.3},
                                                   {"b_lay_send", 0.3}}) {
    c.emplace_back(key, value);
  }
  return c;
}

std::uint64_t full_bits_mix(std::uint64_t hash, float sample) {
  hash ^= std::bit_cast<std::uint32_t>(sample);
  return hash * 1099511628211ull;
}

TEST(Norb44FullPatchBits, HeldKeysAndTheirReleaseRenderTheRecordedBits) {
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt,
                                      kFullBitsEveryFeature);
  ASSERT_TRUE(built) << built.error();
  Engine& engine = *built;
  engine.prepare(kFullBitsRate);
  engine.set_offline(true);
  for (const auto& [key, value] : full_bits_patch()) {
    const auto answer = engine.run_command_json(
        nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
    ASSERT_TRUE(answer) << key;
    ASSERT_EQ(nlohmann::json::parse(*answer).at("result"), "applied") << key;
  }
  engine.set_velocity(100.0 / 127.0);
  // Eight keys in DUAL: sixteen voices.
  for (int k = 0; k < 8; ++k) ASSERT_TRUE(engine.note_on(36.0 + 41.0 * k / 8.0, kFullBitsRate, false));

  std::vector<float> left(kFullBitsFrames);
  std::vector<float> right(kFullBitsFrames);
  std::uint64_t hash = 14695981039346656037ull;
  float loudest = 0.0f;
  const auto render = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      engine.render(left, right);
      for (std::size_t i = 0; i < kFullBitsFrames; ++i) {
        hash = full_bits_mix(full_bits_mix(hash, left[i]), right[i]);
        loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
      }
    }
  };
  render(150);
  EXPECT_EQ(engine.active_voices(), 16u);
  for (int k = 0; k < 8; ++k) engine.note_off(36.0 + 41.0 * k / 8.0);
  render(150);

  // The patch sounds: a hash of silence would pin nothing.
  EXPECT_GT(loudest, 0.01f);
  EXPECT_EQ(hash, 8817041559504121270ull);
}

// The full patch with both parts' amp following their amp envelopes'
// curves, which no route reads: rendered as is and with a route of no
// amount from each amp envelope, which makes a route read it. The amp must
// come out the same either way, so the envelopes run for the curve alone.
struct AmpCurveRender {
  std::vector<float> samples;
  double held_rms = 0.0;
};

AmpCurveRender render_amp_curves(bool curves, bool routes_read_the_envelopes,
                                 const FullBitsControls& extra = {}) {
  AmpCurveRender out;
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt,
                                      kFullBitsEveryFeature);
  EXPECT_TRUE(built) << built.error();
  if (!built) return out;
  Engine& engine = *built;
  engine.prepare(kFullBitsRate);
  engine.set_offline(true);
  FullBitsControls patch = full_bits_patch();
  if (curves) {
    patch.emplace_back("a_aenv_curve", 1.0);
    patch.emplace_back("b_aenv_curve", 1.0);
  }
  patch.insert(patch.end(), extra.begin(), extra.end());
  if (routes_read_the_envelopes) {
    // Sources 0 amp.a and 1 amp.b, onto the two cutoffs, at no amount.
    patch.insert(patch.end(), {{"route_9_src", 0.0},
                               {"route_9_dst", full_bits_destination("a_f_cutoff")},
                               {"mod_9_amount", 0.0},
                               {"route_10_src", 1.0},
                               {"route_10_dst", full_bits_destination("b_f_cutoff")},
                               {"mod_10_amount", 0.0}});
  }
  for (const auto& [key, value] : patch) {
    const auto answer = engine.run_command_json(
        nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
    EXPECT_TRUE(answer) << key;
    if (answer) {
      EXPECT_EQ(nlohmann::json::parse(*answer).at("result"), "applied") << key;
    }
  }
  engine.set_velocity(100.0 / 127.0);
  for (int k = 0; k < 8; ++k) EXPECT_TRUE(engine.note_on(36.0 + 41.0 * k / 8.0, kFullBitsRate, false));
  std::vector<float> left(kFullBitsFrames);
  std::vector<float> right(kFullBitsFrames);
  double held_sum = 0.0;
  for (int b = 0; b < 300; ++b) {
    if (b == 150) {
      for (int k = 0; k < 8; ++k) engine.note_off(36.0 + 41.0 * k / 8.0);
    }
    engine.render(left, right);
    for (std::size_t i = 0; i < kFullBitsFrames; ++i) {
      out.samples.push_back(left[i]);
      out.samples.push_back(right[i]);
      if (b < 150) held_sum += static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i];
    }
  }
  out.held_rms = std::sqrt(held_sum / (2.0 * 150.0 * kFullBitsFrames));
  return out;
}

TEST(Norb44FullPatchBits, AmpCurvesFollowTheirEnvelopesThoughNoRouteReadsThem) {
  const AmpCurveRender alone = render_amp_curves(true, false);
  const AmpCurveRender read = render_amp_curves(true, true);
  const AmpCurveRender plain = render_amp_curves(false, false);
  ASSERT_EQ(alone.samples.size(), read.samples.size());
  // Held keys sound at about the level of the patch's own amp.
  EXPECT_GT(alone.held_rms, 0.5 * plain.held_rms);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < alone.samples.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(alone.samples[i]) != std::bit_cast<std::uint32_t>(read.samples[i])) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  // The curves do shape the amp: the render is not the plain patch's.
  EXPECT_NE(alone.samples, plain.samples);
}

// Each part alone, the other muted: its voices' amp follows its own amp
// envelope's curve, which no route reads, at about the level of the part's
// own amp. A part whose envelope the voice passes left out would be silent.
TEST(Norb44FullPatchBits, EachPartsAmpCurveSoundsWithTheOtherMuted) {
  for (const char* muted : {"b_mute", "a_mute"}) {
    SCOPED_TRACE(muted);
    const FullBitsControls mute = {{muted, 1.0}};
    const AmpCurveRender curved = render_amp_curves(true, false, mute);
    const AmpCurveRender plain = render_amp_curves(false, false, mute);
    EXPECT_GT(plain.held_rms, 0.01);
    EXPECT_GT(curved.held_rms, 0.5 * plain.held_rms);
    EXPECT_LT(curved.held_rms, 2.0 * plain.held_rms);
  }
}

}  // namespace
}  // namespace engine
