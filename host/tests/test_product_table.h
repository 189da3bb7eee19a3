#pragma once
// A product table and product hook for the tests of the host journal,
// command groups, browse runs, Bookmarks and Branches: no product of this
// build registers a table. The table is registered under its own product id
// for the life of a ScopedProductTable, so engines of every other product
// stay without one.
//
// The instrument has one parameter per curve kind ("lin" linear, "freq"
// logarithmic, "gain" decibel, "send" logarithmic with an off position), a
// toggle, a choice and a row beyond the curve table ("spare"), two jacks a
// side, and two operations of its own: "layer.init" (reversible, a bulk
// command: {"set": {key: value}, "prev": {key: value}}, refusing an unknown
// key after writing the keys before it) and "meter.note" (not reversible:
// writes ext "note").

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/host_engine.h"
#include "host/product.h"
#include "host/product_table.h"
#include "host/tests/test_rows.h"

namespace host::testing {

inline constexpr std::string_view kTableProductId = "journal-test-product";

struct TableProduct {
  TableProduct() {
    rows = {make_row(0, "lin", 0.0, 1.0, 0.5),
            make_row(1, "freq", 20.0, 20000.0, 1000.0),
            make_row(2, "gain", -60.0, 6.0, 0.0),
            make_row(3, "send", 0.001, 1.0, 0.5),
            make_row(4, "on", 0.0, 1.0, 1.0, ParamKind::Toggle),
            make_row(5, "mode", 0.0, 3.0, 0.0, ParamKind::Choice),
            make_row(6, "spare", 0.0, 10.0, 2.0)};
    descriptor.id = std::string(kTableProductId);
    descriptor.name = "Journaller";
    descriptor.vendor = "Tests";
    descriptor.version = "0.0.1";
    descriptor.kind = 1;
    descriptor.outputs = {"j:out", "j:aux"};
    descriptor.inputs = {"j:in", "j:gate"};
    descriptor.params = [this] { return std::span<const ParamDesc>(rows); };
    descriptor.default_cables = [] { return std::vector<Cable>{}; };
    descriptor.presets = [] { return std::vector<Preset>{}; };
  }
  std::vector<ParamDesc> rows;
  ProductDescriptor descriptor;
};

// "set" entries written in key order; an unknown key refuses after the keys
// before it were written, so only a caller working on a copy stays clean.
inline std::expected<void, std::string> write_layer(const ProductDescriptor& descriptor, PluginState& state,
                                                    const nlohmann::json& values) {
  if (!values.is_object()) return std::unexpected(std::string("layer.init needs an object"));
  for (const auto& [key, value] : values.items()) {
    if (find_param_row(descriptor.params(), key) == nullptr) {
      return std::unexpected(fmt::format("layer.init: no param {}", key));
    }
    if (!value.is_number()) return std::unexpected(fmt::format("layer.init: {} needs a number", key));
    state.params[key] = value.get<double>();
  }
  return {};
}

class TestProductHook;

class TestProductTable final : public ProductTable {
 public:
  enum class WriteMode : std::uint8_t { Normal, Fail, Empty };

  explicit TestProductTable(const ProductDescriptor& descriptor) : descriptor_(descriptor) {
    curves_ = {{CurveKind::Linear}, {CurveKind::Logarithmic}, {CurveKind::Decibel}, {CurveKind::LogarithmicWithOff},
               {CurveKind::Linear}, {CurveKind::Linear}};
    operations_.push_back(ProductOp{
        "layer.init",
        [this](PluginState& state, const nlohmann::json& payload) {
          return write_layer(descriptor_, state, payload.is_object() ? payload.value("set", nlohmann::json()) : nullptr);
        },
        [this](PluginState& state, const nlohmann::json& payload) {
          return write_layer(descriptor_, state, payload.is_object() ? payload.value("prev", nlohmann::json()) : nullptr);
        },
        true});
    operations_.push_back(ProductOp{"meter.note",
                                    [](PluginState& state, const nlohmann::json& payload) -> std::expected<void, std::string> {
                                      if (!payload.is_object() || !payload.contains("note")) {
                                        return std::unexpected(std::string("meter.note needs note"));
                                      }
                                      state.ext["note"] = payload["note"];
                                      return {};
                                    },
                                    [](PluginState&, const nlohmann::json&) -> std::expected<void, std::string> {
                                      return std::unexpected(std::string("meter.note cannot be undone"));
                                    },
                                    false});
    // A product operation under a built-in name never takes the built-in over.
    operations_.push_back(ProductOp{"param.set",
                                    [](PluginState&, const nlohmann::json&) -> std::expected<void, std::string> {
                                      return std::unexpected(std::string("the product's param.set ran"));
                                    },
                                    [](PluginState&, const nlohmann::json&) -> std::expected<void, std::string> {
                                      return std::unexpected(std::string("the product's param.set ran"));
                                    },
                                    true});
    presets_["Bright"] = preset_state("Bright", 0.9);
    presets_["Dark"] = preset_state("Dark", 0.1);
  }

  std::span<const CurveRecord> curves() const override { return curves_; }
  std::span<const ProductOp> operations() const override { return operations_; }
  JournalLimits limits() const override {
    std::lock_guard lock(mutex_);
    ++limit_reads_;
    return limits_;
  }
  std::optional<PluginState> find_preset(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    const auto it = presets_.find(std::string(name));
    if (it == presets_.end()) return std::nullopt;
    return it->second;
  }
  std::expected<std::string, std::string> write_state(const PluginState& state) const override {
    std::lock_guard lock(mutex_);
    ++writes_;
    switch (write_mode_) {
      case WriteMode::Fail:
        return std::unexpected(std::string("the test table cannot write"));
      case WriteMode::Empty:
        return std::string();
      case WriteMode::Normal:
        break;
    }
    return "table:" + state.to_json_string();
  }
  std::shared_ptr<ProductHook> make_hook(const std::shared_ptr<HostEngine>& engine) override;

  // ---- what the test sets ----
  void set_limits(const JournalLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
  }
  void set_write_mode(WriteMode mode) {
    std::lock_guard lock(mutex_);
    write_mode_ = mode;
  }
  void set_preset(const std::string& name, PluginState state) {
    std::lock_guard lock(mutex_);
    presets_[name] = std::move(state);
  }
  // The next engine built gets no hook.
  void set_make_hooks(bool make) {
    std::lock_guard lock(mutex_);
    make_hooks_ = make;
  }

  // ---- what the test reads ----
  std::uint64_t limit_reads() const {
    std::lock_guard lock(mutex_);
    return limit_reads_;
  }
  std::uint64_t writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::uint64_t hooks_made() const {
    std::lock_guard lock(mutex_);
    return hooks_made_;
  }
  const std::shared_ptr<TestProductHook>& last_hook() const { return last_hook_; }

 private:
  PluginState preset_state(const std::string& name, double lin) const {
    PluginState state;
    for (const ParamDesc& row : descriptor_.params()) state.params[row.key] = row.default_value;
    state.params["lin"] = lin;
    state.preset = name;
    return state;
  }

  const ProductDescriptor& descriptor_;
  std::vector<CurveRecord> curves_;
  std::vector<ProductOp> operations_;
  mutable std::mutex mutex_;
  JournalLimits limits_;
  WriteMode write_mode_ = WriteMode::Normal;
  std::map<std::string, PluginState> presets_;
  bool make_hooks_ = true;
  mutable std::uint64_t limit_reads_ = 0;
  mutable std::uint64_t writes_ = 0;
  std::uint64_t hooks_made_ = 0;
  std::shared_ptr<TestProductHook> last_hook_;
};

class TestProductHook final : public ProductHook {
 public:
  enum class RowStyle : std::uint8_t {
    // {"seq", "type", "text": "<type> #<seq>"}
    WithText,
    // {"seq", "type"}
    WithoutText,
    // "<type> #<seq>" as a JSON string
    AsString,
  };

  TestProductHook(const TestProductTable& table, std::weak_ptr<HostEngine> engine)
      : table_(table), engine_(std::move(engine)) {}

  void param_changed(HostEngine&, const ParamChange& change) override {
    std::lock_guard lock(mutex_);
    param_changes_.push_back(change);
  }
  std::expected<nlohmann::json, HostError> command(const VrelContext&, std::string_view method,
                                                   const nlohmann::json& params) override {
    std::lock_guard lock(mutex_);
    commands_.emplace_back(method);
    return nlohmann::json{{"method", method}, {"params", params}};
  }
  // A preset name from the table's presets; a path "<name>.sound" the same
  // Sound; anything else NotFound.
  std::expected<SoundLoad, HostError> load_sound(HostEngine&, const LoadRequest& request) override {
    std::string name;
    if (const auto* preset = std::get_if<LoadRequest::PresetName>(&request.target)) {
      name = preset->name;
    } else {
      const std::string& path = std::get<LoadRequest::Path>(request.target).path;
      constexpr std::string_view kSuffix = ".sound";
      if (path.size() > kSuffix.size() && path.ends_with(kSuffix)) name = path.substr(0, path.size() - kSuffix.size());
    }
    {
      std::lock_guard lock(mutex_);
      loads_.push_back(request);
    }
    auto state = table_.find_preset(name);
    if (!state) return std::unexpected(HostError{fmt::format("no Sound {}", name), HostErrorKind::NotFound, kNotFoundCode});
    return SoundLoad{name, std::move(*state), {"loaded by the test hook"}};
  }
  nlohmann::json row_json(const JournalRowView& row) override {
    RowStyle style = RowStyle::WithText;
    {
      std::lock_guard lock(mutex_);
      style = row_style_;
    }
    const std::string text = fmt::format("{} #{}", row.type, row.seq);
    switch (style) {
      case RowStyle::AsString:
        return text;
      case RowStyle::WithoutText:
        return nlohmann::json{{"seq", row.seq}, {"type", row.type}};
      case RowStyle::WithText:
        break;
    }
    return nlohmann::json{{"seq", row.seq}, {"type", row.type}, {"text", text}};
  }
  void event(HostEngine&, std::string_view name) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name);
  }

  void set_row_style(RowStyle style) {
    std::lock_guard lock(mutex_);
    row_style_ = style;
  }
  std::vector<ParamChange> param_changes() const {
    std::lock_guard lock(mutex_);
    return param_changes_;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::vector<LoadRequest> loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }
  std::shared_ptr<HostEngine> engine() const { return engine_.lock(); }

 private:
  const TestProductTable& table_;
  const std::weak_ptr<HostEngine> engine_;
  mutable std::mutex mutex_;
  RowStyle row_style_ = RowStyle::WithText;
  std::vector<ParamChange> param_changes_;
  std::vector<std::string> events_;
  std::vector<std::string> commands_;
  std::vector<LoadRequest> loads_;
};

inline std::shared_ptr<ProductHook> TestProductTable::make_hook(const std::shared_ptr<HostEngine>& engine) {
  std::lock_guard lock(mutex_);
  if (!make_hooks_) return nullptr;
  ++hooks_made_;
  last_hook_ = std::make_shared<TestProductHook>(*this, engine);
  return last_hook_;
}

// The table registered under the test product's id for this object's life.
class ScopedProductTable {
 public:
  explicit ScopedProductTable(const ProductDescriptor& descriptor)
      : table_(std::make_shared<TestProductTable>(descriptor)) {
    register_product_table(descriptor.id, table_);
    id_ = descriptor.id;
  }
  ~ScopedProductTable() { unregister_product_table(id_); }
  ScopedProductTable(const ScopedProductTable&) = delete;
  ScopedProductTable& operator=(const ScopedProductTable&) = delete;

  TestProductTable& table() const { return *table_; }
  const std::shared_ptr<TestProductTable>& shared() const { return table_; }

 private:
  std::shared_ptr<TestProductTable> table_;
  std::string id_;
};

// An instrument with its table registered and an engine built over it.
struct TableEngine {
  TableProduct product;
  ScopedProductTable scoped{product.descriptor};
  std::shared_ptr<HostEngine> engine = HostEngine::create(product.descriptor, PluginFormat::Vst3, {});

  TestProductTable& table() const { return scoped.table(); }
  TestProductHook& hook() const { return *scoped.table().last_hook(); }
};

}  // namespace host::testing
