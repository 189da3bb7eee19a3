#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/learn_product.h"
#include "host/tests/test_state_ext.h"

namespace host {
namespace {

using host::testing::LearnProduct;

HostEvent event(std::uint32_t kind, std::uint8_t first_byte = 0) {
  HostEvent e;
  e.kind = kind;
  e.payload[0] = first_byte;
  return e;
}

class HostEventsTest : public ::testing::Test {
 protected:
  HostEventsTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {}
  LearnProduct product_;
  std::shared_ptr<HostEngine> engine_;
};

TEST_F(HostEventsTest, PendingEventsWaitOncePerKind) {
  engine_->emit_host_event(event(0, 1));
  engine_->emit_host_event(event(3));
  engine_->emit_host_event(event(0, 2));  // another payload: still the same kind-0 event
  engine_->emit_host_event(event(1, 1));
  engine_->emit_host_event(event(1, 2));  // kind 1 tells events apart by payload
  engine_->emit_host_event(event(1, 1));
  EXPECT_EQ(engine_->take_pending_host_events(), (std::vector<HostEvent>{event(0, 1), event(3), event(1, 1), event(1, 2)}));
  EXPECT_TRUE(engine_->take_pending_host_events().empty());
  engine_->emit_host_event(event(0));
  EXPECT_EQ(engine_->take_pending_host_events(), (std::vector<HostEvent>{event(0)}));
}

TEST_F(HostEventsTest, CallbackTakesEventsInsteadOfTheQueue) {
  std::vector<HostEvent> seen;
  engine_->set_host_event_callback([&seen](const HostEvent& e) { seen.push_back(e); });
  engine_->emit_host_event(event(0));
  engine_->emit_host_event(event(0));
  EXPECT_EQ(seen, (std::vector<HostEvent>{event(0), event(0)}));
  EXPECT_TRUE(engine_->take_pending_host_events().empty());
}

TEST_F(HostEventsTest, NamedEditorEventsWithoutAProductHookChangeNothing) {
  const auto before = engine_->applied_commands().size();
  engine_->notify_ext_event("group");
  engine_->notify_ext_event("macro1");
  EXPECT_EQ(engine_->applied_commands().size(), before);
  EXPECT_TRUE(engine_->take_pending_host_events().empty());
}

TEST_F(HostEventsTest, NamedEditorEventsReachTheProductWhileItsHookIsEnabled) {
  const auto extension = testing::install_test_state_ext(*engine_);
  const auto before = engine_->applied_commands().size();
  engine_->notify_ext_event("group");
  engine_->notify_ext_event("macro1");
  EXPECT_EQ(extension->released(), (std::vector<std::string>{"group", "macro1"}));
  EXPECT_EQ(engine_->applied_commands().size(), before);
  engine_->set_state_ext_disabled(true);
  engine_->notify_ext_event("macro2");
  EXPECT_EQ(extension->released().size(), 2u);
}

TEST_F(HostEventsTest, StateJumpReportsFewChangesAsEditsAndManyAsOneEvent) {
  std::vector<HostEdit> edits;
  engine_->set_host_notifier([&](const HostEdit& e) { edits.push_back(e); });
  PluginState old_state = engine_->current_state();
  PluginState new_state = old_state;
  new_state.params["b_f_cutoff"] = 10.0;
  new_state.params["a_f_cutoff"] = 127.0;
  new_state.params.erase("bend");  // missing reads as the default: no change
  engine_->report_changes_to_host(old_state, new_state);
  ASSERT_EQ(edits.size(), 6u);
  // Table order, begin, perform and end per parameter.
  EXPECT_EQ(edits[0].kind, HostEditKind::Begin);
  EXPECT_EQ(edits[0].id, 0u);
  EXPECT_EQ(edits[1].kind, HostEditKind::Perform);
  EXPECT_DOUBLE_EQ(edits[1].value, 1.0);
  EXPECT_EQ(edits[3].id, 4u);
  EXPECT_TRUE(engine_->take_pending_host_events().empty());

  edits.clear();
  for (const char* key : {"mod_wheel", "bend", "aftertouch", "midi_thru"}) new_state.params[key] = 1.0;
  engine_->report_changes_to_host(old_state, new_state);
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(engine_->take_pending_host_events(), (std::vector<HostEvent>{event(kHostEventParamsChanged)}));

  engine_->report_changes_to_host(old_state, old_state);
  EXPECT_TRUE(edits.empty());
  EXPECT_TRUE(engine_->take_pending_host_events().empty());
}

TEST_F(HostEventsTest, FilePickerSlotKeepsTheInstalledPicker) {
  struct SilentPicker final : FilePicker {
    void pick(PickRequest, PickCompletion) override {}
  };
  EXPECT_EQ(engine_->file_picker(), nullptr);
  auto picker = std::make_shared<SilentPicker>();
  engine_->file_picker_install(picker);
  EXPECT_EQ(engine_->file_picker(), std::shared_ptr<FilePicker>(picker));
}

}  // namespace
}  // namespace host
