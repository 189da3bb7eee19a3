#pragma once
// The reference synthesizer timed in adjacent pairs with our own series:
// each round one run of ours, then at once one run of the reference on the
// same core, and the ratio of the two. The reference's own spread between
// runs is about 2x, and a figure measured minutes earlier moved a ratio by a
// third: a pair taken seconds apart sees the machine in one state.
//
// The reference is a peer bench's script (`synthv1-rtf [notes] [seconds]
// [runs] [--fx]`, or `peer-rtf NAME` with the same arguments after the
// name, without --fx), which prints "... rtf=X" and pins itself to the last of
// the cores `nproc` reports. A program pinned to one core would make that
// core 0; GNU nproc reports OMP_NUM_THREADS instead when it is set, so the
// script is told there are cpu + 1 cores and pins itself to ours.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// What `command` printed on its standard output; nothing when it could
// not be started or ended with a failure.
inline std::optional<std::string> command_output(const std::string& command) {
  std::fflush(stdout);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// The number after the last `key` in `out`; nothing when there is none or
// it is negative.
inline std::optional<double> printed_figure(const std::string& out, const std::string& key) {
  const std::size_t at = out.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  const char* begin = out.c_str() + at + key.size();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !(value >= 0.0)) return std::nullopt;
  return value;
}

class PairedReference {
 public:
  PairedReference(std::string script, int cpu) : script_(std::move(script)), cpu_(cpu) {}

  // One run of the reference with `notes` held over `seconds` of audio (its
  // effects on with `fx`); nothing when it printed no figure.
  std::optional<double> run(int notes, double seconds, bool fx) const {
    char length[32];
    std::snprintf(length, sizeof length, "%g", seconds);
    const std::string command = "OMP_NUM_THREADS=" + std::to_string(cpu_ + 1) + " " + script_ + " " +
                                std::to_string(notes) + " " + length + " 1" + (fx ? " --fx" : "") + " 2>/dev/null";
    const std::optional<std::string> out = command_output(command);
    if (!out) return std::nullopt;
    const std::optional<double> rtf = printed_figure(*out, "rtf=");
    if (!rtf || !(*rtf > 0.0)) return std::nullopt;
    return rtf;
  }

 private:
  std::string script_;
  int cpu_;
};

// One run of the reference's render loop, per audio second: its render
// thread's CPU time and its whole process's (every thread), and the core
// it was pinned to.
struct ReferenceRun {
  double thread = 0.0;
  double process = 0.0;
  int core = -1;
};

// The reference through bench/synthv1-process-rtf, which renders it as its
// own script does (the same host, notes and effect settings) but pinned to
// the core it is given and printing both of the host's CPU figures:
// "synthv1 notes=K core=C thread_rtf=X process_rtf=Y".
class WholeReference {
 public:
  WholeReference(std::string script, int cpu) : script_(std::move(script)), cpu_(cpu) {}

  std::optional<ReferenceRun> run(int notes, double seconds, bool fx) const { return run(notes, seconds, fx, {}); }

  // Blocks of `frames` at `rate` Hz rather than the script's 256 at 48 kHz.
  struct Blocks {
    int frames = 0;
    int rate = 0;
  };
  std::optional<ReferenceRun> run(int notes, double seconds, bool fx, Blocks blocks) const {
    char length[32];
    std::snprintf(length, sizeof length, "%g", seconds);
    std::string command = script_ + " " + std::to_string(cpu_) + " " + std::to_string(notes) + " " + length +
                          (fx ? " --fx" : "");
    if (blocks.frames > 0) command += " --block " + std::to_string(blocks.frames);
    if (blocks.rate > 0) command += " --rate " + std::to_string(blocks.rate);
    command += " 2>/dev/null";
    const std::optional<std::string> out = command_output(command);
    if (!out) return std::nullopt;
    const std::optional<double> thread = printed_figure(*out, " thread_rtf=");
    const std::optional<double> process = printed_figure(*out, " process_rtf=");
    const std::optional<double> core = printed_figure(*out, " core=");
    if (!thread || !process || !core) return std::nullopt;
    return ReferenceRun{*thread, *process, static_cast<int>(*core)};
  }

 private:
  std::string script_;
  int cpu_;
};

// One series' rounds: ours and the reference's figure of each round.
struct PairedRounds {
  std::vector<double> ours;
  std::vector<double> theirs;

  void add(double our_rtf, double their_rtf) {
    ours.push_back(our_rtf);
    theirs.push_back(their_rtf);
  }
  bool empty() const { return ours.empty(); }

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  std::vector<double> ratios() const {
    std::vector<double> out;
    for (std::size_t i = 0; i < ours.size(); ++i) out.push_back(ours[i] / theirs[i]);
    return out;
  }
  // The median of the rounds' ratios, not the ratio of the medians: each
  // ratio is of two runs the machine saw alike.
  double ratio() const { return median(ratios()); }
  double lowest_ratio() const {
    const std::vector<double> r = ratios();
    return *std::min_element(r.begin(), r.end());
  }
  double highest_ratio() const {
    const std::vector<double> r = ratios();
    return *std::max_element(r.begin(), r.end());
  }
};

}  // namespace bench
