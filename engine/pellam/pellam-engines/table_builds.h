#pragma once
// How often a process-wide table was built, and how often on the audio
// thread: the warm-up's tests read it to prove a source never starts a build
// there.

#include <atomic>
#include <cstdint>

#include "common/poison_mutex.h"

namespace pellam {

struct TableBuilds {
  std::uint64_t total = 0;
  // Builds that ran on a thread marked as the audio thread: 0 when warmed.
  std::uint64_t on_audio_thread = 0;
};

class TableBuildCount {
 public:
  void count() {
    total_.fetch_add(1, std::memory_order_relaxed);
    if (common::on_audio_thread()) on_audio_thread_.fetch_add(1, std::memory_order_relaxed);
  }
  TableBuilds read() const {
    return {total_.load(std::memory_order_relaxed), on_audio_thread_.load(std::memory_order_relaxed)};
  }

 private:
  std::atomic<std::uint64_t> total_{0};
  std::atomic<std::uint64_t> on_audio_thread_{0};
};

}  // namespace pellam
