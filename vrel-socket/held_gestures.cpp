/*
 * Tracks what one connection holds open in the host, in two steps. hold_change_of reads a command
 * into a HoldChange, or none, without touching any state; HeldSet::update then applies that change
 * once the reply shows whether the host went along. Pairs that do not fit, and those left when
 * release_all runs, leave through the ReleaseHook. HeldSet takes no lock, so a set must not be
 * used from two threads at once.
 */
#include "vrel-socket/held_gestures.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vrel {
namespace {

// How a method changes what is held: a fixed subject, or for the parameter
// gestures the command's `key`; for the modes the member whose presence
// switches them on.
struct HoldRow {
  std::string_view method;
  HoldKind kind;
  std::string_view subject;  // empty: the `key` of params
  std::string_view switch_member = {};
};

// The size must match the rows: if it were larger, the rest would be rows with an empty method,
// which a command with an empty method would match.
constexpr std::array<HoldRow, 13> kHoldTable = {{
    {"plugin.param-begin", HoldKind::Begin, ""},
    {"plugin.param-end", HoldKind::End, ""},
    {"plugin.group-begin", HoldKind::Begin, "~group"},
    {"plugin.group-end", HoldKind::End, "~group"},
    {"plugin.audition-begin", HoldKind::Begin, "~audition"},
    {"plugin.audition-end", HoldKind::End, "~audition"},
    {"plugin.compare-begin", HoldKind::Begin, "~compare"},
    {"plugin.compare-end", HoldKind::End, "~compare"},
    {"plugin.learn-begin", HoldKind::Begin, "~learn"},
    {"plugin.learn-end", HoldKind::End, "~learn"},
    {"plugin.solo", HoldKind::Set, "~solo", "part"},
    {"plugin.listen", HoldKind::Set, "~listen", "slot"},
    {"plugin.tap-set", HoldKind::Set, "~tap", "stage"},
}};

// The pointer leads into the JSON object itself and is good only while that object lives
// unchanged. A member of another type counts as absent.
const std::string* text_member(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

std::optional<HoldChange> hold_change_of(const TrelkCommand& command) {
  if (!command.params.is_object()) return std::nullopt;
  const std::string* instance = text_member(command.params, "instance");
  if (instance == nullptr) return std::nullopt;
  const auto row = std::find_if(kHoldTable.begin(), kHoldTable.end(),
                                [&](const HoldRow& r) { return r.method == command.method; });
  if (row == kHoldTable.end()) return std::nullopt;

  HoldChange change{*instance, row->kind, std::string(row->subject)};
  if (row->subject.empty()) {
    const std::string* key = text_member(command.params, "key");
    if (key == nullptr) return std::nullopt;
    change.subject = *key;
  }
  // Here the kind from the table gives way to the params: "plugin.solo" with "part": 2 becomes Set
  // on "~solo", and with "part": null or no part at all it becomes Clear.
  if (!row->switch_member.empty()) {
    const auto member = command.params.find(row->switch_member);
    const bool on = member != command.params.end() && !member->is_null();
    change.kind = on ? HoldKind::Set : HoldKind::Clear;
  }
  return change;
}

namespace {

bool opened(const SocketReply& reply) {
  if (!reply.outcome || !reply.outcome->is_object()) return false;
  const auto found = reply.outcome->find("opened");
  return found != reply.outcome->end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

void HeldSet::update(const HoldChange& change, const SocketReply& reply, const ReleaseHook& hook) {
  HeldGesture gesture{change.instance, change.subject};
  switch (change.kind) {
    case HoldKind::Begin:
      if (opened(reply)) hold(std::move(gesture), hook);
      break;
    case HoldKind::Set:
      if (reply.outcome) hold(std::move(gesture), hook);
      break;
    // Letting go of a pair that is not held does nothing, so an End without its Begin is harmless.
    case HoldKind::End:
    case HoldKind::Clear: std::erase(held_, gesture); break;
  }
}

void HeldSet::hold(HeldGesture gesture, const ReleaseHook& hook) {
  // Checked before the cap, so that repeating a held pair on a full set does not send it to the
  // hook. It also keeps pairs distinct: after two Begins, one End lets go.
  if (contains(gesture)) return;
  // The host opened it, so it must be closed again even though this
  // connection cannot keep track of it.
  if (held_.size() >= kMaxHeldGestures) {
    if (hook) hook({std::move(gesture)});
    return;
  }
  held_.push_back(std::move(gesture));
}

void HeldSet::release_all(const ReleaseHook& hook) {
  if (held_.empty()) return;
  // The set is emptied before the hook runs, so a second call hands nothing out again, even if the
  // hook throws.
  std::vector<HeldGesture> pairs = std::exchange(held_, {});
  if (hook) hook(pairs);
}

bool HeldSet::contains(const HeldGesture& gesture) const {
  return std::find(held_.begin(), held_.end(), gesture) != held_.end();
}

}  // namespace vrel
