/*
 * Pins down how a sample's name is read for a note and a layer, and how a list of root notes
 * becomes key ranges. The first two tests run tables through sample_name_tags and
 * key_ranges_for_roots. The third checks a property instead of fixed values: spaced ascending
 * roots split keys 0 to 127 without gap or overlap.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/sample_names.h"

namespace {

using pellam::KeyRange;
using pellam::LayerKind;

// Octaves count so that C-1 is 12: C4 is (4 + 2) * 12 = 72 and G8 is 127, while A9 would be 141
// and gives no note. A note name beats a bare number in either order. The first layer word in
// range wins: "v0 v17 v100 v07" passes over three and gives 7.
TEST(SampleNames, NamesAnnounceNoteAndLayer) {
  const struct {
    const char* name;
    std::optional<std::uint8_t> note;
    LayerKind layer;
    // Dynamics count up from ppp as 0, so a 0 here does not by itself mean that no layer was
    // found; layer tells the two apart.
    std::uint8_t layer_value;
  } cases[] = {
      {"Piano_C4_v2", 72, LayerKind::Numbered, 2},
      {"Strings-A#2-ff", 58, LayerKind::Dynamic, 6},
      {"Bass C-1", 12, LayerKind::None, 0},
      {"Bass-1", 1, LayerKind::None, 0},
      {"Kick 036", 36, LayerKind::None, 0},
      {"Pad 128", {}, LayerKind::None, 0},
      {"Piano f", {}, LayerKind::Dynamic, 5},
      {"Piano F3", 65, LayerKind::None, 0},
      {"Piano p 60 C4", 72, LayerKind::Dynamic, 2},
      {"Piano C4 p 60", 72, LayerKind::Dynamic, 2},
      {"Piano pp ff", {}, LayerKind::Dynamic, 1},
      {"Flute-", {}, LayerKind::None, 0},
      {"", {}, LayerKind::None, 0},
      {"---", {}, LayerKind::None, 0},
      {"PPP MF", {}, LayerKind::Dynamic, 0},
      {"x mp", {}, LayerKind::Dynamic, 3},
      {"V16 v1", {}, LayerKind::Numbered, 16},
      {"v0 v17 v100 v07", {}, LayerKind::Numbered, 7},
      {"v1 v2", {}, LayerKind::Numbered, 1},  // the second is neither note nor number
      {"Eb3.wav", 63, LayerKind::None, 0},
      {"Db-1", 13, LayerKind::None, 0},   // 'b' lets the '-' into the word
      {"DB-1", 1, LayerKind::None, 0},    // 'B' does not
      {"c#-1", 13, LayerKind::None, 0},
      {"Cx-1", 1, LayerKind::None, 0},
      {"C-", {}, LayerKind::None, 0},
      {"C-x", {}, LayerKind::None, 0},
      {"(A3)[mf]", 69, LayerKind::Dynamic, 4},
      {"10 20 300", 20, LayerKind::None, 0},  // a later number replaces, one over 127 does not
      {"127 0128", 127, LayerKind::None, 0},
      {"\xC3\xA9t\xC3\xA9 G2 f\xC3\xA9", 55, LayerKind::None, 0},
      {"Piano\tG8 v3,x", 127, LayerKind::Numbered, 3},
      {"A9", {}, LayerKind::None, 0},
  };
  for (const auto& c : cases) {
    const pellam::NameTags tags = pellam::sample_name_tags(c.name);
    EXPECT_EQ(tags.has_note, c.note.has_value()) << c.name;
    if (c.note) {
      EXPECT_EQ(tags.note, *c.note) << c.name;
    }
    EXPECT_EQ(tags.layer_kind, c.layer) << c.name;
    EXPECT_EQ(tags.layer_value, c.layer_value) << c.name;
  }
}

// Roots are rounded and held to 0 to 127, with NaN taken as 0. Neighbours then split at their
// midpoint, rounded down, and that key goes to the lower root: 59.5 becomes 60, and with 72 the
// split is (60 + 72) / 2 = 66.
TEST(SampleNames, RootsShareTheKeyboardToTheNearestNote) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> roots;
    std::vector<KeyRange> ranges;
  } cases[] = {
      {{60, 72}, {{0, 66}, {67, 127}}},
      {{60, 61}, {{0, 60}, {61, 127}}},
      {{60, 60, 72}, {{0, 66}, {0, 66}, {67, 127}}},
      {{60}, {{0, 127}}},
      {{}, {}},
      {{59.5f, 72.0f}, {{0, 66}, {67, 127}}},
      {{-3.2f, 140.0f}, {{0, 63}, {64, 127}}},
      {{nan, 1.0f}, {{0, 0}, {1, 127}}},
      {{126.6f, 127.0f}, {{0, 127}, {0, 127}}},
      {{0.0f, 127.0f}, {{0, 63}, {64, 127}}},
      {{10, 20, 30}, {{0, 15}, {16, 25}, {26, 127}}},
      {{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}, {{0, 63}, {64, 127}}},
      // Unsorted roots keep the first range of their note.
      {{72, 60, 72}, {{0, 66}, {67, 67}, {0, 66}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::key_ranges_for_roots(c.roots), c.ranges) << c.roots.size();
}

TEST(SampleNames, DistinctNotesCoverTheKeyboardOnce) {
  std::vector<float> roots;
  // Gives 3, 10 and so on up to 122, sorted and distinct. The walk below depends on that, since it
  // expects each range to start one past the end of the range before.
  for (float root = 3.0f; root < 127.0f; root += 7.0f) roots.push_back(root);
  const auto ranges = pellam::key_ranges_for_roots(roots);
  int next = 0;
  for (std::size_t j = 0; j < ranges.size(); ++j) {
    EXPECT_EQ(ranges[j].first, next);
    EXPECT_LE(ranges[j].first, roots[j]);
    EXPECT_GE(ranges[j].second, roots[j]);
    next = ranges[j].second + 1;
  }
  EXPECT_EQ(next, 128);
}

}  // namespace
