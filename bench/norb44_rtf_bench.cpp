// The module's process() measured exactly as the reference synthesizer is
// measured (scripts/bench runs both): 48 kHz, 256-frame blocks, K keys held
// from the first block (36 + floor(41 k / K) for k = 0 .. K-1 at velocity
// 100/127, never released), thread CPU time around the block loop only,
// 5 rounds on one pinned core, each one run of ours and, with --pair, at
// once one of the reference (bench/paired_reference.h); each ratio is the
// median of the rounds' ratios. A fresh instance per run.
//
// Two tables. The first holds 0, 1 and 16 keys over 10 s of audio: per K
// our CPU-seconds per audio-second, the reference's (paired, or given as
// --reference K=X), the voices sounding at the end, and the ratio; and no
// key held once more with the delay awake on its tape's hiss, beside the
// reference's idle. The second counts by voices sounding, as the default DUAL mode
// sounds two voices per key: 1 and 8 keys (2 and 16 voices) over 2 s and
// over 30 s of audio, each beside the reference with as many notes as we
// have voices over the same length (or given as --reference K:S=X for K
// notes over S seconds). Then the bytes of one Norb44State, and the
// console's sends series beside the reference with its effects (or given as
// --reference-fx X), with the whole process, back to back and in real
// time, beside the reference's whole process (bench/norb44_sends_series.h).
//
//   trelk_norb44_rtf_bench [--cpu N] [--pair SCRIPT] [--whole SCRIPT] [--peer 'SCRIPT NAME']...
//                          [--reference K=X | K:S=X]... [--reference-fx X] [--sends-only]
//
// --cpu names the core (by default the last this process may run on);
// --pair names the reference's script (../shared/peer-bench/synthv1-rtf);
// --whole names bench/synthv1-process-rtf, the reference's whole process
// for the sends series; each --peer 'SCRIPT NAME'
// (../shared/peer-bench/peer-rtf amsynth) adds a row of 8 keys (16 voices)
// paired with that further peer's 16 notes; --sends-only prints the sends
// series alone.

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/norb44_sends_series.h"
#include "bench/paired_reference.h"
#include "bench/process_clock.h"
#include "bench/process_rig.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/params.h"
#include "tools/vst3-host/host_commands.h"

namespace {

constexpr std::array<int, 3> kNoteCounts = {0, 1, 16};
constexpr double kSeconds = 10.0;
// The rows counted by voices sounding: keys held and seconds of audio.
struct VoicesRow {
  int keys = 0;
  double seconds = 0.0;
};
constexpr std::array<VoicesRow, 4> kVoicesRows = {{{1, 2.0}, {1, 30.0}, {8, 2.0}, {8, 30.0}}};
constexpr int kRuns = 5;
constexpr float kVelocity = 100.0f / 127.0f;

struct Run {
  double rtf = 0.0;
  std::uint32_t voices = 0;
  float peak = 0.0f;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The block's largest magnitude, in eight lanes the compiler keeps side by
// side: scanned one sample at a time, the bench's own look at the output
// cost a third of a silent block's process().
float block_peak(const std::vector<float>& left, const std::vector<float>& right) {
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> lanes{};
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      lanes[k] = std::max(lanes[k], std::abs(left[i + k]));
      lanes[k] = std::max(lanes[k], std::abs(right[i + k]));
    }
  }
  for (; i < n; ++i) lanes[0] = std::max({lanes[0], std::abs(left[i]), std::abs(right[i])});
  return *std::max_element(lanes.begin(), lanes.end());
}

// A fresh instance per run, as the reference starts a fresh process.
Run measure(int notes, double seconds) {
  bench::ProcessRig rig;
  for (int k = 0; k < notes; ++k) rig.note_on(0, static_cast<std::int16_t>(36 + 41 * k / notes), kVelocity);
  const auto blocks = static_cast<long>(std::ceil(seconds * bench::kRigRate / bench::kRigFrames));
  Run run;
  const double start = thread_cpu_seconds();
  for (long b = 0; b < blocks; ++b) {
    rig.process();
    if (b == 0) rig.events.events().clear();
    rig.advance();
    run.peak = std::max(run.peak, block_peak(rig.left, rig.right));
  }
  const double cpu = thread_cpu_seconds() - start;
  run.rtf = cpu / (static_cast<double>(blocks) * bench::kRigFrames / bench::kRigRate);
  // What the instance reported at its last block: the engine's voice count,
  // stored one above it so that 0 can mean "not reported".
  const std::uint32_t reported = rig.component.engine->voices_reported();
  run.voices = reported == 0 ? 0 : reported - 1;
  return run;
}

// No key held with both parts' delay sends at 0.5, after one short note
// woke the delay: its tape's hiss stays above the quiet level, so the
// delay never sleeps again and runs on silence. Timed from 3 s on, past
// the note's release and its echoes' first repeats.
Run measure_hiss(double seconds) {
  bench::ProcessRig rig;
  rig.note_on(0, 60, kVelocity);
  const std::span<const host::ParamDesc> rows = norb44::params();
  for (const std::string_view key : {"a_send_delay", "b_send_delay"}) {
    const host::ParamDesc* row = host::find_param_row(rows, key);
    if (row == nullptr) {
      std::fprintf(stderr, "the module has no parameter %.*s\n", static_cast<int>(key.size()), key.data());
      std::abort();
    }
    rig.changes.queue(row->id).points().push_back({0, host::param_to_normalized(rows, row->id, 0.5)});
  }
  rig.data.input_parameter_changes = rig.changes.get();
  const auto release_block = static_cast<long>(0.25 * bench::kRigRate / bench::kRigFrames);
  const auto untimed = static_cast<long>(std::ceil(3.0 * bench::kRigRate / bench::kRigFrames));
  const auto blocks = static_cast<long>(std::ceil(seconds * bench::kRigRate / bench::kRigFrames));
  Run run;
  double cpu = 0.0;
  for (long b = 0; b < untimed + blocks; ++b) {
    if (b == release_block) {
      vst::Event off{};
      off.type = vst::kNoteOffEvent;
      off.note_off = {0, 60, 0.0f, -1, 0.0f};
      rig.events.events().push_back(off);
    }
    const double start = thread_cpu_seconds();
    rig.process();
    if (b >= untimed) cpu += thread_cpu_seconds() - start;
    rig.events.events().clear();
    if (b == 0) rig.data.input_parameter_changes = nullptr;
    rig.advance();
    if (b >= untimed) run.peak = std::max(run.peak, block_peak(rig.left, rig.right));
  }
  run.rtf = cpu / (static_cast<double>(blocks) * bench::kRigFrames / bench::kRigRate);
  const std::uint32_t reported = rig.component.engine->voices_reported();
  run.voices = reported == 0 ? 0 : reported - 1;
  return run;
}

// One Norb44State as the model makes it for this rate and block, with its
// effects stage and every buffer it reserves, sized as the model sizes them
// (for the engine's longest render pass): its own size and the heap it holds.
struct StateBytes {
  std::size_t own = 0;
  std::int64_t heap = 0;
};

StateBytes norb44_state_bytes() {
  const bench::HeapTally before = bench::heap_tally();
  bench::heap_counting(true);
  std::optional<engine::Norb44State> state =
      engine::norb44_state_new(bench::kRigRate, engine::kMaxRenderFrames);
  bench::heap_counting(false);
  return {sizeof(engine::Norb44State), bench::heap_tally().bytes - before.bytes};
}

// The reference's figure for `notes` over `seconds`, printed, or "-".
struct ReferenceFigures {
  std::map<std::pair<int, double>, double> rtf;

  std::optional<double> find(int notes, double seconds) const {
    const auto found = rtf.find({notes, seconds});
    if (found == rtf.end()) return std::nullopt;
    return found->second;
  }
};

// A round's reference figure: the paired script's, run at once, or the one
// given for the series (the same every round), or none.
struct References {
  ReferenceFigures given;
  double given_fx = 0.0;
  std::optional<bench::PairedReference> paired;

  std::optional<double> round(int notes, double seconds, bool fx) const {
    if (paired) return paired->run(notes, seconds, fx);
    if (fx) return given_fx > 0.0 ? std::optional<double>(given_fx) : std::nullopt;
    return given.find(notes, seconds);
  }
};

// kRuns rounds of `keys` held over `seconds`: the median run of ours, and
// each round's pair with the reference holding as many notes as we had
// voices sounding (`by_voices`) or as we held keys.
struct Series {
  Run median;
  bench::PairedRounds rounds;
};

// kRuns runs of one measurement, each beside the reference with `notes`
// notes, or by_voices with as many as the run ended with voices sounding.
template <typename Measure>
Series paired_series(const Measure& measure_once, int notes, double seconds, bool by_voices,
                     const References& reference) {
  Series out;
  std::vector<Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(measure_once());
    const int theirs_notes = by_voices ? static_cast<int>(runs.back().voices) : notes;
    if (const std::optional<double> theirs = reference.round(theirs_notes, seconds, false); theirs && *theirs > 0.0) {
      out.rounds.add(runs.back().rtf, *theirs);
    }
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.rtf < b.rtf; });
  out.median = runs[runs.size() / 2];
  return out;
}

Series series(int keys, double seconds, bool by_voices, const References& reference) {
  return paired_series([&] { return measure(keys, seconds); }, keys, seconds, by_voices, reference);
}

// The reference's median and the median of the rounds' ratios with their
// range, or dashes.
void print_pair(const bench::PairedRounds& rounds) {
  if (rounds.empty()) {
    std::printf("  %12s  %7s  %13s", "-", "-", "-");
  } else {
    std::printf("  %12.5f  %7.3f  %6.3f-%-6.3f", bench::PairedRounds::median(rounds.theirs), rounds.ratio(),
                rounds.lowest_ratio(), rounds.highest_ratio());
  }
}

void print_voices_rows(const References& reference) {
  std::printf("\nCounted by voices sounding (DUAL: two voices per key), beside the reference\n");
  std::printf("with as many notes as voices over the same audio\n\n");
  std::printf("%5s  %7s  %8s  %12s  %12s  %7s  %13s  %s\n", "keys", "voices", "seconds", "norb44", "synthv1",
              "ratio", "ratio range", "goal");
  for (const VoicesRow& row : kVoicesRows) {
    const Series got = series(row.keys, row.seconds, true, reference);
    std::printf("%5d  %7u  %8.0f  %12.5f", row.keys, got.median.voices, row.seconds, got.median.rtf);
    print_pair(got.rounds);
    // At most 0.3 of the reference's two notes; at 16 voices 0.25 over the
    // first 2 s and 0.2 over 30 s.
    const double goal = row.keys == 1 ? 0.3 : row.seconds < 10.0 ? 0.25 : 0.2;
    std::printf("  at most %.2f: %s\n", goal,
                got.rounds.empty() ? "-" : got.rounds.ratio() <= goal ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1;
  References reference;
  std::string pair_script;
  std::string whole_script;
  std::vector<std::string> peer_scripts;
  using vst3host::parse_number;
  bool sends_only = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--sends-only") {
      sends_only = true;
      --i;
      continue;
    }
    const std::string_view value = i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
    const std::size_t equals = std::min(value.find('='), value.size());
    // K=X over the first table's seconds, K:S=X over S seconds.
    const std::size_t colon = std::min(value.find(':'), equals);
    const auto core = parse_number<int>(value);
    const auto notes = parse_number<int>(value.substr(0, colon));
    const auto seconds =
        colon < equals ? parse_number<double>(value.substr(colon + 1, equals - colon - 1)) : kSeconds;
    const auto rtf = parse_number<double>(value.substr(std::min(equals + 1, value.size())));
    if (name == "--cpu" && core && *core >= 0 && *core < CPU_SETSIZE) {
      cpu = *core;
    } else if (name == "--pair" && !value.empty()) {
      pair_script = value;
    } else if (name == "--whole" && !value.empty()) {
      whole_script = value;
    } else if (name == "--peer" && !value.empty()) {
      peer_scripts.emplace_back(value);
    } else if (name == "--reference" && notes && seconds && rtf) {
      reference.given.rtf[{*notes, *seconds}] = *rtf;
    } else if (const auto fx = parse_number<double>(value); name == "--reference-fx" && fx) {
      reference.given_fx = *fx;
    } else {
      std::fprintf(stderr,
                   "usage: trelk_norb44_rtf_bench [--cpu N] [--pair SCRIPT] [--whole SCRIPT] "
                   "[--peer 'SCRIPT NAME']... [--reference K=X | K:S=X]... [--reference-fx X] [--sends-only]\n");
      return 2;
    }
  }
  // The last core this process may run on, unless one is named.
  const cpu_set_t allowed = bench::allowed_cores();
  if (!bench::pin_to_core(cpu, allowed)) return 1;
  if (!pair_script.empty()) reference.paired.emplace(pair_script, cpu);
  bench::SendsReference sends_reference;
  sends_reference.fx = [&reference] { return reference.round(16, kSeconds, true); };
  std::optional<bench::WholeReference> whole;
  if (!whole_script.empty()) {
    whole.emplace(whole_script, cpu);
    sends_reference.whole = [&whole](double seconds, bool fx) { return whole->run(16, seconds, fx); };
  }
  std::printf("pinned to core %d (this process was given %s)\n", cpu, bench::core_list(allowed).c_str());

  if (sends_only) {
    bench::norb44_sends_series(sends_reference);
    return 0;
  }
  std::printf("process() at 48 kHz in 256-frame blocks, %.0f s of audio, %d rounds, cpu %d%s\n", kSeconds, kRuns,
              cpu, reference.paired ? "; each round ours, then at once the reference on the same core" : "");
  std::printf("CPU-seconds per audio-second (medians); voices sounding at the last block; ratio: the median of\n"
              "the rounds' ratios\n\n");
  std::printf("%6s  %12s  %7s  %10s  %12s  %7s  %13s\n", "notes", "norb44", "voices", "peak", "synthv1", "ratio",
              "ratio range");
  for (const int notes : kNoteCounts) {
    const Series got = series(notes, kSeconds, false, reference);
    std::printf("%6d  %12.5f  %7u  %10.6f", notes, got.median.rtf, got.median.voices, got.median.peak);
    print_pair(got.rounds);
    // No key held: at most the reference's idle; 16 notes: at most half.
    if (notes == 0 || notes == 16) {
      const double goal = notes == 0 ? 1.0 : 0.5;
      std::printf("  at most %.1f: %s", goal,
                  got.rounds.empty() ? "-" : got.rounds.ratio() <= goal ? "met" : "missed");
    }
    std::printf("\n");
  }
  {
    // The reference's idle beside each round: what the delay's hiss costs
    // against no key held with the sends asleep (the 0 row).
    const Series got = paired_series([] { return measure_hiss(kSeconds); }, 0, kSeconds, false, reference);
    std::printf("%6d  %12.5f  %7u  %10.6f", 0, got.median.rtf, got.median.voices, got.median.peak);
    print_pair(got.rounds);
    std::printf("  no key held, the delay awake on its hiss (no goal)\n");
  }
  for (const std::string& script : peer_scripts) {
    References peer;
    peer.paired.emplace(script, cpu);
    // Eight keys in DUAL: sixteen voices sounding, beside the peer's as many
    // notes.
    const Series got = series(8, kSeconds, true, peer);
    const std::string label = script.substr(script.find_last_of(' ') + 1);
    std::printf("%6d  %12.5f  %7u  %10.6f", 8, got.median.rtf, got.median.voices, got.median.peak);
    print_pair(got.rounds);
    std::printf("  beside %s with as many notes as voices, at most 0.5: %s\n", label.c_str(),
                got.rounds.empty() ? "no figure" : got.rounds.ratio() <= 0.5 ? "met" : "missed");
  }
  print_voices_rows(reference);
  const StateBytes state = norb44_state_bytes();
  std::printf("one Norb44State with its effects stage: %lld bytes (%zu its own, %lld on the heap)\n",
              static_cast<long long>(state.heap) + static_cast<long long>(state.own), state.own,
              static_cast<long long>(state.heap));
  bench::norb44_sends_series(sends_reference);
  return 0;
}
