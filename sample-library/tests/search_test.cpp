#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sample-library/library.h"
#include "sample-library/search.h"

namespace sample_library {
namespace search_test {

using Names = std::vector<std::string>;

// A term as a short text, so that a table can say what a query parses to.
std::string describe(const SearchTerm& term);

std::string number_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

struct Describe {
  std::string operator()(const WordTerm& t) const { return "word:" + t.text; }
  std::string operator()(const PhraseTerm& t) const { return "phrase:" + t.text; }
  std::string operator()(const TagTerm& t) const { return "tag:" + t.text; }
  std::string operator()(const FolderTerm& t) const { return "folder:" + t.text; }
  std::string operator()(const KitTerm& t) const { return "kit:" + t.text; }
  std::string operator()(const LengthTerm& t) const {
    const char* op = t.comparison == LengthComparison::kLess ? "<" : t.comparison == LengthComparison::kGreater ? ">" : "~";
    return std::string("len") + op + number_text(t.seconds);
  }
  std::string operator()(const RateTerm& t) const { return "rate=" + std::to_string(t.value); }
  std::string operator()(const ChannelsTerm& t) const { return "ch=" + std::to_string(t.value); }
  std::string operator()(const BitsTerm& t) const { return "bits=" + std::to_string(t.value); }
  std::string operator()(const NotTerm& t) const { return "not(" + describe(*t.term) + ")"; }
};

std::string describe(const SearchTerm& term) { return std::visit(Describe{}, term.term); }

std::string describe(const std::vector<SearchTerm>& terms) {
  std::string out;
  for (const SearchTerm& t : terms) out += (out.empty() ? "" : " ") + describe(t);
  return out;
}

Entry sample(std::string id, std::string folder, std::string name, std::uint32_t rate, std::uint16_t channels,
             std::uint16_t bits, double secs) {
  Entry e;
  e.id = std::move(id);
  e.folder = std::move(folder);
  e.name = std::move(name);
  e.rel = (e.folder.empty() ? "" : e.folder + "/") + e.name + ".wav";
  e.rate = rate;
  e.channels = channels;
  e.bits = bits;
  e.secs = secs;
  e.frames = static_cast<std::uint64_t>(secs * rate);
  return e;
}

// Seven samples; their names say who matched. The comments give each
// sample's effective tags.
Library search_library_fixture() {
  Library lib;
  lib.entries = {
      sample("a", "", "Kick 01", 44100, 1, 16, 0.2),                // kick mono short
      sample("b", "Drums/Snares", "Snare 02", 48000, 2, 24, 1.5),   // drums snare snares stereo
      sample("c", "Drums/Hats", "Open Hi-Hat 03", 44100, 2, 16, 1.46),  // drums hat hats open stereo
      sample("d", "Perc", "Cymbal", 96000, 1, 32, 1.55),            // cymbal hi-hat-open lofi mono perc
      sample("e", "Synth/Pads", "Pad 3s", 44100, 2, 16, 3.0),       // long pad pads stereo synth
      sample("f", "", "007", 0, 0, 0, 0.0),                         // none: no facts, no letters
      sample("g", "\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xA3\xD0\xB4\xD0\xB0\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB5 01", 44100, 2,
             16, 2.0),  // Мир/Ударные 01: мир stereo ударные
  };
  lib.tags = {{"b", {"drums"}}, {"d", {"hi-hat-open", "lofi"}}};
  lib.kits = {Kit{"k1", "Drum Kit A", {}, {"a", "b", "a", std::nullopt}}, Kit{"k2", "Other", {}, {"d"}}};
  return lib;
}

const std::string kUdar = "\xD0\xA3\xD0\xB4\xD0\xB0\xD1\x80\xD0\xBD\xD1\x8B\xD0\xB5 01";
const Names kAll = {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", "007", kUdar};

TEST(SampleSearch, QueriesParseAndMatch) {
  struct Case {
    std::string query;
    std::string terms;
    Names matches;
  };
  const Case cases[] = {
      // No terms: everything.
      {"", "", kAll},
      {"  \t\n", "", kAll},
      {"\"", "", kAll},  // an unclosed quote with nothing after it is dropped
      // Words begin words of the name or the folder, or tags.
      {"kic", "word:kic", {"Kick 01"}},
      {"ick", "word:ick", {}},
      {"\"ick\"", "phrase:ick", {"Kick 01"}},
      {"KIC", "word:kic", {"Kick 01"}},
      {"0", "word:0", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "007", kUdar}},  // digits make words too
      {"03", "word:03", {"Open Hi-Hat 03"}},
      {"sna", "word:sna", {"Snare 02"}},
      {"hats", "word:hats", {"Open Hi-Hat 03"}},  // a folder word
      {"\xD0\xA3\xD0\x94\xD0\x90\xD0\xA0", "word:\xD1\x83\xD0\xB4\xD0\xB0\xD1\x80", {kUdar}},  // УДАР
      {"\xD0\xBC\xD0\xB8", "word:\xD0\xBC\xD0\xB8", {kUdar}},  // ми, the folder Мир
      {"lof", "word:lof", {"Cymbal"}},  // a tag
      {"mono", "word:mono", {"Kick 01", "Cymbal"}},  // a derived tag
      // The hyphen separates words, so hi-hat reaches names only in a phrase.
      {"hi-hat", "word:hi-hat", {"Cymbal"}},
      {"\"hi-hat\"", "phrase:hi-hat", {"Open Hi-Hat 03"}},
      {"\"Open Hi\"", "phrase:open hi", {"Open Hi-Hat 03"}},
      {"\"s/sn\"", "phrase:s/sn", {"Snare 02"}},  // in the folder
      {"\"lofi\"", "phrase:lofi", {"Cymbal"}},    // equal to a tag
      {"\"lof\"", "phrase:lof", {}},              // a phrase must equal a tag
      {"\"\"", "phrase:", kAll},                  // every text contains the empty text
      {"kick \"snare", "word:kick phrase:snare", {}},
      {"drums \"snare", "word:drums phrase:snare", {"Snare 02"}},
      {"ab\"cd\"ef", "word:ab phrase:cd word:ef", {}},
      {"kick\xE3\x80\x80mono", "word:kick word:mono", {"Kick 01"}},  // an ideographic space separates
      {"kick\xC2\xA0mono", "word:kick word:mono", {"Kick 01"}},      // so does a no-break space
      {"\"kick\xE3\x80\x80mono\"", "phrase:kick\xE3\x80\x80mono", {}},
      // Tags begin a tag of the sample.
      {"#", "tag:", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", kUdar}},
      {"#Hi-Hat", "tag:hi-hat", {"Cymbal"}},
      {"#dru", "tag:dru", {"Snare 02", "Open Hi-Hat 03"}},
      {"TAG:Drums", "tag:drums", {"Snare 02", "Open Hi-Hat 03"}},
      {"tag:", "tag:", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", kUdar}},
      {"#snare:x", "tag:snare:x", {}},
      // Negation.
      {"-#drums", "not(tag:drums)", {"Kick 01", "Cymbal", "Pad 3s", "007", kUdar}},
      {"-tag:drums", "not(tag:drums)", {"Kick 01", "Cymbal", "Pad 3s", "007", kUdar}},
      {"-kick", "not(word:kick)", {"Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", "007", kUdar}},
      {"--kick", "not(word:-kick)", kAll},
      {"-", "word:-", {}},
      {"-\"snare\"", "word:- phrase:snare", {}},  // the run is not negated
      {"snare -len:1.5", "word:snare not(len~1.5)", {}},
      {"hat -len>1.5", "word:hat not(len>1.5)", {"Open Hi-Hat 03"}},
      // Folders and kits.
      {"dir:drums", "folder:drums", {"Snare 02", "Open Hi-Hat 03"}},
      {"folder:HATS", "folder:hats", {"Open Hi-Hat 03"}},
      {"dir:s/h", "folder:s/h", {"Open Hi-Hat 03"}},
      {"dir:", "folder:", kAll},
      {"kit:DRUM", "kit:drum", {"Kick 01", "Snare 02"}},
      {"kit:it a", "kit:it word:a", {}},
      {"kit:other", "kit:other", {"Cymbal"}},
      {"kit:", "kit:", {"Kick 01", "Snare 02", "Cymbal"}},
      // Numbers.
      {"rate:44100", "rate=44100", {"Kick 01", "Open Hi-Hat 03", "Pad 3s", kUdar}},
      {"RATE:+4.41e4", "rate=44100", {"Kick 01", "Open Hi-Hat 03", "Pad 3s", kUdar}},
      {"rate:48000.9", "rate=48000", {"Snare 02"}},
      {"rate:0", "rate=0", {}},  // "007" has no facts: no rate to match
      {"rate:-5", "rate=0", {}},
      {"rate:nan", "rate=0", {}},  // NaN counts as 0
      {"rate:1e99", "rate=4294967295", {}},
      {"rate:INF", "rate=4294967295", {}},
      {"rate:1e-400", "rate=0", {}},
      {"rate:fast", "word:rate:fast", {}},
      {"rate:", "word:rate:", {}},
      {"rate:0x10", "word:rate:0x10", {}},
      {"rate:1e", "word:rate:1e", {}},
      {"rate:.", "word:rate:.", {}},
      {"rate:1,5", "word:rate:1,5", {}},
      {"rate:4_4100", "word:rate:4_4100", {}},
      {"rate:infinit", "word:rate:infinit", {}},
      {"ch:2.9", "ch=2", {"Snare 02", "Open Hi-Hat 03", "Pad 3s", kUdar}},
      {"channels:1", "ch=1", {"Kick 01", "Cymbal"}},
      {"ch:70000", "ch=65535", {}},
      {"bits:24", "bits=24", {"Snare 02"}},
      {"bits:32", "bits=32", {"Cymbal"}},
      {"bits:-Infinity", "bits=0", {}},
      {"ch:0", "ch=0", {}},
      {"-rate:0", "not(rate=0)", kAll},
      {"size:3", "word:size:3", {}},
      // Lengths: only known durations, strictly.
      {"len:1.5", "len~1.5", {"Snare 02", "Open Hi-Hat 03"}},  // 1.46 is within 0.05, 1.55 not
      {"len:.2", "len~0.2", {"Kick 01"}},
      {"len:3.", "len~3", {"Pad 3s"}},
      {"len:15e-1", "len~1.5", {"Snare 02", "Open Hi-Hat 03"}},
      {"len:nan", "len~nan", {}},
      {"len<2", "len<2", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal"}},
      {"len<=2", "len<2", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal"}},
      {"len>2", "len>2", {"Pad 3s"}},
      {"len>=2", "len>2", {"Pad 3s"}},
      {"len<infinity", "len<inf", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", kUdar}},
      {"len>-1e400", "len>-inf", {"Kick 01", "Snare 02", "Open Hi-Hat 03", "Cymbal", "Pad 3s", kUdar}},
      {"len<1e-400", "len<0", {}},
      {"len<abc", "word:len<abc", {}},
      {"len<", "word:len<", {}},
      {"len<2:x", "word:len<2:x", {}},  // the colon makes it a key first
      {"LEN<2", "word:len<2", {}},
      {"len:fast", "word:len:fast", {}},
  };
  const Library lib = search_library_fixture();
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_sample_query(c.query)), c.terms) << c.query;
    Names found;
    for (const Entry* e : search_library(lib, c.query)) found.push_back(e->name);
    EXPECT_EQ(found, c.matches) << c.query;
  }
}

TEST(SampleSearch, EveryTermMustMatch) {
  const Library lib = search_library_fixture();
  Names found;
  for (const Entry* e : search_library(lib, "drums rate:44100 -kit:x len<2")) found.push_back(e->name);
  EXPECT_EQ(found, (Names{"Open Hi-Hat 03"}));
}

TEST(SampleSearch, AnIdGivenTwiceHasTheTagsOfItsFirstEntry) {
  Library lib;
  lib.entries = {sample("x", "", "Kick", 0, 0, 0, 0.0), sample("y", "", "Clap", 0, 0, 0, 0.0),
                 sample("x", "", "Snare", 0, 0, 0, 0.0)};
  const auto names = [&](std::string_view query) {
    Names found;
    for (const Entry* e : search_library(lib, query)) found.push_back(e->name);
    return found;
  };
  EXPECT_EQ(names("#kick"), (Names{"Kick", "Snare"}));
  EXPECT_EQ(names("#snare"), Names{});
  EXPECT_EQ(names("snare"), (Names{"Snare"}));  // the name is the entry's own
}

TEST(SampleSearch, AnEmptyLibraryMatchesNothing) {
  const Library lib;
  EXPECT_TRUE(search_library(lib, "").empty());
  EXPECT_TRUE(search_library(lib, "kick").empty());
}

}  // namespace search_test
}  // namespace sample_library
