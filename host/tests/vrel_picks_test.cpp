/*
 * Checks how a page's request for files travels from pick_file_request to the instance's picker
 * and back as a "plugin.picked" event, and how files dropped on an editor arrive as "plugin.drop".
 * A pick answers at once with a request id; the result comes later over the event hub and repeats
 * that id. Files reach the page as tokens, which lookup_file_token turns back into paths for the
 * engine concerned. The pickers in the tests either answer immediately with a fixed choice or hold
 * their answer until told.
 */
#include "host/vrel_picks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/file_pickers.h"
#include "host/file_tokens.h"
#include "host/host_engine.h"
#include "host/tests/log_capture.h"
#include "host/tests/vrel_fixture.h"

namespace host {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads the number out of an answer's id, so "rq-12" gives 12. The three skipped characters are
// the prefix checked just before.
std::uint64_t request_number(const json& answer) {
  const std::string id = answer["request"];
  EXPECT_TRUE(id.starts_with("rq-")) << id;
  return std::stoull(id.substr(3));
}

class VrelPicksTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // The receiver subscribes before a test can start a pick, so no event of that pick is missed.
  VrelPicksTest() : engine_(add_instance()), receiver_(events_->subscribe()) {}

  std::expected<json, CommandError> pick(json params) { return pick_file_request(context_, engine_, params); }

  std::shared_ptr<HostEngine> engine_;
  vrel::EventReceiver receiver_;
};

// The counter is shared by the whole process and other tests may have advanced it, so numbers are
// compared with the first one and not with fixed values.
TEST_F(VrelPicksTest, RequestIdsCountUpAcrossInstancesAndARefusedPickTakesNone) {
  auto other = add_instance();
  const auto first = pick(json{{"kind", "sound"}});
  ASSERT_TRUE(first);
  // Two ways to be refused, an unknown kind and a name that is not a string. Neither may use up a
  // number, or the second id below would not follow the first directly.
  ASSERT_FALSE(pick(json{{"kind", "nothing"}}));
  ASSERT_FALSE(pick(json{{"kind", "sound"}, {"name", 5}}));
  const auto second = pick_file_request(context_, other, json{{"kind", "folder"}});
  ASSERT_TRUE(second);
  EXPECT_GE(request_number(*first), 1u);
  EXPECT_EQ(request_number(*second), request_number(*first) + 1);
  // Asking for an id takes one too: if the picks got rq-4 and rq-5, this call returns rq-6.
  EXPECT_EQ(next_pick_request_id(), "rq-" + std::to_string(request_number(*second) + 1));
}

TEST_F(VrelPicksTest, KindMultipleAndNameOfTheRequest) {
  // The picker notes each request it receives and answers that nothing was chosen, so the table
  // can look at the request alone.
  auto picker = std::make_shared<testing::ChoosingPicker>(std::nullopt);
  engine_->file_picker_install(picker);
  struct Case {
    json params;
    std::optional<PickRequest> request;  // none: refused
  };
  const std::string name128(128, 'n');
  std::string two_byte;
  // 64 characters of two bytes each make 128 bytes, the same byte length as name128, and must be
  // accepted unchanged.
  for (int i = 0; i < 64; ++i) two_byte += "\xc3\xa9";
  // The fields of PickRequest are name, multiple and kind. For `multiple` the number 2 counts as
  // true and the string "yes" as false, without an error. A null name is the same as none, 128
  // bytes is the longest name accepted here and 129 is refused. Kinds are case-sensitive, so
  // "Sound" is refused.
  const std::vector<Case> cases = {
      {json{{"kind", "sound"}, {"multiple", 2}}, PickRequest{std::nullopt, true, PickKind::Sound}},
      {json{{"kind", "material"}, {"multiple", true}}, PickRequest{std::nullopt, true, PickKind::Material}},
      {json{{"kind", "tuning"}, {"multiple", "yes"}}, PickRequest{std::nullopt, false, PickKind::Tuning}},
      // Only the open kinds may pick several.
      {json{{"kind", "folder"}, {"multiple", true}}, PickRequest{std::nullopt, false, PickKind::Folder}},
      {json{{"kind", "save-sound"}, {"multiple", true}}, PickRequest{std::nullopt, false, PickKind::SaveSound}},
      {json{{"kind", "save-material"}, {"name", name128}}, PickRequest{name128, false, PickKind::SaveMaterial}},
      {json{{"kind", "save-sound"}, {"name", two_byte}}, PickRequest{two_byte, false, PickKind::SaveSound}},
      {json{{"kind", "sound"}, {"name", nullptr}}, PickRequest{std::nullopt, false, PickKind::Sound}},
      {json{{"kind", "sound"}, {"name", name128 + "n"}}, std::nullopt},
      {json{{"kind", "sound"}, {"name", 5}}, std::nullopt},
      {json{{"kind", "Sound"}}, std::nullopt},
      {json{{"kind", 0}}, std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    picker->requests.clear();
    const auto answer = pick(c.params);
    if (c.request) {
      ASSERT_TRUE(answer) << c.params.dump();
      // The picker has been called by the time the pick returns, so there is nothing to wait for.
      ASSERT_EQ(picker->requests.size(), 1u);
      EXPECT_EQ(picker->requests[0], *c.request) << c.params.dump();
    } else {
      ASSERT_FALSE(answer) << c.params.dump();
      EXPECT_TRUE(picker->requests.empty());
      // The refused rows that carry a name have a valid kind, so the name is what must be
      // reported; the other refused rows fail on the kind.
      const bool name_error = c.params.contains("name");
      EXPECT_EQ(answer.error(), json_error_invalid(name_error ? kPickNameMessage : kPickKindMessage));
    }
  }
}

TEST_F(VrelPicksTest, WithoutAPickerTheRequestIsAnsweredAsCancelledAboutTwoMillisecondsLater) {
  testing::LogCapture log;
  const auto answer = pick(json{{"kind", "sound"}});
  ASSERT_TRUE(answer);
  const auto warnings = log.with_message(kNoPickerWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].fields.at("instance"), engine_->instance_id());

  // Two seconds is only the limit of the wait; the short delay itself is not measured.
  const auto event = receiver_.recv_for(2s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "plugin.picked");
  EXPECT_EQ(event->target, engine_->instance_id());
  // The whole payload is compared, so a cancelled pick must carry no `tokens` key, and its request
  // id must be the one already returned to the caller.
  EXPECT_EQ(event->payload,
            (json{{"cancelled", true}, {"instance", engine_->instance_id()}, {"request", (*answer)["request"]}}));
}

TEST_F(VrelPicksTest, ChosenFilesReachThePageAsTokensOfTheInstance) {
  auto picker = std::make_shared<testing::ChoosingPicker>(
      std::vector<std::filesystem::path>{"/in/one.wav", "/in/two.wav"});
  engine_->file_picker_install(picker);
  const auto answer = pick(json{{"kind", "sound"}, {"multiple", true}});
  ASSERT_TRUE(answer);
  const auto event = receiver_.recv_for(2s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "plugin.picked");
  const json& result = event->payload;
  EXPECT_EQ(result.at("request"), (*answer)["request"]);
  EXPECT_EQ(result.at("instance"), engine_->instance_id());
  ASSERT_EQ(result.at("tokens").size(), 2u);
  // The tokens keep the order of the chosen files, and the name shown to the page is the last part
  // of the path.
  EXPECT_EQ(result["tokens"][1].at("name"), "two.wav");
  // A token is resolved with the engine it was made for and gives back the full path.
  EXPECT_EQ(lookup_file_token(*engine_, result["tokens"][0].at("token").get<std::string>()),
            std::filesystem::path("/in/one.wav"));
}

TEST_F(VrelPicksTest, APickThatEndsAfterTheInstanceIsGoneIsDropped) {
  // This picker keeps the completion until later() is called, which lets the instance go away in
  // between.
  auto picker = std::make_shared<testing::LatePicker>();
  engine_->file_picker_install(picker);
  ASSERT_TRUE(pick(json{{"kind", "tuning"}}));
  registry_->release(engine_->instance_id());
  // The registry's entry is gone and the fixture now gives up its own pointer as well, so a
  // pending pick finds no instance to report for.
  engine_.reset();
  picker->later(std::vector<std::filesystem::path>{"/x.tun"});
  EXPECT_TRUE(drain(receiver_).empty());
}

TEST_F(VrelPicksTest, ADropReachesTheSocketOnlyForARegisteredInstance) {
  testing::LogCapture log;
  EXPECT_TRUE(deliver_file_drop(context_, engine_->instance_id(), {"/a.wav"}, 10.5, 20.0));
  const auto event = receiver_.recv_for(1s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "plugin.drop");
  EXPECT_EQ(event->target, engine_->instance_id());
  ASSERT_EQ(event->payload.at("tokens").size(), 1u);
  // The token cannot be known in advance, so the entry is checked by itself first and then reused
  // to compare the whole payload, position included.
  const json entry = event->payload["tokens"][0];
  EXPECT_EQ(entry.at("name"), "a.wav");
  EXPECT_EQ(lookup_file_token(*engine_, entry.at("token").get<std::string>()), std::filesystem::path("/a.wav"));
  EXPECT_EQ(event->payload, (json{{"instance", engine_->instance_id()}, {"tokens", json::array({entry})}, {"x", 10.5}, {"y", 20.0}}));
  // The editor's entry point takes the context as a pointer and delivers the same event; for a
  // known instance it must log nothing.
  editor_file_drop(&context_, engine_->instance_id(), {"/b.wav"}, 0, 0);
  ASSERT_TRUE(receiver_.recv_for(1s));
  EXPECT_TRUE(log.with_message(kUnknownDropWarning).empty());

  // deliver_file_drop reports an unknown instance through its result alone. The two warnings
  // counted below come from the two editor_file_drop calls that follow.
  EXPECT_FALSE(deliver_file_drop(context_, "01gone", {"/a.wav"}, 0, 0));
  editor_file_drop(&context_, "01gone", {"/a.wav"}, 0, 0);
  // A null context is treated like an unknown instance, even though this one is registered: a
  // warning and no event.
  editor_file_drop(nullptr, engine_->instance_id(), {"/a.wav"}, 0, 0);
  const auto warnings = log.with_message(kUnknownDropWarning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].fields.at("instance"), "01gone");
  EXPECT_EQ(warnings[1].fields.at("instance"), engine_->instance_id());
  EXPECT_TRUE(drain(receiver_).empty());
}

TEST_F(VrelPicksTest, EnsuringAPickerNeverReplacesOne) {
  ensure_file_picker(engine_);
  // Without a picker the native one goes in, and stays on a second attach.
  const std::shared_ptr<FilePicker> native = engine_->file_picker();
  // The type is checked as well as the pointer, so it is the native picker that went in and not
  // some other default.
  EXPECT_NE(dynamic_cast<NativeFilePicker*>(native.get()), nullptr);
  ensure_file_picker(engine_);
  EXPECT_EQ(engine_->file_picker(), native);
  auto picker = std::make_shared<testing::LatePicker>();
  engine_->file_picker_install(picker);
  ensure_file_picker(engine_);
  // An installed picker takes the native one's place, and a later ensure must leave it there.
  EXPECT_EQ(engine_->file_picker(), std::shared_ptr<FilePicker>(picker));
}

}  // namespace
}  // namespace host
