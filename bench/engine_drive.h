#pragma once
// What the engine benchmarks share: the calling thread's CPU clock and
// setting a control through the engine's "panel.set" command.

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

// True when the engine applied the value.
inline bool panel_set(engine::Engine& engine, std::string_view key, double value) {
  const auto answer = engine.run_command_json(
      nlohmann::json{{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}}.dump());
  return answer && nlohmann::json::parse(*answer).at("result") == "applied";
}

}  // namespace bench
