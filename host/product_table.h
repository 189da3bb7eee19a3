#pragma once
// What a product may register to take the host journal, command groups,
// browse runs, Bookmarks and Branches into use: its product table, looked up
// once by product id when an engine is built, and the product hook the table
// makes for that engine. No product of this build registers a table; only
// tests do, so the shipped engines answer every history method as an engine
// without one.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/plugin_state.h"
#include "host/state_ext.h"

namespace host {

class HostEngine;
struct VrelContext;

// The same seven limits, in the same order, as the state-extension hook's.
using JournalLimits = StateExtLimits;

enum class CurveKind : std::uint8_t { Linear = 0, Logarithmic = 1, Decibel = 2, LogarithmicWithOff = 3 };

// One record of the product's curve table, indexed by a parameter row's id;
// only the kind is read here.
struct CurveRecord {
  CurveKind kind = CurveKind::Linear;
};

// An operation the product adds to the built-in commands. Either function
// may change the state it is handed before it refuses: callers hand in a
// copy.
struct ProductOp {
  using Body = std::function<std::expected<void, std::string>(PluginState& state, const nlohmann::json& payload)>;
  std::string name;
  Body apply;
  Body invert;
  bool reversible = false;
};

// One parameter-change entry for the hook; no index stands for a change of
// every parameter.
struct ParamChange {
  std::optional<std::uint32_t> index;

  bool operator==(const ParamChange&) const = default;
  static ParamChange all() { return {}; }
};

// What the socket asks the hook to load: a preset name or a path (a file
// path or a file token, passed on unchanged), as a preview inside a browse
// run or directly.
struct LoadRequest {
  struct PresetName {
    std::string name;
    bool operator==(const PresetName&) const = default;
  };
  struct Path {
    std::string path;
    bool operator==(const Path&) const = default;
  };
  std::variant<PresetName, Path> target;
  bool preview = false;

  bool operator==(const LoadRequest&) const = default;
};

// A Sound ready to be loaded.
struct SoundLoad {
  std::string label;
  PluginState state;
  std::vector<std::string> notes;

  bool operator==(const SoundLoad&) const = default;
};

// A journal row as the hook sees it.
struct JournalRowView {
  std::string_view type;
  const nlohmann::json& payload;
  std::uint64_t seq = 0;
  bool reversible = false;
};

class ProductHook;

// Slots in this order.
class ProductTable {
 public:
  virtual ~ProductTable() = default;
  // Indexed by a parameter row's id.
  virtual std::span<const CurveRecord> curves() const = 0;
  virtual std::span<const ProductOp> operations() const = 0;
  // Asked anew at every use, never cached.
  virtual JournalLimits limits() const = 0;
  virtual std::optional<PluginState> find_preset(std::string_view name) const = 0;
  // The bytes of the saved plug-in state, or why there are none.
  virtual std::expected<std::string, std::string> write_state(const PluginState& state) const = 0;
  // Once, while the engine is built. A hook that holds the engine strongly
  // keeps it alive for ever: hold it weakly.
  virtual std::shared_ptr<ProductHook> make_hook(const std::shared_ptr<HostEngine>& engine) = 0;
};

// Slots in this order.
class ProductHook {
 public:
  virtual ~ProductHook() = default;
  virtual void param_changed(HostEngine& engine, const ParamChange& change) = 0;
  // A "plugin." method the socket does not handle itself, file tokens
  // already resolved.
  virtual std::expected<nlohmann::json, HostError> command(const VrelContext& context, std::string_view method,
                                                           const nlohmann::json& params) = 0;
  // The error goes to the socket unchanged.
  virtual std::expected<SoundLoad, HostError> load_sound(HostEngine& engine, const LoadRequest& request) = 0;
  // A string member "text", when present, names the row.
  virtual nlohmann::json row_json(const JournalRowView& row) = 0;
  virtual void event(HostEngine& engine, std::string_view name) = 0;
};

// Process-wide, under a read-write lock; a second registration under the
// same id replaces the first. Only tests call it.
void register_product_table(std::string product_id, std::shared_ptr<ProductTable> table);
// Takes the entry out again, so that a test leaves no table behind.
void unregister_product_table(std::string_view product_id);
std::shared_ptr<ProductTable> lookup_product_table(std::string_view product_id);

}  // namespace host
