// The engine's render of each instrument model measured as the reference
// synthesizer is measured (scripts/bench models runs both): 48 kHz,
// 256-frame blocks, 10 s of audio, 16 keys held from the first block
// (36 + floor(41 k / 16) for k = 0 .. 15, never released; a drum model's
// notes struck on every beat, one at a time on every sixteenth, or by its
// pattern on the running clock instead), thread CPU time
// around the block loop only, 5 rounds on one pinned core, each one run of
// ours and, with --pair, at once one of the reference's at 16 notes
// (bench/paired_reference.h). Prints per model our median CPU-seconds per
// audio-second, the voices sounding, the median of the rounds' ratios to
// the reference (or to a figure given as --reference X) and the bytes of
// the models' states and voices.
//
//   trelk_models_rtf_bench [--cpu N] [--pair SCRIPT | --reference X] [--only NAME,NAME...]
//
// --only measures just the models named (as the table prints them).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/engine_drive.h"
#include "bench/models_bench.h"
#include "bench/paired_reference.h"
#include "engine/src/engine.h"

namespace {

constexpr std::size_t kModelsFrames = 256;
constexpr double kModelsSeconds = 10.0;
constexpr int kModelsRuns = 5;
constexpr int kModelsNotes = 16;
// One beat at 120 bpm, and a sixteenth.
constexpr std::size_t kModelsBeatFrames = 24000;
constexpr std::size_t kModelsSixteenthFrames = kModelsBeatFrames / 4;
constexpr double kModelsRate = bench::kModelsRate;

struct Run {
  double rtf = 0.0;
  std::uint64_t voices = 0;
  float peak = 0.0F;
};

Run measure(const bench::ModelCase& model) {
  engine::Engine engine(model.design());
  engine.prepare(kModelsRate);
  if (model.clock_running) engine.restart_clock(kModelsRate);
  if (model.sequencer_started) (void)engine.start_sequencer(kModelsRate);
  const bool holds_keys = model.strikes_each_beat.empty() && model.strikes_in_turn.empty() && !model.clock_running;
  if (holds_keys) {
    for (int k = 0; k < kModelsNotes; ++k) (void)engine.note_on(36 + 41 * k / kModelsNotes, kModelsRate, false);
  }
  std::vector<float> left(kModelsFrames);
  std::vector<float> right(kModelsFrames);
  const auto blocks = static_cast<long>(std::ceil(kModelsSeconds * kModelsRate / kModelsFrames));
  Run run;
  const double start = bench::thread_cpu_seconds();
  std::size_t until_beat = 0;
  std::size_t until_sixteenth = 0;
  std::size_t in_turn = 0;
  for (long b = 0; b < blocks; ++b) {
    if (!model.strikes_in_turn.empty() && until_sixteenth < kModelsFrames) {
      (void)engine.note_on(model.strikes_in_turn[in_turn++ % model.strikes_in_turn.size()], kModelsRate, false);
      until_sixteenth += kModelsSixteenthFrames;
    }
    until_sixteenth -= kModelsFrames;
    if (!model.strikes_each_beat.empty() && until_beat < kModelsFrames) {
      for (const double note : model.strikes_each_beat) (void)engine.note_on(note, kModelsRate, false);
      until_beat += kModelsBeatFrames;
    }
    until_beat -= kModelsFrames;
    engine.render(left, right);
    for (const float v : left) run.peak = std::max(run.peak, std::abs(v));
  }
  const double spent = bench::thread_cpu_seconds() - start;
  run.rtf = spent / (static_cast<double>(blocks) * kModelsFrames / kModelsRate);
  run.voices = engine.active_voices();
  return run;
}

}  // namespace

std::int64_t bench::engine_heap_bytes(const engine::EngineDesign& design) {
  heap_counting(true);
  const std::int64_t before = heap_tally().bytes;
  std::int64_t held = 0;
  {
    engine::Engine engine(design);
    engine.prepare(kModelsRate);
    held = heap_tally().bytes - before;
  }
  heap_counting(false);
  return held;
}

int main(int argc, char** argv) {
  int cpu = -1;
  std::optional<double> reference;
  std::string pair_script;
  std::vector<std::string> only;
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
    } else if (name == "--pair" && !value.empty()) {
      pair_script = value;
    } else if (name == "--only" && !value.empty()) {
      for (std::size_t from = 0; from <= value.size();) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        only.emplace_back(value.substr(from, comma - from));
        from = comma + 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: trelk_models_rtf_bench [--cpu N] [--pair SCRIPT | --reference X] [--only NAME,...]\n");
      return 2;
    }
  }
  const int asked = cpu;
  cpu = bench::pin_thread(asked);
  if (cpu < 0) {
    std::fprintf(stderr, "cannot pin to cpu %d\n", asked);
    return 1;
  }
  std::optional<bench::PairedReference> paired;
  if (!pair_script.empty()) paired.emplace(pair_script, cpu);
  std::vector<bench::ModelCase> models = bench::octet_strap_models();
  for (bench::ModelCase& model : bench::generic_voice_models()) models.push_back(std::move(model));
  for (bench::ModelCase& model : bench::own_voice_models()) models.push_back(std::move(model));
  for (bench::ModelCase& model : bench::station_strain_stack_copy_models()) models.push_back(std::move(model));
  for (bench::ModelCase& model : bench::kit_models()) models.push_back(std::move(model));
  for (bench::ModelCase& model : bench::pattern_kit_models()) models.push_back(std::move(model));
  for (bench::ModelCase& model : bench::modular_models()) models.push_back(std::move(model));
  std::printf("the engine's render at 48 kHz in 256-frame blocks, %.0f s of audio, %d keys held, "
              "%d rounds, cpu %d%s\n",
              kModelsSeconds, kModelsNotes, kModelsRuns, cpu,
              paired ? "; each round ours, then at once the reference on the same core" : "");
  std::printf("CPU-seconds per audio-second (medians); voices sounding at the last block; ratio: the median of\n"
              "the rounds' ratios\n\n");
  std::printf("%14s  %12s  %12s  %7s  %13s  %7s  %10s\n", "model", "ours", "synthv1", "ratio", "ratio range",
              "voices", "peak");
  for (const bench::ModelCase& model : models) {
    if (!only.empty() && std::find(only.begin(), only.end(), model.name) == only.end()) continue;
    std::vector<Run> runs;
    bench::PairedRounds rounds;
    for (int r = 0; r < kModelsRuns; ++r) {
      runs.push_back(measure(model));
      const std::optional<double> theirs = paired ? paired->run(kModelsNotes, kModelsSeconds, false) : reference;
      if (theirs && *theirs > 0.0) rounds.add(runs.back().rtf, *theirs);
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.rtf < b.rtf; });
    const Run& median = runs[kModelsRuns / 2];
    char theirs[32] = "-";
    char ratio[32] = "-";
    char range[32] = "-";
    if (!rounds.empty()) {
      std::snprintf(theirs, sizeof theirs, "%.5f", bench::PairedRounds::median(rounds.theirs));
      std::snprintf(ratio, sizeof ratio, "%.3f", rounds.ratio());
      std::snprintf(range, sizeof range, "%.3f-%.3f", rounds.lowest_ratio(), rounds.highest_ratio());
    }
    std::printf("%14s  %12.5f  %12s  %7s  %13s  %7llu  %10.6f\n", model.name, median.rtf, theirs, ratio, range,
                static_cast<unsigned long long>(median.voices), median.peak);
  }
  std::printf("\nthe goal per model: at most 1x the reference at 16 notes (none for the kits)\n");
  bench::octet_strap_memory();
  bench::generic_voice_memory();
  bench::own_voice_memory();
  bench::station_strain_stack_copy_memory();
  bench::kit_memory();
  bench::pattern_kit_memory();
  bench::modular_memory();
  return 0;
}
