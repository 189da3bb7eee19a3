// The Norb44 voice's full patch against the reference synthesizer, in
// CPU-seconds per audio-second: an engine built with every build feature
// on, run as the module runs it (real-time mode, the engine's background
// work on its own thread, blocks of 256 frames at 48 kHz), eight keys held
// in DUAL (sixteen voices: 36 + floor(41 k / 8), velocity 100/127, never
// released), thread CPU time of the block loop, the median of 5 runs.
//
// The patch: both layers with three analogue sources each, 8 routes (voice
// and Pellam destinations), one unit in each of the four chains, the aux
// chain fed by both layer sends. The other series take parts of it away,
// so that their differences break the cost down: the plain path (the
// voices alone), the plain path with the layers, the full path with the
// layers but no routes or units (the modulation passes), with the routes,
// and the whole patch (the racks); the console alone is the engine with no
// key held. The last two put a Sound with two Variations on two corners
// over the whole patch, the XY pad off and then on with x and y moving every
// block, and the program prints the size of the pad's prepared table.
// The background work runs as the module runs its worker: woken after each
// block that left it work (values set, voices started or ended, tables
// asked for) and the block after. The series with the pad moving is also
// reported as a whole process (the audio thread's render calls and
// everything the background thread did, its last round included), run in
// real time, each block at its time in the audio ("realtime_process_rtf",
// beside that run's audio thread, "realtime_rtf", and background thread,
// "realtime_worker_rtf"), and back to back with the background thread's
// round after each block ("lockstep_..."), as the reference is measured.
//
// Given the reference's figure (--reference X; scripts/bench full instead
// pairs each run with one of the reference's, bench/paired_rounds.py),
// the program prints each figure beside it with their ratio, the voices
// sounding and the heap calls per block, then the breakdown and the goals.
//
//   trelk_norb44_full_bench [--reference X] [benchmark flags]

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_heap.h"
#include "bench/bench_reference.h"
#include "bench/engine_drive.h"
#include "bench/process_clock.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"
#include "platform/work_signal.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 256;
constexpr int kKeys = 8;
constexpr double kVelocity = 100.0 / 127.0;
constexpr std::uint32_t kEveryFeature = 0x7FFu;
constexpr double kRunSeconds = 10.0;

using Controls = std::vector<std::pair<std::string, double>>;

double destination(std::string_view name) {
  const auto& list = engine::norb44_route_destinations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == name) return static_cast<double>(i);
  }
  std::fprintf(stderr, "no route destination %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(2);
}

Controls layers() {
  Controls c;
  for (const char* p : {"a_", "b_"}) {
    for (const char* s : {"s1_engine", "s2_engine", "s3_engine"}) c.emplace_back(std::string(p) + s, 1.0);
  }
  return c;
}

// Sources: 3 env.1, 7 lfo.1, 8 lfo.2, 15 rnd.1, 35 velocity.
Controls routes() {
  const std::vector<std::pair<double, std::string_view>> list = {
      {7, "a_f_cutoff"}, {8, "b_f_cutoff"}, {3, "a_osc1_pw"}, {3, "b_osc1_pw"},
      {7, "a_f2_cut"},   {8, "b_f2_cut"},   {15, "a_s1_pan"}, {35, "b_s2_lvl"},
  };
  Controls c;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    c.emplace_back("route_" + n + "_src", list[i].first);
    c.emplace_back("route_" + n + "_dst", destination(list[i].second));
    c.emplace_back("mod_" + n + "_amount", 0.3);
  }
  return c;
}

// Unit numbers are place + 1: 6 lim1, 7 sat1, 9 verb1, 16 chor1.
Controls racks() {
  return {{"fxa_slot1", 7}, {"fxb_slot1", 16}, {"fxx_slot1", 9}, {"fxm_slot1", 6},
          {"a_lay_send", 0.3}, {"b_lay_send", 0.3}};
}

// Two Variations on corners 1 and 2 (levels, octaves, a route amount, an
// envelope time, and a route that only corner 2 holds) over the patch.
constexpr const char* kPadSound = R"({
  "corners": [1, 2, 0, 0],
  "variations": [
    {"n": 1, "params": {"a.s1.lvl": 0.1, "a.s1.oct": -1, "b.s2.lvl": 0.8, "mod.1.amount": 0.9, "env.1.a": 0.01}},
    {"n": 2, "params": {"a.s1.lvl": 0.9, "a.s1.oct": 1, "b.s2.lvl": 0.2, "mod.1.amount": -0.4, "env.1.a": 2.0},
     "routes": [{"slot": 1, "src": "lfo.1", "dst": "a.s1.lvl", "pol": "bi", "curve": "linear",
                 "smooth": [0.0, 0.0], "mode": "add"}]}
  ]
})";

struct Series {
  const char* name;
  std::function<Controls()> controls;
  int keys = kKeys;
  // The Sound above applied; with the pad on, x and y move every block.
  bool sound = false;
  bool pad_moving = false;
};

Controls whole_patch() {
  Controls c = layers();
  for (auto& r : routes()) c.push_back(r);
  for (auto& r : racks()) c.push_back(r);
  return c;
}

const std::vector<Series>& series() {
  static const std::vector<Series> list = {
      {"console alone (no key)", [] { return Controls{}; }, 0},
      {"plain path, 16 voices", [] { return Controls{}; }},
      {"+ both layers, 3 analogue sources each", [] { return layers(); }},
      {"full path, no routes (modulation passes)",
       [] {
         Controls c = layers();
         // The pad on without a Sound changes no value but calls the full path in.
         c.emplace_back("xy_mode", 1.0);
         return c;
       }},
      {"full path, 8 routes", [] {
         Controls c = layers();
         for (auto& r : routes()) c.push_back(r);
         return c;
       }},
      {"full patch (8 routes, 4 racks, aux sends)", [] { return whole_patch(); }},
      {"full patch, Sound with 2 Variations, pad off", [] { return whole_patch(); }, kKeys, true, false},
      {"full patch, Sound, pad on, x and y moving", [] {
         Controls c = whole_patch();
         c.emplace_back("xy_mode", 1.0);
         return c;
       }, kKeys, true, true},
  };
  return list;
}

// The background work the audio object runs beside the audio thread, on a
// thread that sleeps until it is woken, as the module's worker does: one
// round when it starts (the set-up's commands), then one a wake.
class Background {
 public:
  explicit Background(std::function<void()> work) : work_(std::move(work)), thread_([this] { run(); }) {}
  ~Background() {
    stop_.store(true);
    signal_.notify();
    thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // From the audio thread: never blocks, locks or allocates.
  void wake() noexcept {
    asked_.fetch_add(1, std::memory_order_release);
    signal_.notify();
  }
  // Until a round begun after the last wake has ended.
  void wait_idle() const {
    const std::uint64_t asked = asked_.load(std::memory_order_acquire);
    while (done_.load(std::memory_order_acquire) < asked) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // The thread's CPU seconds at the end of its last round.
  double cpu_seconds() const { return cpu_.load(std::memory_order_acquire); }

 private:
  void run() {
    for (;;) {
      const std::uint64_t asked = asked_.load(std::memory_order_acquire);
      work_();
      cpu_.store(bench::thread_cpu_seconds(), std::memory_order_release);
      done_.store(asked, std::memory_order_release);
      if (stop_.load()) return;
      signal_.wait();
    }
  }

  std::function<void()> work_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> asked_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<double> cpu_{0.0};
  platform::WorkSignal signal_;
  std::thread thread_;
};

// What the module's audio object does after each block: wakes the worker
// when the block left it work (values set, the voices sounding changed,
// tables asked for), and once more after the last busy block for the
// voices that just ended.
struct WorkerWakes {
  std::uint64_t seen_voices = 0;
  bool was_busy = true;

  void after_block(const engine::Engine& e, bool values_set, Background& background) {
    const std::uint64_t voices = e.active_voices();
    const bool busy = values_set || voices != seen_voices || e.waves_wanted();
    if (busy || was_busy) background.wake();
    was_busy = busy;
    seen_voices = voices;
  }
};

std::optional<engine::Engine> playing_engine(const Series& s, std::string& error) {
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                              std::nullopt, kEveryFeature);
  if (!built) {
    error = built.error();
    return std::nullopt;
  }
  engine::Engine& e = *built;
  e.prepare(kRate);
  e.set_offline(false);
  if (s.sound) e.sound_command(kPadSound);
  bool ok = true;
  for (const auto& [name, value] : s.controls()) ok = bench::panel_set(e, name, value) && ok;
  if (!ok) {
    error = "a control was refused";
    return std::nullopt;
  }
  e.set_velocity(kVelocity);
  for (int k = 0; k < s.keys; ++k) (void)e.note_on(36 + 41 * k / kKeys, kRate, false);
  return std::move(*built);
}

void BM_FullPatch(benchmark::State& state) {
  const Series& s = series()[static_cast<std::size_t>(state.range(0))];
  std::string error;
  std::optional<engine::Engine> e = playing_engine(s, error);
  if (!e) {
    state.SkipWithError(error.c_str());
    return;
  }
  Background background(e->journal_drain());
  WorkerWakes wakes;
  std::vector<float> left(kFrames), right(kFrames);
  const std::size_t pad_x = e->bind_value("xy_x");
  const std::size_t pad_y = e->bind_value("xy_y");
  std::int64_t block_number = 0;
  // A slow circle round the pad's centre: both axes move every block and
  // cross the half lines, so the nearest corner changes too.
  const auto render_block = [&] {
    if (s.pad_moving) {
      const double phase = 0.005 * static_cast<double>(block_number++);
      e->set_value(pad_x, 0.5 + 0.45 * std::sin(phase), "bench");
      e->set_value(pad_y, 0.5 + 0.45 * std::cos(phase), "bench");
    }
    e->render(left, right);
    wakes.after_block(*e, s.pad_moving, background);
  };
  // The first blocks take the spares, lend the layer voices and install
  // the routes the worker compiled.
  for (int b = 0; b < 64; ++b) {
    render_block();
    background.wake();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  background.wait_idle();
  const double run_seconds = bench::bench_seconds(kRunSeconds);
  const auto blocks_per_run = static_cast<std::int64_t>(run_seconds * kRate / static_cast<double>(kFrames));
  double cpu = 0.0;
  std::int64_t blocks = 0;
  std::uint64_t heap_calls = 0;
  for (auto _ : state) {
    bench::heap_counting(true);
    const bench::HeapTally before = bench::heap_tally();
    const double start = bench::thread_cpu_seconds();
    for (std::int64_t b = 0; b < blocks_per_run; ++b) {
      render_block();
      benchmark::DoNotOptimize(left.data());
    }
    cpu += bench::thread_cpu_seconds() - start;
    const bench::HeapTally after = bench::heap_tally();
    bench::heap_counting(false);
    heap_calls += (after.allocations - before.allocations) + (after.frees - before.frees);
    blocks += blocks_per_run;
  }
  const double audio = static_cast<double>(blocks) * static_cast<double>(kFrames) / kRate;
  state.counters["rtf"] = audio > 0.0 ? cpu / audio : 0.0;
  state.counters["voices"] = static_cast<double>(e->active_voices());
  state.counters["heap_per_block"] = blocks > 0 ? static_cast<double>(heap_calls) / static_cast<double>(blocks) : 0.0;
  if (s.pad_moving) {
    // As a whole process: back to back alone, the background thread gets
    // the core only when the audio thread is preempted and folds many
    // blocks' wakes into one round. So once with each block at its time in
    // the audio, as a host plays, and once back to back with the thread's
    // round after each block done before the next, as the reference's host
    // runs its worker's jobs in its render loop.
    const auto block_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kFrames) / kRate));
    const auto whole_pass = [&](const char* prefix, bool paced) {
      background.wait_idle();
      double rendering = 0.0;
      const double thread_start = bench::thread_cpu_seconds();
      const double process_start = bench::process_cpu_seconds();
      const double worker_start = background.cpu_seconds();
      const auto wall_start = std::chrono::steady_clock::now();
      for (std::int64_t b = 0; b < blocks_per_run; ++b) {
        const double start = bench::thread_cpu_seconds();
        render_block();
        rendering += bench::thread_cpu_seconds() - start;
        if (paced) {
          std::this_thread::sleep_until(wall_start + (b + 1) * block_time);
        } else {
          background.wait_idle();
        }
      }
      background.wait_idle();
      // The whole process less what this thread did besides rendering
      // (sleeping and waiting).
      const double others =
          (bench::process_cpu_seconds() - process_start) - (bench::thread_cpu_seconds() - thread_start);
      const double audio_seconds = static_cast<double>(blocks_per_run) * static_cast<double>(kFrames) / kRate;
      const std::string name(prefix);
      state.counters[name + "_rtf"] = rendering / audio_seconds;
      state.counters[name + "_worker_rtf"] = (background.cpu_seconds() - worker_start) / audio_seconds;
      state.counters[name + "_process_rtf"] = (rendering + std::max(0.0, others)) / audio_seconds;
    };
    whole_pass("lockstep", false);
    whole_pass("realtime", true);
  }
  state.SetLabel(s.name);
}
BENCHMARK(BM_FullPatch)
    ->ArgNames({"series"})
    ->DenseRange(0, 7)
    ->Iterations(1)
    ->Repetitions(bench::bench_repetitions(5))
    ->ReportAggregatesOnly(true);

// Keeps each series' median for the table after the runs.
class Medians final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const auto rtf = run.counters.find("rtf");
      if (rtf == run.counters.end()) continue;
      const auto counter = [&](const char* name) {
        const auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
      };
      figures.push_back({run.report_label, rtf->second.value, counter("voices"), counter("heap_per_block"),
                         counter("realtime_rtf"), counter("realtime_worker_rtf"), counter("realtime_process_rtf"),
                         counter("lockstep_rtf"), counter("lockstep_worker_rtf"), counter("lockstep_process_rtf")});
    }
    ConsoleReporter::ReportRuns(reports);
  }
  struct Figure {
    std::string label;
    double rtf;
    double voices;
    double heap;
    // As a whole process, in real time and back to back with the
    // background thread's round after each block: the audio thread, the
    // background thread and the process (0 for the series not run so).
    double realtime;
    double realtime_worker;
    double realtime_process;
    double lockstep;
    double lockstep_worker;
    double lockstep_process;
  };
  std::vector<Figure> figures;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> reference;
  constexpr const char* kUsage = "usage: trelk_norb44_full_bench [--reference X] [benchmark flags]";
  if (!bench::init_with_reference(argc, argv, kUsage, reference)) return 1;
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nthe patch: 16 voices (8 keys in DUAL), both layers with three analogue sources, 8 routes,\n"
              "sat1 in fxa, chor1 in fxb, verb1 in fxx (both layer sends 0.3), lim1 in fxm; 48 kHz, 256 frames\n");
  if (reference) std::printf("the reference (synthv1, 16 notes, its effects on): %.5f\n", *reference);
  const auto print_row = [&](const Medians::Figure& f) {
    if (reference) {
      std::printf("%-46s %10.5f %7.0f %10.5f %9.2f %11.2f\n", f.label.c_str(), f.rtf, f.voices, *reference,
                  f.rtf / *reference, f.heap);
    } else {
      std::printf("%-46s %10.5f %7.0f %10s %9s %11.2f\n", f.label.c_str(), f.rtf, f.voices, "-", "-", f.heap);
    }
  };
  const auto print_head = [] {
    std::printf("%-46s %10s %7s %10s %9s %11s\n", "series (median of 5)", "rtf", "voices", "synthv1", "x ref",
                "heap/block");
  };
  if (reporter.figures.size() != series().size()) {
    std::printf("\n");
    print_head();
    for (const auto& f : reporter.figures) print_row(f);
  } else {
    // The four headline series first, in the order they build the patch up,
    // then the ones that only serve the breakdown or the pad.
    std::printf("\n");
    print_head();
    for (const std::size_t i : {1, 2, 4, 5}) print_row(reporter.figures[i]);
    std::printf("\n");
    for (const std::size_t i : {0, 3, 6, 7}) print_row(reporter.figures[i]);

    const std::size_t table_bytes =
        engine::Engine::prepare_sound(nlohmann::json::parse(kPadSound))->xy_morph.bytes();
    std::printf("\nthe XY pad on the Sound: prepared morph table %zu bytes; pad on (moving) - pad off %10.5f\n",
                table_bytes, reporter.figures[7].rtf - reporter.figures[6].rtf);
    const Medians::Figure& moving = reporter.figures[7];
    std::printf("the pad moving as a whole process (the background thread's last round waited for): in real\n"
                "time the audio thread %.5f, the background thread %.5f, the process %.5f; back to back with\n"
                "its round after each block %.5f, %.5f and %.5f\n",
                moving.realtime, moving.realtime_worker, moving.realtime_process, moving.lockstep,
                moving.lockstep_worker, moving.lockstep_process);

    const auto rtf = [&](std::size_t i) { return reporter.figures[i].rtf; };
    const auto part = [&](const char* name, double value) {
      if (reference) {
        std::printf("  %-18s %10.5f %9.2f\n", name, value, value / *reference);
      } else {
        std::printf("  %-18s %10.5f\n", name, value);
      }
    };
    std::printf("\nbreakdown of the full patch (rtf, x ref):\n");
    part("console", rtf(0));
    part("voices", rtf(1) - rtf(0));
    part("layers", rtf(2) - rtf(1));
    part("modulation passes", rtf(3) - rtf(2));
    part("routes", rtf(4) - rtf(3));
    part("racks", rtf(5) - rtf(4));
    std::printf("\ngoals: eight routes at most 0.03 rtf at 16 voices: %.5f\n", rtf(4) - rtf(3));
    if (reference) std::printf("       the full patch at most 3x the reference: %.2f\n", rtf(5) / *reference);
  }
  if (!reference) std::printf("no reference figure (--reference X): only ours above\n");
  return 0;
}
