/*
 * Turns a source's unison rows into a pitch, pan, level and timbre offset for each member. Rows
 * are first bound by name, then read into plain settings, and the layout is worked out from those
 * settings and the note. Nothing is kept between calls, so the same settings and note give the
 * same layout. Chord tones pass through the scale quantiser on their way into the pitch.
 */
#include "engine/pellam/pellam-engines/unison_layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/pellam/pellam-engines/checked_row.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {
namespace {

// Entries past length are zero padding and are never picked, since members are taken modulo
// length.
struct UnisonChord {
  std::array<std::int8_t, 5> intervals;
  std::uint8_t length;
};

// Semitones above the note, in the order of the chord row's values. The limit of 11 used when
// indexing and when filling the settings has to follow the size of this table.
constexpr std::array<UnisonChord, 12> kUnisonChords{{
    {{0, 7}, 2},            // Fifth
    {{0, 4, 7}, 3},         // Major
    {{0, 3, 7}, 3},         // Minor
    {{0, 2, 7}, 3},         // Sus2
    {{0, 5, 7}, 3},         // Sus4
    {{0, 4, 7, 11}, 4},     // Major 7
    {{0, 3, 7, 10}, 4},     // Minor 7
    {{0, 4, 7, 10}, 4},     // Dominant 7
    {{0, 4, 7, 14}, 4},     // Add 9
    {{0, 3, 7, 10, 14}, 5}, // Minor 9
    {{0, 3, 6}, 3},         // Diminished
    {{0, 4, 8}, 3},         // Augmented
}};

// Members past the fifth start over, so a full stack of 8 doubles 0, 12 and -12.
constexpr std::array<std::int32_t, 5> kUnisonOctaves{0, 12, -12, 24, -24};

// The remainder takes the sign of the value in C++, so 12 is added before the second one: -1 gives
// 11, not -1.
constexpr std::int32_t unison_pitch_class(std::int32_t value) { return ((value % 12) + 12) % 12; }

// Semitones for one member: none in mode 0, a chord tone in mode 1, an octave in any other mode.
std::int32_t unison_mode_offset(const UnisonSettings& settings, std::int32_t note, unsigned member) {
  if (settings.mode == 0) return 0;
  if (settings.mode == 1) {
    const UnisonChord& chord = kUnisonChords[std::min<unsigned>(settings.chord, 11)];
    // Members beyond the chord's tones repeat it an octave higher: in a Major chord member 4 takes
    // tone 4 % 3 = 1, which is 4, plus 12, so 16.
    const std::int32_t interval = chord.intervals[member % chord.length] + 12 * static_cast<std::int32_t>(member / chord.length);
    return quantise_interval(note, interval, settings.key_root, settings.scale_mask);
  }
  return kUnisonOctaves[member % kUnisonOctaves.size()];
}

// Clamped to [lo, hi]; NaN gives 0.
float unison_clamp_or_zero(float value, float lo, float hi) { return std::isnan(value) ? 0.0f : std::min(std::max(value, lo), hi); }

}  // namespace

// Looks outward from the tone, one semitone at a time, below before above. With note and root 0
// and a scale holding 3 but not 4, interval 4 finds class 3 at the first step and becomes 3.
std::int32_t quantise_interval(std::int32_t note, std::int32_t interval, std::int32_t root, std::uint16_t mask) {
  // Whole octaves return before the scale is looked at, so members that double the note stay in
  // tune with it even when the note itself is outside the scale.
  if (mask == 0 || unison_pitch_class(interval) == 0) return interval;
  const std::int32_t e = unison_pitch_class(note + interval - root);
  const auto in_scale = [mask](std::int32_t pc) { return ((mask >> unison_pitch_class(pc)) & 1u) != 0; };
  if (in_scale(e)) return interval;
  // Six steps each way cover all twelve classes, so the loop ends without a match only for a mask
  // with no bit among its low twelve.
  for (std::int32_t change = 1; change <= 6; ++change) {
    if (in_scale(e - change)) return interval - change;
    if (in_scale(e + change)) return interval + change;
  }
  return interval;
}

UnisonLayout unison_layout(const UnisonSettings& settings, std::int32_t note) {
  UnisonLayout layout;
  const unsigned n = unison_members(settings.count);
  layout.count = n;
  for (unsigned i = 0; i < n; ++i) {
    const float u = unison_position(i, n);
    float cents = settings.detune_mod * u + settings.detune * u;
    // Modulation may carry the sum past the row's range, so it is held to two octaves each way; a
    // sum that is not finite gives no detune, not the limit.
    cents = std::isfinite(cents) ? std::min(std::max(cents, -2400.0f), 2400.0f) : 0.0f;
    layout.pitch[i] = cents * 0.01f + static_cast<float>(unison_mode_offset(settings, note, i));
    layout.pan[i] = finite_or(settings.spread_mod * u + settings.spread * u, 0.0f);
    // Only the modulation is shared out over the members; the settings hold no base level.
    layout.level[i] = finite_or(settings.level_mod * u, 0.0f);
    layout.timbre[i] = (settings.width * u + u * settings.width_mod) * 0.25f;
  }
  return layout;
}

std::optional<UnisonRows> bind_unison_rows(const ParamTableView& table, std::uint8_t part, unsigned source) {
  if (source < 1 || source > 3) return std::nullopt;
  const std::string prefix = source_row_prefix(part, "s", source);
  // Joins the source's prefix and the row's name; key.root is looked up without it because all
  // sources share that row.
  const auto row = [&](const char* name) { return bind_checked_row(table, prefix + name); };
  const std::optional<ParamRef> uni = row("uni"), unimode = row("unimode"), detune = row("detune"),
                                spread = row("spread"), width = row("width"), chord = row("chord"),
                                lvl = row("lvl"), key_root = bind_checked_row(table, "key.root");
  // All rows or none, so code holding a UnisonRows need not check them one by one.
  if (!uni || !unimode || !detune || !spread || !width || !chord || !lvl || !key_root) return std::nullopt;
  return UnisonRows{.uni = *uni,
                    .unimode = *unimode,
                    .detune = *detune,
                    .spread = *spread,
                    .width = *width,
                    .chord = *chord,
                    .lvl = *lvl,
                    .key_root = *key_root};
}

UnisonSettings fill_unison_settings(const UnisonRows& rows, const BankView& view, std::uint16_t scale_mask) {
  // Limits before narrowing to 8 bits; otherwise 256 would wrap to 0. A member count of 0 is
  // raised to 1 afterwards.
  const auto whole = [&view](const ParamRef& ref, std::uint32_t most) {
    return static_cast<std::uint8_t>(std::min(whole_from_value(ref.read(view)), most));
  };
  // The settings carry a row's value and its modulation apart, so that a
  // route may push a member past the row's own range (a detune beyond 100
  // cents) while the row itself stays clamped.
  return UnisonSettings{
      .detune_mod = row_mod_offset(rows.detune, view),
      .spread_mod = row_mod_offset(rows.spread, view),
      .width_mod = row_mod_offset(rows.width, view),
      .level_mod = row_mod_offset(rows.lvl, view),
      .detune = unison_clamp_or_zero(row_base_value(rows.detune, view), 0.0f, 100.0f),
      .spread = unison_clamp_or_zero(row_base_value(rows.spread, view), 0.0f, 1.0f),
      .width = unison_clamp_or_zero(row_base_value(rows.width, view), 0.0f, 1.0f),
      .scale_mask = static_cast<std::uint16_t>(scale_mask & 0x0FFFu),
      .count = static_cast<std::uint8_t>(std::max<std::uint32_t>(whole(rows.uni, 8), 1)),
      .chord = whole(rows.chord, 11),
      .key_root = whole(rows.key_root, 11),
      .mode = whole(rows.unimode, 255),
  };
}

}  // namespace pellam
