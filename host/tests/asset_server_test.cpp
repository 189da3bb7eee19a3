#include "host/asset_server.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "host/tests/log_capture.h"
#include "host/tests/sealed_pack.h"
#include "host/tests/temp_folder.h"
#include "host/ui_pack.h"
#include "platform/platform.h"

namespace host {
namespace {

using testing::LogCapture;
using testing::TempFolder;

constexpr std::string_view kNotFound = "editor asset not found";

// Every entry's content is its own name, so a body tells which name the
// pack was asked for. The pack also holds the names that the path rules
// refuse: a 404 for one of those proves it was never asked.
class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<ui_pack_seal::PackFile> files;
    for (const char* name : {"vst.html", "au.html", "assets/app.js", "a//b.js", "a/./b.js", "my%20file.png",
                             "logo.PNG", "font.woff", "style.css", "data.json", "mod.mjs", "x.wasm", "i.svg",
                             "f.woff2", ".hidden", "noext", "../secret.txt", "./a.js", "a/../b.js", "C:/x.png",
                             "\\\\share\\x.png", "page\xff.\xfe"}) {
      files.push_back({name, name});
    }
    testing::write_pack(folder_.path(), testing::sealed_pack(files));
    // Opened once with the tests' key: the process's cache then answers the
    // server from this pack.
    ASSERT_TRUE(open_ui_pack(folder_.path(), "vst.html", testing::test_pack_key).has_value());
  }

  TempFolder folder_;
};

TEST_F(AssetServerTest, RequestsMapToPackNamesStatusesAndTypes) {
  const struct {
    std::string_view uri;
    PluginFormat format;
    int status;
    std::string_view asked;  // the body of a 200: the name the pack gave
    std::string_view type;
    std::string_view logged;  // the relative path a 404 names
  } cases[] = {
      {"trelkplugin://ui", PluginFormat::Vst3, 200, "vst.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui/", PluginFormat::Vst3, 200, "vst.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui//vst.html", PluginFormat::Vst3, 200, "vst.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui/", PluginFormat::Au, 200, "au.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui/", PluginFormat::Clap, 200, "vst.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui?x=1", PluginFormat::Vst3, 200, "vst.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui/au.html", PluginFormat::Vst3, 200, "au.html", "text/html; charset=utf-8", ""},
      {"trelkplugin://ui/assets/app.js?v=3", PluginFormat::Vst3, 200, "assets/app.js",
       "text/javascript; charset=utf-8", ""},
      {"trelkplugin://ui/a//b.js", PluginFormat::Vst3, 200, "a//b.js", "text/javascript; charset=utf-8", ""},
      {"trelkplugin://ui/a/./b.js", PluginFormat::Vst3, 200, "a/./b.js", "text/javascript; charset=utf-8", ""},
      {"trelkplugin://ui/my%20file.png", PluginFormat::Vst3, 200, "my%20file.png", "image/png", ""},
      {"trelkplugin://ui/logo.PNG", PluginFormat::Vst3, 200, "logo.PNG", "application/octet-stream", ""},
      {"trelkplugin://ui/font.woff", PluginFormat::Vst3, 200, "font.woff", "application/octet-stream", ""},
      {"trelkplugin://ui/style.css", PluginFormat::Vst3, 200, "style.css", "text/css; charset=utf-8", ""},
      {"trelkplugin://ui/data.json", PluginFormat::Vst3, 200, "data.json", "application/json", ""},
      {"trelkplugin://ui/mod.mjs", PluginFormat::Vst3, 200, "mod.mjs", "text/javascript; charset=utf-8", ""},
      {"trelkplugin://ui/x.wasm", PluginFormat::Vst3, 200, "x.wasm", "application/wasm", ""},
      {"trelkplugin://ui/i.svg", PluginFormat::Vst3, 200, "i.svg", "image/svg+xml", ""},
      {"trelkplugin://ui/f.woff2", PluginFormat::Vst3, 200, "f.woff2", "font/woff2", ""},
      {"trelkplugin://ui/.hidden", PluginFormat::Vst3, 200, ".hidden", "application/octet-stream", ""},
      {"trelkplugin://ui/noext", PluginFormat::Vst3, 200, "noext", "application/octet-stream", ""},
      {"trelkplugin://ui/page\xff.\xfe", PluginFormat::Vst3, 200, "page\xff.\xfe", "application/octet-stream", ""},
      {"trelkplugin://ui/../secret.txt", PluginFormat::Vst3, 404, "", "", "../secret.txt"},
      {"trelkplugin://ui/./a.js", PluginFormat::Vst3, 404, "", "", "./a.js"},
      {"trelkplugin://ui/a/../b.js", PluginFormat::Vst3, 404, "", "", "a/../b.js"},
      {"trelkplugin://ui/C:/x.png", PluginFormat::Vst3, 404, "", "", "C:/x.png"},
      {"trelkplugin://ui/\\\\share\\x.png", PluginFormat::Vst3, 404, "", "", "\\\\share\\x.png"},
      {"trelkplugin://ui/missing.js", PluginFormat::Vst3, 404, "", "", "missing.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    LogCapture log;
    const AssetResponse response = serve_editor_asset(folder_.path(), c.format, c.uri);
    EXPECT_EQ(response.status, c.status);
    const auto warnings = log.with_message(kNotFound);
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.asked);
      using Headers = decltype(response.headers);
      EXPECT_EQ(response.headers, (Headers{{"content-type", std::string(c.type)}, {"cache-control", "no-cache"}}));
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(response.body, "This plug-in's editor files are missing or damaged. Please install it again.");
      EXPECT_EQ(response.body.size(), 76u);
      using Headers = decltype(response.headers);
      EXPECT_EQ(response.headers, (Headers{{"content-type", "text/plain"}}));
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].level, common::LogLevel::Warn);
      EXPECT_EQ(warnings[0].fields.at("path"),
                platform::path_to_utf8(folder_.path() / platform::path_from_utf8(c.logged)));
    }
  }
}

TEST(AssetServer, AFolderWithoutAPackAnswersTheReinstallTextForTheDefaultPage) {
  TempFolder folder;
  LogCapture log;
  const AssetResponse response = serve_editor_asset(folder.path(), PluginFormat::Vst3, "trelkplugin://ui/");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body.size(), 76u);
  const auto warnings = log.with_message(kNotFound);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].fields.at("path"), platform::path_to_utf8(folder.path() / "vst.html"));
}

// Module layouts made in a temporary folder: the bundle's Contents/Resources
// /ui two levels above the module, or a folder named after a module that
// stands alone.
TEST(LocateUiDir, ChoosesTheBundleOrTheFlatFolderBesideTheModule) {
  TempFolder root;
  const auto make = [&](const std::filesystem::path& relative) {
    std::filesystem::create_directories(root.path() / relative);
  };
  const auto touch = [&](const std::filesystem::path& relative) {
    std::filesystem::create_directories((root.path() / relative).parent_path());
    std::ofstream(root.path() / relative) << "module";
  };
  // A bundle with its resources.
  touch("b/Foo.vst3/Contents/x86_64-win/Foo.vst3");
  make("b/Foo.vst3/Contents/Resources/ui");
  EXPECT_EQ(locate_ui_dir(root.path() / "b/Foo.vst3/Contents/x86_64-win/Foo.vst3"),
            root.path() / "b/Foo.vst3/Contents/Resources/ui");
  // A module standing alone, its folder named after it.
  touch("f/Plugins/Foo.vst3");
  make("f/Plugins/Foo/Resources/ui");
  EXPECT_EQ(locate_ui_dir(root.path() / "f/Plugins/Foo.vst3"), root.path() / "f/Plugins/Foo/Resources/ui");
  // Only the last dot ends the name.
  touch("d/Plugins/Foo.v2.dll");
  make("d/Plugins/Foo.v2/Resources/ui");
  EXPECT_EQ(locate_ui_dir(root.path() / "d/Plugins/Foo.v2.dll"), root.path() / "d/Plugins/Foo.v2/Resources/ui");
  // Both there: the bundle's.
  touch("both/P/Foo.vst3");
  make("both/P/Foo/Resources/ui");
  make("both/Resources/ui");
  EXPECT_EQ(locate_ui_dir(root.path() / "both/P/Foo.vst3"), root.path() / "both/Resources/ui");
  // Neither there: the bundle's, which then finds no pack.
  touch("none/P/Foo.vst3");
  EXPECT_EQ(locate_ui_dir(root.path() / "none/P/Foo.vst3"), root.path() / "none/Resources/ui");
}

TEST(LocateUiDir, FallsBackToTheRelativeUiFolder) {
  EXPECT_EQ(locate_ui_dir(std::nullopt), std::filesystem::path("ui"));
  // A module in a root folder has no bundle above it, and here no folder
  // named after it either.
#ifdef _WIN32
  const std::filesystem::path at_root = "Q:\\NoSuchPlugin-trelk.vst3";
#else
  const std::filesystem::path at_root = "/NoSuchPlugin-trelk.so";
#endif
  EXPECT_EQ(locate_ui_dir(at_root), std::filesystem::path("ui"));
}

}  // namespace
}  // namespace host
