#pragma once
// The checks a request passes before it may become a control connection:
// the Host names this socket, an Origin (if any) is on the allow-list, and
// the query carries the token. Pure functions over the request's texts, so
// the server, the tests and the fuzz target share them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vrel {

struct SocketSettings;

enum class HandshakeVerdict : std::uint8_t { HostHeader, Origin, Token, Accepted };

// The reason the refusal log records: "host header", "origin", "token";
// empty for Accepted.
std::string_view verdict_reason(HandshakeVerdict verdict);

// The request's headers as the checks read them: the first Host header and
// the Origin header, each absent or its raw bytes.
struct HandshakeHeaders {
  std::optional<std::string> host;
  std::optional<std::string> origin;
};

// A header value counts as text only when every byte is visible ASCII or a
// tab.
bool is_header_text(std::string_view value);

// A query string read as form data: percent escapes decoded, "+" a space,
// the last value of a repeated name kept. None when an escape is not two
// hex digits.
std::optional<std::map<std::string, std::string>> decode_query(std::string_view query);

HandshakeVerdict check_handshake(const SocketSettings& settings, const HandshakeHeaders& headers,
                                 const std::optional<std::string>& token);

// One unit of the open-connection count, taken only while the count stays
// within the cap and given back exactly once, when the holder goes.
class ConnectionSlot {
 public:
  // None when the cap is reached; the count is then as it was.
  static std::optional<ConnectionSlot> take(std::atomic<std::size_t>& open, std::size_t cap);

  ConnectionSlot(ConnectionSlot&& other) noexcept : open_(other.open_) { other.open_ = nullptr; }
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot();

 private:
  explicit ConnectionSlot(std::atomic<std::size_t>& open) : open_(&open) {}
  std::atomic<std::size_t>* open_;
};

}  // namespace vrel
