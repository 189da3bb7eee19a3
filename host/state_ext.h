#pragma once
// The two objects through which a product takes over part of an instance's
// socket service: the state-extension hook (the limits of its journal and
// state transfer, and the hash of its table) and the product socket
// extension (the methods the socket does not know, the hello's extra member,
// stream subscriptions, released gestures, the product's tick and its
// journal rows). No product of this build installs the hook; the tests do,
// through HostEngine::install_state_ext_for_testing.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"

namespace host {

class HostEngine;
struct ProductEventEmitter;

// Seven limits in this order; the defaults hold where an engine has no hook.
struct StateExtLimits {
  // The most the journal may keep, in bytes.
  std::uint64_t resident_budget = 16'777'216;
  // The rows at which the journal compacts.
  std::uint64_t max_rows = 4'000;
  // The largest state text sent whole to an editor.
  std::uint64_t inline_state_bytes = 60'000;
  // State bytes in one part of a split state.
  std::uint64_t part_bytes = 45'000;
  // The largest state text a bookmark saves; a command group's byte limit.
  std::uint64_t max_state_bytes = 1'048'576;
  // The most commands one group holds.
  std::uint64_t max_group_commands = 64;
  // The change publisher's window.
  std::uint64_t publish_interval_ms = 33;

  friend bool operator==(const StateExtLimits&, const StateExtLimits&) = default;
};

class StateExtHook {
 public:
  virtual ~StateExtHook() = default;
  virtual StateExtLimits limits() const = 0;
  // The `tableHash` member of the hello answer.
  virtual std::string table_hash() const = 0;
};

// What the extension's method handler made of a method.
struct ProductMethodOutcome {
  enum class Kind : std::uint8_t {
    // `value` is the answer.
    Value,
    // Not the product's method.
    Declined,
    // The handler caught a failure of its own.
    CaughtFailure,
    // `error` is the answer.
    Error,
  };
  Kind kind = Kind::Declined;
  nlohmann::json value;
  CommandError error;

  static ProductMethodOutcome answer(nlohmann::json value) { return {Kind::Value, std::move(value), {}}; }
  static ProductMethodOutcome declined() { return {Kind::Declined, nullptr, {}}; }
  static ProductMethodOutcome caught_failure() { return {Kind::CaughtFailure, nullptr, {}}; }
  static ProductMethodOutcome failed(CommandError error) { return {Kind::Error, nullptr, std::move(error)}; }
};

// Every operation has a neutral default, so a product overrides only what
// it serves.
class ProductSocketExtension {
 public:
  virtual ~ProductSocketExtension() = default;
  // A method of the "plugin" namespace the socket does not answer itself.
  virtual ProductMethodOutcome handle_method(const std::shared_ptr<HostEngine>& engine, std::string_view method,
                                             const nlohmann::json& params);
  // The hello's `hello_extra` member; none or null leaves it out.
  virtual std::optional<nlohmann::json> hello_extra(const std::shared_ptr<HostEngine>& engine);
  // A stream of the instance was opened (or renewed) or closed, with the
  // subscription's key list.
  virtual void stream_changed(const std::shared_ptr<HostEngine>& engine, std::string_view stream,
                              const std::vector<std::string>& keys, bool open);
  // A product gesture ("~name") was let go, by its end or its connection's.
  virtual void subject_released(const std::weak_ptr<HostEngine>& engine, std::string_view subject);
  // The socket's tick for an instance, with what sends the product's events.
  virtual void tick(const std::shared_ptr<HostEngine>& engine, const ProductEventEmitter& emitter);
  // One journal entry as the editor's row.
  virtual std::expected<nlohmann::json, std::string> journal_row(const nlohmann::json& entry);
};

}  // namespace host
