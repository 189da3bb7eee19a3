#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vrel-socket/held_gestures.h"

namespace vrel {
namespace {

using nlohmann::json;

TrelkCommand hold_command(std::string method, json params) {
  return TrelkCommand{"1", std::move(method), std::nullopt, std::move(params)};
}

TEST(HoldChangeOf, TheHoldTable) {
  struct Case {
    std::string method;
    json params;
    std::optional<HoldChange> change;
  };
  const json with_key = {{"instance", "a"}, {"key", "cutoff"}};
  const json bare = {{"instance", "a"}};
  const Case cases[] = {
      {"plugin.param-begin", with_key, HoldChange{"a", HoldKind::Begin, "cutoff"}},
      {"plugin.param-end", with_key, HoldChange{"a", HoldKind::End, "cutoff"}},
      {"plugin.group-begin", bare, HoldChange{"a", HoldKind::Begin, "~group"}},
      {"plugin.group-end", bare, HoldChange{"a", HoldKind::End, "~group"}},
      {"plugin.audition-begin", bare, HoldChange{"a", HoldKind::Begin, "~audition"}},
      {"plugin.audition-end", bare, HoldChange{"a", HoldKind::End, "~audition"}},
      {"plugin.compare-begin", bare, HoldChange{"a", HoldKind::Begin, "~compare"}},
      {"plugin.compare-end", bare, HoldChange{"a", HoldKind::End, "~compare"}},
      {"plugin.learn-begin", bare, HoldChange{"a", HoldKind::Begin, "~learn"}},
      {"plugin.learn-end", bare, HoldChange{"a", HoldKind::End, "~learn"}},
      {"plugin.solo", {{"instance", "a"}, {"part", "A"}}, HoldChange{"a", HoldKind::Set, "~solo"}},
      {"plugin.solo", {{"instance", "a"}, {"part", 0}}, HoldChange{"a", HoldKind::Set, "~solo"}},
      {"plugin.solo", {{"instance", "a"}, {"part", nullptr}}, HoldChange{"a", HoldKind::Clear, "~solo"}},
      {"plugin.solo", bare, HoldChange{"a", HoldKind::Clear, "~solo"}},
      {"plugin.listen", {{"instance", "a"}, {"slot", 2}}, HoldChange{"a", HoldKind::Set, "~listen"}},
      {"plugin.listen", bare, HoldChange{"a", HoldKind::Clear, "~listen"}},
      {"plugin.tap-set", {{"instance", "a"}, {"stage", "vcf"}}, HoldChange{"a", HoldKind::Set, "~tap"}},
      {"plugin.tap-set", {{"instance", "a"}, {"stage", nullptr}}, HoldChange{"a", HoldKind::Clear, "~tap"}},
      // The key of a parameter gesture is taken as given, "~" and all.
      {"plugin.param-begin", {{"instance", "a"}, {"key", "~x"}}, HoldChange{"a", HoldKind::Begin, "~x"}},

      {"plugin.param-begin", {{"key", "cutoff"}}, std::nullopt},
      {"plugin.param-begin", {{"instance", "a"}, {"key", 7}}, std::nullopt},
      {"plugin.param-begin", bare, std::nullopt},
      {"plugin.group-begin", {{"instance", 1}}, std::nullopt},
      {"plugin.group-begin", nullptr, std::nullopt},
      {"plugin.param-set", with_key, std::nullopt},
      {"plugin.Group-begin", bare, std::nullopt},
      {"other.group-begin", bare, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hold_change_of(hold_command(c.method, c.params)), c.change) << c.method << " " << c.params.dump();
  }
}

struct HookCalls {
  std::vector<std::vector<HeldGesture>> calls;
  ReleaseHook hook() {
    return [this](const std::vector<HeldGesture>& pairs) { calls.push_back(pairs); };
  }
};

SocketReply result_reply(json result) { return {"1", std::move(result)}; }
SocketReply error_reply() { return {"1", std::unexpected(ReplyError{-32602, "invalid params: x"})}; }

TEST(HeldSet, WhatEachReplyHoldsAndLetsGo) {
  const HeldGesture pair{"a", "cutoff"};
  struct Case {
    std::string_view what;
    bool held_before;
    HoldKind kind;
    SocketReply reply;
    bool held_after;
  };
  const Case cases[] = {
      {"begin opened", false, HoldKind::Begin, result_reply({{"opened", true}}), true},
      {"begin not opened", false, HoldKind::Begin, result_reply({{"opened", false}}), false},
      {"begin without opened", false, HoldKind::Begin, result_reply({{"ok", true}}), false},
      {"begin with opened not a boolean", false, HoldKind::Begin, result_reply({{"opened", 1}}), false},
      {"begin refused", false, HoldKind::Begin, error_reply(), false},
      {"begin again", true, HoldKind::Begin, result_reply({{"opened", true}}), true},
      {"set answered", false, HoldKind::Set, result_reply(nullptr), true},
      {"set refused", false, HoldKind::Set, error_reply(), false},
      {"end answered", true, HoldKind::End, result_reply({{"ok", true}}), false},
      {"end refused", true, HoldKind::End, error_reply(), false},
      {"clear refused", true, HoldKind::Clear, error_reply(), false},
      {"end of nothing", false, HoldKind::End, result_reply(nullptr), false},
  };
  for (const Case& c : cases) {
    HookCalls hook;
    HeldSet set;
    if (c.held_before) set.update({pair.instance, HoldKind::Set, pair.subject}, result_reply(nullptr), hook.hook());
    set.update({pair.instance, c.kind, pair.subject}, c.reply, hook.hook());
    EXPECT_EQ(set.contains(pair), c.held_after) << c.what;
    EXPECT_EQ(set.size(), c.held_after ? 1U : 0U) << c.what;
    EXPECT_TRUE(hook.calls.empty()) << c.what;
  }
}

TEST(HeldSet, TwoBeginsHoldOnceAndOneEndLetsGo) {
  HookCalls hook;
  HeldSet set;
  const HoldChange begin{"a", HoldKind::Begin, "cutoff"};
  set.update(begin, result_reply({{"opened", true}}), hook.hook());
  set.update(begin, result_reply({{"opened", true}}), hook.hook());
  EXPECT_EQ(set.size(), 1U);
  set.update({"a", HoldKind::End, "cutoff"}, result_reply({{"ok", true}}), hook.hook());
  EXPECT_TRUE(set.empty());
  // The same key on another instance is another pair.
  set.update(begin, result_reply({{"opened", true}}), hook.hook());
  set.update({"b", HoldKind::Begin, "cutoff"}, result_reply({{"opened", true}}), hook.hook());
  set.update({"b", HoldKind::End, "cutoff"}, error_reply(), hook.hook());
  EXPECT_EQ(set.pairs(), (std::vector<HeldGesture>{{"a", "cutoff"}}));
}

TEST(HeldSet, PastTheCapEachNewPairGoesToTheHookAlone) {
  HookCalls hook;
  HeldSet set;
  for (int i = 0; i < 256; ++i) {
    set.update({"a", HoldKind::Begin, "k" + std::to_string(i)}, result_reply({{"opened", true}}), hook.hook());
  }
  EXPECT_EQ(set.size(), kMaxHeldGestures);
  EXPECT_EQ(kMaxHeldGestures, 256U);
  EXPECT_TRUE(hook.calls.empty());

  set.update({"a", HoldKind::Begin, "over"}, result_reply({{"opened", true}}), hook.hook());
  set.update({"b", HoldKind::Set, "~solo"}, result_reply(nullptr), hook.hook());
  // Refused or unopened ones were never opened in the host: nothing to close.
  set.update({"a", HoldKind::Begin, "shut"}, result_reply({{"opened", false}}), hook.hook());
  set.update({"b", HoldKind::Set, "~tap"}, error_reply(), hook.hook());
  ASSERT_EQ(hook.calls.size(), 2U);
  EXPECT_EQ(hook.calls[0], (std::vector<HeldGesture>{{"a", "over"}}));
  EXPECT_EQ(hook.calls[1], (std::vector<HeldGesture>{{"b", "~solo"}}));
  EXPECT_EQ(set.size(), 256U);
  // A pair already held is not closed behind the editor's back.
  set.update({"a", HoldKind::Begin, "k0"}, result_reply({{"opened", true}}), hook.hook());
  EXPECT_EQ(hook.calls.size(), 2U);
  // Once one is let go, there is room again.
  set.update({"a", HoldKind::End, "k0"}, result_reply(nullptr), hook.hook());
  set.update({"a", HoldKind::Begin, "again"}, result_reply({{"opened", true}}), hook.hook());
  EXPECT_TRUE(set.contains({"a", "again"}));
  EXPECT_EQ(hook.calls.size(), 2U);
}

TEST(HeldSet, AtTheEndEveryPairOfEveryInstanceGoesInOneCall) {
  HookCalls hook;
  HeldSet set;
  set.update({"a", HoldKind::Begin, "cutoff"}, result_reply({{"opened", true}}), hook.hook());
  set.update({"b", HoldKind::Begin, "~group"}, result_reply({{"opened", true}}), hook.hook());
  set.update({"b", HoldKind::Set, "~solo"}, result_reply(nullptr), hook.hook());
  set.release_all(hook.hook());
  ASSERT_EQ(hook.calls.size(), 1U);
  std::vector<HeldGesture> released = hook.calls[0];
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<HeldGesture>{{"a", "cutoff"}, {"b", "~group"}, {"b", "~solo"}}));
  EXPECT_TRUE(set.empty());
  // Nothing held: no call at all.
  set.release_all(hook.hook());
  EXPECT_EQ(hook.calls.size(), 1U);
}

}  // namespace
}  // namespace vrel
