// The Pellam analogue source per engine voice, beside a voice of the
// reference synthesizer.
//
// BM_AnalogueVoice: one engine voice at 48 kHz in 16-sample calls (as the
// layer renders it), held at 220 Hz; arguments model (0 Single, 1 DCO with
// its sub, 2 Multisaw), shapes (0 none, 2: Bend and Phase distortion, both
// ramping so that the plan is built every sample) and quality (0, 1).
// per_sample is the time of one sample. BM_AnalogueBuild: one engine built
// and dropped, with engine_bytes its size and heap_bytes what its
// constructor takes from the heap.
//
// Given the reference's CPU-seconds per audio-second at 0 and 16 held notes
// (scripts/bench analogue passes what ../shared/peer-bench/synthv1-rtf
// measured in the same run), the program then prints one reference voice,
// (rtf16 - rtf0) / 16, in ns per sample at 48 kHz beside every voice figure
// with their ratio and the goal: Single and DCO at most a quarter of a
// reference voice, Multisaw at most one.
//
//   trelk_pellam_analogue_bench [--reference 0=X --reference 16=Y] [benchmark flags]

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_heap.h"
#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/warm_tables.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kCall = 16;
constexpr std::size_t kCallsPerIteration = 64;

pellam::ShapeLane ramping(std::uint8_t kind) {
  pellam::ShapeLane lane{.off = 0, .kind = kind};
  lane.values.fill(0.4f);
  return lane;
}

void BM_AnalogueVoice(benchmark::State& state) {
  pellam::AnalogueParams p;
  p.model = static_cast<std::uint8_t>(state.range(0));
  p.wave = 0.4f;
  p.pw = 0.35f;
  p.sublvl = 0.5f;
  p.subshape = 1;
  p.mdetune = 15.0f;
  p.a4 = 440.0f;
  p.ana_amt = 0.2f;
  p.quality = static_cast<std::uint8_t>(state.range(2));
  if (state.range(1) == 2) {
    p.shape1 = ramping(2);
    p.shape2 = ramping(5);
  }
  pellam::AnalogueEngine engine(kRate, 1, 0, 0);
  engine.note_on(0, pellam::SourceNote{.id = 0x9e3779b1});
  const pellam::PitchLane lane{.start = -12.0f, .end = -12.0f};
  std::array<float, kCall> out{};
  float amount = 0.0f;
  for (auto _ : state) {
    for (std::size_t call = 0; call < kCallsPerIteration; ++call) {
      // A slow sweep of the shape amounts keeps the plan moving.
      amount = amount > 0.9f ? 0.1f : amount + 0.001f;
      p.shape1.values[16] = amount;
      p.shape2.values[16] = 1.0f - amount;
      engine.render(0, p, lane, std::nullopt, out);
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(kCall * kCallsPerIteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalogueVoice)->ArgNames({"model", "shapes", "quality"})->ArgsProduct({{0, 1, 2}, {0, 2}, {0, 1}});

void BM_AnalogueBuild(benchmark::State& state) {
  bench::heap_counting(true);
  const bench::HeapTally before = bench::heap_tally();
  auto probe = std::make_unique<pellam::AnalogueEngine>(kRate, 1, 0, 0);
  const bench::HeapTally after = bench::heap_tally();
  bench::heap_counting(false);
  probe.reset();
  for (auto _ : state) {
    auto engine = std::make_unique<pellam::AnalogueEngine>(kRate, 1, 0, 0);
    benchmark::DoNotOptimize(engine.get());
  }
  state.counters["engine_bytes"] = static_cast<double>(sizeof(pellam::AnalogueEngine));
  state.counters["heap_bytes"] = static_cast<double>(after.bytes - before.bytes);
}
BENCHMARK(BM_AnalogueBuild);

// Keeps each voice run's time per sample for the table after the runs.
class VoiceFigures final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      const auto found = run.counters.find("per_sample");
      if (run.run_type == Run::RT_Iteration && found != run.counters.end()) {
        figures.emplace_back(run.benchmark_name(), found->second.value * 1e9);
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }
  std::vector<std::pair<std::string, double>> figures;
};

// "K=X": the reference's CPU-seconds per audio-second X at K held notes.
bool parse_reference(std::string_view text, std::map<int, double>& reference) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  int notes = 0;
  double rtf = 0.0;
  const char* end = text.data() + text.size();
  const auto [notes_end, notes_error] = std::from_chars(text.data(), text.data() + equals, notes);
  const auto [rtf_end, rtf_error] = std::from_chars(text.data() + equals + 1, end, rtf);
  if (notes_error != std::errc() || notes_end != text.data() + equals || rtf_error != std::errc() || rtf_end != end) {
    return false;
  }
  reference[notes] = rtf;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<int, double> reference;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--reference" && i + 1 < argc) {
      if (!parse_reference(argv[++i], reference)) {
        std::fprintf(stderr, "usage: trelk_pellam_analogue_bench [--reference K=X]... [benchmark flags]\n");
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  pellam::warm_pellam_tables();
  // A quarter of a second of work first, so that the first figure is not
  // taken while the core still comes up to speed.
  {
    pellam::AnalogueEngine engine(kRate, 1, 0, 0);
    engine.note_on(0, pellam::SourceNote{.id = 1});
    std::array<float, kCall> out{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    while (std::chrono::steady_clock::now() < until) {
      engine.render(0, pellam::AnalogueParams{}, pellam::PitchLane{}, std::nullopt, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  VoiceFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto silent = reference.find(0);
  const auto held = reference.find(16);
  if (silent == reference.end() || held == reference.end()) {
    std::printf("\nno reference figures (--reference 0=X --reference 16=Y): only ours above\n");
    return 0;
  }
  // CPU-seconds per audio-second of one voice, as nanoseconds per sample.
  const double voice_ns = (held->second - silent->second) / 16.0 * 1e9 / static_cast<double>(kRate);
  std::printf("\nreference voice (synthv1, (rtf16 - rtf0) / 16): %.2f ns per sample at 48 kHz\n", voice_ns);
  std::printf("%-52s %10s %8s %6s\n", "analogue engine voice", "ns/sample", "ratio", "goal");
  for (const auto& [name, ns] : reporter.figures) {
    const bool multisaw = name.find("model:2") != std::string::npos;
    const double goal = multisaw ? 1.0 : 0.25;
    const double ratio = voice_ns > 0.0 ? ns / voice_ns : 0.0;
    std::printf("%-52s %10.2f %8.3f %6.2f %s\n", name.c_str(), ns, ratio, goal, ratio <= goal ? "met" : "MISSED");
  }
  return 0;
}
