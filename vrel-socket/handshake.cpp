/*
 * Decides whether an upgrade request may become a connection. The query is decoded into fields,
 * the host, origin and token are checked in that order with the first failure as the verdict, and
 * a slot counts the connection against a cap for as long as the slot lives.
 */
#include "vrel-socket/handshake.h"

#include <cstdint>
#include <string>

#include "common/hex.h"
#include "vrel-socket/socket_settings.h"

namespace vrel {
namespace {

// Turns "a%2Fb+c" into "a/b c": the digits 2 and 15 give 2 * 16 + 15 = 47, a slash. One malformed
// escape fails the whole text.
std::optional<std::string> decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" has size 2 and is refused, "%41" has size 3 and passes.
      if (i + 2 >= text.size()) return std::nullopt;
      const std::optional<std::uint8_t> high = common::hex_digit_value(text[i + 1]);
      const std::optional<std::uint8_t> low = common::hex_digit_value(text[i + 2]);
      if (!high || !low) return std::nullopt;
      out += static_cast<char>(*high * 16 + *low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The comparison runs over the whole length whatever the bytes, so its time
// tells nothing about where a guess goes wrong.
bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  // Collects every differing bit, so it ends at 0 only if all bytes match.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return diff == 0;
}

}  // namespace

std::string_view verdict_reason(HandshakeVerdict verdict) {
  switch (verdict) {
    case HandshakeVerdict::HostHeader: return "host header";
    case HandshakeVerdict::Origin: return "origin";
    case HandshakeVerdict::Token: return "token";
    case HandshakeVerdict::Accepted: return "";
  }
  return "";
}

bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

// Splits before decoding, so an escaped & or = stays part of its value. "a=1&&b&a=2" gives a = "2"
// and b = "": empty pairs are skipped, a missing = means an empty value, and the last duplicate
// wins.
std::optional<std::map<std::string, std::string>> decode_query(std::string_view query) {
  std::map<std::string, std::string> fields;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    auto name = decode_component(pair.substr(0, eq));
    auto value = decode_component(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    fields[std::move(*name)] = std::move(*value);
  }
  return fields;
}

HandshakeVerdict check_handshake(const SocketSettings& settings, const HandshakeHeaders& headers,
                                 const std::optional<std::string>& token) {
  // A missing or unprintable host becomes empty text, which matches neither allowed form.
  const std::string_view host =
      headers.host && is_header_text(*headers.host) ? std::string_view(*headers.host) : std::string_view();
  const std::string port = std::to_string(settings.port);
  // The port is required and the match is exact, so a bare "localhost" is refused.
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return HandshakeVerdict::HostHeader;

  // A request without an origin goes on to the token check; one that sends it must match an entry
  // exactly.
  if (headers.origin) {
    if (!is_header_text(*headers.origin)) return HandshakeVerdict::Origin;
    bool allowed = false;
    for (const std::string& entry : settings.allowed_origins) allowed = allowed || entry == *headers.origin;
    if (!allowed) return HandshakeVerdict::Origin;
  }

  if (!token || !same_token(*token, settings.token)) return HandshakeVerdict::Token;
  return HandshakeVerdict::Accepted;
}

std::optional<ConnectionSlot> ConnectionSlot::take(std::atomic<std::size_t>& open, std::size_t cap) {
  // One add decides: two requests can never both take the last slot.
  if (open.fetch_add(1, std::memory_order_acq_rel) + 1 > cap) {
    open.fetch_sub(1, std::memory_order_acq_rel);
    return std::nullopt;
  }
  return ConnectionSlot(open);
}

ConnectionSlot::~ConnectionSlot() {
  // The slot holds only a pointer to the counter, so the counter must outlive it.
  if (open_ != nullptr) open_->fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace vrel
