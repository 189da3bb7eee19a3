#include "host/vrel_live_set.h"

#include <string>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/env_vars.h"
#include "host/tests/vrel_fixture.h"
#include "platform/platform.h"

namespace host {
namespace {

using nlohmann::json;

using testing::set_env;
using testing::unset_env;

class VrelLiveSetTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  VrelLiveSetTest() : engine_(add_instance()), saved_(platform::env_var("TRELK_SET_LIBRARY_DIR")) {}
  ~VrelLiveSetTest() override {
    if (saved_) {
      set_env("TRELK_SET_LIBRARY_DIR", *saved_);
    } else {
      unset_env("TRELK_SET_LIBRARY_DIR");
    }
  }
  std::shared_ptr<HostEngine> engine_;
  std::optional<std::string> saved_;
};

TEST_F(VrelLiveSetTest, WithoutAShippedSetTheOfferHasNothingAndIsPending) {
  set_env("TRELK_SET_LIBRARY_DIR", "/home/u/Live Library");
  EXPECT_EQ(call("set-offer", engine_), (json{{"available", false},
                                              {"name", nullptr},
                                              {"answer", "pending"},
                                              {"library", "/home/u/Live Library"}}));
  EXPECT_EQ(call("set-offer-install", engine_), std::unexpected(no_live_set_error()));
  EXPECT_EQ(call("set-offer-dismiss", engine_),
            std::unexpected(invalid_params_error("NotBuilt: set-offer-dismiss is not built yet")));
  // Nothing was recorded.
  EXPECT_EQ((*call("set-offer", engine_))["answer"], "pending");
}

TEST_F(VrelLiveSetTest, TheLibraryIsUnderTheProfileWithoutTheVariable) {
  unset_env("TRELK_SET_LIBRARY_DIR");
  const std::filesystem::path library = live_user_library_dir();
  EXPECT_TRUE(platform::path_to_utf8(library).ends_with("Music/Ableton/User Library") ||
              platform::path_to_utf8(library).ends_with("Music\\Ableton\\User Library"))
      << platform::path_to_utf8(library);
}

}  // namespace
}  // namespace host
