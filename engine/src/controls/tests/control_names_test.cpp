/*
 * Checks lookups that answer from a control's or module's exact name, and the times after which
 * kit voices count as done. The functions are called directly with plain values, and near misses
 * in case, spelling or spacing stand beside the names that match.
 */
#include "engine/src/controls/control_names.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// The lookup key is what follows the first dot, whatever stands before it. "patch.hpf.cut" looks
// up "hpf.cut", but "hpf.cut" alone leaves "cut" and "a.b.hpf.cut" leaves "b.hpf.cut", which have
// no note.
TEST(RangeNotes, DropOnlyTheFirstSegment) {
  const auto cut = range_note_for("patch.hpf.cut");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->pages, (std::vector<std::uint32_t>{2}));
  EXPECT_TRUE(cut->note.starts_with("the manual prints a cutoff range of 50 Hz"));
  EXPECT_FALSE(range_note_for("hpf.cut").has_value());
  EXPECT_FALSE(range_note_for("a.b.hpf.cut").has_value());
  EXPECT_FALSE(range_note_for("patch.HPF.CUT").has_value());
  EXPECT_EQ(range_note_for("x.eg2.hold")->pages, (std::vector<std::uint32_t>{2, 9}));
  EXPECT_EQ(range_note_for("x.lpf.peak")->pages, (std::vector<std::uint32_t>{2, 10}));
  EXPECT_EQ(range_note_for("x.vco1.pw")->note,
            "the manual prints a pulse width adjustment of 1:1 to 1:\u221e; the legend draws 5 to 95 per cent");
}

// The seed multiplies by 31 and adds each character, then XORs the constant, so an empty name
// gives the constant itself. For "a", 97 is 0x61, and 0xb9 ^ 0x61 makes the last byte 0xd8.
TEST(Ms20Modules, KindSeedAndStart) {
  EXPECT_EQ(ms20_seed(""), 0x9e3779b9u);
  EXPECT_EQ(ms20_seed("a"), 0x9e3779d8u);
  EXPECT_EQ(ms20_seed("ab"), (97u * 31u + 98u) ^ 0x9e3779b9u);

  // The keyboard's value counts octaves from note 60: 72 gives 1.0 and 48 gives -1.0.
  const Ms20ModuleState kbd = ms20_module_kind("ms20-keyboard", "kbd", 72.0);
  EXPECT_EQ(kbd.kind, Ms20Kind::Keyboard);
  EXPECT_EQ(kbd.word, 2u);
  EXPECT_EQ(kbd.value, 1.0);
  EXPECT_EQ(ms20_module_kind("ms20-keyboard", "kbd", 48.0).value, -1.0);

  const Ms20ModuleState vco = ms20_module_kind("ms20-vco", "a", 72.0);
  EXPECT_EQ(vco.kind, Ms20Kind::Vco);
  // The word is the seed of the module's name "a", as above, and the note 72 does not reach the
  // value.
  EXPECT_EQ(vco.word, 0x9e3779d8u);
  EXPECT_EQ(vco.value, 0.0);
  EXPECT_EQ(ms20_module_kind("ms20-eg2", "a", 60).kind, Ms20Kind::Eg);
  EXPECT_EQ(ms20_module_kind("ms20-vca", "a", 60).word, 0u);
  EXPECT_EQ(ms20_module_kind("MS20-VCO", "a", 60).kind, Ms20Kind::Unknown);
  EXPECT_EQ(ms20_module_kind("ms20-vco ", "a", 60).kind, Ms20Kind::Unknown);
}

TEST(OwnedControls, Touch) {
  EXPECT_TRUE(touch_owns_control("noise_colour"));
  EXPECT_FALSE(touch_owns_control("noise_color"));
  EXPECT_TRUE(touch_owns_control("high_decay"));
  EXPECT_TRUE(touch_owns_control("mid_pitch"));
  EXPECT_FALSE(touch_owns_control("mid_level"));
  EXPECT_FALSE(touch_owns_control("low"));
}

TEST(KitVoiceEnd, StrictAfterTheirTimes) {
  // The limit itself still counts as sounding: with 0.5 the voice is not done at 0.7 but is at
  // 0.71.
  EXPECT_FALSE(kit_voice_done(0.5, 0.7));
  EXPECT_TRUE(kit_voice_done(0.5, 0.71));
  EXPECT_FALSE(kit_voice_done_short(0.5, 0.5));
  EXPECT_TRUE(kit_voice_done_short(0.5, 0.52));
  // A short snare still rings for the floor's length.
  EXPECT_FALSE(kit_voice_done_min_014(0.05, 0.2));
  EXPECT_TRUE(kit_voice_done_min_014(0.05, 0.233));
  EXPECT_FALSE(kit_voice_done_min_077(0.1, 1.0));
  EXPECT_TRUE(kit_voice_done_min_077(0.1, 1.06));
  // With 2.0 the voice is done 0.66 later, while with 0.1 it still rings 0.9 later, so the floor
  // matters only for short voices.
  EXPECT_TRUE(kit_voice_done_min_077(2.0, 2.66));
}

}  // namespace
}  // namespace engine
