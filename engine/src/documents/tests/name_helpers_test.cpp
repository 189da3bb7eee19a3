/*
 * Fixes how names and page lists become text and how names are matched at three levels of
 * strictness: exact, slug prefix and slug containment. Edge cases such as an empty list, a key of
 * punctuation alone or a non-ASCII space sit beside ordinary ones. The table loops stream the key
 * or name, so a failure tells which case broke.
 */
#include "engine/src/documents/name_helpers.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/control_rows.h"
#include "engine/src/controls/manual_figures.h"

namespace engine {
namespace {

TEST(PageText, OnePageOrMany) {
  const std::vector<std::uint32_t> one{6};
  const std::vector<std::uint32_t> three{6, 7, 12};
  EXPECT_EQ(format_pages(one), "page 6");
  EXPECT_EQ(format_pages(three), "pages 6, 7, 12");
  // Only a count of one takes the singular, so an empty list reads as plural with nothing after
  // the space.
  EXPECT_EQ(format_pages({}), "pages ");
  // The manual figures still print the bare list through the same helper.
  EXPECT_EQ(figure_text::pages_text(PageList{2, 9}), "2, 9");
}

TEST(NameLists, ExactMatching) {
  const std::vector<std::string> names{"cutoff", "lfo_rate"};
  EXPECT_TRUE(name_in_list(names, "cutoff"));
  EXPECT_FALSE(name_in_list(names, "Cutoff"));
  EXPECT_FALSE(name_in_list(names, "cutoff "));
  EXPECT_FALSE(name_in_list({}, "cutoff"));
  const auto test = name_in_list_test(names);
  EXPECT_TRUE(test("lfo_rate"));
  EXPECT_FALSE(test("lfo"));

  static constexpr ControlRow kRowsA[] = {{"attack", "A", "", 0, 1, 0, ""}};
  static constexpr ControlRow kRowsB[] = {{"lfo_rate", "R", "", 0, 1, 0, ""}};
  EXPECT_TRUE(list_has_name({kRowsA, kRowsB}, "lfo_rate"));
  EXPECT_FALSE(list_has_name({kRowsA, kRowsB}, "LFO_RATE"));
  EXPECT_FALSE(list_has_name({kRowsA, kRowsB}, "lfo rate"));

  // "in" stands twice to show that the earlier entry wins.
  const std::vector<NamedEntry> entries{{"in", "first"}, {"out", "x"}, {"in", "second"}};
  EXPECT_EQ(find_named_entry(entries, "in"), "first");
  EXPECT_FALSE(find_named_entry(entries, "IN").has_value());
}

TEST(SlugMatching, Table) {
  EXPECT_EQ(slugify("Analog Voice-Generator 2"), "analogvoicegenerator2");
  EXPECT_EQ(slugify("D\u00e9 9"), "d9");
  struct StartCase {
    std::vector<std::string> names;
    std::string_view key;
    bool expected;
  };
  // The key's slug must begin a name's slug: "Chorus IC 1" gives chorusic1, which starts with
  // chorusic, while "chorus" is too short. A key of punctuation alone matches any name, yet still
  // needs one in the list.
  const StartCase starts[] = {
      {{"Reverb tank"}, "reverb", true},
      {{"Tank reverb"}, "reverb", false},
      {{}, "reverb", false},
      {{"x"}, "--", true},
      {{"LFO"}, "lfo", true},
      {{"chorus"}, "chorus_ic", false},
      {{"Tank", "Chorus IC 1"}, "chorus_ic", true},
  };
  for (const StartCase& c : starts) {
    EXPECT_EQ(names_contain_slug(c.names, c.key), c.expected) << c.key;
  }
  struct WordCase {
    std::vector<std::string_view> words;
    std::string_view name;
    bool expected;
  };
  // Here a word may stand anywhere in the name's slug, as vcf does in mainvcf.
  const WordCase words[] = {
      {{"VCF"}, "vcf-1", true},
      {{"vcf 2"}, "vcf1", false},
      {{"..."}, "anything", true},
      {{"osc", "vcf"}, "Main VCF", true},
      {{}, "vcf", false},
  };
  for (const WordCase& c : words) EXPECT_EQ(stage_name_matches(c.words, c.name), c.expected) << c.name;
  EXPECT_EQ(slug_words("Output  Mixer - L"), (std::vector<std::string>{"output", "mixer", "l"}));
  // No-break and ideographic spaces split words too, and the trailing newline adds no empty word.
  EXPECT_EQ(slug_words("a\u00a0b\u3000c\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(slug_words("  ").empty());
}

TEST(WhiteSpace, TrimsUnicodeSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("\u2003 a b\u00a0\t"), "a b");
  EXPECT_EQ(trim_white_space("\u00e9"), "\u00e9");  // not a space, though it ends in a continuation byte
  EXPECT_EQ(trim_white_space(" \u3000 "), "");
}

}  // namespace
}  // namespace engine
