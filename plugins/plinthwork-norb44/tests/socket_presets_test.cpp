// The module's own instance reached by the editor's socket methods: its
// built-in preset loads by name, with the history handlers entered as the
// socket's start enters them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/history_commands.h"
#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"
#include "host/vst3_internal.h"
#include "host/vst3_shell.h"
#include "plugins/plinthwork-norb44/definition.h"

namespace norb44 {
namespace {

using nlohmann::json;

class SocketPresetsTest : public ::testing::Test, protected host::testing::VrelFixture {
 protected:
  SocketPresetsTest() : unknown_(host::vst3::create_component(definition())) {
    host::register_history_handlers(*product_handlers_);
    engine_ = host::vst3::instance_engine(unknown_);
    registry_->register_(engine_);
  }
  ~SocketPresetsTest() override {
    registry_->release(engine_->instance_id());
    engine_.reset();
    unknown_->vtbl->release(unknown_);
  }

  vst::FUnknown* unknown_;
  std::shared_ptr<host::HostEngine> engine_;
};

TEST_F(SocketPresetsTest, TheBuiltInPresetLoadsByNameThroughTheNamespace) {
  ASSERT_FALSE(engine_->state_ext_enabled());
  const std::string key = "a_f_cutoff";
  const double shipped = engine_->current_state().params.at(key);
  ASSERT_TRUE(engine_->set_param(key, shipped / 2, host::Source::Ui));
  ASSERT_TRUE(engine_->set_param("a_level", 0.1, host::Source::Ui));

  const auto loaded = call_namespace("preset-load", engine_, json{{"name", "As exported"}});
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ((*loaded)["seq"], engine_->revision());
  EXPECT_EQ((*loaded)["state"]["preset"], "As exported");
  EXPECT_DOUBLE_EQ(engine_->current_state().params.at(key), shipped);
  EXPECT_DOUBLE_EQ(engine_->current_state().params.at("a_level"), 0.8);

  // A name the module does not ship is the engine's refusal, not an
  // unknown method.
  EXPECT_EQ(call_namespace("preset-load", engine_, json{{"name", "Nope"}}),
            std::unexpected(vrel::RouteError{vrel::RouteErrorKind::InvalidParams, "no preset named Nope"}));
}

}  // namespace
}  // namespace norb44
