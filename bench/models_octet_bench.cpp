// The Octet engine's models rendered as the reference synthesizer is
// measured: 48 kHz, 256-frame blocks, 10 s of audio, 16 notes held from the
// first block (36 + floor(41 k / 16)), thread CPU time around the block
// loop only, median of 5 runs, on one pinned core. Each model plays its
// table's own patch; the Octet also in Unison. Prints CPU-seconds per
// audio-second, the voices sounding at the end, the peak and the ratio to
// the reference (given as --reference X, its figure at 16 notes); then the
// bytes of the model's state and voice pool.
//
//   trelk_models_octet_bench [--cpu N] [--reference X]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/engine_drive.h"
#include "engine/src/engine.h"
#include "engine/src/models/octet/octet.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/split.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 256;
constexpr double kSeconds = 10.0;
constexpr int kRuns = 5;
constexpr int kNotes = 16;

struct Setup {
  const char* label;
  std::string_view feature;
  double voice_assign;  // the Octet's; below 0 leaves the table's
};

constexpr Setup kSetups[] = {
    {"octet poly 1", "octet", 0.0}, {"octet unison", "octet", 2.0}, {"horn", "horn", -1.0},
    {"split", "split", -1.0},       {"quint", "quint", -1.0},
};

engine::EngineDesign bench_design(const Setup& setup) {
  engine::EngineDesign design;
  design.features.push_back(engine::test::feature_on(setup.feature));
  design.features.push_back(engine::test::feature_on("oscillator"));
  if (setup.feature == "horn") {
    engine::horn_controls(design.controls);
  } else if (setup.feature == "split") {
    engine::split_controls(design.controls, {});
  } else if (setup.feature == "quint") {
    engine::quint_controls(design.controls);
    // The Quint's table leaves its filter and volume to the panel.
    for (const auto& [name, value] : {std::pair{"cutoff", 0.8}, std::pair{"resonance", 0.0},
                                      std::pair{"env_mod", 0.3}, std::pair{"volume", 0.5}}) {
      design.controls.push_back(engine::Control::make("bench", name, name, 0, 1, value, "", ""));
    }
  } else {
    engine::octet_controls(design.controls);
  }
  design.build_features = 0x140;
  if (setup.voice_assign >= 0.0) design.document.controls["voice_assign"] = setup.voice_assign;
  return design;
}

struct Run {
  double rtf = 0.0;
  std::uint64_t voices = 0;
  float peak = 0.0F;
};

Run measure(const Setup& setup) {
  engine::Engine engine(bench_design(setup));
  engine.prepare(kRate);
  for (int k = 0; k < kNotes; ++k) (void)engine.note_on(36.0 + 41 * k / kNotes, kRate, false);
  std::vector<float> left(kFrames);
  std::vector<float> right(kFrames);
  const auto blocks = static_cast<long>(std::ceil(kSeconds * kRate / static_cast<double>(kFrames)));
  Run run;
  const double start = bench::thread_cpu_seconds();
  for (long b = 0; b < blocks; ++b) {
    engine.render(left, right);
    for (const float x : left) run.peak = std::max(run.peak, std::abs(x));
  }
  const double cpu = bench::thread_cpu_seconds() - start;
  run.rtf = cpu / (static_cast<double>(blocks) * static_cast<double>(kFrames) / kRate);
  run.voices = engine.active_voices();
  return run;
}

Run median_of_runs(const Setup& setup) {
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(measure(setup));
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.rtf < b.rtf; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1;
  std::optional<double> reference;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--cpu") cpu = std::atoi(argv[i + 1]);
    else if (name == "--reference") reference = std::atof(argv[i + 1]);
  }
  const int asked = cpu;
  cpu = bench::pin_thread(asked);
  if (cpu < 0) {
    std::fprintf(stderr, "cannot pin to cpu %d\n", asked);
    return 1;
  }
  std::printf("render at 48 kHz in 256-frame blocks, %.0f s of audio, %d notes, median of %d runs, cpu %d\n\n",
              kSeconds, kNotes, kRuns, cpu);
  std::printf("%-14s  %10s  %7s  %9s  %8s\n", "model", "cpu-s/s", "voices", "peak", "ratio");
  for (const Setup& setup : kSetups) {
    const Run run = median_of_runs(setup);
    char ratio[32] = "-";
    if (reference && *reference > 0.0) std::snprintf(ratio, sizeof ratio, "%.3f", run.rtf / *reference);
    std::printf("%-14s  %10.5f  %7llu  %9.6f  %8s\n", setup.label, run.rtf,
                static_cast<unsigned long long>(run.voices), run.peak, ratio);
  }
  std::printf("\none OctetState: %zu bytes of its own; one voice %zu bytes, a pool of %zu voices %zu bytes\n",
              sizeof(engine::OctetState), sizeof(engine::GenericVoice), engine::kOctetPoolVoices,
              engine::kOctetPoolVoices * sizeof(engine::GenericVoice));
  return 0;
}
