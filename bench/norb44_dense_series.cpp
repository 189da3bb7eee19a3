/*
 * Times the audio thread's process() call block by block with parameter values resent before each
 * block, and prints one row per block size, rate and pace. norb44_dense_series runs dense_measure
 * for both paces of a case, then the reference if there is one, so the runs follow each other on
 * the core. dense_measure warms an instance up, lets the worker settle, takes its starting
 * counters, times the blocks, waits for the worker and takes the counters again. check_kept must
 * come last, because it builds and runs a second instance whose CPU time would otherwise be
 * charged to the run.
 */
#include "bench/norb44_dense_series.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/process_clock.h"
#include "bench/process_rig.h"
#include "common/poison_mutex.h"
#include "engine/src/commands/document_store.h"
#include "host/param_desc.h"
#include "host/plugin_state.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/tests/dense_automation.h"
#if defined(TRELK_BENCH_LOCK_CALLS)
#include "engine/src/tests/lock_calls.h"
#endif

namespace bench {
namespace {

constexpr std::array<std::int32_t, 4> kDenseSeriesFrames = {16, 32, 64, 256};
// Used for the keys our instance holds and for the reference's notes, so the ratio compares equal
// loads.
constexpr int kDenseNotes = 16;
constexpr double kDenseSeconds = 60.0;
// Of the block's budget: the slowest block, and the slowest of the fastest
// 99.9 %.
constexpr double kWorstGoalShare = 40.0;
constexpr double kTailGoalShare = 25.0;
// What the set-up and the warm-up left for the worker is not the timed
// blocks' work; what the last block left is, however long it takes.
constexpr std::chrono::milliseconds kDenseSettleLimit{10000};
// Also bounds the wait in check_kept. Running out of time after the timed blocks is reported in
// the row; in check_kept it is ignored.
constexpr std::chrono::milliseconds kDenseDrainLimit{5000};

// Back to back as fast as the audio thread goes, as a host bouncing a
// track; or each block at its time in the audio, as a host playing.
enum class Pace { Offline, RealTime };

// The rtf figures are CPU-seconds per second of audio; worst and p999 are plain CPU seconds,
// turned into shares of the block's time when printed.
struct DenseRun {
  double rtf = 0.0;         // the audio thread's process() calls
  double worker_rtf = 0.0;  // the instance's worker
  double process_rtf = 0.0;  // every thread, the audio thread's calls only
  double worst = 0.0;        // seconds of the slowest call
  double p999 = 0.0;
  std::uint64_t heap_calls = 0;
  // Stays 0 unless the build counts lock calls; locks_counted tells a true 0 from no count, which
  // prints as "-".
  std::uint64_t locks = 0;        // blocking pthread locks on the audio thread
  bool locks_counted = false;
  std::uint64_t shell_locks = 0;  // the shell's own count on its marked thread
  std::uint64_t unjournaled = 0;
  bool drained = true;
  int core = -1;
  std::string kept;  // "kept", or what differed
};

// Nearest-rank percentile; values must not be empty. For 11250 blocks the rank is ceil(11238.75) =
// 11239, so the 11 slowest are left out. Below 1000 blocks the rank is the last one and the result
// equals the worst block: 500 values give ceil(499.5) = 500.
double p999_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.999 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// A control of the engine's document: the value it stores, else its
// default.
double document_control(const engine::Engine& engine, const std::string& key) {
  const engine::DocumentStore& store = engine.document_store();
  const auto& stored = store.document().controls;
  if (const auto found = stored.find(key); found != stored.end()) return found->second;
  const engine::ControlRange* range = store.find_control(key);
  // NaN for a key the engine has no control for. NaN equals nothing, so check_kept counts such a
  // key as differing.
  return range != nullptr ? range->default_value : std::nan("");
}

// Whether what the host saves, what an editor reads and the engine's
// document hold the plain value of the last finite value sent to every
// parameter: the document as an instance sent only those values, in one
// block, holds it. Read once the worker has gone idle.
std::string check_kept(ProcessRig& rig, const engine::Engine& engine, const WatchedEngines& watched,
                       std::span<const vst::ParamID> ids, const norb44::testing::DenseAutomation& automation) {
  const std::span<const host::ParamDesc> rows = norb44::params();
  std::size_t differ = 0;
  std::string first;
  // Compares exactly, without tolerance, and counts a missing key as a difference. The count and
  // the first difference are shared by all the comparisons in this function, so the text names
  // only the earliest one.
  const auto expect = [&](const std::map<std::string, double>& params, const char* where) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      // Uses the parameter id as an index into the table, so each row's id must be its position
      // there.
      const host::ParamDesc& row = rows[ids[k]];
      const double wanted = host::param_from_normalized(rows, ids[k], automation.last_finite(k));
      const auto found = params.find(row.key);
      if (found != params.end() && found->second == wanted) continue;
      if (differ++ == 0) first = std::string(where) + " " + row.key;
    }
  };
  expect(rig.component.engine->current_state().params, "state");
  if (const auto shown = host::PluginState::from_json_value(rig.component.engine->hello_json()["state"])) {
    expect(shown->params, "plugin.state");
  } else {
    return "plugin.state unreadable";
  }

  ProcessRig told_once(watched.descriptor(), rig.rate, rig.frames);
  // Taken right after told_once is built, so that it names this instance's engine and not the one
  // under test.
  const engine::Engine* told_engine = watched.latest();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    told_once.changes.queue(ids[k]).points().push_back({0, automation.last_finite(k)});
  }
  told_once.data.input_parameter_changes = told_once.changes.get();
  told_once.process();
  (void)wait_other_threads_idle(kDenseDrainLimit);
  // Only the keys of this map are used. Joining both documents' keys catches a control stored in
  // one document alone; document_control then supplies the default on the other side, so a stored
  // value equal to the default is no difference.
  std::map<std::string, double, std::less<>> keys = told_engine->document_store().document().controls;
  for (const auto& entry : engine.document_store().document().controls) keys.insert(entry);
  for (const auto& entry : keys) {
    const double ours = document_control(engine, entry.first);
    const double theirs = document_control(*told_engine, entry.first);
    if (ours == theirs) continue;
    if (differ++ == 0) first = "document " + entry.first;
  }
  if (differ == 0) return "kept";
  return std::to_string(differ) + " differ (" + first + ")";
}

// A fresh instance per run: the notes in the first block, then every
// parameter moved in every block; kDenseWarmUpBlocks of them before the
// timed ones, whose values the last block's check reads.
DenseRun dense_measure(const WatchedEngines& watched, std::int32_t frames, double rate, Pace pace) {
  ProcessRig rig(watched.descriptor(), rate, frames);
  engine::Engine* engine = watched.latest();
  const std::span<const host::ParamDesc> rows = norb44::params();
  std::vector<vst::ParamID> ids;
  std::vector<vst3host::ParamValueQueue*> queues;
  for (const host::ParamDesc& row : rows) {
    ids.push_back(row.id);
    // The pointers are kept while more queues are added and for the whole run, so a queue must
    // stay where it is once handed out.
    queues.push_back(&rig.changes.queue(row.id));
    // One point per block is all send() writes, and clear() keeps the capacity, so refilling a
    // queue does not allocate.
    queues.back()->points().reserve(1);
  }
  rig.data.input_parameter_changes = rig.changes.get();
  rig.hold_reference_notes(kDenseNotes);
  // The second argument is the same for both paces of a case and differs between cases as long as
  // rates stay below 100000: 256 frames at 48000 Hz give 25648000.
  norb44::testing::DenseAutomation automation(ids.size(),
                                              static_cast<std::uint32_t>(frames * 100000 + static_cast<int>(rate)));
  const auto send = [&](bool last) {
    const std::vector<double>& values = automation.next_block(last);
    for (std::size_t k = 0; k < queues.size(); ++k) {
      auto& points = queues[k]->points();
      points.clear();
      points.push_back({0, values[k]});
    }
  };
  for (int n = 0; n < norb44::testing::kDenseWarmUpBlocks; ++n) {
    send(false);
    rig.process();
    // The notes go in with the first block only; left in the list they would be sent again with
    // each later block.
    rig.events.events().clear();
    rig.advance();
  }
  (void)wait_other_threads_idle(kDenseSettleLimit);
  const std::optional<pid_t> worker = find_thread(kWorkerThreadName);
  const std::uint64_t unjournaled_start = engine->document_store().unjournaled();

  // Rounded up, so a run is never shorter than asked: 60 s at 44100 Hz in 256-frame blocks is
  // 10335.9, hence 10336 blocks. The audio time below is worked out from this count, not from the
  // seconds asked for.
  const auto blocks = static_cast<long>(std::ceil(bench_seconds(kDenseSeconds) * rate / frames));
  const auto block_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(frames / rate));
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(blocks));
  DenseRun run;
#if defined(TRELK_BENCH_LOCK_CALLS)
  run.locks_counted = engine::test::CountedLockCalls::available();
#endif
  const HeapTally heap_start = heap_tally();
  const std::uint64_t shell_start = common::audio_thread_blocking_locks();
  double total = 0.0;
  const double thread_start = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = process_cpu_seconds();
  const std::optional<double> worker_start = worker ? thread_cpu_seconds_of(*worker) : std::nullopt;
  const auto wall_start = std::chrono::steady_clock::now();
  for (long b = 0; b < blocks; ++b) {
    send(b + 1 == blocks);
    double spent = 0.0;
    {
#if defined(TRELK_BENCH_LOCK_CALLS)
      const engine::test::CountedLockCalls waits;
#endif
      // Switched on before the first clock reading and off after the second, so the switching is
      // not in the block's time, and send() and the bookkeeping are not in the heap count.
      heap_counting(true);
      const double start = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
      rig.process();
      spent = clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
      heap_counting(false);
#if defined(TRELK_BENCH_LOCK_CALLS)
      run.locks += waits.calls();
#endif
    }
    total += spent;
    times.push_back(spent);
    rig.advance();
    // Each deadline counts from the start of the run, so lateness does not add up. After a block
    // that overran, the sleep returns at once and the next block starts immediately.
    if (pace == Pace::RealTime) std::this_thread::sleep_until(wall_start + (b + 1) * block_time);
  }
  run.core = sched_getcpu();
  // Must come before the process and worker clocks are read, so that work the last blocks left
  // behind is charged to this run.
  run.drained = wait_other_threads_idle(kDenseDrainLimit);
  // The CPU time of all threads but this one. Adding it to the process() time leaves out what this
  // thread spent on send() and sleeping: with 3.0 s for the process, 2.0 s for this thread and 1.5
  // s of that in process(), the others took 1.0 s and the total is 2.5 s.
  const double others = (process_cpu_seconds() - process_start) - (clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start);
  const std::optional<double> worker_end = worker ? thread_cpu_seconds_of(*worker) : std::nullopt;
  const HeapTally heap_end = heap_tally();
  const double audio = static_cast<double>(blocks) * frames / rate;
  run.rtf = total / audio;
  run.process_rtf = run.rtf + std::max(0.0, others) / audio;
  // Reads 0 when no worker thread was found or its clock could not be read, not only when it was
  // idle.
  run.worker_rtf = worker_start && worker_end ? (*worker_end - *worker_start) / audio : 0.0;
  run.worst = *std::max_element(times.begin(), times.end());
  // Moves times away, so the worst block has to be taken first.
  run.p999 = p999_of(std::move(times));
  run.heap_calls = (heap_end.allocations - heap_start.allocations) + (heap_end.frees - heap_start.frees);
  run.shell_locks = common::audio_thread_blocking_locks() - shell_start;
  run.unjournaled = engine->document_store().unjournaled() - unjournaled_start;
  run.kept = check_kept(rig, *engine, watched, ids, automation);
  return run;
}

}  // namespace

void norb44_dense_series(const WatchedEngines& watched, const std::optional<WholeReference>& reference) {
  const double seconds = bench_seconds(kDenseSeconds);
  std::printf("\ndense automation: all %zu parameters moved every block (values in range, beyond either end, +-inf\n"
              "and NaN, as a host sends them normalised), %d keys held, %.0f s of audio per run, a fresh instance\n"
              "each; worst and p99.9: the audio thread's CPU time of one process() call as %% of the block's\n"
              "time (goals: at most %.0f %% and %.0f %%); CPU-seconds per audio second of the audio thread's\n"
              "process() calls, the worker (\"%.*s\") and the whole process (every thread); heap: operator\n"
              "new and delete on the audio thread; locks: blocking pthread locks on it, and the shell's own\n"
              "count of its locks there; unjournaled: journal records that found neither room nor a slot;\n"
              "kept: the saved state, plugin.state and the document hold the last values sent; synthv1: the\n"
              "reference's whole process, %d notes in the same blocks, run at once after ours\n\n",
              norb44::params().size(), kDenseNotes, seconds, kWorstGoalShare, kTailGoalShare,
              static_cast<int>(kWorkerThreadName.size()), kWorkerThreadName.data(), kDenseNotes);
  std::printf("%6s %6s %9s %4s %7s %7s %9s %9s %9s %9s %7s %6s %9s %11s  %s\n", "frames", "kHz", "pace", "core",
              "worst%", "p99.9%", "audio thr", "worker", "process", "synthv1", "x ref", "heap", "locks",
              "unjournaled", "kept");
  bool all_met = true;
  std::set<int> reference_cores;
  for (const std::int32_t frames : kDenseSeriesFrames) {
    for (const double rate : norb44::testing::kDenseRates) {
      const double budget = frames / rate;
      // The braces evaluate left to right, so the offline run ends before the real-time one
      // begins.
      std::array<DenseRun, 2> runs = {dense_measure(watched, frames, rate, Pace::Offline),
                                      dense_measure(watched, frames, rate, Pace::RealTime)};
      std::optional<ReferenceRun> theirs;
      if (reference) {
        theirs = reference->run(kDenseNotes, seconds, false,
                                WholeReference::Blocks{frames, static_cast<int>(rate)});
        if (theirs) reference_cores.insert(theirs->core);
      }
      for (std::size_t p = 0; p < runs.size(); ++p) {
        const DenseRun& run = runs[p];
        const double worst = 100.0 * run.worst / budget;
        const double tail = 100.0 * run.p999 / budget;
        // One miss in any row keeps this false to the end. For 256 frames at 48 kHz the budget is
        // 5.33 ms, so the worst block may take 2.13 ms and p99.9 1.33 ms.
        all_met = all_met && worst <= kWorstGoalShare && tail <= kTailGoalShare;
        char locks[32];
        if (run.locks_counted) {
          std::snprintf(locks, sizeof locks, "%llu+%llu", static_cast<unsigned long long>(run.locks),
                        static_cast<unsigned long long>(run.shell_locks));
        } else {
          std::snprintf(locks, sizeof locks, "-+%llu", static_cast<unsigned long long>(run.shell_locks));
        }
        std::printf("%6d %6.1f %9s %4d %7.1f %7.1f %9.5f %9.5f %9.5f", frames, rate / 1000.0,
                    p == 0 ? "offline" : "real time", run.core, worst, tail, run.rtf, run.worker_rtf,
                    run.process_rtf);
        if (theirs) {
          // The ratio sets whole process against whole process, so our worker's time counts too.
          // Both paces are compared with the same reference run.
          std::printf(" %9.5f %7.3f", theirs->process, run.process_rtf / theirs->process);
        } else {
          std::printf(" %9s %7s", "-", "-");
        }
        std::printf(" %6llu %9s %11llu  %s%s\n", static_cast<unsigned long long>(run.heap_calls), locks,
                    static_cast<unsigned long long>(run.unjournaled), run.kept.c_str(),
                    run.drained ? "" : " (the worker still busy after the last block)");
      }
      std::fflush(stdout);
    }
  }
  if (!reference_cores.empty()) std::printf("  the reference ran on core %s\n", cores_seen_text(reference_cores).c_str());
  std::printf("  the goals (worst at most %.0f %%, p99.9 at most %.0f %% of the block's time) in every case: %s;\n"
              "  block times are CPU times, a lower bound on the wall time a host sees\n",
              kWorstGoalShare, kTailGoalShare, goal_word(all_met));
}

}  // namespace bench
