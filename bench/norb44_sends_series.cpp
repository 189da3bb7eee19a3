#include "bench/norb44_sends_series.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "bench/paired_reference.h"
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

constexpr std::array<std::string_view, 6> kSendKeys = {"a_send_dist", "a_send_spring", "a_send_delay",
                                                       "b_send_dist", "b_send_spring", "b_send_delay"};
constexpr std::array<std::string_view, 2> kDistortionSendKeys = {"a_send_dist", "b_send_dist"};
// Controls a host might ride while the sends play: the filters, the master
// filter and the send effects' own settings (none of them a send).
constexpr std::array<std::string_view, 8> kSendsAutomatedKeys = {
    "a_f_cutoff", "b_f_cutoff", "a_f_res", "g_f_cutoff",
    "fx_dist_drive", "fx_dist_tone", "fx_spring_mix", "fx_delay_feedback"};

double sends_thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

vst::ParamID sends_param_id(std::string_view key) {
  const host::ParamDesc* row = host::find_param_row(norb44::params(), key);
  if (row == nullptr) {
    std::fprintf(stderr, "the module has no parameter %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return row->id;
}

struct SendsRun {
  double rtf = 0.0;
  double worst_block = 0.0;  // CPU seconds of the slowest process call
  long worst_index = 0;      // and which block it was
  double steady_worst = 0.0;  // the slowest after the first second
  std::vector<double> blocks;  // CPU seconds of every process call, in order
};

// A fresh instance per run: the notes and the sends at 0.5 arrive in the
// first block; with `automate` the eight controls move in every block.
SendsRun sends_measure(bool automate, std::span<const std::string_view> send_keys = kSendKeys) {
  ProcessRig rig;
  for (int k = 0; k < kSendsNotes; ++k)
    rig.note_on(0, static_cast<std::int16_t>(36 + 41 * k / kSendsNotes), kSendsVelocity);
  const std::span<const host::ParamDesc> rows = norb44::params();
  for (const std::string_view key : send_keys) {
    const vst::ParamID id = sends_param_id(key);
    rig.changes.queue(id).points().push_back({0, host::param_to_normalized(rows, id, kSendsLevel)});
  }
  std::vector<vst::ParamID> automated;
  for (const std::string_view key : kSendsAutomatedKeys) {
    automated.push_back(sends_param_id(key));
    rig.changes.queue(automated.back()).points().reserve(1);
  }
  rig.data.input_parameter_changes = rig.changes.get();

  const auto blocks = static_cast<long>(std::ceil(kSendsSeconds * kRigRate / kRigFrames));
  SendsRun run;
  run.blocks.reserve(static_cast<std::size_t>(blocks));
  double total = 0.0;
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
      for (const std::string_view key : send_keys) rig.changes.queue(sends_param_id(key)).points().clear();
      if (!automate) rig.data.input_parameter_changes = nullptr;
    }
    rig.advance();
  }
  run.rtf = total / (static_cast<double>(blocks) * kRigFrames / kRigRate);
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

}  // namespace

void norb44_sends_series(const std::function<std::optional<double>()>& reference_fx) {
  PairedRounds all_sends;
  PairedRounds distortion;
  std::vector<double> rtf;
  std::vector<double> distortion_rtf;
  std::vector<double> worst;
  std::vector<double> steady;
  std::vector<double> where;
  std::vector<double> p999;
  std::vector<double> every_block;
  for (int i = 0; i < kSendsRuns; ++i) {
    const double ours = sends_measure(false).rtf;
    const double ours_distortion = sends_measure(false, kDistortionSendKeys).rtf;
    rtf.push_back(ours);
    distortion_rtf.push_back(ours_distortion);
    if (const std::optional<double> theirs = reference_fx ? reference_fx() : std::nullopt; theirs && *theirs > 0.0) {
      all_sends.add(ours, *theirs);
      distortion.add(ours_distortion, *theirs);
    }
    const SendsRun automated = sends_measure(true);
    worst.push_back(automated.worst_block);
    steady.push_back(automated.steady_worst);
    where.push_back(static_cast<double>(automated.worst_index));
    p999.push_back(sends_p999(automated.blocks));
    every_block.insert(every_block.end(), automated.blocks.begin(), automated.blocks.end());
  }
  const double slowest = sends_median(worst);
  std::printf("\nsends: %d notes, all six sends at %.1f, %.0f s of audio, %d rounds, each ours then the reference\n",
              kSendsNotes, kSendsLevel, kSendsSeconds, kSendsRuns);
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

}  // namespace bench
