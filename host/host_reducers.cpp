#include "host/host_reducers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "host/json_fields.h"
#include "host/param_desc.h"
#include "host/state_ops.h"

namespace host {
namespace {

// The cable of every cable command. The tag is never a reason to refuse:
// out of range it is capped, unreadable it is 0.
std::expected<Cable, std::string> cable_from_payload(const nlohmann::json& payload) {
  const nlohmann::json& from = json_member(payload, "from");
  if (!from.is_string()) return std::unexpected(std::string("cable needs from"));
  const nlohmann::json& to = json_member(payload, "to");
  if (!to.is_string()) return std::unexpected(std::string("cable needs to"));
  const std::optional<std::uint64_t> c = non_negative_integer(json_member(payload, "c"));
  return Cable{from.get<std::string>(), to.get<std::string>(),
               static_cast<std::uint8_t>(std::min<std::uint64_t>(c.value_or(0), 255))};
}

bool same_pair(const Cable& a, const Cable& b) { return a.from == b.from && a.to == b.to; }

bool has_jack(const std::vector<std::string>& jacks, const std::string& name) {
  return std::find(jacks.begin(), jacks.end(), name) != jacks.end();
}

// Every cable of the pair, whatever its tag; answers how many went.
std::size_t remove_pair(PluginState& state, const Cable& cable) {
  return std::erase_if(state.cables, [&](const Cable& held) { return same_pair(held, cable); });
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
    const ParamDesc* row = find_param_row(rows_, name);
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

// preset.load: {"name", "params", "cables"?, "ext"?, "prev"}.
class PresetLoadReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit PresetLoadReducer(const ProductDescriptor& descriptor) : descriptor_(descriptor) {}

  vrel::CommandType command_type() const override { return {"preset.load"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    return preset_load_reduce(descriptor_, state, entry.entry.payload);
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    return preset_load_revert(descriptor_, state, entry.entry.payload);
  }

 private:
  const ProductDescriptor& descriptor_;
};

// preset.name: {"name", "prev"}. No length limit: the name is the caller's.
class PresetNameReducer final : public vrel::Reducer<PluginState> {
 public:
  vrel::CommandType command_type() const override { return {"preset.name"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    return set(state, json_member(entry.entry.payload, "name"), "preset.name needs name");
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    return set(state, json_member(entry.entry.payload, "prev"), "preset.name has no prev");
  }

 private:
  static std::expected<void, std::string> set(PluginState& state, const nlohmann::json& name,
                                              std::string_view missing) {
    if (!name.is_string()) return std::unexpected(std::string(missing));
    state.preset = name.get<std::string>();
    return {};
  }
};

// cable.connect: {"from", "to", "c"}.
class CableConnectReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit CableConnectReducer(const ProductDescriptor& descriptor) : descriptor_(descriptor) {}

  vrel::CommandType command_type() const override { return {"cable.connect"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    auto cable = cable_from_payload(entry.entry.payload);
    if (!cable) return std::unexpected(std::move(cable.error()));
    if (!has_jack(descriptor_.outputs, cable->from) || !has_jack(descriptor_.inputs, cable->to)) {
      return std::unexpected(fmt::format("no such jacks: {} -> {}", cable->from, cable->to));
    }
    if (std::any_of(state.cables.begin(), state.cables.end(),
                    [&](const Cable& held) { return same_pair(held, *cable); })) {
      return std::unexpected(fmt::format("{} -> {} is already patched", cable->from, cable->to));
    }
    state.cables.push_back(*std::move(cable));
    return {};
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    auto cable = cable_from_payload(entry.entry.payload);
    if (!cable) return std::unexpected(std::move(cable.error()));
    remove_pair(state, *cable);
    return {};
  }

 private:
  const ProductDescriptor& descriptor_;
};

// cable.disconnect: {"from", "to", "c", "index"}; the tag and the index put
// the cable back where it was on undo.
class CableDisconnectReducer final : public vrel::Reducer<PluginState> {
 public:
  vrel::CommandType command_type() const override { return {"cable.disconnect"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    auto cable = cable_from_payload(entry.entry.payload);
    if (!cable) return std::unexpected(std::move(cable.error()));
    if (remove_pair(state, *cable) == 0) {
      return std::unexpected(fmt::format("{} -> {} is not patched", cable->from, cable->to));
    }
    return {};
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    auto cable = cable_from_payload(entry.entry.payload);
    if (!cable) return std::unexpected(std::move(cable.error()));
    if (std::any_of(state.cables.begin(), state.cables.end(),
                    [&](const Cable& held) { return same_pair(held, *cable); })) {
      // Patched again since: that cable stands.
      return {};
    }
    const std::optional<std::uint64_t> index = non_negative_integer(json_member(entry.entry.payload, "index"));
    if (index && *index < state.cables.size()) {
      state.cables.insert(state.cables.begin() + static_cast<std::ptrdiff_t>(*index), *std::move(cable));
    } else {
      state.cables.push_back(*std::move(cable));
    }
    return {};
  }
};

// doc.apply: {"set", "prev", "doc", "prevDoc", "label"}; a missing member
// reads as null.
class DocApplyReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit DocApplyReducer(const ProductDescriptor& descriptor) : descriptor_(descriptor) {}

  vrel::CommandType command_type() const override { return {"doc.apply"}; }

  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    const nlohmann::json& payload = entry.entry.payload;
    return doc_apply_reduce(descriptor_, state, json_member(payload, "set"), json_member(payload, "doc"));
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    const nlohmann::json& payload = entry.entry.payload;
    return doc_apply_reduce(descriptor_, state, json_member(payload, "prev"), json_member(payload, "prevDoc"));
  }

 private:
  const ProductDescriptor& descriptor_;
};

}  // namespace

std::vector<std::unique_ptr<vrel::Reducer<PluginState>>> make_host_reducers(const ProductDescriptor& descriptor) {
  std::vector<std::unique_ptr<vrel::Reducer<PluginState>>> reducers;
  reducers.push_back(std::make_unique<ParamSetReducer>(descriptor.params()));
  reducers.push_back(std::make_unique<StateReplaceReducer>(descriptor));
  reducers.push_back(std::make_unique<PresetLoadReducer>(descriptor));
  reducers.push_back(std::make_unique<PresetNameReducer>());
  reducers.push_back(std::make_unique<CableConnectReducer>(descriptor));
  reducers.push_back(std::make_unique<CableDisconnectReducer>());
  reducers.push_back(std::make_unique<DocApplyReducer>(descriptor));
  return reducers;
}

void register_host_reducers(vrel::VrelStore<PluginState>& store, const ProductDescriptor& descriptor) {
  for (auto& reducer : make_host_reducers(descriptor)) store.register_reducer(std::move(reducer));
}

namespace {

class ProductOpReducer final : public vrel::Reducer<PluginState> {
 public:
  explicit ProductOpReducer(ProductOp op) : op_(std::move(op)) {}

  vrel::CommandType command_type() const override { return {op_.name}; }
  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    return run(op_.apply, state, entry);
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    return run(op_.invert, state, entry);
  }

 private:
  std::expected<void, std::string> run(const ProductOp::Body& body, PluginState& state,
                                       const vrel::CommittedEntry& entry) const {
    if (!body) return std::unexpected(fmt::format("unknown command {}", op_.name));
    return body(state, entry.entry.payload);
  }

  const ProductOp op_;
};

}  // namespace

std::unique_ptr<vrel::Reducer<PluginState>> make_product_op_reducer(ProductOp op) {
  return std::make_unique<ProductOpReducer>(std::move(op));
}

}  // namespace host
