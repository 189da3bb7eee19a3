// The Norb44 engine's render with both parts' Pellam layers on, in
// CPU-seconds per audio-second: the engine built from the built-in
// documents with the layers' switches on ("quality", "sources", "core",
// "filter_types" beside the module's own), 48 kHz, 256-frame blocks, eight
// keys held in DUAL (sixteen voices: 36 + floor(41 k / 8), velocity
// 100/127, never released), thread CPU time of the block loop.
//
// BM_LayerRender: one layer setup, the same for parts A and B (argument
// `setup`: 0 one analogue source, 1 three analogue sources, 2..6 one source
// of each engine kind alone (analogue, wavetable, harmonic, modal, sample),
// 7 one analogue source with the sub, the noise and filter 2), at output
// quality 0 Draft, 1 Standard, 2 Render. `rtf` is the CPU-seconds per
// audio-second.
//
// Given the reference's figure (scripts/bench layer passes what
// ../shared/peer-bench/synthv1-rtf 16 10 5 --fx measured in the same run),
// the program prints each figure beside it with their ratio; then the bytes
// of one layer voice and of the pool.
//
//   trelk_norb44_layer_bench [--reference X] [benchmark flags]

#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_heap.h"
#include "bench/bench_reference.h"
#include "bench/engine_drive.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/layer/norb44_layer_pool.h"
#include "engine/src/models/norb44/layer/norb44_layer_voice.h"
#include "engine/src/models/norb44/norb44.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 256;
constexpr int kKeys = 8;
constexpr double kVelocity = 100.0 / 127.0;
// The module's word with "quality", "sources", "core" and "filter_types".
constexpr std::uint32_t kFeatures = engine::kShippedBuildFeatures | 0x02u | 0x04u | 0x08u | 0x10u;

using Controls = std::vector<std::pair<std::string_view, double>>;

struct Setup {
  const char* name;
  Controls part;  // without the part's "a_" or "b_"
};

// Engine positions: 1 Analogue, 2 Wavetable, 3 Harmonic, 4 Modal, 5 Sample.
const std::array<Setup, 8>& setups() {
  static const std::array<Setup, 8> list = {{
      {"one analogue", {{"s1_engine", 1}}},
      {"three analogue", {{"s1_engine", 1}, {"s2_engine", 1}, {"s3_engine", 1}}},
      {"analogue alone", {{"s1_engine", 1}}},
      {"wavetable alone", {{"s1_engine", 2}}},
      {"harmonic alone", {{"s1_engine", 3}}},
      {"modal alone", {{"s1_engine", 4}}},
      {"sample alone", {{"s1_engine", 5}}},
      {"analogue, sub, noise, filter 2", {{"s1_engine", 1}, {"sub_on", 1}, {"noi_on", 1}, {"f2_on", 1}}},
  }};
  return list;
}

constexpr std::array<const char*, 3> kQualities = {"Draft", "Standard", "Render"};

// The engine playing `setup` on both parts at `quality`, its keys down.
std::optional<engine::Engine> playing_engine(const Setup& setup, int quality, std::string& error) {
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                              std::nullopt, kFeatures);
  if (!built) {
    error = built.error();
    return std::nullopt;
  }
  engine::Engine& e = *built;
  e.prepare(kRate);
  bool ok = bench::panel_set(e, "out_quality", quality);
  for (const char* prefix : {"a_", "b_"}) {
    for (const auto& [name, value] : setup.part) {
      ok = bench::panel_set(e, std::string(prefix) + std::string(name), value) && ok;
    }
  }
  if (!ok) {
    error = "a control was refused";
    return std::nullopt;
  }
  e.set_velocity(kVelocity);
  for (int k = 0; k < kKeys; ++k) (void)e.note_on(36 + 41 * k / kKeys, kRate, false);
  return std::move(*built);
}

void BM_LayerRender(benchmark::State& state) {
  const Setup& setup = setups()[static_cast<std::size_t>(state.range(0))];
  const int quality = static_cast<int>(state.range(1));
  std::string error;
  std::optional<engine::Engine> e = playing_engine(setup, quality, error);
  if (!e) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<float> left(kFrames), right(kFrames);
  // The voices' first blocks lend them their layer voices.
  for (int b = 0; b < 8; ++b) e->render(left, right);
  double cpu = 0.0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    e->render(left, right);
    cpu += bench::thread_cpu_seconds() - start;
    ++blocks;
    benchmark::DoNotOptimize(left.data());
  }
  const double audio = static_cast<double>(blocks) * static_cast<double>(kFrames) / kRate;
  state.counters["rtf"] = audio > 0.0 ? cpu / audio : 0.0;
  state.counters["voices"] = static_cast<double>(e->active_voices());
  state.SetLabel(std::string(setup.name) + ", " + kQualities[static_cast<std::size_t>(quality)]);
}
BENCHMARK(BM_LayerRender)
    ->ArgNames({"setup", "quality"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}})
    ->MinTime(1.0);

// Keeps each run's figure for the table after the runs.
class LayerFigures final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      const auto found = run.counters.find("rtf");
      if (run.run_type == Run::RT_Iteration && found != run.counters.end()) {
        figures.emplace_back(run.report_label, found->second.value);
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }
  std::vector<std::pair<std::string, double>> figures;
};

// The bytes one layer voice and one pool hold: their own records (as they
// report them) and what building them takes from the heap; the pool for
// the word measured here (every filter type stocked) and for the module's
// own (the three filter-1 types of LP, BP and HP).
void print_bytes() {
  bench::heap_counting(true);
  const bench::HeapTally before_voice = bench::heap_tally();
  auto voice = std::make_unique<engine::LayerVoice>(0, static_cast<float>(kRate));
  const bench::HeapTally after_voice = bench::heap_tally();
  bench::heap_counting(false);
  std::printf("\none layer voice: %zu bytes of its records, %lld bytes taken from the heap to build it\n",
              voice->footprint_bytes(), static_cast<long long>(after_voice.bytes - before_voice.bytes));
  for (const std::uint32_t word : {kFeatures, engine::kShippedBuildFeatures}) {
    bench::heap_counting(true);
    const bench::HeapTally before = bench::heap_tally();
    const double start = bench::thread_cpu_seconds();
    auto pool = std::make_unique<engine::LayerVoicePool>(static_cast<float>(kRate), engine::layer_filter1_types(word));
    const double seconds = bench::thread_cpu_seconds() - start;
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    std::printf("the layer pool under word 0x%x (%zu voices, %zu filter-1 types stocked): %zu bytes of its records, "
                "%lld bytes taken from the heap, %.1f ms to build it\n",
                word, engine::kLayerPoolHandles, engine::layer_filter1_types(word).size(), pool->footprint_bytes(),
                static_cast<long long>(after.bytes - before.bytes), seconds * 1e3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> reference;
  constexpr const char* kUsage = "usage: trelk_norb44_layer_bench [--reference X] [benchmark flags]";
  if (!bench::init_with_reference(argc, argv, kUsage, reference)) return 1;
  LayerFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-44s %10s %10s %8s\n", "both layers, 16 voices", "rtf", "synthv1", "ratio");
  for (const auto& [label, rtf] : reporter.figures) {
    if (reference) {
      std::printf("%-44s %10.5f %10.5f %8.3f\n", label.c_str(), rtf, *reference, rtf / *reference);
    } else {
      std::printf("%-44s %10.5f %10s %8s\n", label.c_str(), rtf, "-", "-");
    }
  }
  if (!reference) std::printf("no reference figure (--reference X): only ours above\n");
  print_bytes();
  return 0;
}
