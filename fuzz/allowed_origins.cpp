// The allowed-origins setting on any texts: the input is the editor's UI
// URL, the extra origins setting and an Origin header, one a line (a missing
// line is an unset variable or a missing header). The list always starts
// with the editor's own two origins, holds no empty or padded piece, and the
// upgrade check lets in exactly the origins on it.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "host/vrel_socket.h"
#include "vrel-socket/handshake.h"
#include "vrel-socket/socket_settings.h"

namespace fuzz_allowed_origins {

namespace {

std::optional<std::string> next_line(std::string_view& rest, bool& more) {
  if (!more) return std::nullopt;
  more = rest.find('\n') != std::string_view::npos;
  return std::string(fuzz::take_line(rest));
}

bool is_padded(std::string_view text) { return common::trim_white_space(text).size() != text.size(); }

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text_of(data, size);
  bool more = true;
  const std::optional<std::string> ui_url = next_line(rest, more);
  const std::optional<std::string> extra = next_line(rest, more);
  const std::optional<std::string> origin = next_line(rest, more);

  if (ui_url) {
    if (const auto found = host::origin_of_url(*ui_url)) {
      fuzz::require(ui_url->starts_with(*found), "a URL's origin is how the URL begins");
      const std::size_t scheme = found->find("://");
      fuzz::require(scheme != std::string::npos && scheme > 0 && scheme + 3 < found->size(),
                    "an origin has a scheme and an authority");
      fuzz::require(found->find_first_of("/?#", scheme + 3) == std::string::npos, "an origin has no path");
    }
  }

  const std::vector<std::string> origins = host::origin_allow_list(ui_url, extra);
  fuzz::require(origins.size() >= 2 && origins[0] == "trelkplugin://ui" && origins[1] == "http://trelkplugin.ui",
                "the editor's own origins come first");
  for (std::size_t i = 2; i < origins.size(); ++i) {
    fuzz::require(!origins[i].empty() && common::is_valid_utf8(origins[i]), "every allowed origin is text");
  }
  // The URL's origin is as the URL wrote it; the setting's pieces are cut
  // at commas and trimmed.
  const std::size_t from_url = ui_url && common::is_valid_utf8(*ui_url) && host::origin_of_url(*ui_url) ? 1 : 0;
  for (std::size_t i = 2 + from_url; i < origins.size(); ++i) {
    fuzz::require(origins[i].find(',') == std::string::npos && !is_padded(origins[i]),
                  "a setting's origin holds no comma and no padding");
  }

  // The socket's own upgrade check, with the right host and token.
  vrel::SocketSettings settings;
  settings.token = "0123456789abcdef0123456789abcdef";
  settings.allowed_origins = origins;
  settings.port = 40111;
  const vrel::HandshakeHeaders headers{std::string("127.0.0.1:40111"), origin};
  const vrel::HandshakeVerdict verdict = vrel::check_handshake(settings, headers, settings.token);
  fuzz::require(verdict != vrel::HandshakeVerdict::HostHeader, "the socket's own host passes");
  if (origin && vrel::is_header_text(*origin)) {
    const bool listed = std::find(origins.begin(), origins.end(), *origin) != origins.end();
    fuzz::require((verdict == vrel::HandshakeVerdict::Accepted) == listed, "exactly the listed origins are let in");
  }
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"allowed_origins", test_one_input, nullptr});

}  // namespace fuzz_allowed_origins
