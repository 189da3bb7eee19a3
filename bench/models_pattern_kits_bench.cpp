// The kits that play patterns of their own in the models' benchmark
// (models_rtf_bench.cpp): the Click, Song, Spark and Console with their
// patterns running on the clock and every decay at the top of its range, so
// that about sixteen voices sound; the bytes each kit's state holds; and the
// Clav sequencer's own cost per block, with few and with many recorded notes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/engine_drive.h"
#include "bench/models_bench.h"
#include "engine/src/engine.h"
#include "engine/src/models/clav/clav_sequencer.h"
#include "engine/src/models/kits/click/click.h"
#include "engine/src/models/kits/click/tests/click_test_design.h"
#include "engine/src/models/kits/console/console.h"
#include "engine/src/models/kits/console/tests/console_test_design.h"
#include "engine/src/models/kits/song/song.h"
#include "engine/src/models/kits/song/tests/song_test_design.h"
#include "engine/src/models/kits/spark/spark.h"
#include "engine/src/models/kits/spark/tests/spark_test_design.h"
#include "engine/src/tests/engine_test_support.h"

namespace {

// Every decay control at the top of its range, and the given values.
engine::EngineDesign pattern_kit_long(engine::EngineDesign design,
                                      std::initializer_list<std::pair<const char*, double>> values) {
  for (const engine::Control& control : design.controls) {
    if (std::string_view(control.name).ends_with("decay")) {
      design.document.controls.insert_or_assign(std::string(control.name), control.max);
    }
  }
  for (const auto& [name, value] : values) design.document.controls.insert_or_assign(name, value);
  return design;
}

// Every step of every lane of a sixteen-step grid on, so each sixteenth
// strikes every row: `ids` are the rows' control prefixes.
engine::EngineDesign pattern_kit_full_grid(engine::EngineDesign design, std::initializer_list<const char*> ids) {
  for (const char* id : ids) {
    for (int step = 1; step <= 16; ++step) {
      design.document.controls.insert_or_assign(std::string(id) + "_step_" + std::to_string(step), 1.0);
    }
  }
  return design;
}

}  // namespace

std::vector<bench::ModelCase> bench::pattern_kit_models() {
  namespace t = engine::test;
  bench::ModelCase click{"click pattern",
                         [] {
                           return pattern_kit_full_grid(pattern_kit_long(t::click_test_design(), {}),
                                                        {"bd", "sd", "ch", "cl", "lt", "ht", "lc", "hc"});
                         }};
  click.clock_running = true;
  click.sequencer_started = true;
  bench::ModelCase song{"song pattern", [] {
                          return pattern_kit_long(t::song_test_design(), {{"run", 1.0}, {"rhythm", 6.0}});
                        }};
  song.clock_running = true;
  song.sequencer_started = true;
  bench::ModelCase spark{"spark pattern", [] {
                           return pattern_kit_long(t::spark_test_design(), {{"pattern", 19.0}, {"out_decay", 10.0}});
                         }};
  spark.clock_running = true;
  bench::ModelCase console{"console pattern", [] {
                             return pattern_kit_full_grid(
                                 pattern_kit_long(t::console_test_design(), {{"kit_hold", 1.0}}),
                                 {"bass", "snare", "hat", "ride", "crash", "clap", "tom1", "conga"});
                           }};
  console.clock_running = true;
  console.sequencer_started = true;
  return {click, song, spark, console};
}

namespace {

// A sequencer holding `count` recorded notes, one every 0.16 beat (the
// density of 100 notes over the shortest length), in one take of track 0.
engine::ClavSeq clav_bench_recorded(std::size_t count) {
  engine::ClavSeq seq;
  engine::ClavSeqControls controls;
  controls.tempo = 120.0;
  controls.play = true;
  controls.rec = true;
  controls.loop = true;
  for (std::size_t i = 0; i < count; ++i) {
    seq.position = 0.16 * static_cast<double>(i);
    engine::clavseq_record_note(seq, static_cast<std::uint8_t>(36 + i % 48), controls);
    seq.position += 0.1;
    engine::clavseq_release(seq, static_cast<std::uint8_t>(36 + i % 48));
  }
  controls.rec = false;
  engine::clavseq_apply_controls(seq, controls);  // the take joins the playback
  seq.position = 0.0;
  return seq;
}

// The sequencer's own CPU-seconds per 256-frame block at 48 kHz over 10 s
// of playback, median of 5, and the index entries its blocks looked at.
std::pair<double, double> clav_bench_block_cost(std::size_t count) {
  constexpr std::size_t kFrames = 256;
  constexpr long kBlocks = static_cast<long>(10.0 * bench::kModelsRate / kFrames);
  std::vector<double> runs;
  double visited = 0.0;
  for (int r = 0; r < 5; ++r) {
    engine::ClavSeq seq = clav_bench_recorded(count);
    engine::ClavSeqControls controls;
    controls.tempo = 120.0;
    controls.click = 0.5;
    controls.play = true;
    controls.loop = true;
    std::uint64_t looked = 0;
    std::size_t events = 0;
    const double start = bench::thread_cpu_seconds();
    for (long b = 0; b < kBlocks; ++b) {
      events += engine::clavseq_run(seq, kFrames, bench::kModelsRate, controls).size();
      looked += seq.visited;
    }
    runs.push_back((bench::thread_cpu_seconds() - start) / static_cast<double>(kBlocks));
    visited = static_cast<double>(looked) / static_cast<double>(kBlocks);
    if (events == 0) std::printf("  (no events at %zu notes)\n", count);
  }
  std::sort(runs.begin(), runs.end());
  return {runs[2], visited};
}

}  // namespace

void bench::pattern_kit_memory() {
  namespace t = engine::test;
  bench::kit_print_pool<engine::ClickModel>("click", t::click_test_design(), engine::click_state_bytes);
  bench::kit_print_pool<engine::SongModel>("song", t::song_test_design(), engine::song_state_bytes);
  bench::kit_print_pool<engine::SparkModel>("spark", t::spark_test_design(), engine::spark_state_bytes);
  bench::kit_print_pool<engine::ConsoleModel>("console", t::console_test_design(), engine::console_state_bytes);

  const engine::ClavSeq room;
  std::printf("\nthe Clav sequencer: room for %zu notes and %zu takes reserved at build, %zu bytes\n",
              engine::kClavSeqNoteRoom, engine::kClavSeqTakeRoom, engine::clav_seq_reserved_bytes(room));
  const auto [few, few_visited] = clav_bench_block_cost(100);
  const auto [many, many_visited] = clav_bench_block_cost(60000);
  std::printf("its own cost per 256-frame block in playback, one note every 0.16 beat at 120 bpm:\n");
  std::printf("  %6d notes  %10.3f us  %6.2f index entries\n", 100, few * 1e6, few_visited);
  std::printf("  %6d notes  %10.3f us  %6.2f index entries\n", 60000, many * 1e6, many_visited);
  std::printf("  ratio %.3f (the goal: at most 2)\n", many / few);
}
