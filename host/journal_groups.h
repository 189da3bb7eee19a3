#pragma once
// Command groups: a run of the editor's edits that the journal keeps as one
// "group" row, so that one undo takes all of them back. While a group is
// open the commands that may join it change the group's shadow state
// instead of being journaled; closing it journals one "group" command whose
// reducer replays them on the committed state.
//
// The group lives in the engine's locked state, at most one per engine, and
// only while the engine holds a product table and its hook.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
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

// Group labels are cut to this many characters.
inline constexpr std::size_t kGroupLabelChars = 64;
// What a recorded command costs on top of its payload and type texts.
inline constexpr std::uint64_t kGroupCommandOverhead = 20;

inline constexpr std::string_view kGroupCommandType = "group";
inline constexpr std::string_view kGroupsLogTarget = "trelk_plugin_host::groups";

struct CommandGroup {
  std::string label;
  // The committed state at opening with the recorded commands applied.
  PluginState shadow;
  // {"type": text, "payload": value} per recorded command, in order.
  std::vector<nlohmann::json> commands;
  // The live overlay when the group opened; a cancel puts it back.
  std::map<std::string, double, std::less<>> saved_overlay;
  std::uint64_t byte_total = 0;
  // Once over a budget the group holds nothing and refuses every command
  // until it is closed or cancelled.
  bool overflowed = false;

  bool operator==(const CommandGroup&) const = default;
};

// The group opened on `committed`, its label cut to kGroupLabelChars.
CommandGroup open_command_group(std::optional<std::string_view> label, const PluginState& committed,
                                const std::map<std::string, double, std::less<>>& overlay);

// The compact payload text's length, plus the type's, plus 20.
std::uint64_t group_command_cost(std::string_view type, const nlohmann::json& payload);

// Commands that copy or rebuild whole sections are let into a full group
// as long as its bytes allow: the product's bulk types, and any payload that
// carries a non-empty "set" object with its "prev" object.
bool is_bulk_command(std::string_view type, const nlohmann::json& payload);

// Pairwise equality in order, cable by cable (`c`, then `from`, then `to`);
// lists of different lengths are not equal.
bool cables_equal(std::span<const Cable> a, std::span<const Cable> b);

// Whether a replay came out as the shadow: the same params (keys and
// values), preset, cables and ext.
bool group_replay_matches(const PluginState& replayed, const PluginState& shadow);

// "a group holds at most {max} commands: nothing was kept"
HostError group_commands_overflow_error(std::uint64_t max_commands);
// "a group holds at most {max} bytes of commands: nothing was kept"
HostError group_bytes_overflow_error(std::uint64_t max_bytes);
// "{type} cannot be part of a group"
HostError group_refuses_type_error(std::string_view type);
// "no group is open"
HostError no_group_open_error();

// Applies one command forwards to a state, or says why not; the caller's
// road to the product's state operations.
using GroupStateOp =
    std::function<std::expected<void, std::string>(PluginState& state, std::string_view type,
                                                   const nlohmann::json& payload)>;

// Records one command into the open group, within the limits' budgets
// (max_state_bytes for the bytes, max_group_commands for the count; a bulk
// command still fits a full group while the bytes allow). A command over a
// budget overflows the group: it drops everything it held and its shadow
// goes back to `committed`. A refused command leaves the group as it was.
// The caller has checked that the type may join.
std::expected<void, HostError> record_group_command(CommandGroup& group, const JournalLimits& limits,
                                                    const PluginState& committed, std::string_view type,
                                                    const nlohmann::json& payload, const GroupStateOp& apply);

// The payload of the "group" command that closes the group:
// {"label", "ops"}.
nlohmann::json group_command_payload(const CommandGroup& group);

// Whether a command of this type goes into an open group: the built-in
// edits, and the product's reversible operations. Loads, document changes
// and restores never do.
bool may_join_group(const ProductTable& table, std::string_view type);

// Records one command into the open group; the journal calls it with the
// lock held once may_join_group said yes. An overflow queues a change
// event (source "undo") for HostEngine::publish_group_change.
std::expected<void, HostError> group_record_command(HostEngine& engine, EngineLocked& locked,
                                                    const ProductTable& table, std::string type,
                                                    nlohmann::json payload);

// The reducer of the "group" type, registered only with a product table:
// it replays the payload's "ops" on a copy of the state, forwards in order
// or backwards from the last, and the copy replaces the state only when
// every op succeeded.
std::unique_ptr<vrel::Reducer<PluginState>> make_group_reducer(const ProductDescriptor& descriptor,
                                                               std::shared_ptr<ProductTable> table);

}  // namespace host
