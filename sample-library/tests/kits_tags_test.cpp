/*
 * Checks the tag and kit operations of Library together with the free functions normalize_tag and
 * derived_tags. Most tests fill a Library's entries, tags and kits directly in memory, which also
 * allows states such as repeated ids or tags of samples the index lacks; one saves to a temporary
 * folder and opens it again. User tags are kept per sample id in lib.tags, while derived tags are
 * worked out from an entry's folder, name and audio facts, and tags_of and tag_counts join the
 * two.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample-library/kits_tags.h"
#include "sample-library/library.h"
#include "sample-library/tests/test_folder.h"

namespace sample_library {
namespace kits_tags_test {

using Tags = std::vector<std::string>;

// Builds rel from e.folder and e.name because the parameters have already been moved from. Folder
// "Drums" and name "Kick" give "Drums/Kick.wav"; an empty folder adds no leading slash. The audio
// facts stay at Entry's defaults, which derived_tags treats as not known.
Entry make_entry(std::string id, std::string folder, std::string name) {
  Entry e;
  e.id = std::move(id);
  e.folder = std::move(folder);
  e.name = std::move(name);
  e.rel = (e.folder.empty() ? "" : e.folder + "/") + e.name + ".wav";
  return e;
}

// Fills in the audio facts that derived_tags turns into length and channel tags. It takes and
// returns the entry by value, so it can wrap make_entry inside a table. The frame count is
// truncated to a whole number: 2.5 seconds at 48000 are 120000 frames.
Entry with_facts(Entry e, std::uint32_t rate, double secs, std::uint16_t channels) {
  e.rate = rate;
  e.secs = secs;
  e.channels = channels;
  e.bits = 16;
  e.frames = static_cast<std::uint64_t>(secs * rate);
  return e;
}

// A library of three samples in the folder itself whose names derive no
// tags, so every tag counted is the user's.
Library library_of_digit_names() {
  Library lib;
  lib.entries = {make_entry("s1", "", "01"), make_entry("s2", "", "02"), make_entry("s3", "", "03")};
  return lib;
}

// The table shows the steps: trim white space, drop leading "#", lower-case, turn each character
// that is no letter, number, "_" or "-" into "-", then strip "-" from the ends. "  ##Lo-Fi Drums!
// " goes through "lo-fi-drums-" to "lo-fi-drums". An empty result or one over 32 bytes is no tag;
// a long text is refused, not cut.
TEST(NormalizeTag, WhatTheUserTypedBecomesATagOrNone) {
  struct Case {
    std::string text;
    std::optional<std::string> tag;
  };
  const std::string forty_letters(40, 'a');
  const std::string thirty_two_bytes(32, 'b');
  std::string sixteen_e_acute;  // 32 bytes in 16 characters
  for (int i = 0; i < 16; ++i) sixteen_e_acute += "\xC3\xA9";
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\x89"
  // directly followed by "COLE" would read the C as part of the escape.
  const Case cases[] = {
      {"  ##Lo-Fi Drums! ", "lo-fi-drums"},
      {"\xC3\x89" "COLE \xC3\x91" "AND\xC3\x9A", "\xC3\xA9" "cole-\xC3\xB1" "and\xC3\xBA"},  // ÉCOLE ÑANDÚ
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: the final sigma of full lower-casing
      {"STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},                  // STRAßE: ß has no capital in the mapping
      {"#", std::nullopt},
      {"####", std::nullopt},
      {"!?.,;:", std::nullopt},
      {"  ", std::nullopt},
      {"", std::nullopt},
      {forty_letters, std::nullopt},
      {thirty_two_bytes, thirty_two_bytes},
      {(thirty_two_bytes + "b"), std::nullopt},
      {sixteen_e_acute, sixteen_e_acute},           // the bound counts bytes
      {(sixteen_e_acute + "e"), std::nullopt},
      {"---x---", "x"},
      {"a  b", "a--b"},                                    // runs of "-" stay
      {"a#b", "a-b"},                                      // only leading "#" go
      {" # x", "x"},                                       // "#" goes after the trim, the blank after it becomes "-"
      {"_snare_", "_snare_"},                              // "_" stays, also at the ends
      {"\xE3\x80\x80kick\xC2\xA0", "kick"},                // ideographic and no-break spaces trimmed
      {"kick\xE2\x80\x83snare", "kick-snare"},             // an em space inside is a separator
      {"beat\xC2\xBD", "beat\xC2\xBD"},                    // ½ is numeric (No)
      {"\xD9\xA3\xD9\xA4", "\xD9\xA3\xD9\xA4"},            // Arabic-Indic digits (Nd)
      {"\xE2\x85\xAB", "\xE2\x85\xBB"},                    // Ⅻ lowers to ⅻ (Nl)
      {"\xF0\x9F\xA5\x81 drums", "drums"},                 // an emoji is no letter
      {"\xFF\xFEkick", "kick"},                            // ill-formed bytes are no letters
      {"Kick\xFF" "Bass", "kick-bass"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_tag(c.text), c.tag) << c.text;
}

TEST(KitIds, CountUpAndAreNeverReused) {
  Library lib;
  EXPECT_EQ(lib.create_kit("A", 8), "k1");
  EXPECT_EQ(lib.create_kit("B", 8), "k2");
  EXPECT_TRUE(lib.delete_kit("k1"));
  EXPECT_EQ(lib.create_kit("C", 8), "k3");
  // Three kits were created and one deleted, yet the counter stands at 4: deletion gives no number
  // back.
  EXPECT_EQ(lib.next_kit, 4u);

  // A counter behind the ids a library file holds never gives one of them
  // again: the next id is past every id in use.
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::uint64_t next_kit;
    const char* created;
  };
  // The new number is the larger of next_kit and the greatest number in use plus one: with
  // next_kit 3 and k2, k9, k4 it is 10. Ids such as "k1a" or "k-3" do not count as numbers, so k1
  // is still free beside them, while "k007" counts as 7.
  const Case cases[] = {
      {"the counter at an id in use", {"k5"}, 5, "k6"},
      {"the counter behind the greatest id", {"k2", "k9", "k4"}, 3, "k10"},
      {"the counter ahead of every id", {"k2"}, 7, "k7"},
      {"ids that are no kit number", {"kx", "k", "x9", "k-3", "k1a"}, 1, "k1"},
      {"leading zeros", {"k007"}, 2, "k8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library read;
    // Pushed directly, so next_kit does not advance and can lag behind the ids. The braces after
    // the name are the kit's tags, then its slots: here no tags and one empty slot.
    for (const std::string& id : c.ids) read.kits.push_back(Kit{id, "Old", {}, {std::nullopt}});
    read.next_kit = c.next_kit;
    const std::string created = read.create_kit("New", 1);
    EXPECT_EQ(created, c.created);
    // Deleting the new kit leaves every old one.
    EXPECT_TRUE(read.delete_kit(created));
    // delete_kit removes every kit with the id, so a new id equal to an old one would take the old
    // kit along and leave the size too small.
    EXPECT_EQ(read.kits.size(), c.ids.size());
  }
}

TEST(CreateKit, NamesAndSlotCounts) {
  struct Case {
    std::size_t kits_before;
    const char* name;
    std::uint64_t slots;
    const char* expected_name;
    std::size_t expected_slots;
  };
  // Slot counts are held between 1 and 64: 0 becomes 1 and 65 becomes 64. The greatest 64-bit
  // value also ends at 64, so the bound has to apply before any narrowing. A name that is blank
  // after trimming is replaced by "Kit" and a number.
  const Case cases[] = {
      {0, "", 8, "Kit 1", 8},
      {2, "", 8, "Kit 3", 8},
      {2, " \t\xE3\x80\x80", 8, "Kit 3", 8},  // white space only, Unicode's included
      {0, "  Drums \n", 8, "Drums", 8},
      {0, "Drums", 0, "Drums", 1},
      {0, "Drums", 1, "Drums", 1},
      {0, "Drums", 64, "Drums", 64},
      {0, "Drums", 65, "Drums", 64},
      {0, "Drums", 100, "Drums", 64},
      {0, "Drums", std::numeric_limits<std::uint64_t>::max(), "Drums", 64},
  };
  for (const Case& c : cases) {
    Library lib;
    for (std::size_t i = 0; i < c.kits_before; ++i) lib.create_kit("Before", 1);
    const std::string id = lib.create_kit(c.name, c.slots);
    const Kit* kit = lib.kit(id);
    // An assertion, since the lines below dereference the pointer; a failure ends the whole test,
    // not just this case.
    ASSERT_NE(kit, nullptr) << c.name;
    EXPECT_EQ(lib.kits.back().id, id);
    EXPECT_EQ(kit->name, c.expected_name) << c.name;
    // A vector built from a count alone holds that many empty optionals, so this checks both the
    // number of slots and that each is empty.
    EXPECT_EQ(kit->slots, std::vector<std::optional<std::string>>(c.expected_slots)) << c.name << " " << c.slots;
    EXPECT_TRUE(kit->tags.empty());
  }
}

TEST(DeleteKit, RemovesEveryKitWithTheIdAndKeepsTheOthersInOrder) {
  Library lib;
  lib.entries = {make_entry("s1", "", "Kick")};
  lib.tags["s1"] = {"drums"};
  // Two kits share k1, and the first has s1 in a slot. One call must remove both, and B and D move
  // up in their old order.
  lib.kits = {Kit{"k1", "A", {}, {"s1"}}, Kit{"k2", "B", {}, {}}, Kit{"k1", "C", {}, {}}, Kit{"k3", "D", {}, {}}};
  EXPECT_TRUE(lib.delete_kit("k1"));
  ASSERT_EQ(lib.kits.size(), 2u);
  EXPECT_EQ(lib.kits[0].name, "B");
  EXPECT_EQ(lib.kits[1].name, "D");
  EXPECT_FALSE(lib.delete_kit("k1"));
  // Ids are compared with case: the kit k2 is there, but "K2" does not find it.
  EXPECT_FALSE(lib.delete_kit("K2"));
  EXPECT_EQ(lib.kits.size(), 2u);
  // Samples and tags stay.
  EXPECT_EQ(lib.entries.size(), 1u);
  EXPECT_EQ(lib.tags.at("s1"), std::set<std::string>{"drums"});
}

TEST(RenameKit, TakesATrimmedNameOfTheFirstKitWithTheId) {
  struct Case {
    const char* kit_id;
    const char* name;
    bool renamed;
    const char* first_name;
  };
  // A blank name is refused here, whereas create_kit replaces it with a numbered one. With two
  // kits named by k1, only the first changes and the twin keeps its name in every case.
  const Case cases[] = {
      {"k1", "   ", false, "Old"},
      {"k1", "", false, "Old"},
      {"k1", "\xE3\x80\x80", false, "Old"},
      {"k9", "New", false, "Old"},
      {"k1", "  New Name  ", true, "New Name"},
  };
  for (const Case& c : cases) {
    Library lib;
    lib.kits = {Kit{"k1", "Old", {}, {}}, Kit{"k1", "Twin", {}, {}}};
    EXPECT_EQ(lib.rename_kit(c.kit_id, c.name), c.renamed) << c.kit_id << " '" << c.name << "'";
    EXPECT_EQ(lib.kits[0].name, c.first_name);
    EXPECT_EQ(lib.kits[1].name, "Twin");
  }
}

TEST(SetKitSlot, RefusesWhatTheKitOrTheIndexDoesNotHold) {
  struct Case {
    const char* kit_id;
    std::uint64_t slot;
    std::optional<std::string> sample;
    bool set;
  };
  // The kit has slots 0 to 11. A sample must be in the index to be set, while clearing needs only
  // a kit and a slot that exist.
  const Case cases[] = {
      {"k1", 0, "s1", true},
      {"k1", 11, "s2", true},
      {"k1", 12, "s1", false},  // a 12-slot kit has no slot 12
      {"k1", 64, "s1", false},
      {"k1", std::numeric_limits<std::uint64_t>::max(), "s1", false},
      {"k1", 3, "nope", false},  // the index does not hold it
      {"k1", 3, "", false},
      {"k1", 5, std::nullopt, true},  // clearing
      {"k1", 12, std::nullopt, false},
      {"k7", 0, "s1", false},
      {"k7", 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    Library lib;
    lib.entries = {make_entry("s1", "", "Kick"), make_entry("s2", "", "Snare")};
    const std::string id = lib.create_kit("Drums", 12);
    // Slot 5 starts filled so that the clearing case has something to clear; in an empty slot,
    // success without any change would look the same.
    lib.kits[0].slots[5] = "s2";
    const std::vector<std::optional<std::string>> before = lib.kits[0].slots;
    // The view points into c.sample, which outlives the call. An absent sample stays absent, which
    // is the request to clear the slot; an empty string is a sample id that is not found.
    const std::optional<std::string_view> sample =
        c.sample ? std::optional<std::string_view>(*c.sample) : std::nullopt;
    EXPECT_EQ(lib.set_kit_slot(c.kit_id, c.slot, sample), c.set) << c.kit_id << " " << c.slot;
    std::vector<std::optional<std::string>> expected = before;
    // The slot is used as an index only when the call should succeed; the refused ones, up to the
    // greatest 64-bit value, lie outside the vector or must leave it unchanged.
    if (c.set) expected[c.slot] = c.sample;
    EXPECT_EQ(lib.kits[0].slots, expected) << c.kit_id << " " << c.slot;
    EXPECT_EQ(lib.kits[0].slots.size(), 12u);
  }
}

TEST(KitTag, KeepsTheKitsTagsNormalisedSortedAndOnce) {
  Library lib;
  lib.kits = {Kit{"k1", "A", {}, {}}, Kit{"k1", "Twin", {}, {}}};
  // The last argument chooses between adding (true) and removing (false). The text goes through
  // the same normalising as a sample's tag, so "#Snare" and "snare" are one tag, and "acid" sorts
  // before it although it was added later.
  EXPECT_TRUE(lib.kit_tag("k1", "#Snare", true));
  EXPECT_TRUE(lib.kit_tag("k1", "ACID", true));
  EXPECT_TRUE(lib.kit_tag("k1", "snare", true));
  EXPECT_EQ(lib.kits[0].tags, (Tags{"acid", "snare"}));
  EXPECT_TRUE(lib.kits[1].tags.empty());

  EXPECT_TRUE(lib.kit_tag("k1", "Acid", false));
  EXPECT_EQ(lib.kits[0].tags, (Tags{"snare"}));
  EXPECT_TRUE(lib.kit_tag("k1", "acid", false));  // nothing to remove is still a success
  EXPECT_EQ(lib.kits[0].tags, (Tags{"snare"}));

  // False means that the text gives no tag or that no kit has the id, for adding and removing
  // alike. That differs from removing an absent tag, which returns true.
  EXPECT_FALSE(lib.kit_tag("k1", "!!!", true));
  EXPECT_FALSE(lib.kit_tag("k1", "###", false));
  EXPECT_FALSE(lib.kit_tag("k2", "acid", true));
  EXPECT_EQ(lib.kits[0].tags, (Tags{"snare"}));

  // Tags read from a file with repeats come out once.
  lib.kits[0].tags = {"snare", "snare", "zzz"};
  // Adding a tag that is already there still rewrites the list, which is what removes the repeat.
  EXPECT_TRUE(lib.kit_tag("k1", "snare", true));
  EXPECT_EQ(lib.kits[0].tags, (Tags{"snare", "zzz"}));
}

TEST(KitLookUp, FirstKitWithTheIdAndTheKitsUsingASample) {
  Library lib;
  // s1 fills two slots of the first kit, and two kits share k1. kit stops at the first match,
  // while kits_using looks at every kit, so the twin's name is listed too.
  lib.kits = {Kit{"k1", "Drums", {}, {"s1", std::nullopt, "s1"}}, Kit{"k2", "Empty", {}, {std::nullopt}},
              Kit{"k3", "More", {}, {"s2", "s1"}}, Kit{"k1", "Twin", {}, {"s1"}}};
  ASSERT_NE(lib.kit("k1"), nullptr);
  EXPECT_EQ(lib.kit("k1")->name, "Drums");
  EXPECT_EQ(lib.kit("k4"), nullptr);
  EXPECT_EQ(lib.kits_using("s1"), (Tags{"Drums", "More", "Twin"}));  // each kit once, in kit order
  EXPECT_EQ(lib.kits_using("s2"), (Tags{"More"}));
  EXPECT_TRUE(lib.kits_using("s3").empty());
}

TEST(AddTag, CountsTheSamplesThatNewlyGotTheTag) {
  struct Step {
    Tags ids;
    const char* tag;
    std::uint64_t added;
  };
  // All steps run on one library, so each count depends on the steps before it. In the fourth, s1
  // already has the tag, s2 gets it once although listed twice, and "gone" is not in the index: 1
  // in all.
  const Step steps[] = {
      {{"s1"}, "Drums", 1},
      {{"s1"}, "drums", 0},            // the same sample and tag again
      {{"gone"}, "drums", 0},          // not in the index
      {{"s1", "s2", "s2", "gone"}, "#DRUMS", 1},
      {{"s3"}, "!!", 0},               // no tag
      {{}, "drums", 0},
  };
  Library lib = library_of_digit_names();
  for (const Step& s : steps) EXPECT_EQ(lib.add_tag(s.ids, s.tag), s.added) << s.tag;
  // Neither s3 nor "gone" has a key, so a call that adds nothing leaves no empty set behind.
  const TagMap expected = {{"s1", {"drums"}}, {"s2", {"drums"}}};
  EXPECT_EQ(lib.tags, expected);
}

TEST(RemoveTag, CountsRemovalsAndDropsEmptySets) {
  Library lib = library_of_digit_names();
  lib.tags = {{"s1", {"bass", "drums"}}, {"s2", {"drums"}}, {"gone", {"drums"}}};
  EXPECT_EQ(lib.remove_tag({"s1"}, "!!"), 0u);
  // s3 has no tags and s1 lacks this one, so nothing is counted.
  EXPECT_EQ(lib.remove_tag({"s3", "s1"}, "lead"), 0u);
  // The index is not consulted: a sample it no longer holds loses the tag.
  EXPECT_EQ(lib.remove_tag({"s1", "s2", "gone", "s2"}, "#Drums"), 3u);
  // s2 and "gone" lost their only tag, and their keys went with it; s1 stays because "bass" is
  // left. The second s2 in the call had nothing more to lose, hence 3 and not 4.
  const TagMap expected = {{"s1", {"bass"}}};
  EXPECT_EQ(lib.tags, expected);
  EXPECT_EQ(lib.remove_tag({"s1"}, "bass"), 1u);
  EXPECT_TRUE(lib.tags.empty());
}

TEST(RemoveTag, ASampleWithoutTagsIsNoLongerListedInTheLibraryFile) {
  testing::TestFolder store;
  Library lib = Library::open(store.path() / "samples", store.path());
  // The entries are set by hand, as add_tag accepts only ids in the index. The ids are long and
  // distinct, so the text searches below do not match something else by chance.
  lib.entries = {make_entry("00000000000000aa", "", "01"), make_entry("00000000000000bb", "", "02")};
  // The steps assert rather than expect, because the file's text means nothing unless each change
  // and save before it worked.
  ASSERT_EQ(lib.add_tag({"00000000000000aa", "00000000000000bb"}, "drums"), 2u);
  ASSERT_EQ(lib.remove_tag({"00000000000000aa"}, "drums"), 1u);
  ASSERT_TRUE(lib.save());
  const std::string text = testing::read_file(*lib.library_file());
  EXPECT_EQ(text.find("00000000000000aa"), std::string::npos) << text;
  EXPECT_NE(text.find("00000000000000bb"), std::string::npos) << text;

  ASSERT_EQ(lib.remove_tag({"00000000000000bb"}, "drums"), 1u);
  ASSERT_TRUE(lib.save());
  // With the last tag gone, the file still has the "tags" key, now with an empty object, and
  // opening the same root and store gives an empty map.
  EXPECT_NE(testing::read_file(*lib.library_file()).find("\"tags\": {}"), std::string::npos);
  EXPECT_TRUE(Library::open(lib.root, lib.store).tags.empty());
}

// Folder and name are split into lower-case words at everything that is no letter, then short
// words and stop words go and the rest is sorted without repeats. Unlike in normalize_tag, "_"
// separates and no 32-byte bound applies. "Hard_Kick-01" gives "hard" and "kick"; "kicks" from the
// folder stays a separate tag. Facts add "short" below 0.25 seconds, "long" above 2, and "mono"
// for one channel or else "stereo".
TEST(DerivedTags, WordsOfFolderAndNameAndTheFactTags) {
  struct Case {
    Entry entry;
    Tags tags;
  };
  const std::string long_word = "Supercalifragilisticexpialidocious-Reverberation";
  const Case cases[] = {
      {make_entry("a", "Drums/Kicks 808", "Hard_Kick-01"), {"drums", "hard", "kick", "kicks"}},
      {with_facts(make_entry("a", "Drums/Kicks 808", "Hard_Kick-01"), 44100, 0.2, 2),
       {"drums", "hard", "kick", "kicks", "short", "stereo"}},
      {make_entry("a", "New Sounds/The Samples", "copy of audio and sample WAV"), {}},  // stop words
      {make_entry("a", "", "Hi Hat 01"), {"hat"}},           // words below 3 bytes go
      {make_entry("a", "", "\xC3\x96l"), {"\xC3\xB6l"}},      // Öl is 3 bytes
      {make_entry("a", "", "kick808snare2clap"), {"clap", "kick", "snare"}},  // digits separate
      {make_entry("a", "Kick/KICK", "kick"), {"kick"}},
      {make_entry("a", "\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xA3\xD0\xB4\xD0\xB0\xD1\x80"),  // Мир/Удар
       {"\xD0\xBC\xD0\xB8\xD1\x80", "\xD1\x83\xD0\xB4\xD0\xB0\xD1\x80"}},
      {make_entry("a", "", long_word), {"reverberation", "supercalifragilisticexpialidocious"}},  // past 32 bytes
      {make_entry("a", "", "007"), {}},
      {with_facts(make_entry("a", "", "1"), 48000, 0.25, 1), {"mono"}},  // 0.25 is not below 0.25
      {with_facts(make_entry("a", "", "1"), 48000, 2.0, 1), {"mono"}},   // 2 is not above 2
      {with_facts(make_entry("a", "", "1"), 48000, 2.5, 1), {"long", "mono"}},
      {with_facts(make_entry("a", "", "1"), 48000, 1.0, 6), {"stereo"}},
      {with_facts(make_entry("a", "", "1"), 48000, 0.0, 0), {"short", "stereo"}},  // every count but 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derived_tags(c.entry), c.tags) << c.entry.folder << " | " << c.entry.name << " rate " << c.entry.rate;
  }

  // Without facts, the facts' fields are not read.
  Entry stale = make_entry("a", "", "1");
  // Set without with_facts, so the rate stays as make_entry left it. With facts, 0.1 seconds and
  // one channel would give "mono" and "short".
  stale.secs = 0.1;
  stale.channels = 1;
  EXPECT_TRUE(derived_tags(stale).empty());
}

TEST(TagsOf, TheUsersTagsJoinedWithTheDerivedOnes) {
  Library lib;
  // Two entries share s1. "drums" is both a user tag and a word of the first entry's folder, and
  // must appear once; "other" and "twin" from the second entry must not appear at all.
  lib.entries = {make_entry("s1", "Drums", "Kick"), make_entry("s1", "Other", "Twin"), make_entry("s2", "", "02")};
  lib.tags = {{"s1", {"zebra", "drums", "acid"}}, {"gone", {"bass"}}};
  EXPECT_EQ(lib.own_tags("s1"), (Tags{"acid", "drums", "zebra"}));
  EXPECT_TRUE(lib.own_tags("s2").empty());
  // The derived half comes from the first entry with the id.
  EXPECT_EQ(lib.tags_of("s1"), (Tags{"acid", "drums", "kick", "zebra"}));
  EXPECT_TRUE(lib.tags_of("s2").empty());
  // User tags are returned even for an id the index lacks; only the derived half needs an entry.
  EXPECT_EQ(lib.tags_of("gone"), (Tags{"bass"}));
  EXPECT_TRUE(lib.tags_of("none").empty());
}

TEST(TagCounts, LargestCountFirstThenBytewise) {
  Library lib = library_of_digit_names();
  lib.tags = {{"s1", {"drums"}}, {"s2", {"drums"}}, {"s3", {"bass"}}};
  EXPECT_EQ(lib.tag_counts(), (std::vector<TagCount>{{"drums", 2}, {"bass", 1}}));

  // Written straight into the map, so "Alpha" keeps its capital: the counts use tags as stored and
  // do not normalise them.
  lib.tags = {{"s1", {"zeta", "Alpha", "beta"}}, {"s2", {"beta"}}, {"gone", {"beta", "zeta"}}};
  // Equal counts in byte order ("A" before "b"); a sample the index no
  // longer holds counts nothing.
  EXPECT_EQ(lib.tag_counts(), (std::vector<TagCount>{{"beta", 2}, {"Alpha", 1}, {"zeta", 1}}));

  lib.tags.clear();
  EXPECT_TRUE(lib.tag_counts().empty());
}

TEST(TagCounts, CountEachEntryOnceWithItsDerivedTags) {
  Library lib;
  lib.entries = {with_facts(make_entry("s1", "Drums", "Kick"), 44100, 0.1, 1),
                 with_facts(make_entry("s2", "Drums", "Snare drums"), 44100, 3.0, 2),
                 make_entry("s1", "Other", "Twin")};  // a repeated id counts the first entry's tags again
  lib.tags = {{"s1", {"drums", "acid"}}};
  // s1 has acid, drums, kick, mono and short, with "drums" counted once although it is both the
  // user's and derived. s2 has drums, long, snare and stereo. The repeated s1 adds its five again,
  // so drums reaches 1 + 1 + 1 = 3 and the other four reach 2. Equal counts follow in byte order.
  EXPECT_EQ(lib.tag_counts(), (std::vector<TagCount>{{"drums", 3},
                                                      {"acid", 2},
                                                      {"kick", 2},
                                                      {"mono", 2},
                                                      {"short", 2},
                                                      {"long", 1},
                                                      {"snare", 1},
                                                      {"stereo", 1}}));
}

}  // namespace kits_tags_test
}  // namespace sample_library
