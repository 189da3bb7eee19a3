#include "bench/norb44_sends_series.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/paired_reference.h"
#include "bench/process_clock.h"
#include "bench/process_rig.h"
#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/params.h"

namespace bench {
namespace {

constexpr double kSendsSeconds = 10.0;
constexpr int kSendsRuns = 5;
constexpr int kSendsNotes = 16;
constexpr float kSendsVelocity = 100.0f / 127.0f;
constexpr double kSendsLevel = 0.5;
constexpr double kSendsBudgetSeconds = kRigFrames / kRigRate;
// The goals of the whole-process table: one control moving every block
// costs at most a fifth more than none, and the sends with eight moving at
// most the reference with its effects.
constexpr double kOneAutomatedGoal = 1.2;
constexpr double kSendsAutomatedGoal = 1.0;
// How long the worker may take over what the last block queued, and over
// what the instance's set-up queued before the first.
constexpr std::chrono::milliseconds kDrainLimit{2000};
constexpr std::chrono::milliseconds kSettleLimit{10000};

constexpr std::array<std::string_view, 6> kSendKeys = {"a_send_dist", "a_send_spring", "a_send_delay",
                                                       "b_send_dist", "b_send_spring", "b_send_delay"};
constexpr std::array<std::string_view, 2> kDistortionSendKeys = {"a_send_dist", "b_send_dist"};
// Controls a host might ride while the sends play: the filters, the master
// filter and the send effects' own settings (none of them a send).
constexpr std::array<std::string_view, 8> kSendsAutomatedKeys = {
    "a_f_cutoff", "b_f_cutoff", "a_f_res", "g_f_cutoff",
    "fx_dist_drive", "fx_dist_tone", "fx_spring_mix", "fx_delay_feedback"};
// The one control ridden in the automation series: part A's filter cutoff.
constexpr std::array<std::string_view, 1> kOneAutomatedKey = {"a_f_cutoff"};

double sends_seconds() { return bench_seconds(kSendsSeconds); }

double sends_thread_cpu_seconds() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }

// How the blocks are handed to the instance: back to back as fast as the
// audio thread goes; each at its time in the audio, as a host playing in
// real time hands them over, which leaves the core to the worker between
// blocks; or back to back, each once the worker has done what the block
// before left it, as the reference's host runs its worker's jobs in its
// render loop. Back to back alone, the worker (on the same core) runs only
// when the audio thread is preempted and folds many blocks' wakes into one
// round: about half the work it does once a block.
enum class Pace { FlatOut, RealTime, Lockstep };

struct SendsRun {
  double rtf = 0.0;           // the audio thread's CPU seconds per audio second
  double others_rtf = 0.0;    // every other thread's, the worker's queued work included
  double worker_rtf = 0.0;    // of which the worker's
  bool drained = true;        // the worker went idle after the last block
  int core = -1;              // the core the audio thread ended on
  double worst_block = 0.0;   // CPU seconds of the slowest process call
  long worst_index = 0;       // and which block it was
  double steady_worst = 0.0;  // the slowest after the first second
  std::vector<double> blocks;  // CPU seconds of every process call, in order

  double process_rtf() const { return rtf + others_rtf; }
};

// A fresh instance per run: the notes and the sends at 0.5 arrive in the
// first block; the `automated` controls move in every block. The audio
// thread's figure counts its process() calls only; the other threads' all
// they did from the first block until the worker had gone idle over what
// the last one queued, as the whole process's clock less the calling
// thread's.
SendsRun sends_measure(std::span<const std::string_view> send_keys, std::span<const std::string_view> automated_keys,
                       Pace pace) {
  ProcessRig rig;
  for (int k = 0; k < kSendsNotes; ++k)
    rig.note_on(0, static_cast<std::int16_t>(36 + 41 * k / kSendsNotes), kSendsVelocity);
  const std::span<const host::ParamDesc> rows = norb44::params();
  for (const std::string_view key : send_keys) {
    const vst::ParamID id = rig_param_id(key);
    rig.changes.queue(id).points().push_back({0, host::param_to_normalized(rows, id, kSendsLevel)});
  }
  std::vector<vst::ParamID> automated;
  for (const std::string_view key : automated_keys) {
    automated.push_back(rig_param_id(key));
    rig.changes.queue(automated.back()).points().reserve(1);
  }
  const bool automate = !automated.empty();
  rig.data.input_parameter_changes = rig.changes.get();
  // What the instance's set-up left for the worker (and the builds the
  // first instance starts) is not the blocks' work.
  (void)wait_other_threads_idle(kSettleLimit);
  const std::optional<pid_t> worker = find_thread(kWorkerThreadName);

  const auto blocks = static_cast<long>(std::ceil(sends_seconds() * kRigRate / kRigFrames));
  const auto block_time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(kRigFrames / kRigRate));
  SendsRun run;
  run.blocks.reserve(static_cast<std::size_t>(blocks));
  double total = 0.0;
  const double thread_start = sends_thread_cpu_seconds();
  const double process_start = process_cpu_seconds();
  const std::optional<double> worker_start = worker ? thread_cpu_seconds_of(*worker) : std::nullopt;
  const auto wall_start = std::chrono::steady_clock::now();
  for (long b = 0; b < blocks; ++b) {
    if (automate) {
      for (std::size_t i = 0; i < automated.size(); ++i) {
        auto& points = rig.changes.queue(automated[i]).points();
        points.clear();
        points.push_back({0, 0.5 + 0.4 * std::sin(0.05 * static_cast<double>(b) + static_cast<double>(i))});
      }
    }
    const double start = sends_thread_cpu_seconds();
    rig.process();
    const double spent = sends_thread_cpu_seconds() - start;
    total += spent;
    run.blocks.push_back(spent);
    if (spent > run.worst_block) {
      run.worst_block = spent;
      run.worst_index = b;
    }
    if (b * kRigFrames >= static_cast<long>(kRigRate)) run.steady_worst = std::max(run.steady_worst, spent);
    if (b == 0) {
      rig.events.events().clear();
      for (const std::string_view key : send_keys) rig.changes.queue(rig_param_id(key)).points().clear();
      if (!automate) rig.data.input_parameter_changes = nullptr;
    }
    rig.advance();
    if (pace == Pace::RealTime) std::this_thread::sleep_until(wall_start + (b + 1) * block_time);
    if (pace == Pace::Lockstep && worker) {
      while (thread_runnable(*worker)) sched_yield();
    }
  }
  run.drained = wait_other_threads_idle(kDrainLimit);
  const double others =
      (process_cpu_seconds() - process_start) - (sends_thread_cpu_seconds() - thread_start);
  const std::optional<double> worker_end = worker ? thread_cpu_seconds_of(*worker) : std::nullopt;
  const double audio = static_cast<double>(blocks) * kRigFrames / kRigRate;
  run.rtf = total / audio;
  run.others_rtf = std::max(0.0, others) / audio;
  run.worker_rtf = worker_start && worker_end ? (*worker_end - *worker_start) / audio : 0.0;
  run.core = sched_getcpu();
  return run;
}

double sends_median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The block at rank ceil(0.999 n): the slowest of the fastest 99.9 %.
double sends_p999(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(0.999 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

const char* met(bool ok) { return ok ? "met" : "missed"; }

// Every automated block of every run, by its share of the budget.
void print_block_histogram(const std::vector<double>& blocks) {
  constexpr std::array<double, 11> kEdges = {5, 10, 15, 20, 25, 30, 40, 50, 75, 100, 1e300};
  std::array<long, kEdges.size()> counts{};
  for (const double spent : blocks) {
    const double share = 100.0 * spent / kSendsBudgetSeconds;
    std::size_t bin = 0;
    while (share >= kEdges[bin]) ++bin;
    ++counts[bin];
  }
  std::printf("  block time, %% of the budget (all %zu automated blocks of the %d runs):\n", blocks.size(), kSendsRuns);
  double lower = 0.0;
  for (std::size_t bin = 0; bin < kEdges.size(); ++bin) {
    if (bin + 1 < kEdges.size()) {
      std::printf("    %5.0f - %-5.0f %7ld\n", lower, kEdges[bin], counts[bin]);
    } else {
      std::printf("    %5.0f and over %5ld\n", lower, counts[bin]);
    }
    lower = kEdges[bin];
  }
}

// A row of the whole-process table over the rounds: our runs, and each
// round's reference run when there was one.
struct WholeSeries {
  const char* name;
  std::span<const std::string_view> sends;
  std::span<const std::string_view> automated;
  bool reference_fx;
  std::vector<SendsRun> ours;
  std::vector<ReferenceRun> theirs;  // empty or one a round
};

double median_of(const std::vector<SendsRun>& runs, double (*figure)(const SendsRun&)) {
  std::vector<double> values;
  for (const SendsRun& run : runs) values.push_back(figure(run));
  return sends_median(values);
}

std::string cores_seen(const std::set<int>& cores) {
  std::string out;
  for (const int core : cores) out += (out.empty() ? "" : ",") + std::to_string(core);
  return out.empty() ? "-" : out;
}

// The sends series timed by the audio thread alone, blocks back to back.
void audio_thread_series(const SendsReference& reference) {
  PairedRounds all_sends;
  PairedRounds distortion;
  std::vector<double> rtf;
  std::vector<double> distortion_rtf;
  std::vector<double> worst;
  std::vector<double> steady;
  std::vector<double> where;
  std::vector<double> p999;
  std::vector<double> every_block;
  std::set<int> cores;
  for (int i = 0; i < kSendsRuns; ++i) {
    const SendsRun plain = sends_measure(kSendKeys, {}, Pace::FlatOut);
    const double ours = plain.rtf;
    rtf.push_back(ours);
    const double ours_distortion = sends_measure(kDistortionSendKeys, {}, Pace::FlatOut).rtf;
    distortion_rtf.push_back(ours_distortion);
    std::optional<double> theirs;
    if (reference.whole) {
      if (const std::optional<ReferenceRun> run = reference.whole(sends_seconds(), true)) theirs = run->thread;
    } else if (reference.fx) {
      theirs = reference.fx();
    }
    if (theirs && *theirs > 0.0) {
      all_sends.add(ours, *theirs);
      distortion.add(ours_distortion, *theirs);
    }
    const SendsRun automated = sends_measure(kSendKeys, kSendsAutomatedKeys, Pace::FlatOut);
    worst.push_back(automated.worst_block);
    steady.push_back(automated.steady_worst);
    where.push_back(static_cast<double>(automated.worst_index));
    p999.push_back(sends_p999(automated.blocks));
    every_block.insert(every_block.end(), automated.blocks.begin(), automated.blocks.end());
    cores.insert(plain.core);
    cores.insert(automated.core);
  }
  const double slowest = sends_median(worst);
  std::printf("\nsends: %d notes, all six sends at %.1f, %.0f s of audio, %d rounds, each ours then the reference;\n"
              "the audio thread's CPU time, blocks back to back; ours ran on core %s\n",
              kSendsNotes, kSendsLevel, sends_seconds(), kSendsRuns, cores_seen(cores).c_str());
  std::printf("%24s  %12s  %12s  %7s  %13s\n", "", "norb44", "synthv1 fx", "ratio", "ratio range");
  const auto row = [](const char* name, double ours, const PairedRounds& rounds, double goal) {
    if (rounds.empty()) {
      std::printf("%24s  %12.5f  %12s  %7s\n", name, ours, "-", "-");
      return;
    }
    const double ratio = rounds.ratio();
    std::printf("%24s  %12.5f  %12.5f  %7.3f  %6.3f-%-6.3f (the goal: at most %g: %s)\n", name, ours,
                PairedRounds::median(rounds.theirs), ratio, rounds.lowest_ratio(), rounds.highest_ratio(), goal,
                met(ratio <= goal));
  };
  row("rtf", sends_median(rtf), all_sends, 1.0);
  row("distortion sends alone", sends_median(distortion_rtf), distortion, 0.5);
  const double worst_share = 100.0 * slowest / kSendsBudgetSeconds;
  std::printf("%24s  %9.3f ms  %.1f %% of the %.2f ms budget (the goal: at most 40 %%: %s)\n",
              "worst block, 8 automated", slowest * 1e3, worst_share, kSendsBudgetSeconds * 1e3,
              met(worst_share <= 40.0));
  const double tail = sends_median(p999);
  const double tail_share = 100.0 * tail / kSendsBudgetSeconds;
  std::printf("%24s  %9.3f ms  %.1f %% of the budget (the goal: at most 25 %%: %s)\n", "99.9th percentile block",
              tail * 1e3, tail_share, met(tail_share <= 25.0));
  const double steady_worst = sends_median(steady);
  std::printf("%24s  %9.3f ms  %.1f %% of the budget; the slowest of all was block %.0f (median)\n",
              "after the first second", steady_worst * 1e3, 100.0 * steady_worst / kSendsBudgetSeconds,
              sends_median(where));
  print_block_histogram(every_block);
  std::printf("  block times are the audio thread's CPU time: a lower bound on the wall time a host sees, which\n"
              "  adds preemption, page faults and other threads' cache traffic\n");
}

// The whole process, the blocks paced as `pace` says: each row's runs
// with each round's reference run beside them, the automated rows against
// their unautomated row of the same round.
void whole_process_series(const SendsReference& reference, Pace pace) {
  std::array<WholeSeries, 4> rows = {{
      {"16 notes, no automation", {}, {}, false, {}, {}},
      {"16 notes, 1 control moving", {}, kOneAutomatedKey, false, {}, {}},
      {"six sends, no automation", kSendKeys, {}, true, {}, {}},
      {"six sends, 8 controls moving", kSendKeys, kSendsAutomatedKeys, true, {}, {}},
  }};
  std::set<int> cores;
  std::set<int> reference_cores;
  bool drained = true;
  for (int i = 0; i < kSendsRuns; ++i) {
    // The reference right after the pair of our rows it stands beside.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      WholeSeries& row = rows[r];
      row.ours.push_back(sends_measure(row.sends, row.automated, pace));
      cores.insert(row.ours.back().core);
      drained = drained && row.ours.back().drained;
      if (r % 2 == 0 || !reference.whole) continue;
      if (const std::optional<ReferenceRun> theirs = reference.whole(sends_seconds(), row.reference_fx)) {
        rows[r - 1].theirs.push_back(*theirs);
        row.theirs.push_back(*theirs);
        reference_cores.insert(theirs->core);
      }
    }
  }
  if (pace == Pace::RealTime) {
    std::printf("\nthe whole process in real time, as a host plays: each block handed over at its time in the audio;\n");
  } else {
    std::printf("\nthe whole process back to back, as the reference is measured: after each block the worker's round\n"
                "runs before the next block, as the reference's host runs its worker's jobs in its render loop;\n");
  }
  std::printf("%d notes, %.0f s of audio, %d rounds, each our four rows then the reference (synthv1, its effects\n"
              "on beside the sends); CPU-seconds per audio second, medians: the audio thread's process() calls,\n"
              "the worker (\"%.*s\") and the whole process (every thread, from the first block until the\n"
              "worker had done what the last one queued) beside the reference's whole process; ours ran on\n"
              "core %s, the reference on core %s\n\n",
              kSendsNotes, sends_seconds(), kSendsRuns, static_cast<int>(kWorkerThreadName.size()),
              kWorkerThreadName.data(), cores_seen(cores).c_str(), cores_seen(reference_cores).c_str());
  std::printf("%28s  %9s  %9s  %9s  %9s  %7s  %13s  %s\n", "", "audio thr", "worker", "process", "synthv1",
              "x ref", "x ref range", "x unautomated");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const WholeSeries& row = rows[r];
    const double process = median_of(row.ours, [](const SendsRun& run) { return run.process_rtf(); });
    std::printf("%28s  %9.5f  %9.5f  %9.5f", row.name, median_of(row.ours, [](const SendsRun& run) { return run.rtf; }),
                median_of(row.ours, [](const SendsRun& run) { return run.worker_rtf; }), process);
    PairedRounds against;
    for (std::size_t i = 0; i < row.theirs.size(); ++i) against.add(row.ours[i].process_rtf(), row.theirs[i].process);
    if (against.empty()) {
      std::printf("  %9s  %7s  %13s", "-", "-", "-");
    } else {
      std::printf("  %9.5f  %7.3f  %6.3f-%-6.3f", PairedRounds::median(against.theirs), against.ratio(),
                  against.lowest_ratio(), against.highest_ratio());
    }
    if (r % 2 == 1) {
      // Against the unautomated row of the same round.
      PairedRounds still;
      for (std::size_t i = 0; i < row.ours.size(); ++i) {
        still.add(row.ours[i].process_rtf(), rows[r - 1].ours[i].process_rtf());
      }
      std::printf("  %.3f (%.3f-%.3f)", still.ratio(), still.lowest_ratio(), still.highest_ratio());
      if (r == 1) {
        std::printf("  the goal: at most %gx unautomated: %s", kOneAutomatedGoal,
                    met(still.ratio() <= kOneAutomatedGoal));
      }
      if (r == 3 && !against.empty()) {
        std::printf("  the goal: at most %gx the reference: %s", kSendsAutomatedGoal,
                    met(against.ratio() <= kSendsAutomatedGoal));
      }
    }
    std::printf("\n");
  }
  std::printf("  x ref and x unautomated: the medians of the rounds' ratios of the whole processes\n");
  if (!drained) {
    std::printf("  the worker was still busy %lld ms after a run's last block\n",
                static_cast<long long>(kDrainLimit.count()));
  }
}

}  // namespace

void norb44_sends_series(const SendsReference& reference) {
  audio_thread_series(reference);
  whole_process_series(reference, Pace::Lockstep);
  whole_process_series(reference, Pace::RealTime);
}

}  // namespace bench
