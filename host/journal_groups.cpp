// The group operations that the journal and the engine call. Until the
// group machinery is written here, a group can be neither opened nor
// recorded into: the record and the "group" reducer refuse, and the
// engine-side queries answer as for an engine without an open group.

#include "host/journal_groups.h"

#include <array>

#include "host/host_engine.h"

namespace host {
namespace {

constexpr std::string_view kGroupsNotBuilt = "command groups are not built yet";

class RefusingGroupReducer final : public vrel::Reducer<PluginState> {
 public:
  vrel::CommandType command_type() const override { return vrel::CommandType{"group"}; }
  std::expected<void, std::string> apply(PluginState&, const vrel::CommittedEntry&) override {
    return std::unexpected(std::string(kGroupsNotBuilt));
  }
  std::expected<void, std::string> invert(PluginState&, const vrel::CommittedEntry&) override {
    return std::unexpected(std::string(kGroupsNotBuilt));
  }
};

}  // namespace

bool may_join_group(const ProductTable& table, std::string_view type) {
  constexpr std::array<std::string_view, 4> kJoining = {"param.set", "preset.name", "cable.connect",
                                                        "cable.disconnect"};
  for (const std::string_view name : kJoining) {
    if (type == name) return true;
  }
  for (const ProductOp& op : table.operations()) {
    if (op.name == type) return op.reversible;
  }
  return false;
}

std::expected<void, HostError> group_record_command(HostEngine& /*engine*/, EngineLocked& /*locked*/,
                                                    const ProductTable& /*table*/, std::string /*type*/,
                                                    nlohmann::json /*payload*/) {
  return std::unexpected(invalid_params_host_error(std::string(kGroupsNotBuilt)));
}

std::unique_ptr<vrel::Reducer<PluginState>> make_group_reducer(const ProductDescriptor& /*descriptor*/,
                                                               std::shared_ptr<ProductTable> /*table*/) {
  return std::make_unique<RefusingGroupReducer>();
}

bool HostEngine::group_open() { return lock_state()->group.has_value(); }

bool HostEngine::cancel_group() {
  auto locked = lock_state();
  const bool open = locked->group.has_value();
  locked->group.reset();
  return open;
}

void HostEngine::publish_group_change() {
  std::vector<ChangeEvent> events;
  {
    auto locked = lock_state();
    events.swap(locked->pending_changes);
  }
  for (const ChangeEvent& event : events) notify_change(event);
}

}  // namespace host
