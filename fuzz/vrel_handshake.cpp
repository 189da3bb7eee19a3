// The control socket's upgrade checks on any request texts: the input is
// the query, the Host header and the Origin header, one a line (a missing
// line is a missing header). The query's token must survive a round trip
// through percent escapes, and the verdict must follow the three rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "vrel-socket/handshake.h"
#include "vrel-socket/socket_settings.h"

namespace fuzz_vrel_handshake {

namespace {

// Escapes every byte, letters too, so characters with a meaning in a query, such as '&', '=', '+'
// or '%', cannot split or change the token: "a&" becomes "%61%26".
std::string form_escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed, and shifting a negative value would index before the table.
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// Tells an empty line from a missing one: "q" and a line break give "q", then an empty line, then
// none. The flag is needed because an empty rest alone does not mark the end.
std::optional<std::string> next_line(std::string_view& text, bool& more) {
  if (!more) return std::nullopt;
  const std::size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  if (end == std::string_view::npos) {
    more = false;
  } else {
    text.remove_prefix(end + 1);
  }
  return line;
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::text_of(data, size);
  bool more = true;
  const std::string query = next_line(text, more).value_or("");
  // Braces evaluate their items from left to right, so the second line is the Host and the third
  // the Origin; arguments in parentheses would not promise that order.
  const vrel::HandshakeHeaders headers{next_line(text, more), next_line(text, more)};

  const auto fields = vrel::decode_query(query);
  std::optional<std::string> token;
  if (fields) {
    if (const auto found = fields->find("token"); found != fields->end()) token = found->second;
  }
  if (token) {
    const auto again = vrel::decode_query("token=" + form_escaped(*token));
    fuzz::require(again && again->at("token") == *token, "an escaped token decodes to itself");
  }

  for (const auto& header : {headers.host, headers.origin}) {
    if (!header) continue;
    bool visible = true;
    for (const char c : *header) {
      const auto byte = static_cast<unsigned char>(c);
      // DEL and bytes from 128 up clear the flag; an empty header keeps it set.
      visible = visible && (byte == '\t' || (byte >= 32 && byte <= 126));
    }
    fuzz::require(vrel::is_header_text(*header) == visible, "header text is visible ASCII or a tab");
  }

  vrel::SocketSettings settings;
  settings.token = "tok3n";
  settings.allowed_origins = {"vst://editor"};
  settings.port = 4711;
  const vrel::HandshakeVerdict verdict = vrel::check_handshake(settings, headers, token);
  // A missing Host equals neither text and fails, while a missing Origin passes below. The port in
  // these texts must match the settings above.
  const bool host_ok = headers.host == "127.0.0.1:4711" || headers.host == "localhost:4711";
  const bool origin_ok = !headers.origin || *headers.origin == "vst://editor";
  const bool token_ok = token == "tok3n";
  fuzz::require((verdict == vrel::HandshakeVerdict::HostHeader) == !host_ok, "the Host decides first");
  // Says only when the Origin verdict may appear; the checks around it rule out HostHeader and
  // Accepted when the Host is right and the Origin wrong.
  fuzz::require(verdict != vrel::HandshakeVerdict::Origin || (host_ok && !origin_ok), "the Origin decides second");
  fuzz::require((verdict == vrel::HandshakeVerdict::Accepted) == (host_ok && origin_ok && token_ok),
                "only all three pass");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"vrel_handshake", test_one_input, nullptr});

}  // namespace fuzz_vrel_handshake
