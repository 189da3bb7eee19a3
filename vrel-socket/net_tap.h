#pragma once
// The request log in memory: a bounded ring of JSON records, each stamped
// with an identifier, a running number and a time. The router's tap is
// switched off and stays off; only tests make one that keeps records.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/poison_mutex.h"

namespace vrel {

enum class TapSwitch { Off, On };

class NetTap {
 public:
  NetTap(std::string origin, std::size_t capacity, TapSwitch state = TapSwitch::Off);
  NetTap(const NetTap&) = delete;
  NetTap& operator=(const NetTap&) = delete;

  // record_with_id with no identifier.
  std::optional<std::string> record(nlohmann::json value);
  // Keeps an object, stamped with `id` (a new ULID text when none is
  // given), the next `seq` and, unless it has one, `ts`; returns the
  // identifier it was kept under. None when the tap is off or the value is
  // no object: nothing kept, no number used.
  std::optional<std::string> record_with_id(nlohmann::json value, std::optional<std::string> id);

  const std::string& origin() const { return origin_; }
  std::size_t capacity() const { return capacity_; }

  // For the tests that read what a switched-on tap kept.
  std::deque<nlohmann::json> records();
  std::uint64_t seq();
  std::uint64_t dropped();

 private:
  struct State {
    std::deque<nlohmann::json> records;
    std::uint64_t seq = 0;
    std::uint64_t dropped = 0;
  };

  const std::string origin_;
  const std::size_t capacity_;
  const bool enabled_;
  common::PoisonMutex<State> state_;
};

// A fresh ULID text: 26 characters, millisecond time then random bits.
std::string new_ulid_text();

// The longest summary kept, in characters.
inline constexpr std::size_t kSummaryMaxChars = 4096;

// The text with the values of secret-looking keys ("password=..",
// "Authorization: Bearer ..") replaced by "[redacted]", trimmed and cut to
// kSummaryMaxChars characters.
std::string redact_summary(std::string_view text);

}  // namespace vrel
