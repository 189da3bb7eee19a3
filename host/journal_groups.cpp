/*
 * Collects the commands given while a group is open and journals them as one row that is undone
 * and redone as a whole. begin_group copies the committed state into a shadow, on which
 * group_record_command tries each command while the store stays untouched. end_group sends the
 * list through Journal::apply_command, and GroupReducer replays it on the store's state;
 * cancel_group drops it. The group is changed under the engine's lock. The change caused by an
 * overflow waits in pending_changes until publish_group_change delivers it.
 */
#include "host/journal_groups.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/json_write.h"
#include "common/log.h"
#include "common/text.h"
#include "host/host_engine.h"
#include "host/journal.h"
#include "host/state_ops.h"

namespace host {
namespace {

// These types may join a group whose command count is already full. The byte limit still applies
// to them.
constexpr std::array<std::string_view, 5> kBulkTypes = {"xy.dice", "layer.copy", "layer.init", "layer.print",
                                                        "section.paste"};

HostError over_limit(std::string message) {
  return HostError{std::move(message), HostErrorKind::OverLimit, kOverLimitCode};
}

HostError group_unknown_method_error(std::string_view method) {
  return HostError{fmt::format("unknown method {}", method), HostErrorKind::UnknownMethod, kUnknownMethodCode};
}

// Replays a group's ops through the state operations, forwards or
// backwards, on a copy: a refused op leaves the state as it was.
class GroupReducer final : public vrel::Reducer<PluginState> {
 public:
  GroupReducer(const ProductDescriptor& descriptor, std::shared_ptr<ProductTable> table)
      : descriptor_(descriptor), table_(std::move(table)) {}

  vrel::CommandType command_type() const override { return vrel::CommandType{std::string(kGroupCommandType)}; }
  std::expected<void, std::string> apply(PluginState& state, const vrel::CommittedEntry& entry) override {
    return replay(state, entry.entry.payload, OpDirection::Forward);
  }
  std::expected<void, std::string> invert(PluginState& state, const vrel::CommittedEntry& entry) override {
    return replay(state, entry.entry.payload, OpDirection::Backward);
  }

 private:
  // Both directions work on `next` and assign it to `state` only after the last op, so an error on
  // the way leaves `state` unchanged. An empty list succeeds and changes nothing.
  std::expected<void, std::string> replay(PluginState& state, const nlohmann::json& payload,
                                          OpDirection direction) const {
    const auto ops = payload.is_object() ? payload.find("ops") : payload.end();
    if (ops == payload.end() || !ops->is_array()) return std::unexpected(std::string("group needs ops"));
    PluginState next = state;
    const auto run = [&](const nlohmann::json& op) -> std::expected<void, std::string> {
      const auto type = op.is_object() ? op.find("type") : op.end();
      if (type == op.end() || !type->is_string()) return std::unexpected(std::string("group op needs a type"));
      const auto found = op.find("payload");
      // An op without a payload is passed null, which leaves it to the state operation to accept
      // or refuse it.
      const nlohmann::json& op_payload = found != op.end() ? *found : kNull;
      return apply_state_op(descriptor_, *table_, next, type->get_ref<const std::string&>(), op_payload, direction);
    };
    if (direction == OpDirection::Forward) {
      for (const nlohmann::json& op : *ops) {
        if (auto done = run(op); !done) return done;
      }
    } else {
      // Later ops are undone first. If one op took x from 1 to 2 and the next from 2 to 3, going
      // back to front restores 2 and then 1, whereas front to back would end at 2.
      for (auto op = ops->rbegin(); op != ops->rend(); ++op) {
        if (auto done = run(*op); !done) return done;
      }
    }
    state = std::move(next);
    return {};
  }

  static inline const nlohmann::json kNull = nullptr;
  // Held by reference, so the descriptor must outlive the reducer, while shared ownership keeps
  // the table alive.
  const ProductDescriptor& descriptor_;
  const std::shared_ptr<ProductTable> table_;
};

}  // namespace

// The shadow starts from the committed state without the live values. Those are saved apart, so
// that cancel_group can put them back.
CommandGroup open_command_group(std::optional<std::string_view> label, const PluginState& committed,
                                const std::map<std::string, double, std::less<>>& overlay) {
  CommandGroup group;
  if (label) group.label = common::truncate_chars(*label, kGroupLabelChars);
  group.shadow = committed;
  group.saved_overlay = overlay;
  return group;
}

// For "param.set" with the payload {"v":1} this is 7 + 9 bytes plus the fixed overhead.
std::uint64_t group_command_cost(std::string_view type, const nlohmann::json& payload) {
  return common::json_text_size(payload) + type.size() + kGroupCommandOverhead;
}

// Besides the named types, the payload's shape decides: {"set": {"a": 1}, "prev": {}} is bulk,
// while an empty "set" or a missing "prev" is not.
bool is_bulk_command(std::string_view type, const nlohmann::json& payload) {
  for (const std::string_view bulk : kBulkTypes) {
    if (type == bulk) return true;
  }
  if (!payload.is_object()) return false;
  const auto set = payload.find("set");
  const auto prev = payload.find("prev");
  return set != payload.end() && set->is_object() && !set->empty() && prev != payload.end() && prev->is_object();
}

// Order matters: the same cables listed in another order compare as unequal.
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
  // The sizes found equal above let one end test serve both iterators.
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

// There are two kinds of refusal. Passing a limit empties the whole group and marks it overflowed,
// after which it takes nothing more. An operation that fails costs only itself and leaves the
// shadow, the list and the byte count as they were.
std::expected<void, HostError> record_group_command(CommandGroup& group, const JournalLimits& limits,
                                                    const PluginState& committed, std::string_view type,
                                                    const nlohmann::json& payload, const GroupStateOp& apply) {
  const std::uint64_t cost = group_command_cost(type, payload);
  if (group.overflowed) {
    return std::unexpected(group_commands_overflow_error(limits.max_group_commands));
  }
  const std::uint64_t bytes_after = group.byte_total + cost;
  const bool bytes_fit = bytes_after <= limits.max_state_bytes;
  const bool room_for_one = group.commands.size() < limits.max_group_commands;
  // With max_group_commands 3, a fourth "param.set" overflows the group, while a fourth
  // "layer.copy" joins as long as its bytes fit. A byte total exactly at the limit still fits.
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
  // The operation has succeeded, so the shadow, the list and the byte total now move on together.
  group.shadow = std::move(next);
  group.commands.push_back(nlohmann::json{{"type", std::string(type)}, {"payload", payload}});
  group.byte_total = bytes_after;
  return {};
}

// GroupReducer::replay reads "ops" here and the "type" and "payload" that record_group_command
// writes, so the names have to agree in all three places.
nlohmann::json group_command_payload(const CommandGroup& group) {
  return nlohmann::json{{"label", group.label}, {"ops", nlohmann::json(group.commands)}};
}

// The table's operations join only when reversible, since undoing a group inverts each op in it.
// If two share a name the first decides, and an unknown type does not join.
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

std::expected<void, HostError> group_record_command(HostEngine& engine, EngineLocked& locked,
                                                    const ProductTable& table, std::string type,
                                                    nlohmann::json payload) {
  if (!may_join_group(table, type)) return std::unexpected(group_refuses_type_error(type));
  if (!locked.group) return std::unexpected(no_group_open_error());
  CommandGroup& group = *locked.group;
  // Remembered so that the change is queued once, by the command that causes the overflow, and not
  // again by the refusals that follow.
  const bool overflowed_before = group.overflowed;
  const auto apply = [&](PluginState& state, std::string_view op_type,
                         const nlohmann::json& op_payload) -> std::expected<void, std::string> {
    return apply_state_op(engine.descriptor(), table, state, op_type, op_payload, OpDirection::Forward);
  };
  auto recorded = record_group_command(group, table.limits(), locked.store.state(), type, payload, apply);
  if (!overflowed_before && group.overflowed) {
    // The shadow went back to the committed state: the editor and the audio
    // side hear it as an undo, once the caller has let the lock go.
    locked.pending_changes.push_back(engine.push_state_to_audio(locked, Source::Undo, std::nullopt));
  }
  return recorded;
}

std::unique_ptr<vrel::Reducer<PluginState>> make_group_reducer(const ProductDescriptor& descriptor,
                                                               std::shared_ptr<ProductTable> table) {
  return std::make_unique<GroupReducer>(descriptor, std::move(table));
}

// ---- the engine's group operations ----------------------------------------------

std::expected<bool, HostError> HostEngine::begin_group(std::optional<std::string_view> label) {
  if (!active()) return std::unexpected(group_unknown_method_error("group-begin"));
  std::optional<ChangeEvent> kept;
  {
    auto locked = lock_state();
    // A second call leaves the open group and its label as they are.
    if (locked->group) return false;
    // Committing the run first means the shadow copied below already contains the auditioned
    // Sound. If that fails, no group opens.
    if (locked->browse) {
      if (auto committed = commit_browse_run(*this, *locked); !committed) {
        return std::unexpected(std::move(committed.error()));
      }
      kept = push_state_to_audio(*locked, Source::Preset, std::nullopt);
    }
    locked->group = open_command_group(label, locked->store.state(), locked->live_values);
  }
  if (kept) notify_change(*kept);
  return true;
}

std::expected<SeqRevision, HostError> HostEngine::end_group() {
  if (!active()) return std::unexpected(group_unknown_method_error("group-end"));
  ChangeEvent event;
  bool overflowed = false;
  {
    auto locked = lock_state();
    if (!locked->group) return std::unexpected(no_group_open_error());
    // From here on no group is open, whatever happens.
    const CommandGroup group = std::move(*locked->group);
    locked->group.reset();
    overflowed = group.overflowed;
    // With nothing to journal, the committed state is sent out again and replaces whatever was
    // heard of the shadow.
    if (overflowed || group.commands.empty()) {
      event = push_state_to_audio(*locked, Source::Undo, std::nullopt);
    } else {
      auto journaled = Journal::apply_command(*this, *locked, std::string(kGroupCommandType),
                                              group_command_payload(group), true, Source::Ui);
      if (!journaled) return std::unexpected(std::move(journaled.error()));
      // The store's state comes from the replay, the shadow from applying the ops one by one as
      // they arrived. A difference is logged and changes nothing.
      if (!group_replay_matches(locked->store.state(), group.shadow)) {
        common::log_warn(kGroupsLogTarget, "a group's replay differs from its shadow; the committed state wins",
                         {{"instance", instance_id()}});
      }
      event = push_state_to_audio(*locked, Source::Ui, std::nullopt);
    }
  }
  // The event goes out before an overflow is answered as an error, so listeners hear of the
  // committed state in that case too.
  notify_change(event);
  if (overflowed) {
    // The table is asked again, outside the lock.
    return std::unexpected(group_commands_overflow_error(journal_limits().max_group_commands));
  }
  return SeqRevision{event.seq, event.revision};
}

bool HostEngine::cancel_group() {
  ChangeEvent event;
  {
    auto locked = lock_state();
    if (!locked->group) return false;
    // Has to come before the reset below, which destroys the saved overlay along with the group.
    locked->live_values = std::move(locked->group->saved_overlay);
    locked->gestures.clear();
    // The group goes before the event is built: the editor and the audio
    // side must hear the committed state, not the abandoned shadow.
    locked->group.reset();
    event = push_state_to_audio(*locked, Source::Undo, std::nullopt);
  }
  notify_change(event);
  const ParamChange all = ParamChange::all();
  notify_param_changes(std::span<const ParamChange>(&all, 1));
  emit_host_event(HostEvent{kHostEventParamsChanged, {}});
  return true;
}

// The lock lasts only for this expression, so the answer may be out of date at once. Code that
// acts on it has to check again under its own lock, as browse_load_sound does.
bool HostEngine::group_open() { return lock_state()->group.has_value(); }

// Takes the lock itself, so the command that queued the change must have released it first.
void HostEngine::publish_group_change() {
  std::vector<ChangeEvent> events;
  {
    auto locked = lock_state();
    // Swapping empties the queue under the lock, so each change is delivered once, and one queued
    // during delivery waits for the next call.
    events.swap(locked->pending_changes);
  }
  for (const ChangeEvent& event : events) notify_change(event);
}

}  // namespace host
