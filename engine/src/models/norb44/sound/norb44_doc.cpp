/*
 * Turns a JSON sound document into the values the engine plays: curves, envelopes, spectra, step
 * patterns, a scale mask and the gains of two layers. Small helpers map an absent or mistyped
 * value to null, nullopt or a fallback, so the readers above them skip or default bad input.
 * pattern_setup_from_doc ties the readers together: it reads curves, steps and scale from the
 * document as given and keeps an upgraded copy beside them. Copy and upgrade walk with their own
 * stacks, so deep nesting does not consume the call stack. layer_mix_from_doc is a separate entry
 * that reads just the "params" table.
 */
#include "engine/src/models/norb44/sound/norb44_doc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace engine {

namespace {

using Json = nlohmann::json;

// ---- shared reading helpers -----------------------------------------------------------

const Json& norb44_doc_null() {
  // Static because callers get a reference to it that must outlive this call.
  static const Json kNull;
  return kNull;
}

// An absent member, or any member of a value that is not an object, reads
// as null.
const Json& norb44_doc_member(const Json& value, std::string_view name) {
  if (!value.is_object()) return norb44_doc_null();
  // The result refers into the caller's value, so it lasts only as long as that member stays in
  // place.
  const auto it = value.find(name);
  return it == value.end() ? norb44_doc_null() : *it;
}

// A finite JSON number as a 32-bit float. One beyond the float's range
// saturates at its largest value rather than turning infinite (a
// conversion the language leaves undefined): the lanes' clamps then bring it
// into range, and drawn data stays finite.
std::optional<float> norb44_doc_finite(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double x = value.get<double>();
  // NaN has to be stopped here, as std::clamp would return it unchanged.
  if (!std::isfinite(x)) return std::nullopt;
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(x, -kLargest, kLargest));
}

// A JSON integer (written without fraction or exponent) that fits a signed
// 64-bit value. A non-negative integer of 2^63 or more gives none: the
// readers count it as "anything else".
std::optional<std::int64_t> norb44_doc_integer(const Json& value) {
  // The unsigned test comes first because the library's is_number_integer is true for unsigned
  // numbers too, and reading one of 2^63 or more as signed would wrap it to a negative value.
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// A non-negative JSON integer over the whole unsigned 64-bit range.
std::optional<std::uint64_t> norb44_doc_count(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Parsed text stores non-negative integers as unsigned, but a value assigned from a signed
  // integer in code is kept as signed, so 5 can arrive either way.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// ---- revision upgrade -----------------------------------------------------------------

constexpr std::array<std::string_view, 4> kNorb44DocUnwalked = {"steps", "curves", "assign", "materials"};
// Old engine number (0..4) to the current one; current 3 has no old form.
constexpr std::array<double, 5> kNorb44DocEngineRenumber = {0.0, 1.0, 2.0, 4.0, 5.0};

// Matches keys such as "a.s1.engine" or "b.s3.engine". The length test must stay first: it makes
// the fixed positions below valid for short keys.
bool norb44_doc_is_engine_choice(std::string_view key) {
  return key.size() == 11 && (key[0] == 'a' || key[0] == 'b') && key.substr(1, 2) == ".s" && key[3] >= '1' &&
         key[3] <= '3' && key.substr(4) == ".engine";
}

// The value must hold a number, or get throws. A float is rounded first, so 2.6 becomes 3 and is
// stored as 4.0; 9 is limited to 4 and gives 5.0, and -1 gives 0.0. Applying this twice is not
// harmless: an old 3 becomes 4, then 5.
double norb44_doc_renumbered(const Json& value) {
  const double x = value.get<double>();
  const double whole = value.is_number_float() ? common::round_half_away(x) : x;
  const auto old = std::clamp<std::int64_t>(common::saturate_whole<std::int64_t>(whole), 0, 4);
  return kNorb44DocEngineRenumber[static_cast<std::size_t>(old)];
}

// One member of an object under walk: an engine choice holding a number is
// renumbered, and an engine choice is never walked into; any other member
// waits on the stack.
void norb44_doc_visit_member(std::string_view key, Json& value, std::vector<Json*>& pending) {
  if (norb44_doc_is_engine_choice(key)) {
    // A choice holding anything but a number stays as it is. Overwriting in place disturbs no
    // stacked pointer, since this value was never pushed.
    if (value.is_number()) value = Json(norb44_doc_renumbered(value));
    return;
  }
  pending.push_back(&value);
}

// Order does not matter, as each value is changed on its own. The walk never adds or removes
// members or elements, which keeps the stacked pointers valid. Array elements have no key, so a
// bare number in an array is never renumbered.
void norb44_doc_drain(std::vector<Json*>& pending) {
  while (!pending.empty()) {
    Json& value = *pending.back();
    pending.pop_back();
    if (value.is_array()) {
      for (Json& element : value) pending.push_back(&element);
    } else if (value.is_object()) {
      for (auto& [key, member] : value.get_ref<Json::object_t&>()) norb44_doc_visit_member(key, member, pending);
    }
  }
}

// A deep copy built with its own stack: the library's copy constructor
// recurses once per level of nesting. Map nodes and a vector sized before
// its elements are pushed keep the addresses the stack holds.
Json norb44_doc_copy(const Json& from) {
  Json out;
  std::vector<std::pair<const Json*, Json*>> pending{{&from, &out}};
  while (!pending.empty()) {
    // Taken by value, since pop_back destroys the pair and the pushes below may move the stack's
    // storage.
    const auto [source, target] = pending.back();
    pending.pop_back();
    if (source->is_object()) {
      *target = Json::object();
      auto& members = target->get_ref<Json::object_t&>();
      for (const auto& [key, member] : source->get_ref<const Json::object_t&>()) {
        // The source map yields its keys in order, so each new member belongs at the end and the
        // hint spares a search. The null is a placeholder until its pair is popped.
        const auto it = members.emplace_hint(members.end(), key, nullptr);
        pending.emplace_back(&member, &it->second);
      }
    } else if (source->is_array()) {
      const auto& elements = source->get_ref<const Json::array_t&>();
      *target = Json::array();
      auto& copies = target->get_ref<Json::array_t&>();
      copies.resize(elements.size());
      for (std::size_t i = 0; i < elements.size(); ++i) pending.emplace_back(&elements[i], &copies[i]);
    } else {
      *target = *source;
    }
  }
  return out;
}

// ---- step patterns --------------------------------------------------------------------

template <typename Apply>
void norb44_doc_for_lanes(const Json& table, Apply&& apply) {
  if (!table.is_object()) return;
  for (const auto& [key, value] : table.get_ref<const Json::object_t&>()) {
    // Names that match no lane are passed over, so a table may hold other members as well.
    if (const auto lane = pellam::step_lane_from_name(key)) apply(static_cast<std::size_t>(*lane), value);
  }
}

// Only a non-number, NaN or infinity takes the fallback; a number too large for a float is
// saturated instead.
float norb44_doc_f32_or(const Json& value, float fallback) {
  const auto x = norb44_doc_finite(value);
  return x ? *x : fallback;
}

// Steps of the byte lanes: a non-negative integer is limited from above
// (and from below), a negative one gives `negative`, anything else `other`.
std::uint8_t norb44_doc_byte_step(const Json& value, std::int64_t low, std::int64_t high, std::uint8_t negative,
                                  std::uint8_t other) {
  // With limits 0 and 127, 200 gives 127, but 2^63 does not fit the signed reader and gives
  // `other`, as do 3.0 and null. The limits passed must fit a byte for the cast to keep the value.
  const auto n = norb44_doc_integer(value);
  if (!n) return other;
  if (*n < 0) return negative;
  return static_cast<std::uint8_t>(std::clamp(*n, low, high));
}

// Negative steps are meaningful here, so this lane does not use the byte reader: -5 becomes -2,
// while 1.0 is not an integer and gives 0.
std::int8_t norb44_doc_octave_step(const Json& value) {
  const auto n = norb44_doc_integer(value);
  if (!n) return 0;
  return static_cast<std::int8_t>(std::clamp<std::int64_t>(*n, -2, 2));
}

// A pitch step: a number, or [pitch, flag] where a flag of 0.5 or more
// slides into the step.
void norb44_doc_pitch_step(const Json& value, float& pitch, std::uint8_t& slide) {
  // Cleared first so that a plain number or a one-element array never slides; [7, 0.5] gives pitch
  // 7 with slide 1.
  slide = 0;
  if (!value.is_array()) {
    pitch = norb44_doc_f32_or(value, 0.0f);
    return;
  }
  pitch = value.empty() ? 0.0f : norb44_doc_f32_or(value[0], 0.0f);
  if (value.size() >= 2) {
    const auto flag = norb44_doc_finite(value[1]);
    slide = flag && *flag >= 0.5f ? 1 : 0;
  }
}

void norb44_doc_lane_steps(pellam::StepPattern& pattern, std::size_t lane, const Json& steps) {
  if (!steps.is_array()) return;
  // Extra steps are dropped, and a short array leaves the remaining steps at the pattern's own
  // defaults.
  const std::size_t count = std::min(steps.size(), pellam::kPatternSteps);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& step = steps[i];
    // The float lanes are stored here without a range check; norb44_doc_pattern calls clamp() once
    // all lanes are read.
    switch (static_cast<pellam::StepLane>(lane)) {
      case pellam::StepLane::Gate:
        // Malformed and negative gates differ: 7 becomes 3, -1 becomes 0, and 2.5 or null becomes
        // 1.
        pattern.gate[i] = norb44_doc_byte_step(step, 0, 3, 0, 1);
        break;
      case pellam::StepLane::Chance:
        pattern.chance[i] = norb44_doc_f32_or(step, 1.0f);
        break;
      case pellam::StepLane::Pitch:
        norb44_doc_pitch_step(step, pattern.pitch[i], pattern.slide[i]);
        break;
      case pellam::StepLane::Octave:
        pattern.octave[i] = norb44_doc_octave_step(step);
        break;
      case pellam::StepLane::Vel:
        pattern.vel[i] = norb44_doc_byte_step(step, 0, 127, 0, 0);
        break;
      case pellam::StepLane::Dur:
        pattern.dur[i] = norb44_doc_f32_or(step, 0.5f);
        break;
      case pellam::StepLane::Ratchet:
        pattern.ratchet[i] = norb44_doc_byte_step(step, 1, 4, 1, 1);
        break;
      case pellam::StepLane::Mod:
        pattern.mod[i] = norb44_doc_f32_or(step, 0.0f);
        break;
    }
  }
}

pellam::StepPattern norb44_doc_pattern(const Json& slot) {
  pellam::StepPattern pattern;
  norb44_doc_for_lanes(norb44_doc_member(slot, "len"), [&](std::size_t lane, const Json& value) {
    // A length of 40 becomes 32, 0 and -3 become 1, and a non-integer becomes 16. A lane without
    // an entry keeps the pattern's default length.
    pattern.lengths[lane] = norb44_doc_byte_step(value, 1, 32, 1, 16);
  });
  // The whole slot is walked, its "len", "lock" and "dice" tables included; those are objects, and
  // norb44_doc_lane_steps accepts arrays only.
  norb44_doc_for_lanes(slot, [&](std::size_t lane, const Json& value) { norb44_doc_lane_steps(pattern, lane, value); });
  norb44_doc_for_lanes(norb44_doc_member(slot, "lock"), [&](std::size_t lane, const Json& steps) {
    if (!steps.is_array()) return;
    for (const Json& step : steps) {
      const auto n = norb44_doc_integer(step);
      // The range test must precede the shift, because shifting a 32-bit one by a negative count
      // or by 32 or more is undefined. Locking step 3 sets bit value 8, and a repeated step
      // changes nothing.
      if (n && *n >= 0 && *n < static_cast<std::int64_t>(pellam::kPatternSteps)) {
        pattern.locks[lane] |= std::uint32_t{1} << *n;
      }
    }
  });
  norb44_doc_for_lanes(norb44_doc_member(slot, "dice"), [&](std::size_t lane, const Json& value) {
    pattern.dice[lane] = norb44_doc_f32_or(value, pattern.dice[lane]);
  });
  pattern.clamp();
  return pattern;
}

}  // namespace

// ---- revision upgrade -----------------------------------------------------------------

void engine_number_upgrade(nlohmann::json& value) {
  // Starts at the root without checking a revision or skipping any key, so the caller must pass a
  // value that still has old numbers: a second call would renumber them again.
  std::vector<Json*> pending{&value};
  norb44_doc_drain(pending);
}

// The input is left untouched. A document that is not an object comes back as a plain copy,
// without a marker.
nlohmann::json upgrade_sound_doc(const nlohmann::json& document) {
  Json copy = norb44_doc_copy(document);
  if (!copy.is_object()) return copy;
  const Json& marker = norb44_doc_member(copy, "norb44v");
  // This check keeps current numbers from being renumbered again. An absent, negative or
  // fractional marker reads as no count and leads to the upgrade, as does any other revision.
  if (norb44_doc_count(marker) == kSoundDocRevision) return copy;
  std::vector<Json*> pending;
  for (auto& [key, member] : copy.get_ref<Json::object_t&>()) {
    // The skip applies to top-level keys only; a member with one of these names deeper down is
    // still walked.
    if (std::find(kNorb44DocUnwalked.begin(), kNorb44DocUnwalked.end(), key) != kNorb44DocUnwalked.end()) continue;
    norb44_doc_visit_member(key, member, pending);
  }
  norb44_doc_drain(pending);
  // Marks the copy as done, so passing it in again returns at the check above.
  copy["norb44v"] = kSoundDocRevision;
  return copy;
}

// ---- curves ---------------------------------------------------------------------------

std::optional<pellam::CurvePoint> read_curve_point(const nlohmann::json& element) {
  // Both coordinates are required, but a bad bend does not cost the point: [0.5, 1, "x"] reads
  // with bend 0.
  if (!element.is_array() || element.size() < 2) return std::nullopt;
  const auto x = norb44_doc_finite(element[0]);
  const auto y = norb44_doc_finite(element[1]);
  if (!x || !y) return std::nullopt;
  const float bend = element.size() >= 3 ? norb44_doc_f32_or(element[2], 0.0f) : 0.0f;
  return pellam::CurvePoint{*x, *y, bend};
}

// Reuses the curve point's three fields for t, l and c in that order. An element that is not an
// object yields null members and so no stage.
std::optional<pellam::CurvePoint> read_envelope_stage(const nlohmann::json& element) {
  const auto t = norb44_doc_finite(norb44_doc_member(element, "t"));
  const auto l = norb44_doc_finite(norb44_doc_member(element, "l"));
  if (!t || !l) return std::nullopt;
  return pellam::CurvePoint{*t, *l,
                            norb44_doc_f32_or(norb44_doc_member(element, "c"), 0.0f)};
}

std::vector<float> read_spectrum_levels(const nlohmann::json& levels) {
  std::vector<float> out;
  if (!levels.is_array()) return out;
  for (const Json& level : levels) {
    // Bad levels are dropped, not replaced, so later ones move up: [1, null, 0.5] gives two
    // levels.
    if (const auto x = norb44_doc_finite(level)) out.push_back(*x);
  }
  return out;
}

pellam::CurveSet read_doc_curves(const nlohmann::json& curves) {
  pellam::CurveSet out;
  if (!curves.is_object()) return out;
  for (const auto& [key, entry] : curves.get_ref<const Json::object_t&>()) {
    if (!entry.is_object()) continue;
    // The forms are tried in the order "pts", "st", "a". Once "pts" is present the entry is
    // settled, even when it is malformed and yields nothing. The contains test is also what
    // permits operator[] on a const object, which requires the key to exist.
    if (entry.contains("pts")) {
      const Json& elements = entry["pts"];
      if (!elements.is_array()) continue;
      std::vector<pellam::CurvePoint> points;
      for (const Json& element : elements) {
        if (const auto point = read_curve_point(element)) points.push_back(*point);
      }
      // A curve needs two valid points; with fewer, its key is left out of the set altogether.
      if (points.size() >= 2) out.points.emplace(key, std::move(points));
      continue;
    }
    if (const Json& stages = norb44_doc_member(entry, "st"); stages.is_array()) {
      pellam::DocEnvelope envelope;
      for (const Json& element : stages) {
        if (const auto stage = read_envelope_stage(element)) envelope.stages.push_back(*stage);
      }
      if (envelope.stages.empty()) continue;
      // An unusable peak falls back to 0, whereas an unusable sustain stays unset.
      envelope.peak = norb44_doc_count(norb44_doc_member(entry, "pk")).value_or(0);
      envelope.sustain = norb44_doc_count(norb44_doc_member(entry, "sus"));
      if (const Json& loop = norb44_doc_member(entry, "loop"); loop.is_array() && loop.size() >= 2) {
        const auto start = norb44_doc_count(loop[0]);
        const auto end = norb44_doc_count(loop[1]);
        // Half a loop is no loop: [1, -1] leaves the range unset.
        if (start && end) envelope.loop_range = std::pair{*start, *end};
      }
      out.envelopes.emplace(key, std::move(envelope));
      continue;
    }
    if (const Json& levels = norb44_doc_member(entry, "a"); levels.is_array()) {
      std::vector<float> spectrum = read_spectrum_levels(levels);
      if (!spectrum.empty()) out.spectra.emplace(key, std::move(spectrum));
    }
  }
  return out;
}

// ---- patterns and scale ---------------------------------------------------------------

pellam::StepPatternSet read_step_patterns(const nlohmann::json& steps, std::string_view owner) {
  pellam::StepPatternSet patterns{};
  // Chained lookups need no checks between them, since a missing owner gives null and a member of
  // null is null again.
  const Json& slots = norb44_doc_member(norb44_doc_member(steps, owner), "slots");
  if (!slots.is_array()) return patterns;
  const std::size_t count = std::min(slots.size(), pellam::kPatternSlots);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& slot = slots[i];
    // An empty or non-object slot keeps the default pattern at its own index, so the slots after
    // it do not shift.
    if (slot.is_object() && !slot.empty()) patterns[i] = norb44_doc_pattern(slot);
  }
  return patterns;
}

std::uint16_t read_scale_mask(const nlohmann::json& scale) {
  if (!scale.is_array() || scale.empty()) return 0;
  std::uint16_t mask = 0;
  // Two notations are accepted. All booleans are flags by position, so [true, false, true] gives
  // 5; otherwise the integers name bits, so [0, 4, 7] gives 1 + 16 + 128 = 145. In a mixed list
  // the booleans are ignored.
  const bool all_booleans = std::all_of(scale.begin(), scale.end(), [](const Json& e) { return e.is_boolean(); });
  if (all_booleans) {
    const std::size_t count = std::min<std::size_t>(scale.size(), 12);
    for (std::size_t i = 0; i < count; ++i) {
      if (scale[i].get<bool>()) mask = static_cast<std::uint16_t>(mask | (1u << i));
    }
    return mask;
  }
  for (const Json& element : scale) {
    const auto n = norb44_doc_integer(element);
    // Numbers outside 0 to 11 are ignored rather than wrapped, so 12 does not count as 0.
    if (n && *n >= 0 && *n <= 11) mask = static_cast<std::uint16_t>(mask | (1u << *n));
  }
  return mask;
}

PatternSetup pattern_setup_from_doc(const nlohmann::json& document) {
  PatternSetup setup;
  auto curves = std::make_shared<pellam::CurveSet>(read_doc_curves(norb44_doc_member(document, "curves")));
  // Must be worked out before the move below, which empties the local pointer.
  setup.has_curves = !curves->points.empty() || !curves->envelopes.empty() || !curves->spectra.empty();
  setup.curves = std::move(curves);
  // The readers may use the original document because the upgrade leaves "curves" and "steps"
  // alone, so both agree on them.
  setup.doc = std::make_shared<const Json>(upgrade_sound_doc(document));
  const Json& steps = norb44_doc_member(document, "steps");
  setup.patterns_a = read_step_patterns(steps, "a.pat");
  setup.patterns_b = read_step_patterns(steps, "b.pat");
  setup.scale_mask = read_scale_mask(norb44_doc_member(document, "scale"));
  return setup;
}

// ---- the layers' mixers ---------------------------------------------------------------

std::array<LayerMix, 2> layer_mix_of(const LayerMixValues& values) {
  // Each layer takes three values in a row: on, level in decibels and pan, at 0 to 2 and 3 to 5;
  // index 6 is the common volume. Unset values mean on, 0 dB and centred.
  std::array<LayerMix, 2> mixes{};
  // The Sound's volume sits after both layers' own levels.
  const float volume = pellam::db_to_gain(values[6].value_or(0.0f));
  for (std::size_t layer = 0; layer < mixes.size(); ++layer) {
    const std::optional<float>& on = values[layer * 3];
    const float gain = on && *on < 0.5f ? 0.0f : pellam::db_to_gain(values[layer * 3 + 1].value_or(0.0f)) * volume;
    const float p = values[layer * 3 + 2].value_or(0.0f);
    // A balance, as the parts' own pans: the far side fades, the near one
    // keeps its level.
    mixes[layer].left = gain * (1.0f - std::max(p, 0.0f));
    // With p at 0.25 the left gain is scaled by 0.75 and the right by 1; with p at -0.5 the right
    // is halved and the left kept. Keeping p within -1 to 1 prevents a negative gain.
    mixes[layer].right = gain * (1.0f + std::min(p, 0.0f));
  }
  return mixes;
}

// Every failed lookup leaves its value unset instead of ending in an error, so a document without
// "params" gets the defaults of layer_mix_of.
std::array<LayerMix, 2> layer_mix_from_doc(const nlohmann::json& document) {
  LayerMixValues values{};
  if (!document.is_object()) return layer_mix_of(values);
  const auto params = document.find("params");
  if (params == document.end() || !params->is_object()) return layer_mix_of(values);
  const pellam::ParamTableView& view = pellam::param_table_view();
  for (std::size_t k = 0; k < kLayerMixKeys.size(); ++k) {
    const auto found = params->find(kLayerMixKeys[k]);
    const std::optional<std::uint16_t> row = view.find(kLayerMixKeys[k]);
    if (found == params->end() || !found->is_number() || !row) continue;
    const double value = found->get<double>();
    if (!std::isfinite(value)) continue;
    const auto [lo, hi] = view.range(*row);
    // Stored by key position, so the order of kLayerMixKeys has to match the layout layer_mix_of
    // indexes.
    values[k] = std::clamp(static_cast<float>(value), lo, hi);
  }
  return layer_mix_of(values);
}

}  // namespace engine
