/*
 * Applies journaled commands to the instrument document and takes them back. Each reducer reads
 * what it needs from the sealed entry's payload: check only reads and refuses, apply reads again
 * and changes the document, and invert restores the earlier state, mostly from the payload's
 * "previous" member. The reading comes before the change, so a refused entry leaves the document
 * as it was. The small functions outside the unnamed namespace hold the changes themselves, to be
 * shared with the typed commands, and a successful change raises doc.changes by one.
 */
#include "engine/src/commands/document_reducers.h"

#include <cmath>
#include <utility>

#include "common/saturating.h"
#include "engine/src/commands/instrument_records.h"
#include "engine/src/controls/manual_figures.h"

namespace engine {
namespace {

using Result = std::expected<void, std::string>;

// Static, so that the reference handed out stays valid after the call.
const nlohmann::json& null_json() {
  static const nlohmann::json null_value;
  return null_value;
}

std::expected<double, std::string> read_finite(const nlohmann::json& payload,
                                               std::string_view name) {
  if (auto value = finite_number(payload_member(payload, name))) return *value;
  return std::unexpected("the payload carries no finite number " + std::string(name));
}

// Any number, of any kind; a non-finite one counts as none.
double number_or(const nlohmann::json* value, double fallback) {
  return finite_number(value).value_or(fallback);
}

// Views of the payload's own strings; they must not be used once the sealed entry is gone.
struct PatchEnds {
  std::string_view from;
  std::string_view to;
};

std::expected<PatchEnds, std::string> read_patch_ends(const nlohmann::json& payload) {
  auto from = read_payload_text(payload, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = read_payload_text(payload, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  return PatchEnds{**from, **to};
}

constexpr double kTrimScaleMin = 0.1;
constexpr double kTrimScaleMax = 2.0;
constexpr double kTrimOffsetMax = 0.5;
constexpr double kNeutralTrim = 1e-12;

// Collects only the trims that do something. No "trims" member gives an empty map, but one that is
// present and null is refused, since it is not an object. A missing or non-numeric scale counts as
// 1 and a missing offset as 0, so {"scale": 1.2} is kept as scale 1.2, offset 0.
std::expected<std::map<std::string, Trim>, std::string> read_trims(const nlohmann::json& payload) {
  std::map<std::string, Trim> trims;
  const nlohmann::json* member = payload_member(payload, "trims");
  if (member == nullptr) return trims;
  if (!member->is_object()) {
    return std::unexpected(std::string("trims is not an object of {control: {scale, offset}}"));
  }
  // nlohmann's objects iterate in ascending byte order of their keys, so the
  // first trim out of reach is the first by name.
  for (const auto& [name, value] : member->items()) {
    const double scale = number_or(payload_member(value, "scale"), 1.0);
    const double offset = number_or(payload_member(value, "offset"), 0.0);
    // The limits themselves are allowed: scale 2.0 with offset -0.5 passes, scale 2.01 does not.
    // The tests ask for "in range" and negate it, so that a NaN would fail them too.
    if (!(scale >= kTrimScaleMin && scale <= kTrimScaleMax) ||
        !(std::fabs(offset) <= kTrimOffsetMax)) {
      return std::unexpected("the trim on " + name +
                             " is outside what a trimmer reaches: scale 0.1 to 2, offset within "
                             "\u00b10.5");
    }
    // A trim this close to scale 1 and offset 0 changes nothing and is left out. An entry whose
    // value is not an object ends here as well, because both of its figures fall back.
    if (std::fabs(scale - 1.0) < kNeutralTrim && std::fabs(offset) < kNeutralTrim) continue;
    trims.emplace(name, Trim{scale, offset});
  }
  return trims;
}

// A check is the reading without its result.
template <class T>
Result refusal_of(std::expected<T, std::string> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

std::uint64_t seed_or_zero(const nlohmann::json* value) {
  if (value == nullptr) return 0;
  // This test must come first: nlohmann also counts unsigned numbers as integers, and a seed above
  // the signed 64-bit maximum would not survive being read as signed.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    // JSON values built in code may hold a small positive seed as a signed number, so 7 stays 7
    // here while -7 becomes 0. Fractions and floating-point numbers such as 7.0 give 0 below.
    const auto signed_value = value->get<std::int64_t>();
    return signed_value >= 0 ? static_cast<std::uint64_t>(signed_value) : 0;
  }
  return 0;
}

}  // namespace

// Null means that the payload is no object or lacks the member. A member that is present but JSON
// null gives a real pointer, and the callers differ in how they take that. The pointer leads into
// the payload and lives no longer than it.
const nlohmann::json* payload_member(const nlohmann::json& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(name);
  return found == payload.end() ? nullptr : &*found;
}

// Hands out a pointer into the payload to spare a copy. An empty string counts as text and is
// passed on.
std::expected<const std::string*, std::string> read_payload_text(const nlohmann::json& payload,
                                                                 std::string_view name) {
  const nlohmann::json* member = payload_member(payload, name);
  if (member == nullptr || !member->is_string()) {
    return std::unexpected("the payload carries no " + std::string(name));
  }
  return &member->get_ref<const std::string&>();
}

// Takes the null pointer of payload_member directly, so callers need no test of their own.
// Booleans and numbers written as strings count as no number.
std::optional<double> finite_number(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// ---- shared with the typed commands -----------------------------------------

void store_control_value(InstrumentDocument& doc, std::string_view key, double value) {
  // Looking the key up first means that a string is built only for a control not stored before.
  if (const auto stored = doc.controls.find(key); stored != doc.controls.end()) {
    stored->second = value;
  } else {
    doc.controls.emplace(std::string(key), value);
  }
  ++doc.changes;
}

std::optional<std::uint32_t> midi_note_key(double note) {
  // Halves go away from zero: 60.5 is note 61. A note just above 127 that
  // rounds to it is still a MIDI note; anything below 0 is not.
  if (!std::isfinite(note)) return std::nullopt;
  const double rounded = common::round_half_away(note);
  // The lower limit is tested before rounding and the upper one after it: -0.4 is refused although
  // it would round to 0, 127.4 becomes 127, and 127.5 rounds to 128 and is refused.
  if (note < 0.0 || rounded > 127.0) return std::nullopt;
  return static_cast<std::uint32_t>(rounded);
}

double held_velocity(double velocity) {
  // Both infinities and NaN become full velocity before the clamp, so minus infinity gives 1 and
  // not 0. Finite values are clamped: -0.2 gives 0 and 1.7 gives 1.
  if (!std::isfinite(velocity)) velocity = 1.0;
  return std::fmin(1.0, std::fmax(0.0, velocity));
}

// A note already held keeps its single entry and takes the new velocity.
void set_held_note(InstrumentDocument& doc, std::uint32_t key, double velocity) {
  doc.held.insert_or_assign(key, velocity);
  ++doc.changes;
}

// Releasing a note that is not held erases nothing but still counts as a change.
void clear_held_note(InstrumentDocument& doc, std::uint32_t key) {
  doc.held.erase(key);
  ++doc.changes;
}

void add_patch(InstrumentDocument& doc, std::string_view from, std::string_view to) {
  doc.patches.emplace(std::string(from), std::string(to));
  ++doc.changes;
}

// False means that no such cord was there; the document and its change count are then untouched,
// and the caller decides whether that is a refusal.
bool remove_patch(InstrumentDocument& doc, std::string_view from, std::string_view to) {
  const auto found = doc.patches.find(std::pair<std::string_view, std::string_view>(from, to));
  if (found == doc.patches.end()) return false;
  doc.patches.erase(found);
  ++doc.changes;
  return true;
}

void set_sequence(InstrumentDocument& doc, std::span<const StoredStep> steps) {
  // Assigned, not replaced, so that storage reserved for the steps is kept.
  doc.sequence.assign(steps.begin(), steps.end());
  ++doc.changes;
}

// Zero years is allowed. The JSON reading has already refused non-finite years, so the first test
// matters for callers that pass a bare double.
bool vintage_years_valid(double years) { return std::isfinite(years) && years >= 0.0; }

// ---- panel.set --------------------------------------------------------------

namespace {

struct PanelArgs {
  std::string_view key;
  double value = 0.0;
};

// The key is read first, so a payload lacking both members is refused for its key. The key is not
// compared with any list of controls here.
std::expected<PanelArgs, std::string> read_panel(const nlohmann::json& payload) {
  auto key = read_payload_text(payload, "key");
  if (!key) return std::unexpected(std::move(key.error()));
  auto value = read_finite(payload, "value");
  if (!value) return std::unexpected(std::move(value.error()));
  return PanelArgs{**key, *value};
}

}  // namespace

Result PanelSetReducer::check(const InstrumentDocument&, const vrel::CommittedEntry& sealed) const {
  return refusal_of(read_panel(sealed.entry.payload));
}

Result PanelSetReducer::apply(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  auto args = read_panel(sealed.entry.payload);
  if (!args) return std::unexpected(std::move(args.error()));
  store_control_value(doc, args->key, args->value);
  return {};
}

// With "previous" 0.25 the control goes back to 0.25. Without a finite "previous" the control is
// taken to have had no stored value, and its entry is erased rather than set to some default.
Result PanelSetReducer::invert(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  const nlohmann::json& payload = sealed.entry.payload;
  auto key = read_payload_text(payload, "key");
  if (!key) return std::unexpected(std::move(key.error()));
  if (auto previous = finite_number(payload_member(payload, "previous"))) {
    doc.controls.insert_or_assign(**key, *previous);
  } else {
    doc.controls.erase(**key);
  }
  ++doc.changes;
  return {};
}

// ---- sequence.set -----------------------------------------------------------

namespace {

std::expected<std::vector<StoredStep>, std::string> read_sequence(const nlohmann::json& payload) {
  const nlohmann::json* steps = payload_member(payload, "steps");
  // Missing steps are read as JSON null, so both cases get the same answer from the step reader.
  auto read = stored_steps_from_json(steps != nullptr ? *steps : null_json());
  if (!read) return std::unexpected("the payload's steps are not a pattern: " + read.error().message);
  return std::move(*read);
}

}  // namespace

Result SequenceSetReducer::check(const InstrumentDocument&, const vrel::CommittedEntry& sealed) const {
  return refusal_of(read_sequence(sealed.entry.payload));
}

Result SequenceSetReducer::apply(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  auto read = read_sequence(sealed.entry.payload);
  if (!read) return std::unexpected(std::move(read.error()));
  set_sequence(doc, *read);
  return {};
}

Result SequenceSetReducer::invert(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  // Only an absent "previous" clears the sequence. One that is present, null included, goes
  // through the step reader and must be accepted by it.
  const nlohmann::json* previous = payload_member(sealed.entry.payload, "previous");
  if (previous == nullptr) {
    doc.sequence.clear();
  } else {
    auto read = stored_steps_from_json(*previous);
    if (!read) {
      return std::unexpected("the payload's previous pattern is not a pattern: " +
                             read.error().message);
    }
    doc.sequence = std::move(*read);
  }
  ++doc.changes;
  return {};
}

// ---- patch.connect and patch.disconnect -------------------------------------

namespace {

std::string no_patch_text(PatchEnds ends) {
  return "there is no patch from " + std::string(ends.from) + " to " + std::string(ends.to) +
         " to disconnect";
}

}  // namespace

// Connecting needs only two readable ends, whereas disconnecting also needs the cord to be in the
// document now. This is the one check here that looks at the document.
Result PatchReducer::check(const InstrumentDocument& doc, const vrel::CommittedEntry& sealed) const {
  auto ends = read_patch_ends(sealed.entry.payload);
  if (!ends) return std::unexpected(std::move(ends.error()));
  if (!is_connect_ &&
      !doc.patches.contains(std::pair<std::string, std::string>(ends->from, ends->to))) {
    return std::unexpected(no_patch_text(*ends));
  }
  return {};
}

Result PatchReducer::apply(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  auto ends = read_patch_ends(sealed.entry.payload);
  if (!ends) return std::unexpected(std::move(ends.error()));
  if (is_connect_) {
    add_patch(doc, ends->from, ends->to);
  } else if (!remove_patch(doc, ends->from, ends->to)) {
    return std::unexpected(no_patch_text(*ends));
  }
  return {};
}

Result PatchReducer::invert(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  auto ends = read_patch_ends(sealed.entry.payload);
  if (!ends) return std::unexpected(std::move(ends.error()));
  if (is_connect_) {
    // When the cord is already gone, remove_patch does not count, so the change is counted here;
    // every successful undo thus raises the count once.
    if (!remove_patch(doc, ends->from, ends->to)) ++doc.changes;
  } else {
    add_patch(doc, ends->from, ends->to);
  }
  return {};
}

// ---- note.on and note.off ---------------------------------------------------

namespace {

// There are two refusals: one for a note that is missing or not a finite number, and one, naming
// the figure, for a number outside the MIDI range.
std::expected<std::uint32_t, std::string> read_note_key(const nlohmann::json& payload) {
  auto note = read_finite(payload, "note");
  if (!note) return std::unexpected(std::move(note.error()));
  const std::optional<std::uint32_t> key = midi_note_key(*note);
  if (!key) return std::unexpected("note " + figure_text::number_text(*note) + " is not a MIDI note number");
  return *key;
}

}  // namespace

Result NoteReducer::check(const InstrumentDocument&, const vrel::CommittedEntry& sealed) const {
  return refusal_of(read_note_key(sealed.entry.payload));
}

Result NoteReducer::apply(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  const nlohmann::json& payload = sealed.entry.payload;
  auto key = read_note_key(payload);
  if (!key) return std::unexpected(std::move(key.error()));
  if (is_on_) {
    // The velocity never causes a refusal: a missing or non-numeric one plays at 1. A velocity of
    // 0 still holds the note, at 0, and does not release it.
    set_held_note(doc, *key, held_velocity(number_or(payload_member(payload, "velocity"), 1.0)));
  } else {
    clear_held_note(doc, *key);
  }
  return {};
}

// Always refuses, whatever the entry holds, and matches the note types' reversible flag of false
// in kCommandTypes.
Result NoteReducer::invert(InstrumentDocument&, const vrel::CommittedEntry&) {
  return std::unexpected(std::string("a note is not reversible: it was played"));
}

// ---- vintage.set ------------------------------------------------------------

namespace {

// Only the years and the trims can cause a refusal. Unreadable hours become 0, an unreadable seed
// becomes 0, and a climate that is not a string leaves the value a fresh Vintage starts with.
std::expected<Vintage, std::string> read_vintage_payload(const nlohmann::json& payload) {
  auto years = read_finite(payload, "years");
  if (!years) return std::unexpected(std::move(years.error()));
  if (!vintage_years_valid(*years)) return std::unexpected(std::string("the instrument cannot be younger than new"));
  auto trims = read_trims(payload);
  if (!trims) return std::unexpected(std::move(trims.error()));
  Vintage vintage;
  vintage.years = *years;
  vintage.hours = number_or(payload_member(payload, "hours"), 0.0);
  if (const nlohmann::json* climate = payload_member(payload, "climate");
      climate != nullptr && climate->is_string()) {
    vintage.climate = climate->get<std::string>();
  }
  vintage.seed = seed_or_zero(payload_member(payload, "seed"));
  vintage.trims = std::move(*trims);
  return vintage;
}

}  // namespace

Result VintageSetReducer::check(const InstrumentDocument&, const vrel::CommittedEntry& sealed) const {
  return refusal_of(read_vintage_payload(sealed.entry.payload));
}

Result VintageSetReducer::apply(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  auto read = read_vintage_payload(sealed.entry.payload);
  if (!read) return std::unexpected(std::move(read.error()));
  // The vintage is replaced as a whole; trims of the earlier one that the payload does not repeat
  // are gone.
  doc.vintage = std::move(*read);
  ++doc.changes;
  return {};
}

Result VintageSetReducer::invert(InstrumentDocument& doc, const vrel::CommittedEntry& sealed) {
  const nlohmann::json* previous = payload_member(sealed.entry.payload, "previous");
  // Absent and null both mean that no vintage was set before, so the undo empties it.
  if (previous == nullptr || previous->is_null()) {
    doc.vintage.reset();
  } else {
    // Read in full before it is assigned, so a malformed "previous" leaves the current vintage in
    // place.
    auto read = vintage_from_json(*previous);
    if (!read) {
      return std::unexpected("the payload's previous vintage is not one: " + read.error().message);
    }
    doc.vintage = std::move(*read);
  }
  ++doc.changes;
  return {};
}

}  // namespace engine
