#pragma once
// What the engine benchmarks share: the calling thread's CPU clock,
// pinning it to one core and setting a control through the engine's
// "panel.set" command.

#include <sched.h>
#include <time.h>

#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/src/engine.h"

namespace bench {

inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Pins the calling thread to `cpu`, or (below 0) to the last core it may
// run on; the core, or -1 when pinning failed.
inline int pin_thread(int cpu) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  const bool any = cpu < 0;
  for (int c = 0; any && c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
}

// True when the engine applied the value.
inline bool panel_set(engine::Engine& engine, std::string_view key, double value) {
  const auto answer = engine.run_command_json(
      nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
  return answer && nlohmann::json::parse(*answer).at("result") == "applied";
}

}  // namespace bench
