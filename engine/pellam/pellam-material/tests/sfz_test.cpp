/*
 * Checks parse_sfz from text to finished regions, along with the two note readers, parse_note_name
 * and parse_note_value. Tests of single opcodes wrap them in a one-region text and compare fields
 * of the SfzRegion that only_region hands back; tests of token and comment rules reduce the result
 * to its sample names with samples_of. A region comes back only if it ends up with a non-empty
 * sample, which is why texts carry sample=a.wav even where another opcode is under test. No state
 * passes from one test to the next.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/sfz.h"

namespace {

using pellam::parse_sfz;
using pellam::SfzRegion;

// Keeps the order of the regions, so comparing the result checks their number, order and sample
// names at once.
std::vector<std::string> samples_of(const std::vector<SfzRegion>& regions) {
  std::vector<std::string> samples;
  for (const SfzRegion& region : regions) samples.push_back(region.sample);
  return samples;
}

// The one region a text must give.
SfzRegion only_region(std::string_view text) {
  const auto regions = parse_sfz(text);
  // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is recorded and
  // the code runs on. The next line therefore has to handle an empty list, where front() would be
  // undefined; with several regions the first is returned.
  EXPECT_EQ(regions.size(), 1u) << text;
  return regions.empty() ? SfzRegion{} : regions.front();
}

// The note is (octave + base) * 12 plus the step within the octave, so C4 is 60 with base 1 and 72
// with base 2. Accidentals may cross an octave: Cb4 is 59 and B#4 is 72. The range is tested after
// that, so Cb-1 at -1 and G#9 at 128 give no note, and neither does a hugely negative base.
TEST(Sfz, NoteNamesReadByBytes) {
  const struct {
    // A hex escape takes in as many hex digits as follow it, so the last case splits its literal
    // to keep the '4' a character of its own.
    const char* text;
    int base;
    std::optional<std::uint8_t> note;
  } cases[] = {
      {"C-1", 1, 0},   {"c4", 1, 60},   {"A4", 1, 69},          {"c#4", 1, 61},         {"Db4", 1, 61},
      {"G9", 1, 127},  {"G#9", 1, {}},  {"C10", 1, {}},         {"EB4", 1, 63},         {"Cb", 1, {}},
      {"Cb4", 1, 59},  {"Cb-1", 1, {}}, {"B#4", 1, 72},         {"H4", 1, {}},          {"C", 1, {}},
      {"C#-1", 1, 1},  {"C4 ", 1, {}},  {"C--1", 1, {}},        {"c#-10", 1, {}},       {"C3", 2, 60},
      {"C-1", 2, 12},  {"G8", 2, 127},  {"C4", 2, 72},          {"c4", -1000000000, {}}, {"\xC3\xA9" "4", 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::parse_note_name(c.text, c.base), c.note) << c.text << " " << c.base;
}

// Names are read here with C4 as 60. Numbers must be whole and within 0 to 127; 128 gives no value
// instead of being limited to 127, unlike a velocity.
TEST(Sfz, NoteValuesAreNumbersOrNames) {
  const struct {
    const char* text;
    std::optional<std::uint8_t> note;
  } cases[] = {
      {"60", 60},  {"+60", 60},   {"0", 0},    {"-0", 0},   {"127", 127}, {"128", {}},
      {"200", {}}, {"-1", {}},    {"060", 60}, {"c4", 60},  {"60.0", {}}, {"99999999999999999999", {}},
      {"", {}},    {"+", {}},     {"abc", {}}, {"C#4", 61},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::parse_note_value(c.text), c.note) << c.text;
}

// key supplies lokey, hikey and the centre wherever their own opcode is absent or unreadable:
// "key=60 lokey=x hikey=70" gives 60 to 70 with centre 60. A key out of range counts as not given,
// which leaves the full 0 to 127 and no centre.
TEST(Sfz, KeysFollowTheKeyOpcodeUnlessSetThemselves) {
  const struct {
    const char* opcodes;
    std::uint8_t lokey, hikey;
    std::optional<std::uint8_t> centre;
  } cases[] = {
      {"key=c4", 60, 60, 60},
      {"key=c4 lokey=50", 50, 60, 60},
      {"key=200", 0, 127, {}},
      {"key=-1", 0, 127, {}},
      {"key=60 pitch_keycenter=abc", 60, 60, 60},
      {"key=60 lokey=x hikey=70", 60, 70, 60},
      {"lokey=70 hikey=60", 70, 60, {}},  // emitted as it reads
      {"pitch_keycenter=a#3", 0, 127, 58},
      {"", 0, 127, {}},
  };
  for (const auto& c : cases) {
    const SfzRegion region = only_region(std::string("<region> sample=a.wav ") + c.opcodes);
    EXPECT_EQ(region.lokey, c.lokey) << c.opcodes;
    EXPECT_EQ(region.hikey, c.hikey) << c.opcodes;
    EXPECT_EQ(region.pitch_keycenter, c.centre) << c.opcodes;
  }
}

// One text is fed to a velocity, a position and two float opcodes, because each treats it
// differently. For 300 the velocity stops at 127, the position stays 300, tune is 300 and volume
// stops at 144. NaN reads as 0 for velocity and position, while text that is no number leaves the
// position empty and the velocity at its default.
TEST(Sfz, NumbersLimitAndDropTheirFraction) {
  constexpr std::uint32_t kMaxPosition = 4'294'967'295u;
  const struct {
    const char* value;
    std::uint8_t velocity;  // as lovel
    std::optional<std::uint32_t> position;
    std::optional<float> number;  // as tune; NaN checked apart
  } cases[] = {
      {"64.9", 64, 64, 64.9f},
      {"-3", 0, 0, -3.0f},
      {"300", 127, 300, 300.0f},
      {"nan", 0, 0, {}},
      {"-NaN", 0, 0, {}},
      {"inf", 127, kMaxPosition, std::numeric_limits<float>::infinity()},
      {"-Infinity", 0, 0, -std::numeric_limits<float>::infinity()},
      {"+1e3", 127, 1000, 1000.0f},
      {"1E+2", 100, 100, 100.0f},
      {".5", 0, 0, 0.5f},
      {"5.", 5, 5, 5.0f},
      {"1e50", 127, kMaxPosition, std::numeric_limits<float>::infinity()},
      {"-1e50", 0, 0, -std::numeric_limits<float>::infinity()},
      {"1e-50", 0, 0, 0.0f},
      {"0.0000000000000000000000000000000000000000000000000001", 0, 0, 0.0f},
      {"123456789012345678901234567890123456789012345678901234567890", 127, kMaxPosition,
       std::numeric_limits<float>::infinity()},
      {"5000000000", 127, kMaxPosition, 5e9f},
      {"4294967295.5", 127, kMaxPosition, 4294967296.0f},
      {"x", 0, {}, {}},
      {"0x10", 0, {}, {}},
      {"nan(1)", 0, {}, {}},
      {"1e", 0, {}, {}},
      {".", 0, {}, {}},
      {"+-1", 0, {}, {}},
      {"1,5", 0, {}, {}},
      {"infinit", 0, {}, {}},
  };
  for (const auto& c : cases) {
    const std::string value = c.value;
    const SfzRegion region =
        only_region("<region> sample=a.wav lovel=" + value + " loop_start=" + value + " tune=" + value + " volume=" + value);
    EXPECT_EQ(region.lovel, c.velocity) << value;
    EXPECT_EQ(region.loop_start, c.position) << value;
    // A tune or volume that reads as NaN or an infinity counts as not
    // given, and the region says so.
    const bool nan = value.find("nan") != std::string::npos || value.find("NaN") != std::string::npos;
    // The length test keeps "nan" and "-NaN" but rules out "nan(1)", which is not accepted as a
    // number and so must not be reported as not finite.
    const bool not_finite = (nan && value.size() <= 4) || (c.number && std::isinf(*c.number));
    // Unreadable text such as "x" also ends at 0, so only the not_finite list tells it from NaN or
    // an infinity.
    const float kept = not_finite ? 0.0f : c.number.value_or(0.0f);
    // A finite tune is held to +-12700 cents, a volume to +-144 dB.
    EXPECT_EQ(region.tune, std::clamp(kept, -12'700.0f, 12'700.0f)) << value;
    EXPECT_EQ(region.volume, std::clamp(kept, -144.0f, 144.0f)) << value;
    const std::vector<std::string> noted = not_finite ? std::vector<std::string>{"tune", "volume"} : std::vector<std::string>();
    EXPECT_EQ(region.not_finite, noted) << value;
  }
  // lovel cannot show the difference between NaN and unreadable text, as its default is 0 too.
  // hivel can: NaN gives 0, while "x" leaves the default of 127.
  EXPECT_EQ(only_region("<region> sample=a.wav hivel=nan").hivel, 0);
  EXPECT_EQ(only_region("<region> sample=a.wav hivel=x").hivel, 127);
  EXPECT_EQ(only_region("<region> sample=a.wav lovel=100 hivel=20").lovel, 100);
  // -0.0 compares equal to 0.0, so the sign has to be tested by itself.
  EXPECT_TRUE(std::signbit(only_region("<region> sample=a.wav tune=-0").tune));
}

// Both limits are inclusive, and 144.5 shows that they are separate: tune keeps it while volume
// stops at 144. 3e38 still fits in a float, so it is limited, whereas the 1e50 of the test above
// overflows to infinity and is dropped to 0.
TEST(Sfz, TuneAndVolumeAreHeldWhereAVoiceMakesFiniteFactorsOfThem) {
  const struct {
    const char* value;
    float tune;
    float volume;
  } cases[] = {
      {"6", 6.0f, 6.0f},
      {"144", 144.0f, 144.0f},
      {"-144", -144.0f, -144.0f},
      {"144.5", 144.5f, 144.0f},
      {"-144.5", -144.5f, -144.0f},
      {"800", 800.0f, 144.0f},
      {"12700", 12'700.0f, 144.0f},
      {"-12700", -12'700.0f, -144.0f},
      {"12701", 12'700.0f, 144.0f},
      {"1e30", 12'700.0f, 144.0f},
      {"3e38", 12'700.0f, 144.0f},
      {"-3e38", -12'700.0f, -144.0f},
  };
  for (const auto& c : cases) {
    const std::string value = c.value;
    const SfzRegion region = only_region("<region> sample=a.wav tune=" + value + " volume=" + value);
    EXPECT_EQ(region.tune, c.tune) << value;
    EXPECT_EQ(region.volume, c.volume) << value;
    // Limited, not discarded: nothing to report.
    EXPECT_TRUE(region.not_finite.empty()) << value;
  }
}

// Presence decides, not whether the value can be read: "loop_start=x loopstart=200" gives no loop
// start at all. This differs from key, which does stand in for an unreadable lokey. The order of
// the two spellings has no effect.
TEST(Sfz, AliasesAreTriedOnlyWhenTheNameIsAbsent) {
  const struct {
    const char* opcodes;
    std::optional<std::uint32_t> loop_start, loop_end;
    // An empty string means the opcode was given without a value, which is distinct from not
    // given.
    std::optional<std::string> loop_mode;
  } cases[] = {
      {"loop_start=100 loopstart=200", 100, {}, {}},
      {"loopstart=200 loop_start=100", 100, {}, {}},
      {"loop_start=x loopstart=200", {}, {}, {}},
      {"loopstart=200 loopend=300", 200, 300, {}},
      {"loop_end=5 loopend=300", {}, 5, {}},
      {"loopmode=loop_continuous", {}, {}, "loop_continuous"},
      {"loop_mode=One_Shot loopmode=loop_continuous", {}, {}, "One_Shot"},
      {"loop_mode=", {}, {}, ""},
  };
  for (const auto& c : cases) {
    const SfzRegion region = only_region(std::string("<region> sample=a.wav ") + c.opcodes);
    EXPECT_EQ(region.loop_start, c.loop_start) << c.opcodes;
    EXPECT_EQ(region.loop_end, c.loop_end) << c.opcodes;
    EXPECT_EQ(region.loop_mode, c.loop_mode) << c.opcodes;
  }
}

TEST(Sfz, SectionsMergeGlobalMasterGroupRegion) {
  // Six region headers give five regions, because the one right after the second global inherits
  // no sample. The opcodes on the first line stand before any header and are lost, so lokey=1 must
  // not show up in any result.
  const auto regions = parse_sfz(R"(
lokey=1 sample=before.wav
<global> lovel=10 hivel=100 sample=global.wav
<master> hivel=90
<group> lokey=20 tune=5
<region> hikey=30
<region> lokey=25 sample=own.wav
<group> hikey=40
<region>
<master>
<region> key=50
<global>
<region>
<control> hivel=1 lovel=2
<region> sample=control.wav
)");
  // ASSERT stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(regions.size(), 5u);
  // Global, master and group reach the first region; its own value wins.
  EXPECT_EQ(regions[0].sample, "global.wav");
  EXPECT_EQ(regions[0].lovel, 10);
  // hivel is set to 100 by global and to 90 by master; the nearer section wins.
  EXPECT_EQ(regions[0].hivel, 90);
  EXPECT_EQ(regions[0].lokey, 20);
  EXPECT_EQ(regions[0].hikey, 30);
  EXPECT_EQ(regions[0].tune, 5.0f);
  EXPECT_EQ(regions[1].sample, "own.wav");
  EXPECT_EQ(regions[1].lokey, 25);
  // A new group clears the old one's values, master's stay.
  EXPECT_EQ(regions[2].lokey, 0);
  EXPECT_EQ(regions[2].hikey, 40);
  EXPECT_EQ(regions[2].hivel, 90);
  EXPECT_EQ(regions[2].tune, 0.0f);
  // A new master clears master and group.
  EXPECT_EQ(regions[3].hikey, 50);
  // With master's 90 cleared, global's 100 shows through again.
  EXPECT_EQ(regions[3].hivel, 100);
  // A new global clears everything before it, so the next region has no
  // sample; control values never reach a region.
  EXPECT_EQ(regions[4].sample, "control.wav");
  // These are the defaults; control's own values were 2 and 1.
  EXPECT_EQ(regions[4].lovel, 0);
  EXPECT_EQ(regions[4].hivel, 127);
}

// The curve header ends the first region, so b.wav and lokey=5 go nowhere and a.wav keeps a lokey
// of 0. The second region has no sample and is dropped.
TEST(Sfz, UnknownHeadersCloseRegionsAndSwallowOpcodes) {
  const auto regions = parse_sfz("<region> sample=a.wav <curve> sample=b.wav lokey=5\n<region> lokey=7\n<effect>");
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].sample, "a.wav");
  EXPECT_EQ(regions[0].lokey, 0);
  EXPECT_TRUE(parse_sfz("<region> sample= <region> sample=\n<region> lokey=3").empty());
  EXPECT_TRUE(parse_sfz("").empty());
  EXPECT_TRUE(parse_sfz("sample=a.wav").empty());
  // A group's sample is dropped by a region's empty one.
  EXPECT_TRUE(parse_sfz("<group> sample=a.wav <region> sample=").empty());
}

// The path is put in front of the sample as plain text with no separator added, so "Samples" and
// "C4.wav" give "SamplesC4.wav". Backslashes turn into slashes in both parts. A further control
// header keeps the earlier path unless it sets a new one.
TEST(Sfz, DefaultPathComesFromControlOnly) {
  const struct {
    const char* text;
    const char* sample;
  } cases[] = {
      {"<control> default_path=Samples\\Piano\\ <region> sample=C4.wav", "Samples/Piano/C4.wav"},
      {"<control> default_path=Samples <region> sample=C4.wav", "SamplesC4.wav"},
      {"<control> default_path=a/ <control> <region> sample=x\\y.wav", "a/x/y.wav"},
      {"<control> default_path=a/ <control> default_path=b/ <region> sample=x.wav", "b/x.wav"},
      {"<global> default_path=a/ <region> sample=x.wav", "x.wav"},
      {"<region> default_path=a/ sample=x.wav", "x.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(only_region(c.text).sample, c.sample) << c.text;
}

// A value runs on through spaces until a line break, a header, or whitespace followed by an opcode
// name and '='. That keeps "Grand Piano C4.wav" whole, and " =c" stays in the value because no
// name stands before the '='. Header and opcode names ignore case, while values keep their case
// and even invalid UTF-8 bytes. #define is not expanded.
TEST(Sfz, TokensAndValues) {
  const struct {
    const char* text;
    std::vector<std::string> samples;
  } cases[] = {
      {"<region> sample=Grand Piano C4.wav lokey=60", {"Grand Piano C4.wav"}},
      {"<region> Sample=A.WAV", {"A.WAV"}},
      {"< Region >sample=a.wav", {"a.wav"}},
      {"<REGION>sample=a.wav<region>sample=b.wav", {"a.wav", "b.wav"}},
      {"<region sample=a.wav\n<region>sample=b.wav", {"b.wav"}},  // the header ends at the line break
      {"<region> sample = a.wav", {}},                            // 'sample' is not followed by '='
      {"<region> sample=a.wav\tkey=60", {"a.wav"}},
      {"<region> sample=a b =c", {"a b =c"}},
      {"<region> sample=a.wav  \t  ", {"a.wav"}},
      {"<region> sample=\xC2\xA0" "a.wav\xE3\x80\x80", {"a.wav"}},  // Unicode whitespace is trimmed
      {"<region> sample=a\xC2\xA0lokey=60", {"a"}},                 // and ends a value before an opcode
      {"<region> sample=a.wav\r\nlokey=60", {"a.wav"}},
      {"<region> sample=a.wav #define $X 1", {"a.wav #define $X 1"}},
      {"#define $S a.wav\n<region> sample=$S", {"$S"}},
      {"<region> sample=a\xFF\xFE.wav", {"a\xFF\xFE.wav"}},
      {"<region> sample=\xC3\xA9t\xC3\xA9.wav \xC3\xA9" "=1 lokey=2", {"\xC3\xA9t\xC3\xA9.wav \xC3\xA9" "=1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(samples_of(parse_sfz(c.text)), c.samples) << c.text;
  // A line break ends a value but not the region, so opcodes on later lines still belong to it.
  const SfzRegion region = only_region("<region>\n  sample=a.wav\n  lokey=10 hikey=20\n key=\n");
  EXPECT_EQ(region.lokey, 10);
  EXPECT_EQ(region.hikey, 20);
}

TEST(Sfz, CommentsGoFirstAndKeepLines) {
  const struct {
    const char* text;
    std::vector<std::string> samples;
  } cases[] = {
      {"<region> sample=dir//a.wav", {"dir"}},
      {"<region> sample=dir/a.wav", {"dir/a.wav"}},
      {"<region> sample=a.wav /* x */ lokey=1", {"a.wav"}},
      {"<region> sample=a/*\n*/b.wav", {"a"}},  // the kept line break ends the value
      {"<region> sample=a/**/b.wav", {"ab.wav"}},
      {"<region> sample=a.wav /* never closed\n<region> sample=b.wav", {"a.wav"}},
      {"<region> sample=a.wav /*/ still a comment */", {"a.wav"}},
      {"// <region> sample=a.wav\n<region> sample=b.wav", {"b.wav"}},
      {"<reg/*x*/ion> sample=a.wav", {"a.wav"}},
  };
  for (const auto& c : cases) EXPECT_EQ(samples_of(parse_sfz(c.text)), c.samples) << c.text;
  const SfzRegion region = only_region("<region> lokey=1 /* one\ntwo */ hikey=2\nsample=a.wav");
  EXPECT_EQ(region.lokey, 1);
  EXPECT_EQ(region.hikey, 2);
}

}  // namespace
