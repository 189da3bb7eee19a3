// The typed journal's drain per record, as the worker beside the audio
// thread applies a host's automation to the instrument document: a block's
// worth of values sent, then drained. `held` sends every value past the
// ring, as when the drain falls behind, so each control's run reaches the
// history as one entry. The drain keeps values in typed form; `AndRead`
// reads the history after every drain, which renders each value's payload.

#include <cstddef>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/src/commands/document_store.h"

namespace {

std::vector<engine::ControlSpec> controls(std::size_t n) {
  std::vector<engine::ControlSpec> specs;
  for (std::size_t i = 0; i < n; ++i) specs.push_back({"control_" + std::to_string(i), 0.0, 1.0, 0.5});
  return specs;
}

// Sends a block of `moved` controls' values and drains it, each round; with
// `read`, the history is read after each drain too, as an editor showing
// the undo list would, so each value's payload is rendered.
void drain_rounds(benchmark::State& state, bool read) {
  const auto specs = controls(124);
  engine::DocumentStore store = engine::DocumentStore::create(specs);
  std::vector<engine::DocumentStore::BoundControl> bound;
  for (const auto& spec : specs) bound.push_back(*store.bind_control(spec.name));
  const auto moved = static_cast<std::size_t>(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < moved; ++k) {
      (void)store.record_value(bound[k], static_cast<double>(i % 100) / 100.0, 0.0, engine::kHostParticipant);
    }
    store.drain_journal();
    if (read) benchmark::DoNotOptimize(store.vrel_store().history().back());
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * moved));
}

void BM_DrainPerRecord(benchmark::State& state) { drain_rounds(state, false); }
BENCHMARK(BM_DrainPerRecord)->Arg(1)->Arg(8)->Arg(124);

void BM_DrainAndReadPerRecord(benchmark::State& state) { drain_rounds(state, true); }
BENCHMARK(BM_DrainAndReadPerRecord)->Arg(1)->Arg(8)->Arg(124);

}  // namespace
