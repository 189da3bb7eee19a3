/*
 * Measures how the CPU cost of one process grows with the number of engine instances, and prints
 * one table row per count. For each count, instances_measure builds new rigs, lets the set-up work
 * settle, then runs two phases through the same play_block lambda: a paced stretch that gives the
 * CPU and journal figures, and a further stretch that times a material load. The figures are taken
 * between the phases, so the load cannot raise them. norb44_instances_series turns each
 * InstancesRun into ratios against the first row and, when a reference is given, against a
 * reference run made straight after it.
 */
#include "bench/norb44_instances_series.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/process_clock.h"
#include "bench/process_rig.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/params.h"

namespace bench {
namespace {

// The first count must stay 1: the first row's per-instance figure becomes the divisor of the "x
// one" column.
constexpr std::array<std::size_t, 4> kInstanceCounts = {1, 4, 8, 16};
constexpr double kInstancesSeconds = 10.0;
constexpr int kInstanceNotes = 16;
// What a host rides on each instance of a busy project.
constexpr std::array<std::string_view, 8> kRiddenKeys = {"a_f_cutoff",    "b_f_cutoff",   "a_f_res",       "g_f_cutoff",
                                                        "fx_dist_drive", "fx_dist_tone", "fx_spring_mix", "fx_delay_feedback"};
// How long the blocks go on for the load before it counts as not ready.
constexpr std::chrono::seconds kLoadLimit{5};
// A recording of this length, decoded and analysed before it is ready.
constexpr std::size_t kLoadFrames = 3 * 48000;
constexpr double kWorkerGoalShare = 0.25;
constexpr double kLoadGoalMs = 100.0;
constexpr std::chrono::milliseconds kInstancesSettleLimit{20000};
constexpr std::chrono::milliseconds kInstancesDrainLimit{5000};

// The rtf fields are CPU-seconds per second of audio, summed over the instances and not divided by
// their number.
struct InstancesRun {
  std::size_t instances = 0;
  double process_rtf = 0.0;  // every thread, the audio thread's calls only
  double audio_rtf = 0.0;
  double workers_rtf = 0.0;  // all the workers together
  std::size_t workers = 0;
  std::uint64_t unjournaled = 0;
  std::optional<double> load_ms;  // none: not ready by the run's end
  bool drained = true;
  int core = -1;
};

// `count` fresh instances, then blocks at the pace of real time, each
// instance's in turn; after them a Sound naming a new recording goes to
// the first instance while the blocks go on.
InstancesRun instances_measure(const WatchedEngines& watched, std::size_t count) {
  std::vector<std::unique_ptr<ProcessRig>> rigs;
  std::vector<engine::Engine*> engines;
  std::vector<std::vector<vst3host::ParamValueQueue*>> queues(count);
  for (std::size_t i = 0; i < count; ++i) {
    rigs.push_back(std::make_unique<ProcessRig>(watched.descriptor()));
    // Read straight after the rig is built, while the newest engine watched is still this rig's
    // own; building the next rig first would pair the wrong engine with it.
    engines.push_back(watched.latest());
    ProcessRig& rig = *rigs.back();
    rig.hold_reference_notes(kInstanceNotes);
    for (const std::string_view key : kRiddenKeys) {
      // play_block writes through these pointers for the whole run, so each queue must stay where
      // it is while the later keys are added.
      queues[i].push_back(&rig.changes.queue(rig_param_id(key)));
      queues[i].back()->points().reserve(1);
    }
    rig.data.input_parameter_changes = rig.changes.get();
  }
  const engine::material_test::TempFolder folder;
  const std::filesystem::path file = folder / "Take.wav";
  // The load is detected by looking this hash up in the material cache, so content cached by an
  // earlier row would count as loaded at once; hence a fresh seed for every run.
  const pellam::MaterialHash hash = engine::material_test::write_wav(file, engine::material_test::fresh_seed(), kLoadFrames);
  const nlohmann::json sound = {{"materials",
                                 {{{"id", "Take"}, {"kind", "recording"}, {"hash", hash.to_text()}, {"name", "Take"},
                                   {"path", file.string()}}}}};
  // One block each for the notes, then the set-up's own work settles.
  for (auto& rig : rigs) {
    rig->process();
    // The notes go in with this one block; left in the list, they would be sent again with every
    // later block.
    rig->events.events().clear();
    rig->advance();
  }
  (void)wait_other_threads_idle(kInstancesSettleLimit);

  InstancesRun run;
  run.instances = count;
  std::uint64_t unjournaled_start = 0;
  // The counters are read after the set-up, and only their growth over the paced blocks is
  // reported.
  for (const engine::Engine* engine : engines) unjournaled_start += engine->document_store().unjournaled();
  // For 10 s at 48 kHz in 256-frame blocks this is 1875 blocks; a part block is rounded up.
  const auto blocks = static_cast<long>(std::ceil(bench_seconds(kInstancesSeconds) * kRigRate / kRigFrames));
  const auto block_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kRigFrames / kRigRate));
  double audio_cpu = 0.0;
  long block = 0;
  // Where the pace of real time counts from.
  long paced_from = 0;
  auto wall_start = std::chrono::steady_clock::now();
  const auto play_block = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < queues[i].size(); ++k) {
        auto& points = queues[i][k]->points();
        points.clear();
        // The 8 is the number of ridden keys, so each parameter of each instance gets its own
        // phase. Block 0, instance 1, key 2 gives phase 10 and the value 0.5 + 0.4 sin(10), about
        // 0.28; values stay between 0.1 and 0.9.
        const double phase = 0.05 * static_cast<double>(block) + static_cast<double>(k + 8 * i);
        points.push_back({0, 0.5 + 0.4 * std::sin(phase)});
      }
    }
    // This clock counts the calling thread alone, and filling the queues and advancing the rigs
    // fall outside the timed span.
    const double start = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto& rig : rigs) rig->process();
    audio_cpu += clock_seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    for (auto& rig : rigs) rig->advance();
    ++block;
    // The deadline is counted from the start, not from the last block, so one late block does not
    // delay those after it: the sleep returns at once until the pace is caught up.
    std::this_thread::sleep_until(wall_start + (block - paced_from) * block_time);
  };
  const NamedThreads workers_start = named_threads(kWorkerThreadName);
  const double thread_start = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = process_cpu_seconds();
  while (block < blocks) play_block();
  run.core = sched_getcpu();
  // Work the blocks handed to other threads is waited for before the clocks are read, so that it
  // counts. The wait's own cost on this thread is subtracted on the next line.
  run.drained = wait_other_threads_idle(kInstancesDrainLimit);
  const double others = (process_cpu_seconds() - process_start) - (clock_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start);
  const NamedThreads workers_end = named_threads(kWorkerThreadName);
  const double audio = static_cast<double>(blocks) * kRigFrames / kRigRate;
  run.audio_rtf = audio_cpu / audio;
  // Built from the process() calls plus the other threads, which leaves out this thread's
  // bookkeeping. The clocks are not read at the same instant, so a tiny negative difference is
  // taken as zero.
  run.process_rtf = run.audio_rtf + std::max(0.0, others) / audio;
  run.workers_rtf = (workers_end.cpu - workers_start.cpu) / audio;
  run.workers = workers_end.count;
  std::uint64_t unjournaled_end = 0;
  for (const engine::Engine* engine : engines) unjournaled_end += engine->document_store().unjournaled();
  run.unjournaled = unjournaled_end - unjournaled_start;

  // Then, the blocks going on as before, the load: apart from the CPU
  // figures, which are the instances' steady cost. Polled between blocks,
  // to a block's time, a small part of the goal.
  if (!rigs.front()->component.engine->apply_doc({}, sound, "edit", host::Source::Ui)) {
    // A refusal does not end the run: the blocks still go on, and the load is polled for as usual.
    std::fprintf(stderr, "the Sound naming the recording was refused\n");
  }
  const auto asked = std::chrono::steady_clock::now();
  wall_start = asked;
  // Restarts the pace together with wall_start. Without it, after 1875 blocks the next deadline
  // would lie about 10 s ahead instead of one block, 5.3 ms.
  paced_from = block;
  while (std::chrono::steady_clock::now() - asked < kLoadLimit) {
    play_block();
    if (engine::material_cache_get(hash) != nullptr) {
      // Read after play_block has slept to its deadline, so the figure moves in steps of about 5.3
      // ms and the 100 ms goal spans some 19 blocks. The time apply_doc itself took is not in it.
      run.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
      break;
    }
  }
  return run;
}

// What the table's columns hold.
void print_instances_legend(double seconds) {
  std::printf("\ninstances in one process, each holding %d keys and moving %zu parameters every block, %.0f s in real\n"
              "time at 48 kHz in 256-frame blocks, the instances' blocks in turn; CPU-seconds per audio second: the\n"
              "whole process (every thread; the audio thread's process() calls only), per instance and against\n"
              "one instance's, the workers (\"%.*s\", one per instance) in all as a share of one core (goal at\n"
              "most %.0f %%); unjournaled: journal records that found neither room nor a slot, all instances;\n"
              "load: then, the blocks going on, a Sound naming a new %.0f s recording sent to the first instance,\n"
              "until the recording is decoded, analysed and ready to play (goal at most %.0f ms); synthv1: the\n"
              "reference's whole process at %d notes, run at once after ours, times the instances\n\n",
              kInstanceNotes, kRiddenKeys.size(), seconds, static_cast<int>(kWorkerThreadName.size()),
              kWorkerThreadName.data(), kWorkerGoalShare * 100.0, static_cast<double>(kLoadFrames) / 48000.0,
              kLoadGoalMs, kInstanceNotes);
}

}  // namespace

void norb44_instances_series(const WatchedEngines& watched, const std::optional<WholeReference>& reference) {
  const double seconds = bench_seconds(kInstancesSeconds);
  print_instances_legend(seconds);
  std::printf("%9s %4s %9s %9s %12s %9s %8s %8s %11s %9s %12s %7s\n", "instances", "core", "process", "audio thr",
              "per instance", "x one", "workers", "share", "unjournaled", "load ms", "synthv1 x n", "x ref");
  std::optional<double> one;
  std::set<int> reference_cores;
  for (const std::size_t count : kInstanceCounts) {
    const InstancesRun run = instances_measure(watched, count);
    std::optional<ReferenceRun> theirs;
    if (reference) theirs = reference->run(kInstanceNotes, seconds, false);
    // A set, because the reference may run on a different core for each row; the cores are listed
    // once below the table.
    if (theirs) reference_cores.insert(theirs->core);
    const double per_instance = run.process_rtf / static_cast<double>(count);
    if (!one) one = per_instance;
    char load[32];
    if (run.load_ms) {
      std::snprintf(load, sizeof load, "%.1f", *run.load_ms);
    } else {
      std::snprintf(load, sizeof load, "not ready");
    }
    std::printf("%9zu %4d %9.5f %9.5f %12.5f %9.3f %8.5f %7.1f%% %11llu %9s", count, run.core, run.process_rtf,
                run.audio_rtf, per_instance, per_instance / *one, run.workers_rtf, run.workers_rtf * 100.0,
                static_cast<unsigned long long>(run.unjournaled), load);
    if (theirs) {
      // One reference process is measured and multiplied by the count: 0.08 at 4 instances gives
      // 0.32, and our 0.40 then prints as a ratio of 1.25.
      const double scaled = theirs->process * static_cast<double>(count);
      std::printf(" %12.5f %7.3f", scaled, run.process_rtf / scaled);
    } else {
      std::printf(" %12s %7s", "-", "-");
    }
    // A load that was never ready has no figure and counts as missing the goal.
    std::printf("  workers %zu: %s, load: %s%s\n", run.workers, goal_word(run.workers_rtf <= kWorkerGoalShare),
                goal_word(run.load_ms && *run.load_ms <= kLoadGoalMs), run.drained ? "" : " (a worker still busy at the end)");
    // Each row takes many seconds to measure, so it is pushed out as soon as it is complete.
    std::fflush(stdout);
  }
  if (!reference_cores.empty()) std::printf("  the reference ran on core %s\n", cores_seen_text(reference_cores).c_str());
}

}  // namespace bench
