#pragma once
// The editor's web view: a browser control shown as a child window of the
// host's plug-in window, its pages served by the plug-in through a custom URL
// scheme. Windows has one (the system's WebView2 runtime); elsewhere
// create_web_view refuses, and callers show no editor of their own.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct WebResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

struct WebViewSettings {
  void* parent = nullptr;                  // the host's window (HWND)
  std::filesystem::path data_dir;          // per-user data folder
  std::string url;                         // "trelkplugin://ui/vst.html"
  std::string init_script;                 // runs before the page's scripts, every load, top document
  std::uint32_t width = 0, height = 0;     // logical pixels, at (0, 0) of the parent
  std::array<std::uint8_t, 4> background{17, 17, 21, 255};  // r, g, b, a
  bool dev_tools = false;
  std::string scheme = "trelkplugin";      // custom scheme answered by `serve`
  std::function<WebResponse(std::string_view uri)> serve;   // called once per request, synchronously
  // Empty: no drop handler. Else every file drop on the view: paths and position.
  std::function<void(std::vector<std::filesystem::path> paths, double x, double y)> on_file_drop;
};

class WebView {
 public:
  virtual ~WebView() = default;            // destroying it closes the view and its window
  virtual void run_script(std::string_view script) = 0;            // failure ignored
  virtual void set_size(std::uint32_t width, std::uint32_t height) = 0;  // failure ignored
};

// The view, or the web view library's own error text (the caller adds its prefix).
std::expected<std::unique_ptr<WebView>, std::string> create_web_view(WebViewSettings settings);

// ---- the parts of the Windows view that need no window --------------------

// What the Windows view says when it cannot start.
inline constexpr std::string_view kWebViewLoaderMissing =
    "WebView2Loader.dll was not found beside the module or on the search path";
inline constexpr std::string_view kWebViewLoaderEntryMissing =
    "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions";
inline constexpr std::string_view kNoWebViewHere = "no web view on this platform";

// A response's headers as the browser control takes them: "name: value" lines,
// each ended by CR LF. A CR, LF or NUL inside a name or value is dropped, so
// a served value can never start a header of its own; a header with an empty
// name is left out.
std::string web_header_lines(const std::vector<std::pair<std::string, std::string>>& headers);

// The reason phrase sent with a status code ("OK", "Not Found", ...); the
// empty text for a code without a common one.
std::string_view web_reason_phrase(int status);

// The origin of an absolute address with an authority ("scheme://host"),
// the only origin allowed to fetch from the custom scheme; none when the
// address has no "://" or an empty authority.
std::optional<std::string> web_origin(std::string_view url);

// Logical pixels to the parent window's pixels at its DPI (96 is 1:1),
// rounded to the nearest pixel.
std::uint32_t web_physical_pixels(std::uint32_t logical, std::uint32_t dpi);

// The page side of file drops: a script added to every document that hands
// the dropped File objects and the drop position (CSS pixels) to the view as
// one web message, and keeps the browser from opening a dropped file itself.
extern const std::string_view kWebDropScript;
// The message it posts: kWebDropMessagePrefix, then x and y, blank-separated.
inline constexpr std::string_view kWebDropMessagePrefix = "trelk-file-drop ";
// The position in a drop message; none for any other message.
std::optional<std::pair<double, double>> parse_web_drop_message(std::string_view message);

}  // namespace platform
