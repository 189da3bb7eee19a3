// The compiled-in help texts are made by a script from help/*.txt; an edit
// of a help file without running the script shows up here.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/help_files.h"

namespace pellam {
namespace {

TEST(HelpFiles, CompiledTextsMatchTheHelpFolder) {
  // This file sits in tests/linux of the component; help/ is two levels up.
  const std::filesystem::path component = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  for (const HelpFile& file : help_files()) {
    const std::filesystem::path path = component / std::string(file.name);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), file.text) << path << " differs: run tools/make_help_files.py";
  }
}

}  // namespace
}  // namespace pellam
