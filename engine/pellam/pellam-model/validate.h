#pragma once
// The checks a member of a Sound document passes before it is taken, from a
// sound.set edit, a tip.set or layer.print, or a whole document being
// converted. Each looks at one value and answers success (with what it read,
// for some) or one sentence for the person editing the Sound. Rules apply in
// a fixed order and the first that fails decides the sentence; members of an
// object are visited in ascending byte order of their keys. None of them
// changes its input or stops the program, `repair_meta` alone changing the
// member it is handed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// Success, or the sentence of the first rule the value breaks.
template <class T = void>
using Checked = std::expected<T, std::string>;

// The longest texts a Sound's meta holds, in characters.
inline constexpr std::size_t kMetaDescriptionChars = 280;
inline constexpr std::size_t kMetaUsageChars = 140;
inline constexpr std::size_t kMetaAuthorChars = 128;
inline constexpr std::size_t kMetaCategoryChars = 64;
inline constexpr std::int64_t kClipMaxBars = 8;
inline constexpr std::size_t kClipMaxNotes = 1024;
inline constexpr std::size_t kMaxTips = 6;
inline constexpr std::size_t kTipNoteChars = 140;
inline constexpr std::int64_t kMaxSeed = 999999;
inline constexpr std::size_t kScaleNotes = 12;
inline constexpr std::size_t kMacroNameChars = 16;
inline constexpr std::size_t kTuningNameChars = 64;
inline constexpr std::size_t kTuningFileBytes = 16384;

// A number in a sentence: the shortest decimal that reads back to the same
// double, never with an exponent, whole values without a point (280, 0.5,
// -1).
std::string message_number(double value);
// A byte count in kilobytes with one decimal and " KB" (16.0 KB): the form
// of every size refusal.
std::string kilobytes_text(std::size_t bytes);
// A size over a limit and the limit, as a refusal states them: in KB, or in
// bytes where the two would read the same in KB, so that "256.0 KB and at
// most 256.0 KB" is never said of a file a few bytes over.
struct SizeTexts {
  std::string size;
  std::string limit;
};
SizeTexts size_texts(std::size_t bytes, std::size_t limit);

// Characters (Unicode scalar values) of UTF-8 text; each ill-formed subpart
// counts as one.
std::size_t text_chars(std::string_view text);

Checked<> validate_meta(const nlohmann::json& value);
Checked<> validate_tip(const nlohmann::json& value);
// The seed as read.
Checked<std::uint32_t> validate_seed(const nlohmann::json& value);
// Twelve flags, semitone 0 first.
Checked<std::array<bool, kScaleNotes>> validate_scale(const nlohmann::json& value);
Checked<> validate_tuning(const nlohmann::json& value);
// The name given to a macro or an XY axis; it is stored untrimmed.
Checked<> validate_macro_name(const nlohmann::json& value);

// One value for the row at `index` of the view (below its len()); the
// global table's 64-bit bounds stand for the view's where both tables hold
// the same key at the index.
Checked<> check_param_value(const ParamTableView& view, std::uint16_t index, double value);

// Keeps, in order, the Tips of a list that pass validate_tip; anything but
// a list is left alone.
void retain_valid_tips(nlohmann::json& tips);

// The texts of the notes a conversion adds when it adjusts meta:
// "meta.description", "meta.usage", "meta.tips", "meta.clip".
//
// Brings a converted document's meta within its limits in place: not an
// object becomes null; an overlong description or usage is cut; Tips that
// fail their check go silently and more than six are cut to the first six;
// a clip object that fails its check goes. Each change made with a note
// appends its text to `adjusted`, in that order.
void repair_meta(nlohmann::json& meta, std::vector<std::string>& adjusted);

}  // namespace pellam
