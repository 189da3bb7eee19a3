#pragma once
// The log of refused connections and frames: one WARN line per reason per
// minute at most, carrying how many refusals it stands for. A client that
// hammers the socket cannot flood host.log, and nothing of a request but
// its Origin is written: never the token.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/poison_mutex.h"

namespace vrel {

inline constexpr std::string_view kRefusalTarget = "vrel_socket";
inline constexpr std::string_view kRefusalMessage = "vrel socket: handshake refused";

// The reasons noted, each limited on its own.
inline constexpr std::string_view kReasonAcceptFailed = "accept failed";
inline constexpr std::string_view kReasonTooManyTcp = "too many tcp connections";
inline constexpr std::string_view kReasonHostHeader = "host header";
inline constexpr std::string_view kReasonOrigin = "origin";
inline constexpr std::string_view kReasonToken = "token";
inline constexpr std::string_view kReasonTooManyConnections = "too many connections";
inline constexpr std::string_view kReasonUnparseableFrame = "unparseable frame";
inline constexpr std::string_view kReasonMalformedCommand = "malformed command";
// What the handshake gives as origin when the request has no Origin header.
inline constexpr std::string_view kNoOrigin = "(none)";

inline constexpr std::chrono::seconds kRefusalLogInterval{60};
// Characters of the origin written to the log.
inline constexpr std::size_t kRefusalOriginChars = 64;

class RefusalLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The monotonic clock unless a test gives its own.
  RefusalLog();
  explicit RefusalLog(Clock clock);
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

  // Counts one refusal and writes the line when its reason has had none in
  // the last minute. Callable from any thread.
  void note(std::string_view reason, std::string_view origin);
  // The same, for a refusal that has no request behind it (an accept that
  // failed): the system's error goes in an `error` field, so nobody reads
  // it as an Origin a client sent.
  void note_error(std::string_view reason, std::string_view error);

 private:
  void note_line(std::string_view reason, std::string_view field, std::string_view text);

  struct Entry {
    std::chrono::steady_clock::time_point last_line{};
    bool logged = false;
    std::uint64_t count = 0;
  };

  Clock clock_;
  common::PoisonMutex<std::map<std::string, Entry, std::less<>>> entries_;
};

// The origin as the log line shows it: control characters dropped, cut to
// kRefusalOriginChars characters.
std::string origin_for_log(std::string_view origin);

}  // namespace vrel
