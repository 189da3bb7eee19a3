// The tool's two commands on the built module.

#include <gtest/gtest.h>

#include <sstream>

#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/tests/test_module.h"

namespace vst3host {
namespace {

// Both the returned flag and the closing text are checked, and the tool's whole output is shown
// with a failure, since it tells which step of the life went wrong.
TEST(HostCommands, RunTakesAnInstanceThroughItsWholeLife) {
  ASSERT_TRUE(testing::loaded().module.has_value()) << testing::loaded().module.error();
  std::ostringstream out;
  const RunOptions options{.blocks = 4, .sample_rate = 48000.0, .block_size = 128};
  const bool ok = run_instance(*testing::loaded().module, options, out);
  EXPECT_TRUE(ok) << out.str();
  EXPECT_NE(out.str().find("run ok"), std::string::npos) << out.str();
}

TEST(HostCommands, InfoListsTheClassAndEveryParameter) {
  ASSERT_TRUE(testing::loaded().module.has_value()) << testing::loaded().module.error();
  std::ostringstream out;
  EXPECT_TRUE(print_info(*testing::loaded().module, out)) << out.str();
  const std::string text = out.str();
  // The class id's text is the same on every platform.
  for (const char* expected : {"classes 1", "class 0: id 5A3C9E17-84B24F6D-A1C7D3E9-2F60B845\n", "name \"Norb44\", vendor \"Velmor\", version \"1.0.1\"",
                               "subcategories \"Instrument|Synth\"", "SDK \"VST 3.7.9\"", "parameters 124"}) {
    // Each piece is searched for on its own, so their order and the text between them are free.
    // The newline after the class id also requires the id to end its line.
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(HostCommands, ABundleFolderNamesTheLibraryInside) {
  const std::filesystem::path bundle = std::filesystem::path("some") / "Thing.vst3";
  // Only an existing folder is a bundle.
  EXPECT_EQ(module_file_in(bundle), bundle);
  host::testing::TempFolder folder;
  // The folder is created empty, without Contents: the path inside is worked out from the bundle's
  // name and does not depend on the library being there.
  std::filesystem::create_directories(folder.path() / "Thing.vst3");
  const auto inside = module_file_in(folder.path() / "Thing.vst3");
#if defined(_WIN32)
  // Here the library keeps the .vst3 suffix and so bears the folder's own name; elsewhere the
  // suffix becomes .so.
  EXPECT_EQ(inside, folder.path() / "Thing.vst3" / "Contents" / "x86_64-win" / "Thing.vst3");
#else
  EXPECT_EQ(inside, folder.path() / "Thing.vst3" / "Contents" / "x86_64-linux" / "Thing.so");
#endif
}

}  // namespace
}  // namespace vst3host
