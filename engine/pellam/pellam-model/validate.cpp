/*
 * Checks the JSON parts of a Sound, and single parameter values, against their limits and returns
 * either the accepted value or a message to show. Checks stop at the first fault, so the order of
 * the tests decides which message appears. validate_meta passes its clip and Tips on to checks of
 * their own, and repair_meta applies the same clip check and the same text limits but cuts or
 * drops what does not fit. The small text functions at the start of the public part supply the
 * counts and number forms for the messages.
 */
#include "engine/pellam/pellam-model/validate.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <fmt/format.h>

#include "common/text.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/row_filters.h"

namespace pellam {

namespace meta_check {

using nlohmann::json;

Checked<> fail(std::string message) { return std::unexpected(std::move(message)); }

struct TextLimit {
  std::string_view key;
  std::size_t chars;
};

// In the order their rules apply.
constexpr TextLimit kTextLimits[] = {
    {"description", kMetaDescriptionChars},
    {"usage", kMetaUsageChars},
    {"author", kMetaAuthorChars},
    {"category", kMetaCategoryChars},
};

// Refuses unknown members but does not ask that the allowed ones be present, so an empty object
// passes and callers test for required members themselves. Call it on an object: items() on an
// array would yield indices as keys.
bool keys_among(const json& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, member] : object.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key == name;
    if (!known) return false;
  }
  return true;
}

// The limit counts code points and not bytes, so an accented letter stored as two UTF-8 bytes uses
// up one character.
bool is_text_within(const json& value, std::size_t chars) {
  return value.is_string() && text_chars(value.get_ref<const std::string&>()) <= chars;
}

// A clip's bars are a plain integer: 4.0 and 4e0 are whole but written as
// floats, and the clip format never writes them that way.
bool is_bar_count(const json& value) {
  // nlohmann parses non-negative integers as unsigned and negative ones as signed, so each kind is
  // compared in its own type and no large value is converted across the sign. 1 and 8 pass; 0, 9
  // and -1 do not.
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    const std::uint64_t bars = value.get<std::uint64_t>();
    return bars >= 1 && bars <= static_cast<std::uint64_t>(kClipMaxBars);
  }
  const std::int64_t bars = value.get<std::int64_t>();
  return bars >= 1 && bars <= kClipMaxBars;
}

bool is_clip_note(const json& note) {
  if (!note.is_array() || note.size() != 4) return false;
  for (const json& field : note) {
    if (!field.is_number()) return false;
  }
  return true;
}

// An absent "bars" or "notes" gets the same message as a malformed one. The count is tested before
// the loop, so an overlong list is refused without walking it. An empty list of notes passes.
Checked<> check_clip(const json& clip) {
  if (!clip.is_object()) return fail("clip is an object");
  const json* bars = json_member(clip, "bars");
  if (!bars || !is_bar_count(*bars)) return fail("a clip is 1 to 8 bars");
  const json* notes = json_member(clip, "notes");
  if (!notes || !notes->is_array()) return fail("a clip lists notes");
  if (notes->size() > kClipMaxNotes) return fail("a clip holds at most 1024 notes");
  for (const json& note : *notes) {
    if (!is_clip_note(note)) return fail("a clip note is [beat, length, key, velocity]");
  }
  return {};
}

Checked<> check_tips(const json& tips) {
  if (!tips.is_array()) return fail("tips is a list");
  if (tips.size() > kMaxTips) return fail("a Sound holds at most 6 Tips");
  for (const json& tip : tips) {
    if (auto checked = validate_tip(tip); !checked) return checked;
  }
  return {};
}

// An empty list passes, and so does an empty word: the type of the elements is what counts.
bool is_word_list(const json& tags) {
  if (!tags.is_array()) return false;
  for (const json& tag : tags) {
    if (!tag.is_string()) return false;
  }
  return true;
}

bool is_scale_note(const json& value) {
  const std::optional<std::int64_t> note = json_whole_number(value);
  return note && *note >= 0 && *note < static_cast<std::int64_t>(kScaleNotes);
}

// Cuts a text member to its limit; true when it was cut.
bool cut_text(json& meta, std::string_view key, std::size_t chars) {
  const auto found = meta.find(key);
  if (found == meta.end() || !found->is_string()) return false;
  // This refers to the string inside *found, so it must not be read again once the cut text has
  // been assigned there.
  const std::string& text = found->get_ref<const std::string&>();
  if (text_chars(text) <= chars) return false;
  *found = common::truncate_chars(text, chars);
  return true;
}

}  // namespace meta_check

// Gives the shortest digits that read back as the same double, without an exponent: 0.25 gives
// 0.25 and 3.0 gives 3. NaN and infinity also yield a text, which check_param_value relies on when
// it refuses them.
std::string message_number(double value) {
  // A double's shortest fixed form can run to some 330 characters (the
  // smallest subnormal); the buffer holds every one.
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

std::string kilobytes_text(std::size_t bytes) {
  char text[48];
  // snprintf returns a negative count on failure, which becomes an empty text here. 9319 bytes are
  // 9.1006 units of 1024 and read 9.1 KB.
  const int n = std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

SizeTexts size_texts(std::size_t bytes, std::size_t limit) {
  SizeTexts texts{kilobytes_text(bytes), kilobytes_text(limit)};
  // Rounding can make two different sizes look alike. 1025 against a limit of 1024 would read 1.0
  // KB twice, so both switch to exact bytes: 1025 bytes and 1024 bytes.
  if (texts.size == texts.limit) texts = {fmt::format("{} bytes", bytes), fmt::format("{} bytes", limit)};
  return texts;
}

std::size_t text_chars(std::string_view text) {
  std::size_t count = 0;
  // next_code_point moves pos forward through its reference; the loop ends because each call
  // consumes at least one byte.
  for (std::size_t pos = 0; pos < text.size(); ++count) common::next_code_point(text, pos);
  return count;
}

// A null text member or clip counts as absent, but null for tips or tags is refused, since neither
// is a list. Members with other names pass unchecked, unlike in a Tip or a tuning.
Checked<> validate_meta(const nlohmann::json& value) {
  using namespace meta_check;
  if (!value.is_object()) return fail("meta is an object");
  for (const TextLimit& limit : kTextLimits) {
    const json* member = json_member(value, limit.key);
    if (member && !member->is_null() && !is_text_within(*member, limit.chars)) {
      return fail(std::string(limit.key) + " is text of at most " + std::to_string(limit.chars) + " characters");
    }
  }
  if (const json* clip = json_member(value, "clip"); clip && !clip->is_null()) {
    if (auto checked = check_clip(*clip); !checked) return checked;
  }
  if (const json* tips = json_member(value, "tips")) {
    if (auto checked = check_tips(*tips); !checked) return checked;
  }
  if (const json* tags = json_member(value, "tags"); tags && !is_word_list(*tags)) {
    return fail("tags is a list of words");
  }
  return {};
}

// Judges the shape alone, as no parameter table is at hand: whether the key names a row and
// whether lo and hi fit it is checked where a Tip is set.
Checked<> validate_tip(const nlohmann::json& value) {
  using namespace meta_check;
  if (!value.is_object()) return fail("a Tip is an object");
  if (!keys_among(value, {"key", "lo", "hi", "note"})) return fail("a Tip holds key, lo, hi and note");
  const json* note = json_member(value, "note");
  if (!note || !note->is_string()) return fail("a Tip has a note");
  if (!is_text_within(*note, kTipNoteChars)) return fail("a Tip's note is at most 140 characters");
  const json* key = json_member(value, "key");
  const json* lo = json_member(value, "lo");
  const json* hi = json_member(value, "hi");
  if (!key || !key->is_string() || !lo || !lo->is_number() || !hi || !hi->is_number()) {
    return fail("a Tip has a key, lo and hi");
  }
  return {};
}

Checked<std::uint32_t> validate_seed(const nlohmann::json& value) {
  const std::optional<std::int64_t> seed = json_whole_number(value);
  // The range test must precede the cast, which would wrap a negative number into a large seed.
  // 999999 passes and 1000000 does not.
  if (!seed || *seed < 0 || *seed > kMaxSeed) return std::unexpected("the Seed is a whole number from 0 to 999999");
  return static_cast<std::uint32_t>(*seed);
}

Checked<std::array<bool, kScaleNotes>> validate_scale(const nlohmann::json& value) {
  using meta_check::is_scale_note;
  if (!value.is_array()) return std::unexpected("a scale is a list of semitones");
  if (value.size() > kScaleNotes) return std::unexpected("a scale holds at most 12 notes");
  std::array<bool, kScaleNotes> flags{};
  for (const nlohmann::json& element : value) {
    if (!is_scale_note(element)) return std::unexpected("a scale is distinct semitones from 0 to 11");
    // The flag doubles as the record of notes already seen: in [0,4,4] the second 4 finds its flag
    // set and is refused. The order of the notes does not matter, and an empty list gives a scale
    // with no flag set. The dereference relies on is_scale_note having passed.
    bool& flag = flags[static_cast<std::size_t>(*json_whole_number(element))];
    if (flag) return std::unexpected("a scale is distinct semitones from 0 to 11");
    flag = true;
  }
  return flags;
}

Checked<> validate_tuning(const nlohmann::json& value) {
  using namespace meta_check;
  if (!value.is_object()) return fail("a tuning is an object");
  if (!keys_among(value, {"name", "scl", "kbm", "tun"})) return fail("a tuning holds name, scl, kbm or tun");
  const json* name = json_member(value, "name");
  if (!name || !name->is_string() || name->get_ref<const std::string&>().empty() ||
      !is_text_within(*name, kTuningNameChars)) {
    return fail("a tuning has a name of up to 64 characters");
  }
  // Every member but the name is a text, so what is present decides the
  // shape: the scale with its keyboard mapping, or one tuning file.
  std::size_t bytes = 0;
  for (const auto& [key, member] : value.items()) {
    if (key == "name") continue;
    if (!member.is_string()) return fail("a tuning is {name, scl, kbm} or {name, tun}");
    // The scale and its keyboard mapping count together against one limit, in bytes and not
    // characters.
    bytes += member.get_ref<const std::string&>().size();
  }
  const bool has_scl = value.contains("scl");
  const bool has_kbm = value.contains("kbm");
  const bool has_tun = value.contains("tun");
  // Exactly one of the two shapes passes: scl without kbm is refused, and so is tun beside either
  // of them. A name on its own fits neither shape.
  if (!((has_scl && has_kbm && !has_tun) || (has_tun && !has_scl && !has_kbm))) {
    return fail("a tuning is {name, scl, kbm} or {name, tun}");
  }
  if (bytes > kTuningFileBytes) {
    const SizeTexts texts = size_texts(bytes, kTuningFileBytes);
    return fail("a tuning file is at most " + texts.limit + " (this one is " + texts.size + ")");
  }
  return {};
}

Checked<> validate_macro_name(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected("a Macro name is 1 to 16 characters");
  const std::string& name = value.get_ref<const std::string&>();
  // Blanks around a name count towards its length, as trimming serves only to refuse a name made
  // of nothing else.
  if (common::trim_white_space(name).empty() || text_chars(name) > kMacroNameChars) {
    return std::unexpected("a Macro name is 1 to 16 characters");
  }
  return {};
}

// Tests a value without rounding it, so 0.5 on a switch is refused here although the writer would
// round it to 1. NaN and infinity are turned away first, which gives them their own message
// instead of one about a range or choice.
Checked<> check_param_value(const ParamTableView& view, std::uint16_t index, double value) {
  const std::string key(view.key(index));
  const std::string shown = message_number(value);
  if (!std::isfinite(value)) return std::unexpected(key + ": " + shown + " is not a number");
  const std::uint16_t flags = view.flags(index);
  // A row flagged both ways is a switch, as the quantiser reads it.
  if ((flags & param_flags::kToggleRow) != 0) {
    if (value == 0.0 || value == 1.0) return {};
    return std::unexpected(key + " is a switch: 0 or 1, not " + shown);
  }
  if ((flags & param_flags::kChoiceRow) != 0) {
    const std::uint16_t count = choice_positions(view, index);
    // Positions run from 0 to count - 1: with eight positions 7 passes, while 8, 2.5 and -1 are
    // refused.
    if (value >= 0.0 && std::trunc(value) == value && value < static_cast<double>(count)) return {};
    return std::unexpected(key + " is a choice of " + std::to_string(count) + " values: " + shown +
                           " is not one of them");
  }
  const auto [lo, hi] = param_row_range(view, index);
  if (value >= lo && value <= hi) return {};
  // Law 3 rows sweep a log range and park at 0 for off.
  if (value == 0.0 && view.law(index) == ParamLaw::LogOff) return {};
  return std::unexpected(key + ": " + shown + " is outside " + message_number(lo) + " to " + message_number(hi));
}

void retain_valid_tips(nlohmann::json& tips) {
  if (tips.is_array()) drop_invalid_tips(tips.get_ref<nlohmann::json::array_t&>());
}

// Works in place and appends the name of each member it cut or erased to adjusted, without
// clearing what the list held. Author, category and tags are not touched, so a repaired value can
// still fail validate_meta.
void repair_meta(nlohmann::json& meta, std::vector<std::string>& adjusted) {
  using namespace meta_check;
  if (!meta.is_object()) {
    // Null marks a value with nothing to save; no entry is added to adjusted for it.
    meta = nullptr;
    return;
  }
  if (cut_text(meta, "description", kMetaDescriptionChars)) adjusted.emplace_back("meta.description");
  if (cut_text(meta, "usage", kMetaUsageChars)) adjusted.emplace_back("meta.usage");
  if (const auto tips = meta.find("tips"); tips != meta.end() && tips->is_array()) {
    // Invalid Tips go before the count is taken, so they cannot push valid ones out: with a limit
    // of 6, eight Tips of which three are invalid leave five, and nothing is cut.
    retain_valid_tips(*tips);
    if (tips->size() > kMaxTips) {
      // The first Tips in the list are the ones kept.
      tips->erase(tips->begin() + static_cast<std::ptrdiff_t>(kMaxTips), tips->end());
      adjusted.emplace_back("meta.tips");
    }
  }
  if (const auto clip = meta.find("clip"); clip != meta.end() && clip->is_object()) {
    // The clip is tried alone, so that another member's fault never costs
    // the clip.
    if (!check_clip(*clip)) {
      meta.erase(clip);
      adjusted.emplace_back("meta.clip");
    }
  }
}

}  // namespace pellam
