#pragma once
// A web view control shown as a child window of a host's window: the page
// it loads under a custom scheme that the caller answers, a script run
// before the page's own, a background colour and a file-drop handler.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct WebResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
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

}  // namespace platform
