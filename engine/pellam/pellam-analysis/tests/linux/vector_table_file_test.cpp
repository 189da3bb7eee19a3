// The compiled-in vector table is made by a script from data/vector-v1.json;
// an edit of the file without running the script shows up here.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-analysis/sound_vector.h"

namespace pellam::vector_table_file_tests {
namespace {

// The component's folder: from the test data folder the test runner names
// (tests/data of the component), else from this file's path, which a
// compiler cache may have made relative.
std::filesystem::path analysis_component_folder() {
  if (const char* data = std::getenv("TRELK_TEST_DATA"); data != nullptr && *data != '\0') {
    return std::filesystem::path(data).parent_path().parent_path();
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

TEST(VectorTableFile, CompiledTextMatchesTheDataFile) {
  const std::filesystem::path path = analysis_component_folder() / "data" / "vector-v1.json";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), builtin_vector_table_text()) << path << " differs: run tools/make_vector_table.py";
}

}  // namespace
}  // namespace pellam::vector_table_file_tests
