#include "host/host_reducers.h"

#include <fmt/format.h>

#include "host/param_desc.h"

namespace host {
namespace {

const ParamDesc* find_row(std::span<const ParamDesc> rows, std::string_view key) {
  for (const ParamDesc& row : rows) {
    if (row.key == key) {
      return &row;
    }
  }
  return nullptr;
}

// param.set: {"key", "value", "prev"}; apply sets "value", invert "prev".
class ParamSetReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit ParamSetReducer(std::span<const ParamDesc> rows) : rows_(rows) {}

  vrel::CommandType command_type() const override { return {"param.set"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    return set(state, entry.entry.payload, "value", "param.set needs a numeric value");
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    return set(state, entry.entry.payload, "prev", "param.set has no prev to undo to");
  }

 private:
  std::expected<void, std::string> set(PluginState& state, const nlohmann::json& payload, const char* member,
                                       std::string_view missing) const {
    const auto key = payload.is_object() ? payload.find("key") : payload.end();
    if (!payload.is_object() || key == payload.end() || !key->is_string()) {
      return std::unexpected(std::string("param.set needs key"));
    }
    const std::string& name = key->get_ref<const std::string&>();
    const ParamDesc* row = find_row(rows_, name);
    if (row == nullptr) {
      return std::unexpected(fmt::format("unknown param {}", name));
    }
    const auto value = payload.find(member);
    if (value == payload.end() || !value->is_number()) {
      return std::unexpected(std::string(missing));
    }
    state.params.insert_or_assign(name, param_clamp(*row, value->get<double>()));
    return {};
  }

  std::span<const ParamDesc> rows_;
};

// state.replace: the whole state at once, as a host restore and as the
// journal's compaction record; it cannot be undone.
class StateReplaceReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit StateReplaceReducer(const ProductDescriptor& descriptor) : descriptor_(descriptor) {}

  vrel::CommandType command_type() const override { return {"state.replace"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    const nlohmann::json& payload = entry.entry.payload;
    static const nlohmann::json kNull;
    const nlohmann::json& member =
        payload.is_object() && payload.contains("state") ? payload.at("state") : kNull;
    auto read = PluginState::from_json_value(member);
    if (!read) {
      return std::unexpected("state.replace: " + read.error().message);
    }
    state.params = normalize_params(descriptor_.params(), read->params);
    state.cables = sanitize_cables(descriptor_, read->cables);
    state.preset = std::move(read->preset);
    state.ext = std::move(read->ext);
    return {};
  }
  std::expected<void, std::string> invert(PluginState&, const vrel::CommittedEntry&) override {
    return std::unexpected(std::string("state.replace is a host restore and is not reversible"));
  }

 private:
  const ProductDescriptor& descriptor_;
};

}  // namespace

void register_host_reducers(vrel::VrelStore<PluginState>& store, const ProductDescriptor& descriptor) {
  store.register_reducer(std::make_unique<ParamSetReducer>(descriptor.params()));
  store.register_reducer(std::make_unique<StateReplaceReducer>(descriptor));
}

}  // namespace host
