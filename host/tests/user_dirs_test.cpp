/*
 * Checks how the per-user base folder follows from an optional path text and how the WebView2 data
 * folder below it is named. Both functions take their input as arguments, so each case states it
 * outright.
 */
#include "host/user_dirs.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace host {
namespace {

TEST(UserDirs, LocalAppDataIsTheBaseWhenSetAndNotEmpty) {
  const auto base = platform::path_from_utf8("/data/u1");
  EXPECT_EQ(per_user_base_dir(std::string("/data/u1")), base);
  // Unset or empty: the platform's private per-user folder, never the
  // working directory.
  EXPECT_EQ(per_user_base_dir(std::string("")), platform::user_fallback_base_dir());
  EXPECT_EQ(per_user_base_dir(std::nullopt), platform::user_fallback_base_dir());
}

// Awareness 0 and an unknown one share the plain folder, while 1 and 2 each get their own.
TEST(UserDirs, WebViewFolderDependsOnTheThreadsDpiAwareness) {
  const auto base = platform::path_from_utf8("/b");
  const auto root = base / "TrelkPlugin";
  EXPECT_EQ(webview_data_dir_in(base, 2), root / "WebView2-dpi2");
  EXPECT_EQ(webview_data_dir_in(base, 1), root / "WebView2-dpi1");
  EXPECT_EQ(webview_data_dir_in(base, 0), root / "WebView2");
  EXPECT_EQ(webview_data_dir_in(base, std::nullopt), root / "WebView2");
}

}  // namespace
}  // namespace host
