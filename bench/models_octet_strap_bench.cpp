// The engine's render of the Strap and of the Octet engine's models (the
// Octet in Poly 1 and in Unison, the Horn, the Split, the Quint, each on its
// table's own patch) measured as the reference synthesizer is measured
// (scripts/bench models runs both): 48 kHz, 256-frame blocks, 10 s of
// audio, 16 keys held from the first block (36 + floor(41 k / 16) for
// k = 0 .. 15, never released; the Strap sounds the last of them), thread
// CPU time around the block loop only, median of 5 runs, on one pinned
// core. Prints per model our CPU-seconds per audio-second, the voices
// sounding, the ratio to the reference (given as --reference X, its figure
// at 16 notes) and the bytes of the model's state and of the engine's
// voice pool.
//
//   trelk_models_rtf_bench [--cpu N] [--reference X]

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/engine_drive.h"
#include "engine/src/engine.h"
#include "engine/src/models/octet/octet.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/split.h"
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

// An Octet engine design on its model's table; `voice_assign` below 0
// leaves the table's own.
engine::EngineDesign octet_bench_design(std::string_view feature, double voice_assign) {
  engine::EngineDesign design;
  design.features.push_back(engine::test::feature_on(feature));
  design.features.push_back(engine::test::feature_on("oscillator"));
  if (feature == "horn") {
    engine::horn_controls(design.controls);
  } else if (feature == "split") {
    engine::split_controls(design.controls, {});
  } else if (feature == "quint") {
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
  if (voice_assign >= 0.0) design.document.controls["voice_assign"] = voice_assign;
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
  std::printf("octet: OctetState %zu bytes of its own; one voice %zu bytes, a pool of %zu voices %zu bytes\n",
              sizeof(engine::OctetState), sizeof(engine::GenericVoice), engine::kOctetPoolVoices,
              engine::kOctetPoolVoices * sizeof(engine::GenericVoice));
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
  const int asked = cpu;
  cpu = bench::pin_thread(asked);
  if (cpu < 0) {
    std::fprintf(stderr, "cannot pin to cpu %d\n", asked);
    return 1;
  }
  const std::vector<ModelCase> models = {
      {"strap", strap_bench_design},
      {"octet poly 1", [] { return octet_bench_design("octet", 0.0); }},
      {"octet unison", [] { return octet_bench_design("octet", 2.0); }},
      {"horn", [] { return octet_bench_design("horn", -1.0); }},
      {"split", [] { return octet_bench_design("split", -1.0); }},
      {"quint", [] { return octet_bench_design("quint", -1.0); }},
  };
  std::printf("the engine's render at 48 kHz in 256-frame blocks, %.0f s of audio, %d keys held, "
              "median of %d runs, cpu %d\n",
              kModelsSeconds, kModelsNotes, kModelsRuns, cpu);
  std::printf("CPU-seconds per audio-second; voices sounding at the last block\n\n");
  std::printf("%14s  %12s  %12s  %7s  %7s  %10s\n", "model", "ours", "synthv1", "ratio", "voices", "peak");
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
    std::printf("%14s  %12.5f  %12s  %7s  %7llu  %10.6f\n", model.name, median.rtf, theirs, ratio,
                static_cast<unsigned long long>(median.voices), median.peak);
  }
  std::printf("\nthe goal per model: at most 1x the reference at 16 notes\n");
  print_memory();
  return 0;
}
