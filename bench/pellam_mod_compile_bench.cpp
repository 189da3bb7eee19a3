// Compiling a full route set: 64 routes over the process-wide table, with
// row, depth and drawn-point destinations, some shared, some feeding back
// into their own modulators, and a few drawn shapes. It runs on a worker
// whenever a Sound's routes or curves change, so the figure is the latency
// of one edit, not an audio-thread cost.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

std::vector<pellam::SoundRoute> compile_bench_routes(const pellam::ParamTableView& table) {
  // Every 37th modulatable row, spread over the whole table.
  std::vector<std::string> rows;
  for (std::uint16_t row = 0; row < table.len(); row += 37) {
    if ((table.flags(row) & pellam::param_flags::kVoiceSetup) == 0) rows.emplace_back(table.key(row));
  }
  const std::vector<std::string> extra = {"lfo.1.rate", "lfo.2.rate", "cmb.1.amt", "mod.3.amount", "mod.9.amount",
                                          "env.2.st3l", "a.aenv.st2t", "lfo.4.pt5y", "a.s1.fine"};
  std::vector<pellam::SoundRoute> routes;
  for (std::size_t n = 0; n < pellam::kMaxRoutes; ++n) {
    pellam::SoundRoute route;
    route.slot = static_cast<std::uint8_t>(n + 1);
    route.src = std::string(pellam::kModSourceKeys[(n * 7) % pellam::kModSourceCount]);
    route.dst = n % 4 == 0 ? extra[(n / 4) % extra.size()] : rows[n % rows.size()];
    if (n % 5 == 0) route.via = "mac.m1";
    if (n % 9 == 0) {
      route.mode = 1;
      route.srcB = "lfo.3";
    }
    if (n % 16 == 0) route.curve = pellam::kRouteCurveDrawn;
    routes.push_back(route);
  }
  return routes;
}

pellam::CurveSet compile_bench_curves() {
  pellam::CurveSet curves;
  std::vector<pellam::CurvePoint> points;
  for (int i = 0; i < 16; ++i) points.push_back({static_cast<float>(i) / 16.0f, (i % 2) ? 0.8f : -0.4f, 0.0f});
  curves.points["lfo.1"] = points;
  curves.points["cmb.2"] = points;
  curves.points["mod.1"] = points;
  curves.points["mod.33"] = points;
  pellam::DocEnvelope envelope;
  envelope.stages = {{0.01f, 1.0f, 0.0f}, {0.2f, 0.6f, -0.5f}, {0.5f, 0.3f, 0.0f}, {1.0f, 0.0f, 0.5f}};
  envelope.peak = 0;
  envelope.sustain = 2;
  curves.envelopes["env.1"] = envelope;
  curves.envelopes["a.aenv"] = envelope;
  return curves;
}

void BM_CompileModPlan64Routes(benchmark::State& state) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const std::vector<pellam::SoundRoute> routes = compile_bench_routes(table);
  const pellam::CurveSet curves = compile_bench_curves();
  const auto probe = pellam::compile_mod_plan(routes, table, curves);
  if (!probe) {
    state.SkipWithError("the bench route set was refused");
    return;
  }
  state.counters["targets"] = static_cast<double>((*probe)->targets.size());
  state.counters["feedback"] = static_cast<double>((*probe)->feedback_slots.size());
  for (auto _ : state) {
    auto compiled = pellam::compile_mod_plan(routes, table, curves);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileModPlan64Routes);

void BM_CompileModPlanEmpty(benchmark::State& state) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const pellam::CurveSet curves;
  for (auto _ : state) {
    auto compiled = pellam::compile_mod_plan({}, table, curves);
    benchmark::DoNotOptimize(compiled);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileModPlanEmpty);

}  // namespace
