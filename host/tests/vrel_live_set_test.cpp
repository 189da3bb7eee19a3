/*
 * Checks the methods set-offer, set-offer-install and set-offer-dismiss as called on an instance,
 * along with the helpers that find a shipped set and record the answer to its offer. The answer
 * lives in a marker file below the folder named by TRELK_SET_STATE_DIR, which the fixture points
 * into its own temporary folder. Tests that look at the library path set or clear
 * TRELK_SET_LIBRARY_DIR themselves. Both variables belong to the whole process, so the fixture
 * saves them first and puts them back at the end.
 */
#include "host/vrel_live_set.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/live_set.h"
#include "host/tests/env_vars.h"
#include "host/tests/temp_folder.h"
#include "host/tests/vrel_fixture.h"
#include "platform/platform.h"

namespace host {
namespace {

using nlohmann::json;

using testing::read_file;
using testing::set_env;
using testing::TempFolder;
using testing::unset_env;

// These tests run beside a module that ships no "live" folder.
class VrelLiveSetTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  VrelLiveSetTest()
      : engine_(add_instance()),
        saved_library_(platform::env_var("TRELK_SET_LIBRARY_DIR")),
        saved_state_(platform::env_var("TRELK_SET_STATE_DIR")) {
    // The body runs after every member is initialised, so state_ is ready and saved_state_ already
    // holds the value from before this line.
    set_env("TRELK_SET_STATE_DIR", platform::path_to_utf8(state_));
  }
  ~VrelLiveSetTest() override {
    restore("TRELK_SET_LIBRARY_DIR", saved_library_);
    restore("TRELK_SET_STATE_DIR", saved_state_);
  }
  // An empty optional means the variable was not set before the test, so it is removed again;
  // setting it to an empty string would leave a different environment behind.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      set_env(name, *value);
    } else {
      unset_env(name);
    }
  }
  // The marker is named after the product's descriptor id and not the instance id, so instances of
  // one product share one answer.
  std::filesystem::path marker() const { return state_ / (engine_->descriptor().id + ".set-offer"); }

  std::shared_ptr<HostEngine> engine_;
  std::optional<std::string> saved_library_;
  std::optional<std::string> saved_state_;
  TempFolder temp_;
  // Must stay below temp_, whose path the initialiser reads. The folder is not created here, which
  // lets a test check that nothing has made it.
  std::filesystem::path state_ = temp_.path() / "state";
};

TEST_F(VrelLiveSetTest, WithoutAShippedSetTheOfferHasNothingAndIsPending) {
  set_env("TRELK_SET_LIBRARY_DIR", "/home/u/Live Library");
  EXPECT_EQ(call("set-offer", engine_), (json{{"available", false},
                                              {"name", nullptr},
                                              {"answer", "pending"},
                                              {"library", "/home/u/Live Library"}}));
  // The first call compares with the shared error, the second pins the text and kind that error
  // must have.
  EXPECT_EQ(call("set-offer-install", engine_), std::unexpected(no_live_set_error()));
  EXPECT_EQ(call("set-offer-install", engine_),
            std::unexpected(invalid_params_error("this bundle ships no Live set")));
  // Nothing was recorded.
  EXPECT_EQ((*call("set-offer", engine_))["answer"], "pending");
  // The refused installs left no marker, and not even the folder for one.
  EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(VrelLiveSetTest, AShippedSetIsOfferedUnderItsWholeFileName) {
  set_env("TRELK_SET_LIBRARY_DIR", "/home/u/Live Library");
  const std::filesystem::path live = temp_.path() / "Resources" / "live";
  std::filesystem::create_directories(live);
  // The text file sorts before both sets and "C third.als" is written first, so neither plain name
  // order nor creation order alone would give "B second.als".
  for (const char* name : {"C third.als", "B second.als", "A notes.txt"}) std::ofstream(live / name) << "set";
  // The search starts from the "ui" folder, which is never created here: the set is found in
  // "live" next to it.
  const auto set = find_bundled_live_set(temp_.path() / "Resources" / "ui");
  ASSERT_TRUE(set);
  EXPECT_EQ(set_offer_answer(set, engine_->descriptor().id), (json{{"available", true},
                                                                  {"name", "B second.als"},
                                                                  {"answer", "pending"},
                                                                  {"library", "/home/u/Live Library"}}));
}

TEST_F(VrelLiveSetTest, TheOfferAnswersTheRecordedAnswerOfTheInstancesProduct) {
  EXPECT_EQ(call("set-offer-dismiss", engine_), (json{{"answer", "dismissed"}}));
  EXPECT_EQ(read_file(marker()), "dismissed");
  EXPECT_EQ((*call("set-offer", engine_))["answer"], "dismissed");

  // Writes the marker directly, past the socket methods. The next set-offer must answer
  // "installed", so the answer has to come from the file and not from a value remembered at the
  // dismissal.
  ASSERT_TRUE(write_offer_marker(state_, engine_->descriptor().id, "installed"));
  EXPECT_EQ((*call("set-offer", engine_))["answer"], "installed");
}

TEST_F(VrelLiveSetTest, AFailedDismissalAnswersItsText) {
  // A regular file stands where a parent folder would be needed, so creating "blocked/state"
  // fails.
  const std::filesystem::path blocked = temp_.path() / "blocked";
  std::filesystem::create_directories(temp_.path());
  { std::ofstream(blocked) << "x"; }
  set_env("TRELK_SET_STATE_DIR", platform::path_to_utf8(blocked / "state"));
  const auto answer = call("set-offer-dismiss", engine_);
  ASSERT_FALSE(answer);
  // Runs the same dismissal directly under the same blocked path to get its error text, which the
  // socket method must pass on wrapped as an invalid-params error.
  const auto expected = dismiss_live_set_offer(engine_->descriptor().id);
  ASSERT_FALSE(expected);
  EXPECT_EQ(answer, std::unexpected(invalid_params_error(expected.error())));
  EXPECT_TRUE(expected.error().starts_with("cannot create "));
}

TEST_F(VrelLiveSetTest, TheLibraryIsUnderTheProfileWithoutTheVariable) {
  unset_env("TRELK_SET_LIBRARY_DIR");
  const std::filesystem::path library = live_user_library_dir();
  // Either separator is accepted, since the native path may be written with slashes or
  // backslashes.
  EXPECT_TRUE(platform::path_to_utf8(library).ends_with("Music/Ableton/User Library") ||
              platform::path_to_utf8(library).ends_with("Music\\Ableton\\User Library"))
      << platform::path_to_utf8(library);
  EXPECT_EQ((*call("set-offer", engine_))["library"], platform::path_to_utf8(library));
}

}  // namespace
}  // namespace host
