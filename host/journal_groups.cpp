#include "host/journal_groups.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"
#include "common/text.h"

namespace host {
namespace {

constexpr std::int32_t kGroupOverLimitCode = -32021;

constexpr std::array<std::string_view, 5> kBulkTypes = {"xy.dice", "layer.copy", "layer.init", "layer.print",
                                                        "section.paste"};

HostError over_limit(std::string message) {
  return HostError{std::move(message), HostErrorKind::OverLimit, kGroupOverLimitCode};
}

}  // namespace

CommandGroup open_command_group(std::optional<std::string_view> label, const PluginState& committed,
                                const std::map<std::string, double, std::less<>>& overlay) {
  CommandGroup group;
  if (label) group.label = common::truncate_chars(*label, kGroupLabelChars);
  group.shadow = committed;
  group.saved_overlay = overlay;
  return group;
}

std::uint64_t group_command_cost(std::string_view type, const nlohmann::json& payload) {
  return common::json_text_size(payload) + type.size() + kGroupCommandOverhead;
}

bool is_bulk_command(std::string_view type, const nlohmann::json& payload) {
  for (const std::string_view bulk : kBulkTypes) {
    if (type == bulk) return true;
  }
  if (!payload.is_object()) return false;
  const auto set = payload.find("set");
  const auto prev = payload.find("prev");
  return set != payload.end() && set->is_object() && !set->empty() && prev != payload.end() && prev->is_object();
}

bool cables_equal(std::span<const Cable> a, std::span<const Cable> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].c != b[i].c || a[i].from != b[i].from || a[i].to != b[i].to) return false;
  }
  return true;
}

bool group_replay_matches(const PluginState& replayed, const PluginState& shadow) {
  // Plain == on the values: a NaN on either side counts as a difference,
  // which the warning should then report.
  if (replayed.params.size() != shadow.params.size()) return false;
  for (auto a = replayed.params.begin(), b = shadow.params.begin(); a != replayed.params.end(); ++a, ++b) {
    if (a->first != b->first || !(a->second == b->second)) return false;
  }
  return replayed.preset == shadow.preset && cables_equal(replayed.cables, shadow.cables) &&
         replayed.ext == shadow.ext;
}

HostError group_commands_overflow_error(std::uint64_t max_commands) {
  return over_limit(fmt::format("a group holds at most {} commands: nothing was kept", max_commands));
}

HostError group_bytes_overflow_error(std::uint64_t max_bytes) {
  return over_limit(fmt::format("a group holds at most {} bytes of commands: nothing was kept", max_bytes));
}

HostError group_refuses_type_error(std::string_view type) {
  return HostError{fmt::format("{} cannot be part of a group", type), HostErrorKind::InvalidParams,
                   kInvalidParamsCode};
}

HostError no_group_open_error() {
  return HostError{"no group is open", HostErrorKind::InvalidParams, kInvalidParamsCode};
}

std::expected<void, HostError> record_group_command(CommandGroup& group, const StateExtLimits& limits,
                                                    const PluginState& committed, std::string_view type,
                                                    const nlohmann::json& payload, const GroupStateOp& apply) {
  const std::uint64_t cost = group_command_cost(type, payload);
  if (group.overflowed) {
    return std::unexpected(group_commands_overflow_error(limits.max_group_commands));
  }
  const std::uint64_t bytes_after = group.byte_total + cost;
  const bool bytes_fit = bytes_after <= limits.max_state_bytes;
  const bool room_for_one = group.commands.size() < limits.max_group_commands;
  if (!bytes_fit || (!room_for_one && !is_bulk_command(type, payload))) {
    group.overflowed = true;
    group.commands.clear();
    group.byte_total = 0;
    group.shadow = committed;
    return std::unexpected(bytes_fit ? group_commands_overflow_error(limits.max_group_commands)
                                     : group_bytes_overflow_error(limits.max_state_bytes));
  }
  // On a copy, so that an operation refused half-way leaves the shadow whole.
  PluginState next = group.shadow;
  if (auto applied = apply(next, type, payload); !applied) {
    return std::unexpected(HostError{std::move(applied.error()), HostErrorKind::InvalidParams, kInvalidParamsCode});
  }
  group.shadow = std::move(next);
  group.commands.push_back(nlohmann::json{{"type", std::string(type)}, {"payload", payload}});
  group.byte_total = bytes_after;
  return {};
}

nlohmann::json group_command_payload(const CommandGroup& group) {
  return nlohmann::json{{"label", group.label}, {"ops", nlohmann::json(group.commands)}};
}

}  // namespace host
