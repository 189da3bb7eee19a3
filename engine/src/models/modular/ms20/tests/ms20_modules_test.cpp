#include "engine/src/models/modular/ms20/ms20_modules.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/src/models/modular/ms20/ms20_dsp.h"

namespace engine {
namespace {

constexpr double kMs20Rate = 48000.0;

// One unit driven sample by sample over local buffers, as the voice render
// drives it: the caller sets parameters, inputs and the normalled values.
struct Ms20Rig {
  ModuleKind kind;
  Ms20State state;
  std::array<double, 4> in{};
  std::array<std::uint8_t, 4> connected{};
  std::array<double, kMaxKindParams> param{};
  std::array<std::uint8_t, kMaxKindParams> has{};
  std::array<double, 4> out{};
  SampleContext context;
  Ms20Normals normals;

  Ms20Rig(std::string_view type, std::string_view id, double note = 60.0)
      : kind(*module_kind_for_type(type)), state(ms20_state_new(type, id, note)) {
    context.sample_rate = kMs20Rate;
    context.nyquist_cap = 0.45 * kMs20Rate;
    context.note = note;
    normals.note_cv = (note - 60.0) / 12.0;
    normals.kbd_cv = normals.note_cv;
  }
  Ms20Rig& set(std::size_t name, double value) {
    param[name] = value;
    has[name] = 1;
    return *this;
  }
  Ms20Rig& feed(std::size_t port, double value) {
    in[port] = value;
    connected[port] = 1;
    return *this;
  }
  double tick() {
    ModuleIo io;
    io.in = std::span<const double>(in.data(), module_inputs(kind).size());
    io.connected = std::span<const std::uint8_t>(connected.data(), module_inputs(kind).size());
    io.param = std::span<const double>(param.data(), module_param_names(kind).size());
    io.has = std::span<const std::uint8_t>(has.data(), module_param_names(kind).size());
    io.out = std::span<double>(out.data(), module_outputs(kind).size());
    return ms20_module_tick(kind, state, io, context, normals);
  }
  void run(std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) tick();
  }
};

// The units' generator, written out from its constants.
double ms20_lcg_value(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
}

const std::array<std::string, kMs20RoleCount> kMs20Ids{"kbd", "mg",  "vco1", "vco2", "noise", "mix", "vcf",
                                                       "eg1", "eg2", "sh",   "vca",  "esp",   "out"};

// Module i is the role of place i, except the ids left out.
std::optional<Ms20Roles> ms20_roles_without(const std::vector<std::string>& missing) {
  std::map<std::string, std::uint32_t, std::less<>> ids;
  for (std::uint32_t i = 0; i < kMs20Ids.size(); ++i) ids[kMs20Ids[i]] = i + 100;
  for (const std::string& id : missing) ids.erase(id);
  return ms20_roles([&](std::string_view id) -> std::optional<std::uint32_t> {
    const auto it = ids.find(id);
    return it == ids.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  });
}

TEST(Ms20Roles, FoundByIdAndNeedTheFourCoreUnits) {
  const std::optional<Ms20Roles> all = ms20_roles_without({});
  ASSERT_TRUE(all.has_value());
  for (std::size_t r = 0; r < kMs20RoleCount; ++r) EXPECT_EQ(all->role[r], std::optional<std::uint32_t>(r + 100));

  for (const char* core : {"vco1", "vcf", "vca", "out"}) {
    EXPECT_FALSE(ms20_roles_without({core}).has_value()) << core;
  }
  const std::optional<Ms20Roles> bare = ms20_roles_without({"kbd", "mg", "vco2", "noise", "mix", "eg1", "eg2", "sh", "esp"});
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->at(Ms20Role::Kbd).has_value());
  EXPECT_EQ(bare->at(Ms20Role::Out), std::optional<std::uint32_t>(112));
}

TEST(Ms20Roles, NormalEdgesInTheirFixedOrder) {
  using R = Ms20Role;
  const std::vector<std::pair<R, R>> order{
      {R::Kbd, R::Vco1},   {R::Kbd, R::Vco2},  {R::Kbd, R::Vcf},  {R::Kbd, R::Eg1},   {R::Kbd, R::Eg2},
      {R::Mg, R::Vco1},    {R::Mg, R::Vco2},   {R::Mg, R::Vcf},   {R::Mg, R::Vca},    {R::Mg, R::Sh},
      {R::Eg1, R::Vco1},   {R::Eg1, R::Vco2},  {R::Eg1, R::Vcf},  {R::Eg2, R::Vca},   {R::Noise, R::Sh},
      {R::Vco1, R::Vco2},  {R::Vco1, R::Mix},  {R::Vco2, R::Mix}, {R::Mix, R::Vcf},   {R::Vcf, R::Vca},
      {R::Vca, R::Out}};
  const auto expect_for = [&](const Ms20Roles& roles) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const auto& [from, to] : order) {
      if (roles.at(from) && roles.at(to) && *roles.at(from) != *roles.at(to)) {
        expected.emplace_back(*roles.at(from), *roles.at(to));
      }
    }
    return expected;
  };

  const Ms20Roles all = *ms20_roles_without({});
  const auto edges = ms20_normal_edges(all);
  ASSERT_EQ(edges.size(), 21u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(edges[i], std::make_pair(static_cast<std::uint32_t>(order[i].first) + 100,
                                       static_cast<std::uint32_t>(order[i].second) + 100))
        << i;
  }

  // Without a keyboard its five edges go, the rest keep their order.
  const Ms20Roles no_kbd = *ms20_roles_without({"kbd"});
  EXPECT_EQ(ms20_normal_edges(no_kbd).size(), 16u);
  EXPECT_EQ(ms20_normal_edges(no_kbd), expect_for(no_kbd));
  EXPECT_EQ(ms20_normal_edges(no_kbd).front(), std::make_pair(101u, 102u));

  // Two roles on one module make no edge from it to itself.
  Ms20Roles shared = all;
  shared.role[static_cast<std::size_t>(R::Vco2)] = 102;
  const auto shared_edges = ms20_normal_edges(shared);
  EXPECT_EQ(shared_edges.size(), 20u);
  for (const auto& [from, to] : shared_edges) EXPECT_NE(from, to);
}

TEST(Ms20Normals, ReadEachRoleAtItsOutputPort) {
  // Modules 0..12 in role order, each with four outputs, filled m * 10 + port.
  Ms20Roles roles;
  std::vector<std::uint32_t> base;
  std::vector<double> outputs;
  for (std::uint32_t m = 0; m < kMs20RoleCount; ++m) {
    roles.role[m] = m;
    base.push_back(static_cast<std::uint32_t>(outputs.size()));
    for (int port = 0; port < 4; ++port) outputs.push_back(m * 10.0 + port);
  }
  SampleContext context;
  context.note = 72.0;
  context.note_cv = 1.0;  // the block works it out from the note once
  context.gate = 1.0;
  const Ms20Normals n = ms20_normals(roles, outputs, base, context, 0.25, -7.0);
  EXPECT_EQ(n.note_cv, 1.0);
  EXPECT_EQ(n.voice_gate, 1.0);
  EXPECT_EQ(n.kbd_cv, 0.0);     // kbd cv
  EXPECT_EQ(n.kbd_gate, 2.0);   // kbd gate
  EXPECT_EQ(n.mg_sel, 12.0);    // mg tri, sqr, sel
  EXPECT_EQ(n.mg_sqr, 11.0);
  EXPECT_EQ(n.vco1_out, 20.0);  // vco out, ring, wrap, feed
  EXPECT_EQ(n.vco1_wrap, 22.0);
  EXPECT_EQ(n.vco1_feed, 23.0);
  EXPECT_EQ(n.vco2_feed, 33.0);
  EXPECT_EQ(n.noise_out, 40.0);
  EXPECT_EQ(n.mix_out, 50.0);
  EXPECT_EQ(n.vcf_out, 60.0);
  EXPECT_EQ(n.eg1_out, 70.0);
  EXPECT_EQ(n.eg2_out, 80.0);
  EXPECT_EQ(n.vca_out, 100.0);
  EXPECT_EQ(n.last_sample, 0.25);
  EXPECT_EQ(n.tune, -7.0);

  // Absent roles read 0; without a keyboard the note and the voice's gate stand in.
  Ms20Roles some = roles;
  for (const Ms20Role r : {Ms20Role::Kbd, Ms20Role::Mg, Ms20Role::Eg2, Ms20Role::Noise}) {
    some.role[static_cast<std::size_t>(r)] = std::nullopt;
  }
  const Ms20Normals m = ms20_normals(some, outputs, base, context, 0.0, 0.0);
  EXPECT_EQ(m.kbd_cv, 1.0);
  EXPECT_EQ(m.kbd_gate, 1.0);
  EXPECT_EQ(m.mg_sel, 0.0);
  EXPECT_EQ(m.mg_sqr, 0.0);
  EXPECT_EQ(m.eg2_out, 0.0);
  EXPECT_EQ(m.noise_out, 0.0);
  EXPECT_EQ(m.vco1_out, 20.0);
}

TEST(Ms20State, MadeFromTypeIdAndNote) {
  const Ms20State kbd = ms20_state_new("ms20-keyboard", "kbd", 48.0);
  EXPECT_EQ(kbd.kind, Ms20Kind::Keyboard);
  EXPECT_EQ(kbd.trigger_count, 2u);
  EXPECT_EQ(kbd.key_cv, -1.0);
  EXPECT_TRUE(ms20_state_new("ms20-vco", "vco2", 60.0).is_vco2);
  EXPECT_FALSE(ms20_state_new("ms20-vco", "vco1", 60.0).is_vco2);
  EXPECT_FALSE(ms20_state_new("ms20-vco", "osc", 60.0).is_vco2);
  EXPECT_EQ(ms20_state_new("ms20-noise", "noise", 60.0).random, ms20_seed("noise"));
  EXPECT_EQ(ms20_state_new("ms20-bogus", "x", 60.0).kind, Ms20Kind::Unknown);
}

TEST(Ms20State, AMismatchedOrUnknownStateDoesNothing) {
  // A noise type whose state was made for an output, and a state of no kind.
  Ms20Rig wrong("ms20-noise", "noise");
  wrong.state = ms20_state_new("ms20-output", "out", 60.0);
  wrong.out[0] = 0.3;
  EXPECT_EQ(wrong.tick(), 0.0);
  EXPECT_EQ(wrong.out[0], 0.3);

  Ms20Rig out("ms20-output", "out");
  out.state = Ms20State{};
  out.normals.vca_out = 0.5;
  EXPECT_EQ(out.tick(), 0.0);
  EXPECT_EQ(out.out[0], 0.0);
}

TEST(Ms20Vco, Vco1DialOf262IsMiddleCAndVco2PitchIsSemitones) {
  struct Case {
    const char* id;
    std::size_t name;
    double value;
    double hz;
  };
  for (const Case c : {Case{"vco1", ms20_vco_port::param::kFreq, 262.0, 261.6256},
                       Case{"vco2", ms20_vco_port::param::kPitch, 12.0, 523.2512},
                       Case{"vco2", ms20_vco_port::param::kPitch, -12.0, 130.8128}}) {
    Ms20Rig vco("ms20-vco", c.id);
    vco.set(c.name, c.value);
    vco.tick();
    EXPECT_NEAR(vco.state.phase * kMs20Rate, c.hz, 1e-9) << c.id << " " << c.value;
    // Over one second the wraps count whole periods.
    int wraps = 0;
    for (int i = 1; i < 48000; ++i) {
      vco.tick();
      wraps += vco.out[ms20_vco_port::out::kWrap] > 0.5 ? 1 : 0;
    }
    EXPECT_EQ(wraps, static_cast<int>(c.hz)) << c.id;
  }
}

TEST(Ms20Vco, PitchFollowsKeyboardTuneAndDrift) {
  Ms20Rig vco("ms20-vco", "vco1");
  vco.set(ms20_vco_port::param::kFreq, 262.0);
  vco.normals.kbd_cv = 1.0;
  vco.normals.tune = 1200.0;
  vco.context.drift_ratio = 1.5;
  vco.tick();
  EXPECT_NEAR(vco.state.phase * kMs20Rate, 261.6256 * 4.0 * 1.5, 1e-9);
  // The ceiling is 0.45 of the rate.
  vco.normals.kbd_cv = 10.0;
  vco.state.phase = 0.0;
  vco.tick();
  EXPECT_NEAR(vco.state.phase, 0.45, 1e-12);
}

TEST(Ms20Vco, HardSyncRestartsVco2OnVco1sWrap) {
  Ms20Rig vco("ms20-vco", "vco2");
  vco.set(ms20_vco_port::param::kSync, 1.0);
  vco.state.phase = 0.7;
  vco.normals.vco1_wrap = 1.0;
  vco.tick();
  const double dt = 261.6256 / kMs20Rate;
  EXPECT_NEAR(vco.state.phase, dt, 1e-15);
  vco.normals.vco1_wrap = 0.0;
  vco.tick();
  EXPECT_NEAR(vco.state.phase, 2.0 * dt, 1e-15);

  Ms20Rig free_running("ms20-vco", "vco2");
  free_running.state.phase = 0.7;
  free_running.normals.vco1_wrap = 1.0;
  free_running.tick();
  EXPECT_NEAR(free_running.state.phase, 0.7 + dt, 1e-15);
}

TEST(Ms20Vco, BandLimitedSawAndPulseAtKnownPhases) {
  // At 1 kHz with f = 100 Hz each sample advances the phase by 0.1.
  struct Case {
    double wave;
    double start;  // the phase before the sample
    double value;  // the wave after it
    double width = 0.5;
  };
  const Case cases[] = {
      {1.0, 0.97, -0.77},  // just past the wrap: 2p - 1 - (2t - t^2 - 1), t = 0.7
      {1.0, 0.85, 0.65},   // just before it: 2p - 1 - (t^2 + 2t + 1), t = -0.5
      {1.0, 0.2, -0.4},    // away from both edges: the plain saw
      {2.0, 0.97, 0.91},   // pulse just after the rising edge
      {2.0, 0.45, -0.75},  // and just after the falling edge at width 0.5
      {2.0, 0.35, 0.75},   // and just before it
      {2.0, 0.6, -1.0},
      {2.0, 0.1, 1.0},
      {2.0, 0.5, -1.0, 0.25},
      // Landing on the width itself, or an ulp short of it: halfway
      // through the fall, never a spike of 2.
      {2.0, 0.0709278197011611, 0.0, 0.1709278197011611},
      {2.0, 0.11091795407794441, 0.0, 0.2109179540779445},
      {0.0, 0.15, 0.0},  // triangle
      {0.0, 0.4, 1.0},
  };
  for (const Case& c : cases) {
    Ms20Rig vco("ms20-vco", "vco1");
    vco.context.sample_rate = 1000.0;
    vco.set(ms20_vco_port::param::kFreq, 100.0 / 0.9985709923664123);
    vco.set(ms20_vco_port::param::kPw, c.width);
    vco.set(ms20_vco_port::param::kWave, c.wave);
    vco.state.phase = c.start;
    vco.tick();
    EXPECT_NEAR(vco.out[ms20_vco_port::out::kOut], c.value, 1e-9) << c.wave << " from " << c.start;
    EXPECT_EQ(vco.out[ms20_vco_port::out::kFeed], vco.out[ms20_vco_port::out::kOut]);
    EXPECT_EQ(vco.out[ms20_vco_port::out::kRing], 0.0);
  }
}

TEST(Ms20Vco, PulseWidthModulationAndVco2RingFeed) {
  Ms20Rig vco1("ms20-vco", "vco1");
  vco1.set(ms20_vco_port::param::kWave, 2.0);
  vco1.set(ms20_vco_port::param::kPw, 0.5);
  vco1.set(ms20_vco_port::param::kPwm, 1.0);
  vco1.normals.mg_sel = 1.0;  // width 0.95: high at 0.9
  vco1.state.phase = 0.9;
  vco1.tick();
  EXPECT_EQ(vco1.out[ms20_vco_port::out::kOut], 1.0);
  vco1.normals.mg_sel = -2.0;  // width clamped to 0.05: low at 0.3
  vco1.state.phase = 0.3;
  vco1.tick();
  EXPECT_EQ(vco1.out[ms20_vco_port::out::kOut], -1.0);

  Ms20Rig vco2("ms20-vco", "vco2");
  vco2.set(ms20_vco_port::param::kWave, 0.0);
  vco2.state.phase = 0.4 - 261.6256 / kMs20Rate;  // lands at 0.4: triangle 0.6
  vco2.normals.vco1_out = 0.5;
  vco2.tick();
  EXPECT_NEAR(vco2.out[ms20_vco_port::out::kRing], 0.3, 1e-9);
  EXPECT_NEAR(vco2.out[ms20_vco_port::out::kFeed], 0.6, 1e-9);
  vco2.set(ms20_vco_port::param::kRing, 1.0);
  vco2.state.phase = 0.4 - 261.6256 / kMs20Rate;
  vco2.tick();
  EXPECT_NEAR(vco2.out[ms20_vco_port::out::kFeed], 0.3, 1e-9);
}

TEST(Ms20Vco, NoiseWaveAndNoiseUnitStepTheSeededGenerator) {
  Ms20Rig vco("ms20-vco", "vco1");
  vco.set(ms20_vco_port::param::kWave, 3.0);
  Ms20Rig noise("ms20-noise", "noise");
  std::uint32_t vco_seed = ms20_seed("vco1");
  std::uint32_t noise_seed = ms20_seed("noise");
  for (int i = 0; i < 4; ++i) {
    vco.tick();
    noise.tick();
    EXPECT_EQ(vco.out[0], ms20_lcg_value(vco_seed));
    EXPECT_EQ(noise.out[0], ms20_lcg_value(noise_seed));
  }
}

TEST(Ms20Mg, WavesAtAKnownPhase) {
  struct Case {
    double wave;
    double sel;
  };
  // Phase 0.25 after the sample: tri 0, sqr 1, ramp -0.5.
  for (const Case c : {Case{0.0, -0.5}, Case{1.0, 0.0}, Case{2.0, 1.0}}) {
    Ms20Rig mg("ms20-mg", "mg");
    mg.set(ms20_mg_port::param::kRate, 1.0).set(ms20_mg_port::param::kWave, c.wave);
    mg.state.phase = 0.25 - 1.0 / kMs20Rate;
    mg.tick();
    EXPECT_NEAR(mg.out[ms20_mg_port::out::kTri], 0.0, 1e-12);
    EXPECT_EQ(mg.out[ms20_mg_port::out::kSqr], 1.0);
    EXPECT_NEAR(mg.out[ms20_mg_port::out::kSel], c.sel, 1e-12) << c.wave;
  }
  // The stepped random wave draws a new value at each wrap.
  Ms20Rig mg("ms20-mg", "mg");
  mg.set(ms20_mg_port::param::kRate, 200.0).set(ms20_mg_port::param::kWave, 3.0);
  std::uint32_t seed = ms20_seed("mg");
  mg.run(240);
  EXPECT_EQ(mg.out[ms20_mg_port::out::kSel], 0.0);
  mg.tick();
  const double first = ms20_lcg_value(seed);
  EXPECT_EQ(mg.out[ms20_mg_port::out::kSel], first);
  mg.run(239);
  EXPECT_EQ(mg.out[ms20_mg_port::out::kSel], first);
  mg.tick();
  EXPECT_EQ(mg.out[ms20_mg_port::out::kSel], ms20_lcg_value(seed));
}

TEST(Ms20Mg, RateIsClampedAndTheInputAddsOctaves) {
  struct Case {
    double rate;
    double input;
    bool connected;
    double hz;
  };
  for (const Case c : {Case{0.0, 0.0, false, 0.01}, Case{-3.0, 0.0, false, 0.01}, Case{1000.0, 0.0, false, 200.0},
                       Case{2.0, 1.0, true, 4.0}, Case{150.0, 1.0, true, 200.0}, Case{1.0, -20.0, true, 0.01}}) {
    Ms20Rig mg("ms20-mg", "mg");
    mg.set(ms20_mg_port::param::kRate, c.rate);
    if (c.connected) mg.feed(ms20_mg_port::in::kRate, c.input);
    mg.tick();
    EXPECT_NEAR(mg.state.phase * kMs20Rate, c.hz, 1e-9) << c.rate << " " << c.input;
  }
}

// Samples until the envelope stands in `stage` (at most two seconds).
int ms20_ticks_until_stage(Ms20Rig& eg, std::uint8_t stage) {
  int ticks = 0;
  while (ms20_envelope_view(eg.state)->stage != stage && ticks < 96000) {
    eg.tick();
    ++ticks;
  }
  return ticks;
}

TEST(Ms20Eg, Eg1WithoutDelayAttacksAndHoldsUntilTheTriggerFalls) {
  Ms20Rig eg("ms20-eg1", "eg1");
  eg.set(ms20_eg_port::param::kAttack, 0.01).set(ms20_eg_port::param::kRelease, 0.1);
  eg.set(ms20_eg_port::param::kSustain, 0.2);  // eg1 has no sustain: it stays at 1
  eg.normals.kbd_gate = 1.0;
  eg.tick();
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 2);
  EXPECT_NEAR(eg.out[0], 1.0 / 480.0, 1e-12);
  int samples = 1;
  while (eg.out[0] < 1.0 && samples < 1000) {
    eg.tick();
    ++samples;
  }
  EXPECT_NEAR(samples, 480, 1);
  eg.run(20000);
  EXPECT_EQ(eg.out[0], 1.0);
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 5);
  EXPECT_EQ(ms20_envelope_view(eg.state)->last_trigger, 1.0);

  eg.normals.kbd_gate = 0.0;
  eg.tick();
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 6);
  EXPECT_LT(eg.out[0], 1.0);
}

TEST(Ms20Eg, Eg1DelayWaitsBeforeTheAttack) {
  Ms20Rig eg("ms20-eg1", "eg1");
  eg.set(ms20_eg_port::param::kDelay, 0.005).set(ms20_eg_port::param::kAttack, 0.01);
  eg.feed(ms20_eg_port::in::kTrig, 1.0);  // the trig input wins over the keyboard's gate
  eg.run(239);
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 1);
  EXPECT_EQ(eg.out[0], 0.0);
  eg.run(2);
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 2);
  eg.tick();
  EXPECT_GT(eg.out[0], 0.0);
}

TEST(Ms20Eg, Eg2HoldsDecaysToSustainAndReleasesToIdle) {
  Ms20Rig eg("ms20-eg2", "eg2");
  eg.set(ms20_eg_port::param::kAttack, 0.001)
      .set(ms20_eg_port::param::kHold, 0.01)
      .set(ms20_eg_port::param::kDecay, 0.1)
      .set(ms20_eg_port::param::kSustain, 0.5)
      .set(ms20_eg_port::param::kRelease, 0.2);
  eg.normals.kbd_gate = 1.0;
  EXPECT_NEAR(ms20_ticks_until_stage(eg, 3), 48, 1);  // 1 ms attack
  EXPECT_EQ(eg.out[0], 1.0);
  EXPECT_NEAR(ms20_ticks_until_stage(eg, 4), 480, 1);  // 10 ms hold at the top
  EXPECT_EQ(eg.out[0], 1.0);
  // The decay falls 60 dB of its distance to the sustain in its set time.
  eg.run(4800 - 1);
  EXPECT_NEAR(eg.out[0] - 0.5, 0.5 * 0.001, 2e-6);
  // It lands on the sustain once within 1e-4 of it: 0.2 / 0.001 of the decay time further on.
  EXPECT_NEAR(4800 + ms20_ticks_until_stage(eg, 5), 0.1 * std::log(1e-4 / 0.5) / std::log(0.001) * kMs20Rate, 2.0);
  EXPECT_EQ(eg.out[0], 0.5);
  eg.set(ms20_eg_port::param::kSustain, 0.3);  // eg2's sustain follows its dial
  eg.tick();
  EXPECT_EQ(eg.out[0], 0.3);

  // The release falls 60 dB in its set time, then stops below 1e-4.
  eg.normals.kbd_gate = 0.0;
  eg.run(9600);
  EXPECT_NEAR(eg.out[0], 0.3 * 0.001, 2e-6);
  EXPECT_EQ(ms20_envelope_view(eg.state)->stage, 6);
  // 1e-4 / 0.3 of the level is 1.1590 of the 60 dB time.
  EXPECT_NEAR(9600 + ms20_ticks_until_stage(eg, 0), 0.2 * std::log(1e-4 / 0.3) / std::log(0.001) * kMs20Rate, 3.0);
  EXPECT_EQ(eg.out[0], 0.0);
}

TEST(Ms20Eg, DecayStretchesWithTheCircuitsDecayScale) {
  Ms20Rig eg("ms20-eg2", "eg2");
  eg.set(ms20_eg_port::param::kAttack, 0.0).set(ms20_eg_port::param::kDecay, 0.05);
  eg.context.decay_scale = 2.0;
  eg.normals.kbd_gate = 1.0;
  ms20_ticks_until_stage(eg, 4);
  eg.run(4800);
  EXPECT_NEAR(eg.out[0], 0.001, 2e-5);
}

TEST(Ms20Output, SoftLimitAboveFourFifthsAndSilentAtTheBottom) {
  struct Case {
    double vol;
    double in;
    bool dropout;
    double y;
  };
  const Case cases[] = {
      {0.0, 0.5, false, 0.5},
      {0.0, 0.8, false, 0.8},
      {0.0, -0.79, false, -0.79},
      {0.0, 0.9, false, 0.8 + 0.2 * std::tanh(0.5)},
      {0.0, 1.0, false, 0.95231883119115},
      {0.0, -1.0, false, -0.95231883119115},
      {0.0, 4.0, false, 1.0},  // never past 1
      {-6.0, 1.0, false, 0.50118723362727},
      {-60.0, 1.0, false, 0.0},
      {-59.5, 1.0, false, 0.0},
      {-59.0, 1.0, false, 0.00112201845430},
      {0.0, 0.5, true, 0.0},
  };
  for (const Case& c : cases) {
    Ms20Rig out("ms20-output", "out");
    out.set(ms20_output_port::param::kVol, c.vol);
    out.normals.vca_out = c.in;
    out.context.dropout = c.dropout;
    const double y = out.tick();
    EXPECT_NEAR(y, c.y, 1e-11) << c.vol << " " << c.in;
    EXPECT_EQ(out.out[0], y);
  }
  // The bend starts with the straight line's slope: no corner at 0.8.
  Ms20Rig out("ms20-output", "out");
  out.normals.vca_out = 0.8 + 1e-6;
  EXPECT_NEAR(out.tick(), 0.8 + 1e-6, 1e-12);
}

std::vector<double> ms20_sine(double hz, double amplitude, std::size_t samples) {
  std::vector<double> x(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    x[i] = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / kMs20Rate);
  }
  return x;
}

// The peak of the filters' output over the last half of a run of `x`.
double ms20_filtered_peak(Ms20Rig& vcf, const std::vector<double>& x) {
  double peak = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    vcf.normals.mix_out = x[i];
    vcf.tick();
    if (i >= x.size() / 2) peak = std::fmax(peak, std::fabs(vcf.out[0]));
  }
  return peak;
}

TEST(Ms20Filters, PassBandStopBandAndTheInputOverTheMixer) {
  struct Case {
    double hz;
    double hpcut;
    double lpcut;
    double low;
    double high;
  };
  const Case cases[] = {
      {200.0, 10.0, 10000.0, 0.95, 1.05},  // between the cutoffs: through
      {5000.0, 10.0, 200.0, 0.0, 0.01},    // far above the low-pass
      {30.0, 2000.0, 10000.0, 0.0, 0.01},  // far below the high-pass
  };
  for (const Case& c : cases) {
    Ms20Rig vcf("ms20-filters", "vcf");
    vcf.set(ms20_filters_port::param::kHpcut, c.hpcut).set(ms20_filters_port::param::kLpcut, c.lpcut);
    const double peak = ms20_filtered_peak(vcf, ms20_sine(c.hz, 1.0, 24000));
    EXPECT_GE(peak, c.low) << c.hz;
    EXPECT_LE(peak, c.high) << c.hz;
  }
  // A cord into "in" replaces the mixer's signal.
  Ms20Rig vcf("ms20-filters", "vcf");
  vcf.set(ms20_filters_port::param::kHpcut, 10.0).set(ms20_filters_port::param::kLpcut, 10000.0);
  vcf.feed(ms20_filters_port::in::kIn, 0.0);
  EXPECT_LT(ms20_filtered_peak(vcf, ms20_sine(200.0, 1.0, 4800)), 1e-4);
}

TEST(Ms20Filters, LowPassCutoffFollowsItsCvInOctaves) {
  // A 1 kHz tone against a 250 Hz low-pass, raised two octaves by its cord.
  Ms20Rig shut("ms20-filters", "vcf");
  shut.set(ms20_filters_port::param::kHpcut, 10.0).set(ms20_filters_port::param::kLpcut, 250.0);
  Ms20Rig open = shut;
  open.feed(ms20_filters_port::in::kLpcut, 1.0);  // x 2 octaves
  const std::vector<double> tone = ms20_sine(1000.0, 1.0, 24000);
  const double shut_peak = ms20_filtered_peak(shut, tone);
  const double open_peak = ms20_filtered_peak(open, tone);
  EXPECT_LT(shut_peak, 0.1);
  EXPECT_GT(open_peak, 0.5);
}

TEST(Ms20Filters, FullPeakRingsFromSilenceAndStaysBounded) {
  for (const double sample_rate : {48000.0, 15.0}) {
    Ms20Rig vcf("ms20-filters", "vcf");
    vcf.context.sample_rate = sample_rate;
    vcf.set(ms20_filters_port::param::kHpcut, 10.0)
        .set(ms20_filters_port::param::kLpcut, 1000.0)
        .set(ms20_filters_port::param::kHppeak, 1.0)
        .set(ms20_filters_port::param::kLppeak, 1.2);
    double peak = 0.0;
    for (int i = 0; i < 96000; ++i) {
      vcf.normals.mix_out = i < 100 ? 4.0 : 0.0;
      vcf.tick();
      ASSERT_TRUE(std::isfinite(vcf.out[0])) << sample_rate << " at " << i;
      peak = std::fmax(peak, std::fabs(vcf.out[0]));
    }
    EXPECT_LT(peak, 50.0) << sample_rate;
  }
}

TEST(Ms20Dsp, LargerAndSmallerPickAsFmaxAndFminDoHereOnEveryPlatform) {
  // x and y, then what larger and smaller give.
  struct Case {
    double x, y, larger, smaller;
  };
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {2.0, 1.0, 2.0, 1.0},     {1.0, 2.0, 2.0, 1.0},     {-3.0, -kInf, -3.0, -kInf},
      {0.0, -0.0, -0.0, -0.0},  {-0.0, 0.0, 0.0, 0.0},    // of two equal, the second
      {kNan, 1.0, 1.0, 1.0},    {1.0, kNan, 1.0, 1.0},    {kNan, -0.0, -0.0, -0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ms20_dsp::larger(c.x, c.y)), std::bit_cast<std::uint64_t>(c.larger))
        << c.x << " " << c.y;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ms20_dsp::smaller(c.x, c.y)), std::bit_cast<std::uint64_t>(c.smaller))
        << c.x << " " << c.y;
  }
  EXPECT_TRUE(std::isnan(ms20_dsp::larger(kNan, kNan)));
  EXPECT_TRUE(std::isnan(ms20_dsp::smaller(kNan, kNan)));
}

// What a unit keeps of its settings between samples, forgotten: it works
// everything out again from the settings.
void ms20_forget_held(Ms20State& s) {
  const Ms20State fresh;
  s.wave = fresh.wave;
  s.mg_rate_scale = fresh.mg_rate_scale;
  s.out_gain = fresh.out_gain;
  s.esp_level_gain = fresh.esp_level_gain;
  s.esp_thresh_gain = fresh.esp_thresh_gain;
  s.esp_g = fresh.esp_g;
  s.esp_rate = fresh.esp_rate;
  s.damping = fresh.damping;
  for (SvfState* f : {&s.hp, &s.lp, &s.band}) {
    f->g = fresh.hp.g;
    f->k = fresh.hp.k;
  }
}

TEST(Ms20Held, ASettingMovedBetweenSamplesSoundsAsIfWorkedOutAfresh) {
  struct Case {
    const char* type;
    const char* id;
    std::size_t param;
    double before;
    double after;
  };
  const Case cases[] = {
      {"ms20-output", "out", ms20_output_port::param::kVol, 0.0, -6.0},
      {"ms20-mg", "mg", ms20_mg_port::param::kWave, 0.0, 2.2},
      {"ms20-vco", "vco1", ms20_vco_port::param::kWave, 1.0, 2.0},
      {"ms20-filters", "vcf", ms20_filters_port::param::kLppeak, 0.2, 1.0},
      {"ms20-filters", "vcf", ms20_filters_port::param::kHppeak, 0.0, 0.9},
      {"ms20-filters", "vcf", ms20_filters_port::param::kLpcut, 4000.0, 300.0},
      {"ms20-esp", "esp", ms20_esp_port::param::kFreq, 440.0, 1200.0},
      {"ms20-esp", "esp", ms20_esp_port::param::kLevel, -60.0, 0.0},
      {"ms20-esp", "esp", ms20_esp_port::param::kThresh, -10.0, -40.0},
  };
  const std::vector<double> x = ms20_sine(330.0, 0.6, 400);
  for (const Case& c : cases) {
    Ms20Rig held(c.type, c.id);
    // The esp hears the voice's own output; the filters pass the sine.
    if (held.kind == ModuleKind::Ms20Esp) {
      held.set(ms20_esp_port::param::kExt, 1.0).set(ms20_esp_port::param::kFreq, 440.0);
    } else if (held.kind == ModuleKind::Ms20Filters) {
      held.set(ms20_filters_port::param::kLpcut, 3000.0);
    }
    held.set(c.param, c.before);
    for (std::size_t i = 0; i < 200; ++i) {
      held.normals.mix_out = held.normals.vca_out = held.normals.last_sample = x[i];
      held.tick();
    }
    held.set(c.param, c.after);
    Ms20Rig fresh = held;
    for (std::size_t i = 200; i < x.size(); ++i) {
      held.normals.mix_out = held.normals.vca_out = held.normals.last_sample = x[i];
      fresh.normals = held.normals;
      ms20_forget_held(fresh.state);
      const double want = fresh.tick();
      ASSERT_EQ(std::bit_cast<std::uint64_t>(held.tick()), std::bit_cast<std::uint64_t>(want)) << c.type << " " << i;
      for (std::size_t o = 0; o < held.out.size(); ++o) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(held.out[o]), std::bit_cast<std::uint64_t>(fresh.out[o]))
            << c.type << " " << c.param << " output " << o << " at " << i;
      }
    }
  }
}

TEST(Ms20Svf, BandStepSplitsTheInput) {
  // low + band * damping + high rebuilds the input, with damping 1.
  SvfState state;
  for (const double x : {1.0, 0.5, -0.25, 0.0, 0.75}) {
    const SvfBands b = svf_band_step(state, x, 1000.0, kMs20Rate);
    EXPECT_NEAR(b.low + b.band + b.high, x, 1e-15);
  }
  // The first step from rest, worked by hand: g = tan(pi / 48), a1 = 1 / (1 + g (g + 1)).
  SvfState rest;
  const double g = std::tan(3.14159265358979323846 * 1000.0 / kMs20Rate);
  const double a1 = 1.0 / (1.0 + g * (g + 1.0));
  const SvfBands b = svf_band_step(rest, 1.0, 1000.0, kMs20Rate);
  EXPECT_NEAR(b.band, g * a1, 1e-15);
  EXPECT_NEAR(b.low, g * g * a1, 1e-15);
  EXPECT_NEAR(rest.s1, 2.0 * g * a1, 1e-15);
  // The cutoff is held below 0.49 of the rate.
  SvfState high;
  const double capped = std::tan(3.14159265358979323846 * 0.49);
  EXPECT_NEAR(svf_band_step(high, 1.0, 1e9, kMs20Rate).band, capped / (1.0 + capped * (capped + 1.0)), 1e-12);
}

// Every value of the esp's state that moves from sample to sample.
std::vector<std::uint64_t> ms20_esp_running_bits(const Ms20State& s) {
  std::vector<std::uint64_t> bits;
  for (const double v : {s.band.s1, s.band.s2, s.env, s.previous_band, s.pitch}) {
    bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  bits.push_back(s.sample_count);
  bits.push_back(s.gate_open ? 1 : 0);
  return bits;
}

TEST(Ms20Esp, RestingThroughSilenceLeavesItExactlyAsRunningThroughItWould) {
  // Silent from the start (ext off, as the panel comes), and silent after
  // a tone, long after it (its band-pass need not come back to +0, and
  // then it never rests); then a tone again. The resting one may skip its
  // work; the other runs every sample.
  struct Case {
    const char* name;
    std::size_t tone_before;
    std::size_t silence;
    bool rests;
  };
  const Case cases[] = {{"silent from the start", 0, 4800, true},
                        {"silent after a tone", 24000, 3'000'000, false}};
  for (const Case& c : cases) {
    Ms20Rig resting("ms20-esp", "esp");
    Ms20Rig running("ms20-esp", "esp");
    for (Ms20Rig* rig : {&resting, &running}) {
      rig->set(ms20_esp_port::param::kExt, 1.0).set(ms20_esp_port::param::kFreq, 440.0)
          .set(ms20_esp_port::param::kThresh, -30.0);
    }
    const std::vector<double> tone = ms20_sine(440.0, 0.5, 24000);
    const auto step = [&](double x) {
      resting.normals.last_sample = x;
      running.normals.last_sample = x;
      resting.tick();
      running.state.esp_at_rest = false;
      running.tick();
    };
    for (std::size_t i = 0; i < c.tone_before; ++i) step(tone[i % tone.size()]);
    for (std::size_t i = 0; i < c.silence; ++i) step(0.0);
    EXPECT_EQ(resting.state.esp_at_rest, c.rests) << c.name;
    EXPECT_EQ(ms20_esp_running_bits(resting.state), ms20_esp_running_bits(running.state)) << c.name;
    EXPECT_EQ(resting.out, running.out) << c.name;
    for (const double x : tone) step(x);
    EXPECT_EQ(ms20_esp_running_bits(resting.state), ms20_esp_running_bits(running.state)) << c.name;
    EXPECT_EQ(resting.out, running.out) << c.name;
    EXPECT_EQ(resting.out[ms20_esp_port::out::kTrig], 1.0) << c.name;
  }
}

TEST(Ms20Esp, WithExtOnItFollowsTheVoicesOwnOutput) {
  Ms20Rig esp("ms20-esp", "esp");
  esp.set(ms20_esp_port::param::kExt, 1.0)
      .set(ms20_esp_port::param::kFreq, 440.0)
      .set(ms20_esp_port::param::kThresh, -30.0);
  const std::vector<double> voice = ms20_sine(440.0, 0.5, 24000);
  for (const double x : voice) {
    esp.normals.last_sample = x;
    esp.tick();
  }
  EXPECT_GT(esp.out[ms20_esp_port::out::kEnv], 0.2);
  EXPECT_LE(esp.out[ms20_esp_port::out::kEnv], 1.0);
  EXPECT_EQ(esp.out[ms20_esp_port::out::kTrig], 1.0);
  // 440 Hz is 0.75 octave above middle C.
  EXPECT_NEAR(esp.out[ms20_esp_port::out::kFv], std::log2(440.0 / 261.6256), 0.02);

  // Silence closes the gate once the follower has fallen.
  esp.normals.last_sample = 0.0;
  esp.run(24000);
  EXPECT_EQ(esp.out[ms20_esp_port::out::kTrig], 0.0);
  EXPECT_EQ(esp.out[ms20_esp_port::out::kFv], 0.0);

  // With ext off nothing reaches it; a cord into "in" does, at its level.
  Ms20Rig off("ms20-esp", "esp");
  off.set(ms20_esp_port::param::kFreq, 440.0);
  Ms20Rig corded = off;
  corded.set(ms20_esp_port::param::kLevel, -60.0);
  Ms20Rig loud = off;
  for (const double x : voice) {
    off.normals.last_sample = x;
    corded.feed(ms20_esp_port::in::kIn, x);
    loud.feed(ms20_esp_port::in::kIn, x);
    off.tick();
    corded.tick();
    loud.tick();
  }
  EXPECT_EQ(off.out[ms20_esp_port::out::kEnv], 0.0);
  EXPECT_EQ(corded.out[ms20_esp_port::out::kEnv], 0.0);  // -60 dB is off
  EXPECT_GT(loud.out[ms20_esp_port::out::kEnv], 0.2);
}

TEST(Ms20Sh, HoldsOnTheMgSquaresRise) {
  Ms20Rig sh("ms20-sh", "sh");
  sh.normals.mg_sqr = 1.0;  // previous 0: a rise
  sh.normals.noise_out = 0.3;
  sh.tick();
  EXPECT_EQ(sh.out[0], 0.3);
  sh.normals.noise_out = -0.6;
  sh.tick();
  EXPECT_EQ(sh.out[0], 0.3);  // held high: no new value
  sh.normals.mg_sqr = -1.0;
  sh.tick();
  EXPECT_EQ(sh.out[0], 0.3);
  sh.normals.mg_sqr = 1.0;
  sh.tick();
  EXPECT_EQ(sh.out[0], -0.6);
  sh.feed(ms20_sh_port::in::kIn, 0.9);  // a cord replaces the noise
  sh.normals.mg_sqr = 0.0;
  sh.tick();
  sh.normals.mg_sqr = 1.0;
  sh.tick();
  EXPECT_EQ(sh.out[0], 0.9);
}

TEST(Ms20Vca, GainModulationAndBleed) {
  struct Case {
    double gain, egmod, mgmod;
    double eg2, mg_sel;
    std::optional<double> gain_in;
    double bleed;
    double out;  // for an input of 0.5
  };
  const Case cases[] = {
      {1.0, 0.0, 0.0, 0.0, 0.0, std::nullopt, 0.0, 0.5},
      {0.0, 1.0, 0.0, 0.6, 0.0, std::nullopt, 0.0, 0.3},
      {0.5, 0.0, 0.5, 0.0, 1.0, std::nullopt, 0.0, 0.375},   // (0.5 x 1 + 1) x 0.5
      {0.0, 0.0, 0.0, 0.0, 0.0, 2.5, 0.0, 0.25},             // the cord x 0.2
      {3.0, 0.0, 0.0, 0.0, 0.0, std::nullopt, 0.0, 0.5},     // clamped to 1
      {-2.0, 0.0, 0.0, 0.0, 0.0, std::nullopt, 0.0, 0.0},    // never negative
      {0.0, 0.0, 0.0, 0.0, 0.0, std::nullopt, 0.01, 0.005},  // the circuit's bleed leaks through
  };
  for (const Case& c : cases) {
    Ms20Rig vca("ms20-vca", "vca");
    vca.set(ms20_vca_port::param::kGain, c.gain)
        .set(ms20_vca_port::param::kEgmod, c.egmod)
        .set(ms20_vca_port::param::kMgmod, c.mgmod);
    vca.normals.eg2_out = c.eg2;
    vca.normals.mg_sel = c.mg_sel;
    vca.normals.vcf_out = 0.5;
    if (c.gain_in) vca.feed(ms20_vca_port::in::kGain, *c.gain_in);
    vca.context.amp_bleed = c.bleed;
    vca.tick();
    EXPECT_NEAR(vca.out[0], c.out, 1e-15) << c.gain << " " << c.egmod << " " << c.mgmod;
  }
  Ms20Rig corded("ms20-vca", "vca");
  corded.set(ms20_vca_port::param::kGain, 1.0).feed(ms20_vca_port::in::kIn, -0.25);
  corded.normals.vcf_out = 0.5;
  corded.tick();
  EXPECT_EQ(corded.out[0], -0.25);
}

TEST(Ms20Mixer, SumsTheFeedsAtSixTenths) {
  Ms20Rig mix("ms20-mixer", "mix");
  mix.set(ms20_mixer_port::param::kVco1, 1.0).set(ms20_mixer_port::param::kVco2, 0.5);
  mix.normals.vco1_feed = 0.5;
  mix.normals.vco2_feed = -1.0;
  mix.tick();
  EXPECT_DOUBLE_EQ(mix.out[0], 0.0);
  mix.normals.vco1_feed = 1.0;
  mix.tick();
  EXPECT_DOUBLE_EQ(mix.out[0], 0.3);
  Ms20Rig unset("ms20-mixer", "mix");  // no slots: silent
  unset.normals.vco1_feed = 1.0;
  unset.tick();
  EXPECT_EQ(unset.out[0], 0.0);
}

TEST(Ms20Keyboard, TriggersOnTheFirstTwoSamplesAndOnThePedal) {
  namespace out = ms20_keyboard_port::out;
  Ms20Rig kbd("ms20-keyboard", "kbd", 72.0);
  kbd.normals.voice_gate = 1.0;
  const double trig[] = {1.0, 1.0, 0.0, 0.0};
  for (const double t : trig) {
    kbd.tick();
    EXPECT_EQ(kbd.out[out::kTrig], t);
    EXPECT_EQ(kbd.out[out::kGate], 1.0);
    EXPECT_EQ(kbd.out[out::kCv], 1.0);
  }
  // Released, the pedal holds the gate and its press triggers again.
  kbd.normals.voice_gate = 0.0;
  kbd.feed(ms20_keyboard_port::in::kPedal, 0.0);
  kbd.tick();
  EXPECT_EQ(kbd.out[out::kGate], 0.0);
  kbd.feed(ms20_keyboard_port::in::kPedal, 1.0);
  for (const double t : trig) {
    kbd.tick();
    EXPECT_EQ(kbd.out[out::kTrig], t);
    EXPECT_EQ(kbd.out[out::kGate], 1.0);
  }
}

TEST(Ms20Keyboard, PortamentoGlidesFromTheSetCv) {
  Ms20Rig kbd("ms20-keyboard", "kbd", 72.0);
  kbd.set(ms20_keyboard_port::param::kPorta, 0.1);  // a step of 1/1200 of the distance
  ms20_set_key_cv(kbd.state, 0.0);
  kbd.tick();
  EXPECT_NEAR(kbd.out[0], 1.0 / 1200.0, 1e-15);
  kbd.run(1199);
  EXPECT_NEAR(kbd.out[0], 1.0 - std::pow(1.0 - 1.0 / 1200.0, 1200.0), 1e-9);
  kbd.run(48000);
  EXPECT_EQ(kbd.out[0], 1.0);  // it lands on the note, not just near it

  Ms20Rig direct("ms20-keyboard", "kbd", 72.0);
  ms20_set_key_cv(direct.state, -2.0);
  direct.tick();
  EXPECT_EQ(direct.out[0], 1.0);  // without portamento the key is taken at once

  Ms20State vco = ms20_state_new("ms20-vco", "vco1", 60.0);
  ms20_set_key_cv(vco, 3.0);  // only a keyboard has a cv
  EXPECT_EQ(vco.key_cv, 0.0);
}

TEST(Ms20Eg, EnvelopeViewOnlyForEnvelopeGenerators) {
  EXPECT_TRUE(ms20_envelope_view(ms20_state_new("ms20-eg1", "eg1", 60.0)).has_value());
  EXPECT_TRUE(ms20_envelope_view(ms20_state_new("ms20-eg2", "eg2", 60.0)).has_value());
  EXPECT_FALSE(ms20_envelope_view(ms20_state_new("ms20-vca", "vca", 60.0)).has_value());
  EXPECT_EQ(ms20_envelope_view(ms20_state_new("ms20-eg2", "eg2", 60.0))->stage, 0);
}

}  // namespace
}  // namespace engine
