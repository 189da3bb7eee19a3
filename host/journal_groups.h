#pragma once
// Command groups: a run of edits journaled as one "group" row, so that one
// undo takes them all back. While a group is open, the commands that may
// join it change the group's shadow state instead of being journaled.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/plugin_state.h"
#include "host/product.h"
#include "host/product_table.h"
#include "vrel-core/store.h"

namespace host {

class HostEngine;
struct EngineLocked;

struct CommandGroup {
  // At most 64 characters.
  std::string label;
  // The committed state at the opening, the recorded commands applied.
  PluginState shadow;
  // {"type", "payload"} per recorded command, in order.
  std::vector<nlohmann::json> commands;
  // The live overlay as it was when the group opened.
  std::map<std::string, double, std::less<>> saved_overlay;
  std::uint64_t byte_total = 0;
  // Past a budget the group holds nothing and refuses every command.
  bool overflowed = false;

  bool operator==(const CommandGroup&) const = default;
};

// Whether a command of this type goes into an open group.
bool may_join_group(const ProductTable& table, std::string_view type);

// Records one command into the open group; the journal calls it with the
// lock held once may_join_group said yes.
std::expected<void, HostError> group_record_command(HostEngine& engine, EngineLocked& locked,
                                                    const ProductTable& table, std::string type,
                                                    nlohmann::json payload);

// The reducer of the "group" type, registered only with a product table.
std::unique_ptr<vrel::Reducer<PluginState>> make_group_reducer(const ProductDescriptor& descriptor,
                                                               std::shared_ptr<ProductTable> table);

}  // namespace host
