/*
 * Checks the path from raw help text to the words a row shows. parse_help_text turns lines such as
 * `key: sentence | try: suggestion` into entries and error strings, and the built-in files are
 * parsed again here to compare them with help_entries(). The lookups build on that list:
 * help_lookup matches a key as given or with one run of digits as #, help_for_key also drops a
 * layer prefix and fills in {n}, and unit_help ignores instance numbers. Counts and sample
 * wordings are literal, so an edit to a help file can need a matching edit here.
 */
#include "engine/pellam/pellam-params/help_texts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-params/help_files.h"

namespace pellam {
namespace {

// ---- parse_help_text -------------------------------------------------------

struct ExpectedLine {
  std::string_view key;
  std::string_view sentence;
  std::string_view try_text;
  std::size_t line;
};

struct ParseCase {
  std::string_view what;
  std::string_view text;
  std::vector<std::string> errors;
  std::vector<ExpectedLine> entries;
};

TEST(ParseHelpText, FaultsAndWhatSurvivesThem) {
  const ParseCase cases[] = {
      {"no space after the colon", "key:sentence", {"t.txt:1: no `key: sentence` found"}, {}},
      {"space in the key", "a b: text", {"t.txt:1: bad key `a b` (no spaces, at most one #)"}, {}},
      {"two # in the key", "x#.y#: text", {"t.txt:1: bad key `x#.y#` (no spaces, at most one #)"}, {}},
      {"empty key", ": text", {"t.txt:1: bad key `` (no spaces, at most one #)"}, {}},
      {"nothing after try", "k: text | try:", {"t.txt:1: an empty `try:` clause"}, {{"k", "text | try:", "", 1}}},
      {"empty sentence", "k:  | try: x", {"t.txt:1: an empty sentence"}, {}},
      {"{n} without #", "k: Mod {n} rises", {"t.txt:1: {n} in an entry whose key has no #"},
       {{"k", "Mod {n} rises", "", 1}}},
      {"{n} in the suggestion without #", "k: Rises | try: Mod {n}",
       {"t.txt:1: {n} in an entry whose key has no #"}, {{"k", "Rises", "Mod {n}", 1}}},
      {"comments and blank lines count as lines", "  # note\n\n\tk#: Mod {n} | try: Go  \n", {},
       {{"k#", "Mod {n}", "Go", 3}}},
      {"carriage returns", "k: text\r\nj: more | try:  go \r\n", {}, {{"k", "text", "", 1}, {"j", "more", "go", 2}}},
      {"a bad line does not stop the rest", "# c\nbad\nk: ok", {"t.txt:2: no `key: sentence` found"},
       {{"k", "ok", "", 3}}},
      {"splits at the first separators", "k: a: b | try: c | try: d", {}, {{"k", "a: b", "c | try: d", 1}}},
      {"key trimmed", "  key\t: spaced out  ", {}, {{"key", "spaced out", "", 1}}},
  };
  for (const ParseCase& c : cases) {
    const HelpParse parsed = parse_help_text("t.txt", c.text);
    EXPECT_EQ(parsed.errors, c.errors) << c.what;
    // Fatal, because the loop below indexes both lists by the expected size; a mismatch also ends
    // the cases that follow.
    ASSERT_EQ(parsed.entries.size(), c.entries.size()) << c.what;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const HelpLine& got = parsed.entries[i];
      EXPECT_EQ(got.file, "t.txt") << c.what;
      EXPECT_EQ(got.key, c.entries[i].key) << c.what;
      EXPECT_EQ(got.sentence, c.entries[i].sentence) << c.what;
      EXPECT_EQ(got.try_text, c.entries[i].try_text) << c.what;
      EXPECT_EQ(got.line, c.entries[i].line) << c.what;
    }
  }
}

// ---- the built-in files ----------------------------------------------------

std::size_t code_points(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
  // point. For `é`, stored as C3 A9, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the
  // result is 1 where size() would be 2.
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(BuiltInHelp, FilesParseCleanlyWithTheirEntryCounts) {
  // An entry or suggestion added to a help file changes its row here. The entries add up to 61 +
  // 104 + 138 = 303, which help_entries() must match at the end.
  const struct {
    std::string_view name;
    std::size_t entries;
    std::size_t suggestions;
  } files[] = {{"help/sound.txt", 61, 15}, {"help/layer.txt", 104, 18}, {"help/units.txt", 138, 85}};
  ASSERT_EQ(help_files().size(), std::size(files));
  std::size_t total = 0;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const HelpFile& file = help_files()[i];
    EXPECT_EQ(file.name, files[i].name);
    const HelpParse parsed = parse_help_text(file.name, file.text);
    // The macro evaluates the streamed message only when the check fails, so front() is not
    // reached on an empty list.
    EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    EXPECT_EQ(parsed.entries.size(), files[i].entries) << file.name;
    std::size_t suggestions = 0;
    for (const HelpLine& entry : parsed.entries) {
      suggestions += !entry.try_text.empty();
      EXPECT_LE(code_points(entry.sentence), 120u) << entry.key;
    }
    EXPECT_EQ(suggestions, files[i].suggestions) << file.name;
    total += parsed.entries.size();
  }
  EXPECT_EQ(help_entries().size(), total);
}

// A key given twice would be shadowed without a word, so every key is
// unique across all three files.
TEST(BuiltInHelp, EveryKeyIsGivenOnce) {
  std::set<std::string_view> keys;
  for (const HelpLine& entry : help_entries()) EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
}

TEST(BuiltInHelp, EntriesRunSoundThenLayerThenUnitsInLineOrder) {
  const std::vector<HelpLine>& entries = help_entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().key, "zone.mode");
  EXPECT_EQ(entries.back().key, "util.mono");
  const std::vector<std::string_view> order = {"help/sound.txt", "help/layer.txt", "help/units.txt"};
  // The walk keeps the index of the current file and the last line seen in it. A change of file
  // may only step to the next name in `order`, so interleaved files or a return to an earlier one
  // fail. Setting the line back to 0 lets the next file start low again.
  std::size_t file = 0;
  std::size_t line = 0;
  for (const HelpLine& entry : entries) {
    if (entry.file != order[file]) {
      ++file;
      line = 0;
      ASSERT_LT(file, order.size());
      ASSERT_EQ(entry.file, order[file]);
    }
    EXPECT_GT(entry.line, line) << entry.key;
    line = entry.line;
  }
  // Without this, a list that stopped after the sound or layer entries would pass the walk.
  EXPECT_EQ(file, order.size() - 1);
}

// ---- help_lookup ---------------------------------------------------------------

TEST(HelpLookup, FindsTheKeyOrOneRunOfDigitsAsHash) {
  // The number comes back as the text found in the key, so `lfo.03.rate` gives `03`. A key with an
  // entry of its own gives no number, as with `tun.a4`. Just one run is replaced: `s2.sh1type`
  // finds `s#.sh1type`, where the 1 stays.
  const struct {
    std::string_view key;
    std::string_view entry_key;
    std::string_view file;
    std::optional<std::string_view> number;
  } cases[] = {
      {"tun.a4", "tun.a4", "help/sound.txt", std::nullopt},
      {"lfo.3.rate", "lfo.#.rate", "help/sound.txt", "3"},
      {"s2.sh1type", "s#.sh1type", "help/layer.txt", "2"},
      {"mod.12.amount", "mod.#.amount", "help/sound.txt", "12"},
      {"mac.m8", "mac.m#", "help/sound.txt", "8"},
      {"fxx.slot3", "fxx.slot#", "help/sound.txt", "3"},
      {"s10.lvl", "s#.lvl", "help/layer.txt", "10"},
      {"lfo.03.rate", "lfo.#.rate", "help/sound.txt", "03"},
  };
  for (const auto& c : cases) {
    const auto match = help_lookup(c.key);
    ASSERT_TRUE(match.has_value()) << c.key;
    EXPECT_EQ(match->entry.key, c.entry_key) << c.key;
    EXPECT_EQ(match->entry.file, c.file) << c.key;
    EXPECT_EQ(match->number, c.number) << c.key;
  }
  // No prefix handling here, and no partial runs.
  for (const std::string_view key : {"xy.z9", "a.f1.cut", "lfo.3x.rate", "", "lfo.#.rate2"}) {
    // `a.f1.cut` misses here because its layer prefix is still on; help_for_key is the call that
    // drops it.
    EXPECT_FALSE(help_lookup(key).has_value()) << key;
  }
}

// ---- help_for_key --------------------------------------------------------------

TEST(HelpForKey, GivesTheRowTextsWithTheNumberFilledIn) {
  // The number goes into the suggestion as well as the sentence: `mac.m4` gives `Macro 4` in both.
  // A digit written out in the help text stays, so `lfo.7.rate` names LFO 7 in its sentence but
  // LFO 1 in its suggestion.
  const struct {
    std::string_view key;
    std::string_view sentence;
    std::string_view try_text;
  } cases[] = {
      {"env.2.a", "How long Mod 2 takes to rise to its peak after a key goes down, 0 ms to 20.0 s.",
       "Send it to a cutoff and give it 4.00 s for a slow swell."},
      {"lfo.7.rate", "How fast LFO 7 cycles when it is not synced to the tempo, 0.01 Hz to 100 Hz.",
       "Drag LFO 1 onto a cutoff and set 2.00 Hz for a wobble."},
      {"fxa.slot3", "What slot 3 of the Layer A rack holds: Empty or one of 25 effects; it cannot be automated.", ""},
      {"tun.a4", "Concert pitch for the note A, 415.0 to 466.0 Hz; 440.0 Hz is standard.", ""},
      {"b.lay.on", "Turns this layer on or off; a new Sound has Layer A on and Layer B off.",
       "Switch Layer B on to stack a second sound under the first."},
      {"a.s3.sh1type", "The first shape on Source 3: Off, or a change to its tone such as Sync, Fold or Drive.",
       "Put Drive here at 30% for grit."},
      {"vox.mode",
       "How notes share voices: Pellam plays chords, Mono one note at a time, Legato one note that glides between "
       "keys.",
       ""},
      {"b.f2.cut", "Where Filter 2 starts to cut, 20 Hz to 20.0 kHz.",
       "Drag LFO 1 onto the cutoff to hear it open and close."},
      {"a.s10.lvl", "How loud Source 10 is in the layer, 0% to 100%.", ""},
      {"mac.m4", "Macro 4, one knob that moves every setting routed from it, 0% to 100%.",
       "Route Macro 4 to cutoff and drive together, then sweep it as you play."},
  };
  for (const auto& c : cases) {
    const auto help = help_for_key(c.key);
    ASSERT_TRUE(help.has_value()) << c.key;
    EXPECT_EQ(help->sentence, c.sentence) << c.key;
    EXPECT_EQ(help->try_text, c.try_text) << c.key;
  }
}

TEST(HelpForKey, BothLayersShareTheLayerFreeTexts) {
  const auto bare = help_for_key("amp.vel");
  ASSERT_TRUE(bare.has_value());
  for (const std::string_view key : {"a.amp.vel", "b.amp.vel"}) {
    const auto help = help_for_key(key);
    ASSERT_TRUE(help.has_value()) << key;
    EXPECT_EQ(help->sentence, bare->sentence) << key;
    EXPECT_EQ(help->try_text, bare->try_text) << key;
  }
}

TEST(HelpForKey, OnlyAOneLetterLayerPrefixIsDropped) {
  // "ab." and "c." are no layer prefixes, so the whole key is looked up.
  for (const std::string_view key : {"ab.x", "c.f1.cut", "a", "a.", "A.f1.cut"}) {
    // `c.f1.cut` and `A.f1.cut` end in the kind of key that `b.f2.cut` resolves, so it is the
    // prefix that makes them miss. `a` has no dot, and `a.` has nothing after it.
    EXPECT_FALSE(help_for_key(key).has_value()) << key;
  }
}

// Effect-unit rows take their help while they are built; the table's help
// pass must find nothing for them, or it would overwrite it.
TEST(HelpForKey, EffectUnitRowsAreLeftToTheirBuilder) {
  // Some of these do have a text: unit_help finds one for `delay1.tap3.ratio` and
  // `verb2.rate5.gain`. The miss has to come from help_for_key, not from an absent entry.
  for (const std::string_view key : {"eq1.on", "verb2.rate5.gain", "util1.gain", "delay1.tap3.ratio"}) {
    EXPECT_FALSE(help_for_key(key).has_value()) << key;
  }
}

// ---- substitute_n and type_relative_key ----------------------------------------

TEST(SubstituteN, ReplacesEveryPlaceholder) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> number;
    std::string_view want;
  } cases[] = {
      {"Mod {n} and Mod {n}", "3", "Mod 3 and Mod 3"},
      {"{n}{n}", "12", "1212"},
      {"Mod {n}", std::nullopt, "Mod {n}"},
      {"plain", "3", "plain"},
      {"{n", "1", "{n"},
      {"", "1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_n(c.text, c.number), c.want) << c.text;
}

// This turns the key of a unit instance into the key shared by its kind. The last part keeps its
// digits even when it is the only one, as with `lim1`. A part made of digits alone becomes empty
// but keeps its dot, so `x.1.y` gives `x..y`.
TEST(TypeRelativeKey, DropsTrailingDigitsFromAllButTheLastPart) {
  const struct {
    std::string_view key;
    std::string_view want;
  } cases[] = {
      {"delay1.tap3.ratio", "delay.tap.ratio"},
      {"eq2.band4.freq", "eq.band.freq"},
      {"util1.gain", "util.gain"},
      {"verb2.rate5.gain", "verb.rate.gain"},
      {"sat1.band", "sat.band"},
      {"x.1.y", "x..y"},
      {"a2b.c", "a2b.c"},
      {"lim1", "lim1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(type_relative_key(c.key), c.want) << c.key;
}

// ---- unit_help -------------------------------------------------------------------

TEST(UnitHelp, ServesEveryInstanceAndBandOfAKind) {
  const auto tap = unit_help("delay1.tap3.ratio");
  ASSERT_TRUE(tap.has_value());
  EXPECT_EQ(tap->sentence, "Where this tap reads along the loop, x0.125 to x4.00 of the time.");
  EXPECT_EQ(tap->try_text, "Set taps to x0.50, x1.00 and x1.50 for a swing.");

  const auto gain = unit_help("util2.gain");
  ASSERT_TRUE(gain.has_value());
  EXPECT_EQ(gain->sentence, "Level of the sound, minus infinity to +12.0 dB; 0.0 dB leaves it alone.");
  EXPECT_EQ(gain->try_text, "Route an envelope to it for a volume swell.");

  const auto first = unit_help("verb1.rate1.gain");
  const auto other = unit_help("verb2.rate5.gain");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(first->sentence, other->sentence);
  EXPECT_EQ(first->try_text, other->try_text);
}

TEST(UnitHelp, LooksInTheUnitsFileAlone) {
  // Sound and layer keys are not unit keys, whatever their shape.
  for (const std::string_view key : {"tun.a4", "lfo.3.rate", "nope1.on", "eq1.band1", "eq1.band1.on.x"}) {
    // `tun.a4` is an entry of the sound file and its last part keeps the 4, so it would be found
    // if that file were searched. `eq1.band1` reduces to `eq.band1`, as the last part is not
    // stripped.
    EXPECT_FALSE(unit_help(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace pellam
