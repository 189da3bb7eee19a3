#pragma once
// A state-extension hook and a product socket extension for the tests of
// the hooked socket paths: no product of this build installs either. The
// extension records what the socket told it and answers as the test sets.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_engine.h"
#include "host/state_ext.h"

namespace host::testing {

class TestStateExtHook final : public StateExtHook {
 public:
  explicit TestStateExtHook(StateExtLimits limits = {}, std::string table_hash = "test-table")
      : limits_(limits), table_hash_(std::move(table_hash)) {}
  StateExtLimits limits() const override { return limits_; }
  std::string table_hash() const override { return table_hash_; }

 private:
  StateExtLimits limits_;
  std::string table_hash_;
};

class RecordingExtension final : public ProductSocketExtension {
 public:
  struct StreamChange {
    std::string stream;
    std::vector<std::string> keys;
    bool open = false;

    friend bool operator==(const StreamChange&, const StreamChange&) = default;
  };
  using MethodScript =
      std::function<ProductMethodOutcome(std::string_view method, const nlohmann::json& params)>;
  using HelloScript = std::function<std::optional<nlohmann::json>()>;
  using JournalRowScript = std::function<std::expected<nlohmann::json, std::string>(const nlohmann::json& entry)>;

  ProductMethodOutcome handle_method(const std::shared_ptr<HostEngine>&, std::string_view method,
                                     const nlohmann::json& params) override {
    {
      std::lock_guard lock(mutex_);
      methods_.emplace_back(method);
    }
    return method_script ? method_script(method, params) : ProductMethodOutcome::declined();
  }
  std::optional<nlohmann::json> hello_extra(const std::shared_ptr<HostEngine>&) override {
    return hello_script ? hello_script() : std::nullopt;
  }
  void stream_changed(const std::shared_ptr<HostEngine>&, std::string_view stream,
                      const std::vector<std::string>& keys, bool open) override {
    std::lock_guard lock(mutex_);
    streams_.push_back({std::string(stream), keys, open});
  }
  void subject_released(const std::weak_ptr<HostEngine>&, std::string_view subject) override {
    std::lock_guard lock(mutex_);
    released_.emplace_back(subject);
  }
  std::expected<nlohmann::json, std::string> journal_row(const nlohmann::json& entry) override {
    return journal_row_script ? journal_row_script(entry) : ProductSocketExtension::journal_row(entry);
  }
  void tick(const std::shared_ptr<HostEngine>& engine, const ProductEventEmitter& emitter) override {
    std::lock_guard lock(mutex_);
    ++ticks_;
    if (tick_script) {
      tick_script(engine, emitter);
    }
  }

  // Set before the extension is in use.
  MethodScript method_script;
  HelloScript hello_script;
  JournalRowScript journal_row_script;
  std::function<void(const std::shared_ptr<HostEngine>&, const ProductEventEmitter&)> tick_script;

  std::vector<std::string> methods() const {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  std::vector<StreamChange> streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
  }
  std::vector<std::string> released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }
  int ticks() const {
    std::lock_guard lock(mutex_);
    return ticks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> methods_;
  std::vector<StreamChange> streams_;
  std::vector<std::string> released_;
  int ticks_ = 0;
};

// Installs a hook and a recording extension on the engine; the engine must
// not be registered yet (the registry reads the hook's window then).
inline std::shared_ptr<RecordingExtension> install_test_state_ext(HostEngine& engine, StateExtLimits limits = {}) {
  auto extension = std::make_shared<RecordingExtension>();
  engine.install_state_ext_for_testing(std::make_shared<TestStateExtHook>(limits), extension);
  return extension;
}

// Replaces the engine's state by one whose JSON text is exactly `bytes`
// long, padded by an ext member "pad"; false when it cannot be that short.
inline bool set_state_text_size(HostEngine& engine, std::size_t bytes) {
  PluginState state = engine.current_state();
  state.ext = nlohmann::json{{"pad", ""}};
  const std::size_t base = state.json_size();
  if (bytes < base) return false;
  state.ext["pad"] = std::string(bytes - base, 'x');
  return engine.replace_state(std::move(state)).has_value() && engine.current_state().json_size() == bytes;
}

// A state of exactly `bytes` bytes of JSON text, padded the same way.
inline PluginState state_of_text_size(std::size_t bytes) {
  PluginState state;
  state.params = {{"a_f_cutoff", 64.0}};
  state.ext = nlohmann::json{{"pad", ""}};
  const std::size_t base = state.json_size();
  state.ext["pad"] = std::string(bytes > base ? bytes - base : 0, 'x');
  return state;
}

// The bytes of a base64 text of the standard alphabet with padding.
inline std::string base64_decode(std::string_view text) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    group = (group << 6) | static_cast<std::uint32_t>(kLetters.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace host::testing
