/*
 * Checks how a product's preset list is obtained: parse_presets turns JSON into presets or a
 * single error, load_presets takes the text from a UI pack and falls back to the built-in list
 * with a warning, and load_folder_presets does this for a pack on disk and keeps a successful
 * result for the process. A fake pack and a log capture make it visible what was asked for and
 * what was reported.
 */
#include "host/presets_file.h"
#include "host/tests/log_capture.h"
#include "host/tests/sealed_pack.h"
#include "host/tests/temp_folder.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "host/ui_pack.h"

namespace host {
namespace {

// Warnings of the presets reader, with their fields as texts.
using WarningCapture = host::testing::LogCapture;

// Gives the same answer whatever entry is requested and notes each requested name in asked, so a
// test can prove which entry the loader wanted. The made-up /ui/ path reappears in the "path"
// field of the warning.
class FakePack final : public UiPackReader {
 public:
  explicit FakePack(std::expected<std::string, std::string> entry) : entry_(std::move(entry)) {}

  std::string entry_path(std::string_view name) const override { return "/ui/" + std::string(name); }
  std::expected<std::string, std::string> read_entry(std::string_view name) override {
    asked.emplace_back(name);
    return entry_;
  }

  std::vector<std::string> asked;

 private:
  std::expected<std::string, std::string> entry_;
};

// The reader's messages end with the place of the fault; the cases compare
// the words before it.
std::string without_place(const std::string& message) {
  return message.substr(0, message.find(" at line "));
}

TEST(PresetsFile, ReadsObjectFormsWithUnknownKeysAndOptionalCables) {
  // The closing white space is a separate ordinary literal because escapes such as \t are not
  // processed inside a raw string.
  const auto presets = parse_presets(R"({
    "version": 3,
    "presets": [
      {"name": "Plain", "params": {"cutoff": 1, "cutoff": 2.5, "q": -1}, "tags": ["a"]},
      {"name": "Null cables", "params": {}, "cables": null},
      {"name": "No cables", "params": {}, "cables": []},
      {"name": " Spaced ", "params": {},
       "cables": [{"to": "n:in", "from": "n:out", "x": 0}, {"from": "a", "to": "b", "c": 255}]}
    ]
  } )"
                                     "\n\t\r ");
  ASSERT_TRUE(presets) << presets.error();
  ASSERT_EQ(presets->size(), 4u);
  EXPECT_EQ((*presets)[0].name, "Plain");
  EXPECT_EQ((*presets)[0].params, (std::map<std::string, double>{{"cutoff", 2.5}, {"q", -1.0}}));
  // Absent and null both mean "no cable list", unlike an empty one.
  EXPECT_FALSE((*presets)[0].cables);
  EXPECT_FALSE((*presets)[1].cables);
  ASSERT_TRUE((*presets)[2].cables);
  EXPECT_TRUE((*presets)[2].cables->empty());
  // The blanks around the name are kept. White space matters only for deciding whether a name
  // counts as empty.
  EXPECT_EQ((*presets)[3].name, " Spaced ");
  EXPECT_EQ((*presets)[3].cables, (std::vector<Cable>{{"n:out", "n:in", 0}, {"a", "b", 255}}));
}

TEST(PresetsFile, ReadsArrayForms) {
  // The outermost array stands for the document and its single element is the preset list. Each
  // preset is then name, params and optional cables, so "A" without a third element gets no cable
  // list.
  const auto presets = parse_presets(R"([[["A", {"x": 1}], ["B", {}, [["o", "i"], ["o", "j", 7]]]]])");
  ASSERT_TRUE(presets) << presets.error();
  const std::vector<Preset> expected = {
      {"A", {{"x", 1.0}}, std::nullopt},
      {"B", {}, std::vector<Cable>{{"o", "i", 0}, {"o", "j", 7}}},
  };
  EXPECT_EQ(*presets, expected);
}

TEST(PresetsFile, OneFaultRejectsTheWholeDocument) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"presets": []})", "presets.json lists no presets"},
      {R"({"presets": [{"name": "A", "params": {}}, {"name": " \t", "params": {}}]})", "a preset has an empty name"},
      {"{\"presets\": [{\"name\": \"\\u3000\\u00a0\\u2029\", \"params\": {}}]}", "a preset has an empty name"},
      {R"({"presets": [{"name": "A", "params": {}, "cables": [{"from": "o", "to": "i", "c": 300}]}]})",
       "invalid value: integer `300`, expected u8"},
      {R"({"presets": [{"name": "A", "params": {}, "cables": [{"from": "o", "to": "i", "c": 1.5}]}]})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"presets": [{"name": "A", "name": "B", "params": {}}]})", "duplicate field `name`"},
      {R"({"presets": [{"params": {}}]})", "missing field `name`"},
      {R"({"presets": [{"name": "A", "params": {"x": "1"}}]})", "invalid type: string \"1\", expected f64"},
      {R"({"presets": [{"name": 5, "params": {}}]})", "invalid type: integer `5`, expected a string"},
      {R"({"preset": []})", "missing field `presets`"},
      {R"([[], 1])", "invalid length 2, expected fewer elements in array"},
      {R"([[["A"]]])", "invalid length 1, expected struct Preset with 3 elements"},
      {R"([[["A", {}, [], 4]]])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto presets = parse_presets(c.text);
    ASSERT_FALSE(presets);
    EXPECT_EQ(without_place(presets.error()), c.error);
  }
  // For these two only the refusal matters, not the wording: an array without the preset list, and
  // text after a complete document.
  EXPECT_FALSE(parse_presets(R"([])"));
  EXPECT_FALSE(parse_presets(R"({"presets": [{"name": "A", "params": {}}]} x)"));
}

// Each test gets a newly built fixture, hence a fresh descriptor and an empty capture. The
// built-in preset has a name and a value that no test file uses, which tells a fallback from a
// list that was read.
class LoadPresetsTest : public ::testing::Test {
 protected:
  LoadPresetsTest() {
    descriptor_.presets = [] {
      return std::vector<Preset>{{"As exported", {{"cutoff", 1000.0}}, std::vector<Cable>{}}};
    };
  }

  ProductDescriptor descriptor_;
  WarningCapture log_;
};

TEST_F(LoadPresetsTest, WithoutAUiFolderTheBuiltInListComesQuietly) {
  // Having no pack at all is a normal case and not a fault, so the fallback must not log anything.
  EXPECT_EQ(load_presets(descriptor_, nullptr), descriptor_.presets());
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(LoadPresetsTest, AUsableFileReplacesTheBuiltInList) {
  FakePack pack(std::string(R"({"presets": [{"name": "Lead", "params": {"cutoff": 5}}]})"));
  const std::vector<Preset> presets = load_presets(descriptor_, &pack);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].name, "Lead");
  // The whole vector is compared, so asking twice or for a further entry would fail too.
  EXPECT_EQ(pack.asked, std::vector<std::string>{"presets.json"});
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(LoadPresetsTest, AnUnusableFileFallsBackWithOneWarning) {
  // The three cases fail at different stages: fetching the entry, checking its encoding, and
  // reading the presets. In the second, \xC3 announces a two-byte character but \x28 is no
  // continuation byte.
  const struct {
    const char* what;
    std::expected<std::string, std::string> entry;
    const char* error;
  } cases[] = {
      {"no entry", std::unexpected(std::string("not found")), "not found"},
      {"not UTF-8", std::string("{\"presets\": [{\"name\": \"\xC3\x28\", \"params\": {}}]}"),
       "stream did not contain valid UTF-8"},
      {"no presets", std::string(R"({"presets": []})"), "presets.json lists no presets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture lives as long as the test, so the previous case's warning must go before the
    // count of one can mean anything.
    log_.events.clear();
    FakePack pack(c.entry);
    EXPECT_EQ(load_presets(descriptor_, &pack), descriptor_.presets());
    // Must stop the test when it fails, as the next line takes the first event by index.
    ASSERT_EQ(log_.events.size(), 1u);
    const WarningCapture::Event& warning = log_.events[0];
    EXPECT_EQ(warning.level, common::LogLevel::Warn);
    EXPECT_EQ(warning.target, "trelk_plugin_host::presets");
    EXPECT_EQ(warning.message, "presets.json unusable, using built-in presets");
    // The fields are compared as a whole map, so an added field breaks the test as well as a
    // changed one.
    EXPECT_EQ(warning.fields, (std::map<std::string, std::string>{{"error", c.error}, {"path", "/ui/presets.json"}}));
  }
}

TEST_F(LoadPresetsTest, AFolderPackGivesItsPresetsForTheProcessAndAnUnusableOneEachCallerItsOwnList) {
  testing::TempFolder usable;
  testing::write_pack(usable.path(),
                      testing::sealed_pack({{"presets.json", R"({"presets": [{"name": "Lead", "params": {}}]})"}}));
  const std::vector<Preset> first = load_folder_presets(descriptor_, usable.path(), testing::test_pack_key);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].name, "Lead");
  // Replaced on disk: the process keeps the presets it read.
  testing::write_pack(usable.path(),
                      testing::sealed_pack({{"presets.json", R"({"presets": [{"name": "Bass", "params": {}}]})"}}));
  // The file now says "Bass", so getting "Lead" again proves that the second call did not use the
  // new content.
  EXPECT_EQ(load_folder_presets(descriptor_, usable.path(), testing::test_pack_key), first);

  // A folder without a pack: the fallback is not kept, since another
  // product's list differs.
  testing::TempFolder empty;
  // Two descriptors with different lists are needed here. Had the first call's fallback been kept
  // for the folder, the second would return "As exported" instead of "Other".
  ProductDescriptor other;
  other.presets = [] { return std::vector<Preset>{{"Other", {}, std::vector<Cable>{}}}; };
  log_.events.clear();
  EXPECT_EQ(load_folder_presets(descriptor_, empty.path(), testing::test_pack_key), descriptor_.presets());
  EXPECT_EQ(load_folder_presets(other, empty.path(), testing::test_pack_key), other.presets());
  std::size_t warnings = 0;
  // Counts by target, because other parts may log as well when a pack cannot be opened. Two
  // warnings mean that the second call tried the folder again.
  for (const WarningCapture::Event& event : log_.events) {
    if (event.target == "trelk_plugin_host::presets") {
      ++warnings;
      EXPECT_EQ(event.message, "presets.json unusable, using built-in presets");
    }
  }
  EXPECT_EQ(warnings, 2u);
}

}  // namespace
}  // namespace host
