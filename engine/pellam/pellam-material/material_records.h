#pragma once
// What every material build shares: the limits it keeps, the job handle
// through which it reports progress and learns it should stop, the error it
// fails with (one line the user reads unchanged), and the sizes the budget
// counts.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/pellam/pellam-material/material.h"

namespace pellam {

struct MaterialLimits {
  std::uint64_t max_bytes = 0;
  std::uint64_t max_zones = 0;
  float max_seconds = 0.0f;
};

// The limits the material loader hands every build: 256 MiB for all the
// materials of one Sound, 256 zones, ten minutes a file.
inline constexpr MaterialLimits kLoaderLimits{268'435'456, 256, 600.0f};

// A build's view of its job, in call order. set_progress stores the
// fraction clamped to 0..1; is_cancelled is true once the job or the loader
// is stopping. May be polled while another thread cancels.
class JobContext {
 public:
  virtual ~JobContext() = default;
  virtual void set_progress(float fraction) = 0;
  virtual bool is_cancelled() const = 0;
};

// A job of its own, for builds run outside the loader.
class PlainJobContext final : public JobContext {
 public:
  void set_progress(float fraction) override;
  bool is_cancelled() const override { return cancelled_.load(std::memory_order_relaxed); }

  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  float progress() const { return progress_.load(std::memory_order_relaxed); }

 private:
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> cancelled_{false};
};

// The failure of every material build.
struct MaterialError {
  struct NotBuilt {
    friend bool operator==(const NotBuilt&, const NotBuilt&) = default;
  };
  struct Unreadable {
    std::string message;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  struct OverLimit {
    std::string message;
    friend bool operator==(const OverLimit&, const OverLimit&) = default;
  };
  struct Duration {
    double seconds = 0.0;  // the material's length
    float limit = 0.0f;    // seconds
    friend bool operator==(const Duration&, const Duration&) = default;
  };
  struct Size {
    std::uint64_t bytes = 0;   // the Sound's total with this build
    std::uint64_t adding = 0;  // what this build adds
    std::uint64_t limit = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  struct Zones {
    std::uint64_t zones = 0;
    std::uint64_t limit = 0;
    friend bool operator==(const Zones&, const Zones&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<NotBuilt, Unreadable, OverLimit, Duration, Size, Zones, Cancelled> value;

  static MaterialError unreadable(std::string message) { return {Unreadable{std::move(message)}}; }
  static MaterialError over_limit(std::string message) { return {OverLimit{std::move(message)}}; }
  static MaterialError cancelled() { return {Cancelled{}}; }

  // The one line the user reads.
  std::string to_text() const;

  friend bool operator==(const MaterialError&, const MaterialError&) = default;
};

// A byte count for people: "1023 B", "1.5 KiB", "256 MiB", "1.5 GiB".
std::string byte_size_text(std::uint64_t bytes);
// value with exactly `decimals` decimals (correctly rounded, ties to even),
// then trailing zeros and a trailing point dropped.
std::string trim_decimal_text(double value, int decimals);

// The bytes a decoded material counts against the Sound's budget: its
// samples, the record, and its analysis when it has one. A zone set counts
// its zones only; its recordings are materials of their own.
std::uint64_t material_memory_estimate(const Material& material);

// Ends the process with the text on stderr: for a broken invariant of the
// builders, which no input may reach.
[[noreturn]] void stop_on_broken_invariant(std::string_view text);

// The Recording of each material, in order. Every element must be a
// Recording: anything else is a broken invariant and stops the process.
std::vector<const Recording*> recordings_of(const std::vector<MaterialRef>& materials);

}  // namespace pellam
