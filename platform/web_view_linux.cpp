// Linux has no web view: hosts show their generic editor there.

#include "platform/web_view.h"

namespace platform {

std::expected<std::unique_ptr<WebView>, std::string> create_web_view(WebViewSettings /*settings*/) {
  return std::unexpected(std::string(kNoWebViewHere));
}

}  // namespace platform
