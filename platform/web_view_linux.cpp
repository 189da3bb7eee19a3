#include "platform/web_view.h"

namespace platform {

// Linux hosts get no editor view, so no web view is ever asked for here;
// the refusal keeps a stray call harmless.
std::expected<std::unique_ptr<WebView>, std::string> create_web_view(WebViewSettings) {
  return std::unexpected(std::string("no web view on this platform"));
}

}  // namespace platform
