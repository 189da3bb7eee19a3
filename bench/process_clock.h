#pragma once
// The whole process's CPU clock beside the calling thread's, the module's
// worker thread found by its name with its own CPU time, a wait for the
// process's other threads to go idle, and the cores this process may run
// on. The audio thread's clock alone misses what the worker does with each
// block's journal records; a host pays for both.

#include <sched.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

inline double clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double process_cpu_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// The seconds of audio of a run: `fallback`, or TRELK_BENCH_SECONDS when
// set to a positive figure, for a quick look.
inline double bench_seconds(double fallback) {
  const char* given = std::getenv("TRELK_BENCH_SECONDS");
  const double value = given != nullptr ? std::strtod(given, nullptr) : 0.0;
  return value > 0.0 ? value : fallback;
}

// The module's worker, as the plug-in names it.
inline constexpr std::string_view kWorkerThreadName = "norb44-materials";

// The id of this process's thread named `name` (cut to the 15 bytes Linux
// keeps), if there is one.
inline std::optional<pid_t> find_thread(std::string_view name) {
  const std::string_view kept = name.substr(0, 15);
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == kept) return static_cast<pid_t>(std::stol(task.path().filename().string()));
  }
  return std::nullopt;
}

// A thread's CPU time so far, from the scheduler's own tally in
// nanoseconds (stat's utime and stime count whole ticks of 10 ms).
inline std::optional<double> thread_cpu_seconds_of(pid_t tid) {
  std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long runtime = 0;
  if (!(schedstat >> runtime)) return std::nullopt;
  return static_cast<double>(runtime) * 1e-9;
}

// Whether the task whose /proc folder is `task` is running or waiting for
// a core.
inline bool task_runnable(const std::filesystem::path& task) {
  std::ifstream stat(task / "stat");
  std::string text;
  std::getline(stat, text);
  // The name in parentheses may hold spaces; the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R';
}

inline bool thread_runnable(pid_t tid) { return task_runnable("/proc/self/task/" + std::to_string(tid)); }

// Every thread of this process named `name` (one worker per audio object):
// how many there are and their CPU time so far in all.
struct NamedThreads {
  std::size_t count = 0;
  double cpu = 0.0;
};

inline NamedThreads named_threads(std::string_view name) {
  const std::string_view kept = name.substr(0, 15);
  NamedThreads out;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line != kept) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long runtime = 0;
    if (schedstat >> runtime) out.cpu += static_cast<double>(runtime) * 1e-9;
    ++out.count;
  }
  return out;
}

// The CPU time of every thread of this process but the caller's, and
// whether any of them is running or waiting for a core.
struct OtherThreads {
  double cpu = 0.0;
  bool running = false;
};

inline OtherThreads other_threads() {
  OtherThreads out;
  const std::string self = std::to_string(gettid());
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string tid = task.path().filename().string();
    if (tid == self) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long runtime = 0;
    if (schedstat >> runtime) out.cpu += static_cast<double>(runtime) * 1e-9;
    if (task_runnable(task.path())) out.running = true;
  }
  return out;
}

// Waits, polling every millisecond, until every other thread of the
// process has slept through 30 polls in a row without their CPU time
// moving: what was queued for the worker (and any build still under way)
// is done. Longer than the worker's least spacing of the rounds a block
// wakes (20 ms), so a round still to come is waited for. False when one
// was still busy after `limit`.
inline bool wait_other_threads_idle(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  double last = other_threads().cpu;
  int quiet = 0;
  while (quiet < 30) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const OtherThreads now = other_threads();
    quiet = !now.running && now.cpu == last ? quiet + 1 : 0;
    last = now.cpu;
  }
  return true;
}

// The cores in `set` as a list ("12-14", "0,2,4-7").
inline std::string core_list(const cpu_set_t& set) {
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &set)) continue;
    int last = c;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ',';
    out += std::to_string(c);
    if (last > c) out += '-' + std::to_string(last);
    c = last;
  }
  return out;
}

inline cpu_set_t allowed_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  return allowed;
}

// The cores runs were seen on ("14", "2,14"), or "-" for none.
inline std::string cores_seen_text(const std::set<int>& cores) {
  std::string out;
  for (const int core : cores) out += (out.empty() ? "" : ",") + std::to_string(core);
  return out.empty() ? "-" : out;
}

// "met" or "missed", as the tables print a goal.
inline const char* goal_word(bool ok) { return ok ? "met" : "missed"; }

// The last core of `set`, or -1 when it is empty.
inline int last_core(const cpu_set_t& set) {
  int last = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) last = c;
  }
  return last;
}

// Pins the calling thread, and every thread it starts from now on, to
// `cpu`, or when that is negative to the last core of `allowed` (and sets
// `cpu` to it); says so on stderr when it cannot.
inline bool pin_to_core(int& cpu, const cpu_set_t& allowed) {
  if (cpu < 0) cpu = last_core(allowed);
  cpu_set_t one;
  CPU_ZERO(&one);
  if (cpu >= 0) CPU_SET(cpu, &one);
  if (cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0) return true;
  std::fprintf(stderr, "cannot pin to cpu %d\n", cpu);
  return false;
}

}  // namespace bench
