#pragma once
// A web view that records what the editor asks of it, and a factory that
// hands such views out (or refuses, with the text it was given).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/editor.h"
#include "platform/web_view.h"

namespace host::testing {

// A parent window handle for an editor that draws nowhere.
inline void* window(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

struct WebViewRecord {
  platform::WebViewSettings settings;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  bool closed = false;
  // Thrown from the next set_size.
  std::optional<std::string> fail_next;
  std::function<void()> during_resize;
};

class FakeWebView final : public platform::WebView {
 public:
  explicit FakeWebView(std::shared_ptr<WebViewRecord> record) : record_(std::move(record)) {}
  ~FakeWebView() override { record_->closed = true; }
  void run_script(std::string_view script) override { record_->scripts.emplace_back(script); }
  void set_size(std::uint32_t width, std::uint32_t height) override {
    if (record_->fail_next) throw std::runtime_error(*std::exchange(record_->fail_next, std::nullopt));
    if (record_->during_resize) record_->during_resize();
    record_->sizes.emplace_back(width, height);
  }

 private:
  std::shared_ptr<WebViewRecord> record_;
};

struct FakeWebViews {
  // One record per view asked for, refused ones included.
  std::vector<std::shared_ptr<WebViewRecord>> made;
  std::optional<std::string> refuse;

  WebViewFactory factory() {
    return [this](platform::WebViewSettings settings)
               -> std::expected<std::unique_ptr<platform::WebView>, std::string> {
      auto record = std::make_shared<WebViewRecord>();
      record->settings = std::move(settings);
      made.push_back(record);
      if (refuse) return std::unexpected(*refuse);
      return std::make_unique<FakeWebView>(record);
    };
  }
  // The process's socket with these views.
  EditorServices services() { return EditorServices{start_vrel_socket, factory()}; }
};

}  // namespace host::testing
