// The pure parts of the web view: header lines, reason phrases, origins,
// pixel scaling and the drop message, shared by every platform's build so
// that their tests run everywhere.

#include <charconv>
#include <cmath>

#include "platform/web_view.h"

namespace platform {
namespace {

// Appends in place, so web_header_lines can tell from the length whether a name left anything
// behind.
void append_clean(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
}

// The whole text must be one finite number: from_chars stops at the first foreign character, so
// "12.5px" leaves end short of the text's end and is refused, as are an empty text, "inf" and
// "nan". It ignores the locale, so the decimal mark is a point, as in the page's script.
std::optional<double> parse_number(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string web_header_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) {
    const std::size_t start = lines.size();
    append_clean(lines, name);
    // Tested after cleaning, so a name of nothing but CR LF is left out too, before its colon is
    // written.
    if (lines.size() == start) continue;
    lines += ": ";
    append_clean(lines, value);
    lines += "\r\n";
  }
  return lines;
}

std::string_view web_reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

std::optional<std::string> web_origin(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::size_t authority = separator + 3;
  const std::size_t end = url.find_first_of("/?#", authority);
  const std::string_view origin = url.substr(0, end);
  if (origin.size() == authority) return std::nullopt;
  return std::string(origin);
}

std::uint32_t web_physical_pixels(std::uint32_t logical, std::uint32_t dpi) {
  // 48 is half of 96, so the division rounds: 801 at 144 DPI is (115344 + 48) / 96 = 1202. The
  // product needs 64 bits, and a result past 32 bits is clamped, not wrapped.
  const std::uint64_t scaled = (static_cast<std::uint64_t>(logical) * dpi + 48) / 96;
  return scaled > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(scaled);
}

// Top document only: a frame's message would not reach the view's handler.
// Only drags that carry files are accepted, so the page's own drags between
// its elements keep working.
const std::string_view kWebDropScript =
    "(function(){if(window.top!==window)return;"
    "var w=window.chrome&&window.chrome.webview;"
    "if(!w||!w.postMessageWithAdditionalObjects)return;"
    "function files(e){var t=e.dataTransfer;"
    "return t&&Array.prototype.indexOf.call(t.types||[],'Files')>=0?t.files:null;}"
    "window.addEventListener('dragover',function(e){if(files(e))e.preventDefault();},true);"
    "window.addEventListener('drop',function(e){var f=files(e);if(!f||!f.length)return;"
    "e.preventDefault();"
    "w.postMessageWithAdditionalObjects('trelk-file-drop '+e.clientX+' '+e.clientY,f);},true);"
    "})();";

std::optional<std::pair<double, double>> parse_web_drop_message(std::string_view message) {
  if (!message.starts_with(kWebDropMessagePrefix)) return std::nullopt;
  message.remove_prefix(kWebDropMessagePrefix.size());
  const std::size_t blank = message.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto x = parse_number(message.substr(0, blank));
  // A further blank stays in this second part, where parse_number refuses it: "120 45.5" gives 120
  // and 45.5, "120 45.5 7" gives none.
  const auto y = parse_number(message.substr(blank + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

}  // namespace platform
