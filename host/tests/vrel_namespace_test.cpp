/*
 * Checks the handler that serves methods starting with "plugin", first by calling it directly and
 * then through a NamespaceRouter. Direct calls yield a RouteError with a kind and a text, while
 * the router turns a failure into a ReplyError with a numeric code. The instances used here have
 * no state extension, so their methods are answered by the general dispatcher.
 */
#include "host/vrel_namespace.h"

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;

class VrelNamespaceTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // Hands the command straight to the handler, so a failure keeps its RouteError form. The id is a
  // fixed value that no test here looks at.
  MethodAnswer handle(std::string method, json params) {
    vrel::TrelkCommand command;
    command.id = "7";
    command.method = std::move(method);
    command.params = std::move(params);
    return handler_->handle(std::move(command), events_);
  }
  std::shared_ptr<vrel::NamespaceHandler> handler_ = make_plugin_namespace(context_);
};

TEST_F(VrelNamespaceTest, ServesThePluginNamespace) { EXPECT_EQ(handler_->namespace_(), "plugin"); }

TEST_F(VrelNamespaceTest, InstancesGoesToTheGeneralDispatcherWhateverItsParams) {
  auto engine = add_instance();
  // The `instance` param does not narrow or redirect the call: the answer is still the list, with
  // the one instance added above.
  const auto answer = handle("plugin.instances", json{{"instance", engine->instance_id()}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["instances"].size(), 1u);
}

TEST_F(VrelNamespaceTest, AnInstanceWithoutTheHookIsAnsweredByTheGeneralDispatcher) {
  auto engine = add_instance();
  // A precondition of the test: with the hook enabled the calls below could take another route.
  EXPECT_FALSE(engine->state_ext_enabled());
  EXPECT_EQ(handle("plugin.note", json{{"instance", engine->instance_id()}, {"note", 60}}), (json{{"ok", true}}));
  // A missing or unknown instance is the general dispatcher's to report.
  EXPECT_EQ(error_of(handle("plugin.note", json::object())),
            (vrel::RouteError{vrel::RouteErrorKind::InvalidParams, "missing string param `instance`"}));
  EXPECT_EQ(error_of(handle("plugin.note", json{{"instance", "x"}})).kind, vrel::RouteErrorKind::PanelNotFound);
  // The bare namespace name is the empty method.
  EXPECT_EQ(error_of(handle("plugin", json{{"instance", engine->instance_id()}})),
            (vrel::RouteError{vrel::RouteErrorKind::UnknownMethod, "plugin."}));
}

TEST_F(VrelNamespaceTest, AnsweredThroughTheRouter) {
  auto engine = add_instance();
  vrel::NamespaceRouter router;
  router.register_(handler_);
  vrel::TrelkCommand command;
  command.id = "9";
  command.method = "plugin.param-set";
  command.params = json{{"instance", engine->instance_id()}, {"key", "a_f_cutoff"}, {"value", 90}};
  const auto reply = router.dispatch(command);
  ASSERT_TRUE(reply) << reply.error().message;
  // The reply's seq is the engine's revision after the change, so a page can match its own edit
  // with the state that follows.
  EXPECT_EQ((*reply)["seq"], engine->revision());
  command.params = json{{"instance", engine->instance_id()}, {"key", "nope"}, {"value", 1}};
  // The same kind of failure as a handler's InvalidParams, now in the router's form: -32602 is the
  // JSON-RPC code for invalid params, and the text gains the prefix "invalid params: ".
  EXPECT_EQ(error_of(router.dispatch(command)), (vrel::ReplyError{-32602, "invalid params: unknown param nope"}));
}

}  // namespace
}  // namespace host
