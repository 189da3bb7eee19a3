/*
 * Drives the samples methods through the fixture's call() and checks both the direct reply and the
 * "plugin.samples" events that follow. Replies come at once, while scan progress and the final
 * state arrive on receiver_, so a test waits for those events before it uses the library. Each
 * test works in temporary folders, with APPDATA pointing at one of them, and "last.json" there
 * carries the last opened root.
 */
#include "host/vrel_samples.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/env_vars.h"
#include "host/tests/temp_folder.h"
#include "host/tests/vrel_fixture.h"
#include "platform/platform.h"

namespace host::vrel_samples_tests {
namespace {

using nlohmann::json;
using testing::TempFolder;

std::string utf8(const std::filesystem::path& path) { return platform::path_to_utf8(path); }

// Appends the low bytes of value, lowest first, as WAV needs. For example 44100 is 0xAC44, so four
// bytes come out as 44 AC 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A short 16-bit mono PCM recording at 44.1 kHz: a rising ramp.
void write_wav(const std::filesystem::path& path, std::uint32_t frames = 441) {
  std::string data;
  // The mask keeps each sample in 16 bits. With the default 441 frames the last value is 440 * 64
  // = 28160, below 32768, so the ramp never turns negative.
  for (std::uint32_t i = 0; i < frames; ++i) put_le(data, (i * 64) & 0xffff, 2);
  std::string bytes = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. With 441 frames, 882 bytes of data give 918.
  put_le(bytes, static_cast<std::uint32_t>(36 + data.size()), 4);
  bytes += "WAVEfmt ";
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);       // PCM
  put_le(bytes, 1, 2);       // mono
  put_le(bytes, 44100, 4);   // rate
  put_le(bytes, 88200, 4);   // bytes a second
  put_le(bytes, 2, 2);       // block
  put_le(bytes, 16, 2);      // bits
  bytes += "data";
  put_le(bytes, static_cast<std::uint32_t>(data.size()), 4);
  bytes += data;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // scan can read it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// at() throws when "seq" is missing, so an event without it fails the test.
std::uint64_t seq_of(const vrel::SocketEvent& event) { return event.payload.at("seq").get<std::uint64_t>(); }

// The instances here keep their library files in a store of the test's
// own, which APPDATA names when each engine is made.
class VrelSamplesTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // Subscribing here, before a test body runs, means no event of a later call is missed.
  VrelSamplesTest() : engine_(add_instance()), receiver_(events_->subscribe()) {}

  std::filesystem::path store() const { return app_data_.path() / "Plinthwork" / "samples"; }

  // Writes the file that "samples-open-last" goes by. The tests call this when engine_ already
  // exists, so they also rely on the file being read at the call and not when the engine is made.
  void write_last_json(const std::filesystem::path& root) {
    std::filesystem::create_directories(store());
    std::ofstream(store() / "last.json") << json{{"root", utf8(root)}}.dump();
  }

  // The events until `expected` came and then none for a while, in the
  // order of their "seq" (the order they were published in).
  std::vector<vrel::SocketEvent> samples_events(std::size_t expected) {
    std::vector<vrel::SocketEvent> out;
    for (vrel::SocketEvent& event : drain(receiver_, expected)) {
      EXPECT_EQ(event.event, "plugin.samples");
      EXPECT_EQ(event.target, engine_->instance_id());
      out.push_back(std::move(event));
    }
    // Sorted so that the checks on position below do not depend on the order in which the events
    // were drained.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return seq_of(a) < seq_of(b); });
    return out;
  }

  // Events of a scan and what followed it: progress objects, walking
  // first, one reading last, then the state with "scan".
  static void expect_scan_events(const std::vector<vrel::SocketEvent>& events, std::size_t first, std::uint64_t count) {
    // The least a scan gives is one walking event, one reading event and the state. More progress
    // events may lie between, which is why the end is found from the back.
    ASSERT_GE(events.size(), first + 3);
    EXPECT_EQ(events[first].payload["phase"], "walking");
    // The state is last, so the final progress object is next to last. With first = 1 and four
    // events, walking is at 1, reading at 2 and the state at 3.
    const json& reading = events[events.size() - 2].payload;
    EXPECT_EQ(reading["phase"], "reading");
    EXPECT_EQ(reading["filesDone"], count);
    for (std::size_t i = first; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].payload["scanning"], true) << i;
      EXPECT_EQ(events[i].payload.size(), 9u) << events[i].payload.dump();
    }
    const json& state = events.back().payload;
    EXPECT_EQ(state["open"], true);
    EXPECT_EQ(state["count"], count);
    EXPECT_TRUE(state.contains("scan"));
    // Starts one past first because each event is compared with its predecessor. A step of exactly
    // one shows that nothing was lost or published in between.
    for (std::size_t i = first + 1; i < events.size(); ++i) {
      EXPECT_EQ(seq_of(events[i]), seq_of(events[i - 1]) + 1);
    }
  }

  // Members are built in this order, and it matters: the folder must exist before APPDATA names
  // it, and APPDATA must be set before engine_ is made. Destruction runs the other way, so this
  // engine pointer goes before the variable is restored and the folders are removed.
  TempFolder app_data_;
  testing::ScopedEnv app_data_env_{"APPDATA", utf8(app_data_.path())};
  TempFolder samples_;
  std::shared_ptr<HostEngine> engine_;
  vrel::EventReceiver receiver_;
};

// Compared as a whole object, so an additional key in a closed state fails the test too.
const json kNoFolder = {{"open", false}, {"bank", 0}};

TEST_F(VrelSamplesTest, WithNoFolderOpenTheStateIsClosedAndNothingIsReopenedOrRescanned) {
  EXPECT_EQ(call("samples-state", engine_), kNoFolder);
  EXPECT_EQ(call("samples-open-last", engine_), kNoFolder);
  EXPECT_EQ(call("samples-rescan", engine_), (json{{"scanning", true}}));
  EXPECT_EQ(call("samples-rescan", engine_), (json{{"scanning", true}}));
  // The rescans answered "scanning" although there was nothing to scan; the absence of events is
  // what shows that none ran.
  EXPECT_TRUE(samples_events(0).empty());
}

TEST_F(VrelSamplesTest, TheLibrarysMethodsWithNoFolderOpenAnswerTheInvalidError) {
  // One argument object serves all five methods. "samples-slot" takes a slot number and a sample,
  // so it is checked on its own below.
  for (const char* method : {"samples-search", "samples-tag", "samples-kit", "samples-load-kit", "samples-audition"}) {
    EXPECT_EQ(call(method, engine_, json{{"id", "a"}, {"op", "create"}, {"tag", "t"}}),
              std::unexpected(invalid_params_error("invalid: no samples folder is open")))
        << method;
  }
  EXPECT_EQ(call("samples-slot", engine_, json{{"slot", 0}, {"sample", "a"}}),
            std::unexpected(invalid_params_error("invalid: no samples folder is open")));
}

TEST_F(VrelSamplesTest, OpenLastNamingADeletedFolderAnswersTheCurrentStateAndPublishesNothing) {
  // This subfolder is never created, so the remembered root names nothing on disk.
  write_last_json(samples_.path() / "gone");
  EXPECT_EQ(call("samples-open-last", engine_), kNoFolder);
  EXPECT_TRUE(samples_events(0).empty());
  EXPECT_EQ(call("samples-state", engine_), kNoFolder);
}

TEST_F(VrelSamplesTest, OpenLastReopensAndRescansTheFolderAndEveryMethodThenWorksOnIt) {
  write_wav(samples_.path() / "kick.wav");
  write_wav(samples_.path() / "hats" / "open hat.wav");
  write_last_json(samples_.path());

  const auto reopened = call("samples-open-last", engine_);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ((*reopened)["open"], true);
  EXPECT_EQ((*reopened)["name"], utf8(samples_.path().filename()));
  // The reply comes before the rescan has results; "scan" appears only in the state event at the
  // end.
  EXPECT_FALSE(reopened->contains("scan"));

  // Waits for the scan to finish, since the search below needs both files in the library.
  const auto events = samples_events(3);
  expect_scan_events(events, 0, 2);

  const auto found = call("samples-search", engine_, json{{"q", "kick"}});
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ((*found)["total"], 1);
  // The id is taken from the search result and used in every later call, so tagging, kits,
  // audition and slots all act on the same sample.
  const std::string kick = (*found)["rows"][0]["id"];

  const auto tagged = call("samples-tag", engine_, json{{"tag", "punchy"}, {"id", kick}});
  ASSERT_TRUE(tagged.has_value());
  EXPECT_EQ((*tagged)["changed"], 1);

  const auto created = call("samples-kit", engine_, json{{"op", "create"}, {"name", "Live"}, {"slots", 4}});
  ASSERT_TRUE(created.has_value());
  const std::string kit = (*created)["id"];
  EXPECT_TRUE(call("samples-kit", engine_, json{{"op", "slot"}, {"id", kit}, {"slot", 0}, {"sample", kick}}));

  EXPECT_EQ(call("samples-audition", engine_, json{{"id", kick}}), (json{{"ok", true}}));
  const auto slotted = call("samples-slot", engine_, json{{"slot", 1}, {"sample", kick}});
  ASSERT_TRUE(slotted.has_value());
  // The bank is 0 with no folder open, 1 after this slot is filled, and 2 in the state read after
  // the kit is loaded.
  EXPECT_EQ((*slotted)["bank"], 1);
  const auto loaded = call("samples-load-kit", engine_, json{{"id", kit}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // The kit has four slots but only slot 0 was given a sample, so one is loaded.
  EXPECT_EQ((*loaded)["loaded"], 1);

  const auto state = call("samples-state", engine_);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["bank"], 2);
  EXPECT_EQ((*state)["kits"].size(), 1u);
  const json& tags = (*state)["tags"];
  // Each tag is a pair of name and count. The list is searched, not indexed, so other tags and
  // their order do not matter.
  EXPECT_NE(std::find(tags.begin(), tags.end(), json::array({"punchy", 1})), tags.end()) << tags.dump();
  EXPECT_TRUE(engine_->sample_library().find_sample(kick).has_value());
}

TEST_F(VrelSamplesTest, ARescanPublishesWalkingThenReadingThenTheStateWithRisingSeq) {
  write_last_json(samples_.path());
  ASSERT_TRUE(call("samples-open-last", engine_).has_value());
  // Events left in the receiver here would be counted with those of the rescan under test.
  samples_events(2);  // the reopen's own rescan of the empty folder

  write_wav(samples_.path() / "a.wav");
  write_wav(samples_.path() / "b" / "c.wav");
  write_wav(samples_.path() / "b" / "d.wav");
  EXPECT_EQ(call("samples-rescan", engine_), (json{{"scanning", true}}));
  const auto events = samples_events(3);
  expect_scan_events(events, 0, 3);
  // The folder was empty at the reopen, so all three files count as added. Two of them lie in a
  // subfolder, which shows that the scan goes down the tree.
  EXPECT_EQ(events.back().payload["scan"],
            (json{{"found", 3}, {"added", 3}, {"changed", 0}, {"removed", 0}, {"truncated", false}}));
}

TEST_F(VrelSamplesTest, APickWithoutAPickerIsCancelled) {
  // The case needs an engine without a picker, so this is checked before the call.
  ASSERT_EQ(engine_->file_picker(), nullptr);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  const auto events = samples_events(1);
  ASSERT_EQ(events.size(), 1u);
  // "seq" is copied from the event itself: its value is not fixed here, but it must be present and
  // no other key may be.
  EXPECT_EQ(events[0].payload, (json{{"cancelled", true}, {"seq", seq_of(events[0])}}));
}

TEST_F(VrelSamplesTest, ACancelledOrEmptyPickScansNothing) {
  // The first case is a dialog closed without an answer, the second an answer with no folders in
  // it. Both must end in the same single event.
  for (const auto& chosen :
       {std::optional<std::vector<std::filesystem::path>>{}, std::optional(std::vector<std::filesystem::path>{})}) {
    engine_->file_picker_install(std::make_shared<testing::ChoosingPicker>(chosen));
    EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
    const auto events = samples_events(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["cancelled"], true);
  }
  // Neither pick may leave a remembered folder behind.
  EXPECT_FALSE(std::filesystem::exists(store() / "last.json"));
}

TEST_F(VrelSamplesTest, APickOfSeveralFoldersOpensOnlyTheFirstAndRemembersIt) {
  write_wav(samples_.path() / "kits" / "kick.wav");
  write_wav(samples_.path() / "loops" / "loop.wav");
  auto picker = std::make_shared<testing::ChoosingPicker>(
      std::vector<std::filesystem::path>{samples_.path() / "kits", samples_.path() / "loops"});
  engine_->file_picker_install(picker);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  ASSERT_EQ(picker->requests.size(), 1u);
  EXPECT_EQ(picker->requests[0], (PickRequest{std::nullopt, false, PickKind::Folder}));

  // One event names the chosen folder, then come at least the three of a scan.
  const auto events = samples_events(4);
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[0].payload,
            (json{{"scanning", true}, {"folder", utf8(samples_.path() / "kits")}, {"seq", seq_of(events[0])}}));
  // Skips the folder event at index 0. The count of 1 shows that "loops", which holds a recording
  // too, was not scanned.
  expect_scan_events(events, 1, 1);
  EXPECT_EQ(events.back().payload["name"], "kits");
  EXPECT_EQ(testing::read_file(store() / "last.json"), (json{{"root", utf8(samples_.path() / "kits")}}.dump()));
}

TEST_F(VrelSamplesTest, APickedFolderWithoutAudioOpensWithNoSamplesAndIsRemembered) {
  std::ofstream(samples_.path() / "readme.txt") << "no audio";
  engine_->file_picker_install(std::make_shared<testing::ChoosingPicker>(std::vector{samples_.path()}));
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  const auto events = samples_events(3);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].payload["folder"], utf8(samples_.path()));
  // A folder without audio still counts as open, unlike kNoFolder, and its count is 0.
  EXPECT_EQ(events.back().payload["count"], 0);
  EXPECT_EQ(events.back().payload["open"], true);
  EXPECT_EQ(testing::read_file(store() / "last.json"), (json{{"root", utf8(samples_.path())}}.dump()));
  EXPECT_EQ(call("samples-state", engine_).value()["count"], 0);
}

TEST_F(VrelSamplesTest, APickedFolderWhoseStoreCannotBeWrittenOpensAndSaysWhy) {
  // The store folder's place is taken by a file.
  std::filesystem::create_directories(store().parent_path());
  // A folder cannot be made where a plain file already has the name, so "last.json" has nowhere to
  // go.
  std::ofstream(store()) << "in the way";
  write_wav(samples_.path() / "kick.wav");
  // A new instance is used because engine_ was made before the file took the folder's place.
  const auto engine = add_instance();
  engine->file_picker_install(std::make_shared<testing::ChoosingPicker>(std::vector{samples_.path()}));
  EXPECT_EQ(call("samples-pick", engine), (json{{"picking", true}}));
  // Drained directly, since samples_events() expects the id of engine_ as target and these events
  // belong to another instance.
  std::vector<vrel::SocketEvent> events = drain(receiver_, 4);
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return seq_of(a) < seq_of(b); });
  ASSERT_FALSE(events.empty());
  const json& state = events.back().payload;
  // The scan still finds the one recording; the failed write only adds "saveError" to the state.
  EXPECT_EQ(state["count"], 1);
  EXPECT_TRUE(state["saveError"].is_string()) << state.dump();
}

TEST_F(VrelSamplesTest, APickThatEndsAfterTheInstanceIsGonePublishesNothing) {
  auto picker = std::make_shared<testing::LatePicker>();
  engine_->file_picker_install(picker);
  EXPECT_EQ(call("samples-pick", engine_), (json{{"picking", true}}));
  // Both the registry's hold and the test's own pointer are given up before the picker answers.
  registry_->release(engine_->instance_id());
  engine_.reset();
  picker->later(std::vector<std::filesystem::path>{samples_.path()});
  // samples_events() reads engine_, which is null by now, so the receiver is drained directly.
  EXPECT_TRUE(drain(receiver_).empty());
}

TEST_F(VrelSamplesTest, EachInstanceHasALibraryOfItsOwn) {
  write_last_json(samples_.path());
  const auto other = add_instance();
  ASSERT_TRUE(call("samples-open-last", engine_).has_value());
  samples_events(2);
  // This instance was made with the same APPDATA and the same "last.json", yet stays closed:
  // opening a folder in one instance does not reach the other.
  EXPECT_EQ(call("samples-state", other), kNoFolder);
  EXPECT_EQ(call("samples-state", engine_).value()["open"], true);
}

}  // namespace
}  // namespace host::vrel_samples_tests
