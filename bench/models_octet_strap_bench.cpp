// The engine's render of the Strap measured as the reference synthesizer is
// measured (scripts/bench models runs both): 48 kHz, 256-frame blocks, 10 s
// of audio, 16 keys held from the first block (36 + floor(41 k / 16) for
// k = 0 .. 15, never released; the Strap sounds the last of them), thread
// CPU time around the block loop only, median of 5 runs, on one pinned
// core. Prints per model our CPU-seconds per audio-second, the voices
// sounding, the ratio to the reference (given as --reference X, its figure
// at 16 notes) and the bytes of the model's state and of the engine's
// voice pool.
//
//   trelk_models_rtf_bench [--cpu N] [--reference X]

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bench/engine_drive.h"
#include "engine/src/engine.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

constexpr double kModelsRate = 48000.0;
constexpr std::size_t kModelsFrames = 256;
constexpr double kModelsSeconds = 10.0;
constexpr int kModelsRuns = 5;
constexpr int kModelsNotes = 16;

// A design of the model as its table builds it, with its stored values.
using DesignMaker = std::function<engine::EngineDesign()>;

struct ModelCase {
  const char* name;
  DesignMaker design;
};

engine::EngineDesign strap_bench_design() {
  engine::EngineDesign design = engine::test::design_with(
      {"strap", "oscillator"}, {}, {{"reference_pitch", 400.0, 480.0, 440.0}});
  engine::strap_controls(design.controls, design.figures, design.manual);
  return design;
}

struct Run {
  double rtf = 0.0;
  std::uint64_t voices = 0;
  float peak = 0.0F;
};

Run measure(const ModelCase& model) {
  engine::Engine engine(model.design());
  engine.prepare(kModelsRate);
  for (int k = 0; k < kModelsNotes; ++k) (void)engine.note_on(36 + 41 * k / kModelsNotes, kModelsRate, false);
  std::vector<float> left(kModelsFrames);
  std::vector<float> right(kModelsFrames);
  const auto blocks = static_cast<long>(std::ceil(kModelsSeconds * kModelsRate / kModelsFrames));
  Run run;
  const double start = bench::thread_cpu_seconds();
  for (long b = 0; b < blocks; ++b) {
    engine.render(left, right);
    for (const float v : left) run.peak = std::max(run.peak, std::abs(v));
  }
  const double spent = bench::thread_cpu_seconds() - start;
  run.rtf = spent / (static_cast<double>(blocks) * kModelsFrames / kModelsRate);
  run.voices = engine.active_voices();
  return run;
}

// The bytes one voice holds: its record and what it owns on the heap.
std::size_t voice_bytes(const engine::GenericVoice& voice) {
  return sizeof(engine::GenericVoice) + voice.delay_line.capacity() * sizeof(float);
}

void print_memory() {
  engine::Engine engine(strap_bench_design());
  engine.prepare(kModelsRate);
  (void)engine.note_on(60.0, kModelsRate, false);
  const engine::StrapState& state = engine::EngineTestAccess::strap(engine);
  const std::size_t lists =
      (state.keys.capacity() + state.kept.capacity()) * sizeof(double);
  // The voice record sits inside the state; only its delay line is apart.
  const std::size_t voice = state.voice ? voice_bytes(*state.voice) - sizeof(engine::GenericVoice) : 0;
  std::size_t pool = 0;
  for (const engine::GenericVoice& v : engine::EngineTestAccess::core(engine).voice_pool) pool += voice_bytes(v);
  std::printf("strap: StrapState %zu bytes (%zu its own with its voice, %zu key lists, %zu the voice's heap); "
              "the pool %zu bytes in %zu voices\n",
              sizeof(engine::StrapState) + lists + voice, sizeof(engine::StrapState), lists, voice, pool,
              engine::EngineTestAccess::core(engine).voice_pool.size());
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1;
  std::optional<double> reference;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
    double figure = 0.0;
    const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), figure);
    const bool number = err == std::errc() && end == value.data() + value.size();
    if (name == "--cpu" && number) {
      cpu = static_cast<int>(figure);
    } else if (name == "--reference" && number && figure > 0.0) {
      reference = figure;
    } else {
      std::fprintf(stderr, "usage: trelk_models_rtf_bench [--cpu N] [--reference X]\n");
      return 2;
    }
  }
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::fprintf(stderr, "cannot pin to cpu %d\n", cpu);
      return 1;
    }
  }
  const std::vector<ModelCase> models = {{"strap", strap_bench_design}};
  std::printf("the engine's render at 48 kHz in 256-frame blocks, %.0f s of audio, %d keys held, "
              "median of %d runs, cpu %d\n",
              kModelsSeconds, kModelsNotes, kModelsRuns, cpu);
  std::printf("CPU-seconds per audio-second; voices sounding at the last block\n\n");
  std::printf("%8s  %12s  %12s  %7s  %7s  %10s\n", "model", "ours", "synthv1", "ratio", "voices", "peak");
  for (const ModelCase& model : models) {
    std::vector<Run> runs;
    for (int r = 0; r < kModelsRuns; ++r) runs.push_back(measure(model));
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.rtf < b.rtf; });
    const Run& median = runs[kModelsRuns / 2];
    char theirs[32] = "-";
    char ratio[32] = "-";
    if (reference) {
      std::snprintf(theirs, sizeof theirs, "%.5f", *reference);
      std::snprintf(ratio, sizeof ratio, "%.3f", median.rtf / *reference);
    }
    std::printf("%8s  %12.5f  %12s  %7s  %7llu  %10.6f\n", model.name, median.rtf, theirs, ratio,
                static_cast<unsigned long long>(median.voices), median.peak);
  }
  std::printf("\nthe goal per model: at most 1x the reference at 16 notes\n");
  print_memory();
  return 0;
}
