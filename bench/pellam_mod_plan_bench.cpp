// Building a Sound's modulation plan over the process-wide table, and the
// memory a plan, a 64-route compile, a voice's context and a layer hold.
// Sizes are counters: the object itself and the heap its vectors reserve.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/voice_mod_context.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

// Counts capacity rather than size, so reserved but unused elements are included: 10 values in
// room for 16 floats give 64 bytes. Buffers owned by the elements themselves are not followed, so
// the overloads below add those where they exist.
template <class T>
std::size_t plan_bench_heap(const std::vector<T>& values) {
  return values.capacity() * sizeof(T);
}

std::size_t plan_bench_heap(const pellam::BankLayer& layer) {
  return plan_bench_heap(layer.values) + plan_bench_heap(layer.touched) + plan_bench_heap(layer.sample_rows) +
         plan_bench_heap(layer.sample_values);
}

std::size_t plan_bench_heap(const pellam::CompiledRoutes& compiled) {
  std::size_t bytes = plan_bench_heap(compiled.routes) + plan_bench_heap(compiled.targets) +
                      plan_bench_heap(compiled.order) + plan_bench_heap(compiled.feedback_slots) +
                      plan_bench_heap(compiled.route_curves) + plan_bench_heap(compiled.row_targets);
  // The outer buffer, counted above, already holds the inner vector objects; this adds only the
  // buffers those point to.
  for (const auto& curve : compiled.route_curves) bytes += plan_bench_heap(curve);
  // An entry may be empty and then adds nothing.
  for (const auto& curve : compiled.combiner_curves) {
    if (curve) bytes += plan_bench_heap(*curve);
  }
  for (const auto& list : compiled.lfo_point_targets) bytes += plan_bench_heap(list);
  for (const auto& list : compiled.env_stage_targets) bytes += plan_bench_heap(list);
  return bytes;
}

// 64 routes over the process-wide table: every source in turn into
// modulatable rows spread over the table.
std::vector<pellam::SoundRoute> plan_bench_routes(const pellam::ParamTableView& table) {
  std::vector<std::uint16_t> rows;
  for (std::size_t row = 0; row < table.len(); ++row) {
    // Rows flagged as voice setup are left out, so a destination is drawn only from the rest.
    if ((table.flags(static_cast<std::uint16_t>(row)) & pellam::param_flags::kVoiceSetup) == 0) {
      rows.push_back(static_cast<std::uint16_t>(row));
    }
  }
  std::vector<pellam::SoundRoute> routes(pellam::kMaxRoutes);
  for (std::size_t n = 0; n < routes.size(); ++n) {
    // Slots count from 1 while the index counts from 0.
    routes[n].slot = static_cast<std::uint8_t>(n + 1);
    routes[n].src = std::string(pellam::kModSourceKeys[n % pellam::kModSourceCount]);
    // The stride of 37 wraps around the list: with 100 rows, n = 3 picks 111 % 100 = 11. The list
    // must not be empty, since its size is the divisor.
    routes[n].dst = std::string(table.key(rows[(n * 37) % rows.size()]));
  }
  return routes;
}

void plan_bench_build(benchmark::State& state) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  // The plan is destroyed at the end of each pass, so the time covers teardown as well as the
  // build.
  for (auto _ : state) {
    pellam::ModPlan plan = pellam::build_mod_plan(table, 48000.0f, 1);
    benchmark::DoNotOptimize(plan.compiled.get());
  }
}
BENCHMARK(plan_bench_build)->Unit(benchmark::kMicrosecond);

void plan_bench_sizes(benchmark::State& state) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const pellam::ModPlan plan = pellam::build_mod_plan(table, 48000.0f, 1);
  // The empty curve set means that no drawn curves add to the compiled sizes.
  auto compiled = pellam::compile_mod_plan(plan_bench_routes(table), table, pellam::CurveSet{});
  const pellam::BankLayer layer(table.len());
  // The loop only satisfies the library, which expects one; the results are the counters, not the
  // time.
  for (auto _ : state) benchmark::DoNotOptimize(plan.rows.data());

  std::size_t plan_heap = plan_bench_heap(plan.rows) + plan_bench_heap(plan.layer);
  // The compiled set sits behind a pointer, so its own object counts as heap here, while the
  // 64-route counters below report object and heap separately.
  if (plan.compiled) plan_heap += sizeof(pellam::CompiledRoutes) + plan_bench_heap(*plan.compiled);
  state.counters["plan_bytes"] = static_cast<double>(sizeof(pellam::ModPlan));
  state.counters["plan_heap_bytes"] = static_cast<double>(plan_heap);
  if (compiled) {
    state.counters["routes64_bytes"] = static_cast<double>(sizeof(pellam::CompiledRoutes));
    // The first dereference unwraps the compile result, the second follows the pointer it holds.
    state.counters["routes64_heap_bytes"] = static_cast<double>(plan_bench_heap(**compiled));
    state.counters["routes64_count"] = static_cast<double>((*compiled)->route_count);
  } else {
    state.SkipWithError("the 64-route set was refused");
  }
  state.counters["context_bytes"] = static_cast<double>(sizeof(pellam::VoiceModContext));
  state.counters["layer_bytes"] = static_cast<double>(sizeof(pellam::BankLayer));
  // No pass has run on this layer, so this is what construction alone reserves.
  state.counters["layer_heap_bytes"] = static_cast<double>(plan_bench_heap(layer));
}
BENCHMARK(plan_bench_sizes)->Iterations(1);

}  // namespace
