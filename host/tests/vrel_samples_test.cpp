#include "host/vrel_samples.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class VrelSamplesTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  VrelSamplesTest() : engine_(add_instance()), receiver_(events_->subscribe()) {}

  std::vector<vrel::SocketEvent> samples_events(std::size_t expected) {
    std::vector<vrel::SocketEvent> out;
    for (vrel::SocketEvent& event : drain(receiver_, expected)) {
      EXPECT_EQ(event.event, "plugin.samples");
      EXPECT_EQ(event.target, engine_->instance_id());
      out.push_back(std::move(event));
    }
    return out;
  }

  std::shared_ptr<HostEngine> engine_;
  vrel::EventReceiver receiver_;
};

// No folder is ever open in the library until it is built.
const json kNoFolder = {{"open", false}, {"bank", 0}};

TEST_F(VrelSamplesTest, StateAndOpenLastAnswerTheLibraryWithNoFolder) {
  EXPECT_EQ(call("samples-state", engine_), kNoFolder);
  // Nothing was used last, so nothing is rescanned.
  EXPECT_EQ(call("samples-open-last", engine_), kNoFolder);
  EXPECT_TRUE(samples_events(0).empty());
}

TEST_F(VrelSamplesTest, ARescanWithNoFolderOpenPublishesNothing) {
  EXPECT_EQ(call("samples-rescan", engine_), (json{{"scanning", true}}));
  EXPECT_EQ(call("samples-rescan", engine_), (json{{"scanning", true}}));
  EXPECT_TRUE(samples_events(0).empty());
}

TEST_F(VrelSamplesTest, TheLibrarysOwnHandlersAreNotBuilt) {
  for (const char* method :
       {"samples-search", "samples-tag", "samples-kit", "samples-slot", "samples-load-kit", "samples-audition"}) {
    EXPECT_EQ(call(method, engine_, json{{"id", "a"}}),
              std::unexpected(invalid_params_error(std::string("NotBuilt: ") + method + " is not built yet")));
  }
}

TEST_F(VrelSamplesTest, APickWithoutAPickerIsCancelled) {
  ASSERT_EQ(engine_->file_picker(), nullptr);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  const auto events = samples_events(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.size(), 2u);
  EXPECT_EQ(events[0].payload["cancelled"], true);
  EXPECT_TRUE(events[0].payload["seq"].is_number_unsigned());
}

TEST_F(VrelSamplesTest, APickOfSeveralFoldersScansOnlyTheFirst) {
  auto picker = std::make_shared<testing::ChoosingPicker>(
      std::vector<std::filesystem::path>{"/music/kits", "/music/loops", "/music/other"});
  engine_->file_picker_install(picker);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  ASSERT_EQ(picker->requests.size(), 1u);
  EXPECT_EQ(picker->requests[0], (PickRequest{std::nullopt, false, PickKind::Folder}));

  auto events = samples_events(2);
  ASSERT_EQ(events.size(), 2u);
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
    return a.payload["seq"].template get<std::uint64_t>() < b.payload["seq"].template get<std::uint64_t>();
  });
  const std::uint64_t first = events[0].payload["seq"];
  EXPECT_EQ(events[0].payload, (json{{"scanning", true}, {"folder", "/music/kits"}, {"seq", first}}));
  // The scan's answer: the library still has no folder open.
  json opened = kNoFolder;
  opened["seq"] = first + 1;
  EXPECT_EQ(events[1].payload, opened);
}

TEST_F(VrelSamplesTest, ACancelledOrEmptyPickScansNothing) {
  for (const auto& chosen :
       {std::optional<std::vector<std::filesystem::path>>{}, std::optional(std::vector<std::filesystem::path>{})}) {
    engine_->file_picker_install(std::make_shared<testing::ChoosingPicker>(chosen));
    EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
    const auto events = samples_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["cancelled"], true);
  }
}

TEST_F(VrelSamplesTest, APickThatEndsAfterTheInstanceIsGonePublishesNothing) {
  auto picker = std::make_shared<testing::LatePicker>();
  engine_->file_picker_install(picker);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  registry_->release(engine_->instance_id());
  engine_.reset();
  picker->later(std::vector<std::filesystem::path>{"/music/kits"});
  EXPECT_TRUE(drain(receiver_).empty());
}

}  // namespace
}  // namespace host
