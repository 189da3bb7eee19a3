/*
 * Builds a Sound from a JSON document, starting from the table's defaults and overwriting them
 * section by section. Each section's reader checks its entries and moves what passes into the
 * Sound; what it refuses is noted and, in many cases, kept as raw JSON in sound.unknown, so a bad
 * entry does not cost the whole document. The order matters: an earlier store is loaded before the
 * readers add to it, materials come before the assignments that look them up, and clean_store runs
 * last against the finished routes and materials. state_mode separates a stored state from an
 * opened file. Choice rows also consult a process-wide host callback held in an atomic.
 */
#include "engine/pellam/pellam-model/convert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/json_write.h"
#include "common/text.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/material_target.h"
#include "engine/pellam/pellam-model/route_record.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/validate_drawn.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace convert_detail {

using nlohmann::json;

// How a row's number is treated. A Choice is rounded to an index, the other two go through the
// quantiser, and in a Variation only a failing Range value is corrected instead of refusing the
// Variation.
enum class RowClass : std::uint8_t { Range, Switch, Choice };

// A row carrying both flags is a switch, as the quantiser reads it.
RowClass row_class(const ParamTableView& view, std::uint16_t index) {
  const std::uint16_t flags = view.flags(index);
  if ((flags & param_flags::kToggleRow) != 0) return RowClass::Switch;
  if ((flags & param_flags::kChoiceRow) != 0) return RowClass::Choice;
  return RowClass::Range;
}

// Such rows are read only when the caller asks for state rows; otherwise read_params passes over
// them without a note.
bool is_state_only(const ParamTableView& view, std::uint16_t index) {
  return (view.flags(index) & param_flags::kProject) != 0;
}

// The compact text of a member's value, or the empty text when absent.
std::string member_text(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found == object.end() ? std::string() : common::to_json_text(*found);
}

// A rounded choice index as a plain decimal; beyond 64 bits the float's
// own shortest form.
std::string index_text(double r) {
  // The cast to a signed 64-bit integer is defined only for values that fit, up to about 9.22e18,
  // so the bound stays just below that. 6.0 gives "6", without a decimal part.
  if (std::fabs(r) < 9.2e18) return std::to_string(static_cast<std::int64_t>(r));
  return fmt::format("{}", r);
}

// The checks each section answers to. The conversion keeps only whether an
// entry passed, never the check's message.
bool pattern_passes(const json& value) { return validate_pattern(value).has_value(); }
bool tuning_passes(const json& value) { return validate_tuning(value).has_value(); }
bool macro_label_passes(const json& value) { return validate_macro_name(value).has_value(); }
bool param_value_passes(const ParamTableView& view, std::uint16_t row, double x) {
  return check_param_value(view, row, x).has_value();
}
std::optional<ScaleFlags> scale_flags(const json& value) {
  auto flags = validate_scale(value);
  if (!flags) return std::nullopt;
  return *flags;
}
bool variation_size_passes(const json& variation) { return variation_file_size_check(variation).has_value(); }
// Repairs are made in meta itself, and each text reported becomes one Adjusted note.
void repair_meta_member(json& meta, SoundNotes& notes) {
  std::vector<std::string> adjusted;
  repair_meta(meta, adjusted);
  for (std::string& text : adjusted) notes.push_back(SoundNote{SoundNoteKind::Adjusted, std::move(text)});
}

void note(SoundNotes& notes, SoundNoteKind kind, std::string text) {
  notes.push_back(SoundNote{kind, std::move(text)});
}

// The members of a row or reference beyond the ones its record reads.
template <std::size_t N>
json extra_members(const json& object, const std::array<std::string_view, N>& known) {
  // Starts as an empty object, so a value that is no object gives the same answer as a row without
  // extras, and the callers' empty() test covers both.
  json extras = json::object();
  if (!object.is_object()) return extras;
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) extras[key] = value;
  }
  return extras;
}

// Must keep in step with the members read_route_row reads: a name absent here is treated as an
// extra and lands in the store under "route_fields". The material list below works the same way.
constexpr std::array<std::string_view, 11> kRouteMembers = {
    "slot", "src", "srcB", "dst", "pol", "curve", "smooth", "via", "viaAmt", "mute", "mode"};
constexpr std::array<std::string_view, 5> kMaterialMembers = {"id", "kind", "hash", "name", "path"};
// The members a Sound document names; a document opened from a file sets
// any other aside.
constexpr std::array<std::string_view, 25> kKnownMembers = {
    "format", "schema",  "kind",   "product", "product_version", "name", "preset", "seed",  "params",
    "routes", "curves",  "steps",  "materials", "assign", "variations", "corners", "macros", "tuning",
    "scale",  "alg",     "meta",   "slot",    "other",  "locks",  "maps"};

// The callback lives in a function-local static, so it exists from the first use on, whichever
// caller comes first. Null means that no host limit applies.
std::atomic<HostChoiceCount>& host_choice_count() {
  static std::atomic<HostChoiceCount> count{nullptr};
  return count;
}

// The last choice the host holds of a row of `n` choices, when it holds
// fewer.
std::optional<double> host_last_choice(std::string_view key, std::uint16_t n) {
  // With 8 choices in the row and 5 held by the host, the last usable index is 4. No callback, no
  // answer, or a host count of at least n means no limit, and a count of 0 gives index 0 rather
  // than -1.
  const HostChoiceCount count = host_choice_count().load(std::memory_order_acquire);
  if (count == nullptr) return std::nullopt;
  const std::optional<std::uint16_t> held = count(key);
  if (!held || *held >= n) return std::nullopt;
  return *held > 0 ? static_cast<double>(*held - 1) : 0.0;
}

// A row of the voice's own that a stored state holds beside the Sound's
// rows: Variations store them, so a Sound written with them opens with them.
const ParamRow* own_state_row(std::string_view key) {
  for (const ParamRow& row : state_table_rows()) {
    if (row.key == key && is_state_row(row)) return &row;
  }
  return nullptr;
}

// The voice's own row of a key: a row the stored state's table holds after
// the Sound's; null for any other key.
const ParamRow* own_row(std::string_view key) {
  // Without a table, no key counts as the voice's own. Unlike own_state_row, this also returns
  // rows that are not state rows, so the caller has to test for that.
  const std::vector<ParamRow>* table = state_param_table();
  if (table == nullptr) return nullptr;
  for (std::size_t i = param_table().size(); i < table->size(); ++i) {
    if ((*table)[i].key == key) return &(*table)[i];
  }
  return nullptr;
}

// The Sound has no value of its own for the voice's controls: they ride in
// the store, where the writer puts back what no row of the view holds, and
// whoever holds the voice's controls takes them from there. A value the
// row holds keeps its written form, so that the file is written back as it
// was.
void read_own_row(const ParamRow& row, const std::string& key, const json& value, Sound& sound,
                  SoundNotes& notes) {
  // A value that is no number is dropped with a note and does not enter the store.
  if (!value.is_number()) {
    note(notes, SoundNoteKind::Adjusted, key);
    return;
  }
  const double x = value.get<double>();
  const double q = quantise_param(row, x);
  // != also holds 0 and -0 for equal.
  if (q != x) {
    note(notes, SoundNoteKind::Adjusted, key);
    set_aside_member(sound.unknown, "params", key, json(q));
    return;
  }
  // The JSON value itself is passed on, not q, so an integer 1 does not turn into 1.0.
  set_aside_member(sound.unknown, "params", key, value);
}

// Each key takes one of three ways: a row of the Sound writes sound.values, a state row of the
// voice's own goes to the store, and a key known to neither is set aside with a note. A skipped or
// unreadable value leaves the default that init_sound put there.
void read_params(const json& params, const ParamTableView& view, const ParamNameIndex& index,
                 bool include_state_rows, bool state_mode, Sound& sound, SoundNotes& notes) {
  for (const auto& [key, value] : params.items()) {
    const std::optional<std::uint16_t> row = param_index_by_name(index, key);
    // The index may name more rows than the Sound has values for; a row past the end is handled
    // like an unknown name, which also keeps the access to sound.values in range.
    if (!row || *row >= sound.values.size()) {
      // Keys under "ui." are dropped with neither a note nor a place in the store.
      if (key.size() > 2 && key.starts_with("ui.")) continue;
      if (const ParamRow* own = own_row(key)) {
        // An editor's view stays with the project, as a state-only row of
        // the Sound's own does.
        if (is_state_row(*own)) read_own_row(*own, key, value, sound, notes);
        continue;
      }
      set_aside_member(sound.unknown, "params", key, value);
      note(notes, SoundNoteKind::SetAside, key);
      continue;
    }
    if (is_state_only(view, *row) && !include_state_rows) continue;
    if (!value.is_number()) {
      note(notes, SoundNoteKind::Adjusted, key);
      continue;
    }
    const double x = value.get<double>();
    double& slot = sound.values[*row];
    if (row_class(view, *row) == RowClass::Choice) {
      const std::uint16_t n = choice_positions(view, *row);
      // Tested before rounding, so -0.3 is noted as adjusted although it would round to index 0.
      if (x < 0.0) {
        slot = 0.0;
        note(notes, SoundNoteKind::Adjusted, key);
        continue;
      }
      // Halves round away from zero: in a row of 4 choices 2.5 becomes index 3, while 3.5 becomes
      // 4 and is out of range. A fraction that lands in range is rounded without a note.
      const double r = std::round(x);
      if (r < static_cast<double>(n)) {
        slot = r + 0.0;  // -0 rounds to itself; the index is 0
      } else if (state_mode) {
        // A stored state takes the nearest choice there is, without a note: 7 in a row of 4
        // becomes 3.
        slot = n > 0 ? static_cast<double>(n - 1) : 0.0;
      } else {
        // A file's choice beyond the row is not squeezed into it. The Sound takes the default, the
        // written value waits in the store under "choices", and the note names the index asked
        // for, as in "key = 6".
        slot = param_row_default(view, *row);
        set_aside_member(sound.unknown, "choices", key, value);
        note(notes, SoundNoteKind::SetAside, fmt::format("{} = {}", key, index_text(r)));
        continue;
      }
      // Taken as it stands, the choice would be heard and saved as the
      // host's last while the Sound went on holding it.
      if (const std::optional<double> last = host_last_choice(key, n); last && slot > *last) {
        slot = *last;
        if (!state_mode) note(notes, SoundNoteKind::Adjusted, key);
      }
      continue;
    }
    slot = param_row_quantise(view, *row, x);
    // != also holds 0 and -0 for equal.
    if (slot != x) note(notes, SoundNoteKind::Adjusted, key);
  }
}

// A whole number out of range goes to the nearer end, so -5 becomes 0; a value that is not whole
// leaves the seed as it was. Both are noted. The range is checked before the cast, which would
// otherwise wrap.
void read_seed(const json& value, Sound& sound, SoundNotes& notes) {
  const std::optional<std::int64_t> whole = json_whole_number(value);
  if (whole && *whole >= 0 && *whole <= kMaxSoundSeed) {
    sound.seed = static_cast<std::uint32_t>(*whole);
    return;
  }
  if (whole) sound.seed = *whole < 0 ? 0 : kMaxSoundSeed;
  note(notes, SoundNoteKind::Adjusted, "seed");
}

void read_routes(const json& rows, const ParamTableView& view, Sound& sound, SoundNotes& notes) {
  // Place 0 stays unused so that slots 1 to 64 index the array directly.
  std::array<bool, 65> taken{};
  for (const json& row : rows) {
    std::optional<SoundRoute> route = read_route_row(row);
    if (route) route = sanitize_route_row(*route, view, notes);
    // The range tests must stand before taken[route->slot], which they keep inside the array. The
    // first good row of a slot wins; a later one with the same slot goes to the store whole.
    if (!route || route->slot == 0 || route->slot > 64 || taken[route->slot]) {
      note(notes, SoundNoteKind::SetAside, "route " + member_text(row, "slot"));
      set_aside_row(sound.unknown, "routes", row);
      continue;
    }
    taken[route->slot] = true;
    json extras = extra_members(row, kRouteMembers);
    if (!extras.empty()) {
      const std::string slot = std::to_string(route->slot);
      note(notes, SoundNoteKind::SetAside, "route " + slot + " fields");
      // src and dst are stored beside the extras so that clean_store can tell whether the slot
      // still holds the same route.
      set_aside_member(sound.unknown, "route_fields", slot,
                       json{{"src", route->src}, {"dst", route->dst}, {"fields", std::move(extras)}});
    }
    sound.routes.push_back(std::move(*route));
  }
  // Accepted slots are unique, so the order follows from them alone: rows with slots 5 and 2 end
  // up as 2, 5.
  std::stable_sort(sound.routes.begin(), sound.routes.end(),
                   [](const SoundRoute& a, const SoundRoute& b) { return a.slot < b.slot; });
}

// The key alone sets the kind, and the value must pass that kind's check; a good drawing under
// another kind's key is judged as the kind the key names.
bool drawing_passes(const std::string& key, const json& value) {
  const std::optional<DrawnKind> kind = parse_control_key(key);
  if (!kind) return false;
  return validate_drawn(*kind, value).has_value();
}

bool pattern_entry_passes(const std::string& key, const json& value) {
  return (key == "a.pat" || key == "b.pat") && pattern_passes(value);
}

// Serves both curves and steps: passes decides what is accepted, and name is both the first word
// of the note and the section of the store.
template <class Passes>
void read_drawn(const json& section, const char* name, std::map<std::string, json>& taken,
                Passes passes, Sound& sound, SoundNotes& notes) {
  for (const auto& [key, value] : section.items()) {
    if (passes(key, value)) {
      taken[key] = value;
      continue;
    }
    note(notes, SoundNoteKind::SetAside, fmt::format("{} {}", name, key));
    set_aside_member(sound.unknown, name, key, value);
  }
}

void read_materials(const json& elements, Sound& sound, SoundNotes& notes) {
  std::set<std::string, std::less<>> ids;
  for (const json& element : elements) {
    std::optional<SoundMaterial> material = read_material_ref(element);
    // The first material with an id wins; a repeat is set aside whole, so ids in sound.materials
    // are unique.
    if (!material || ids.contains(material->id)) {
      // An element that is no object, or whose id is missing or no string, is shown as "?".
      const auto id = element.find("id");
      note(notes, SoundNoteKind::SetAside,
           "material " + (id != element.end() && id->is_string() ? id->get<std::string>() : "?"));
      set_aside_row(sound.unknown, "materials", element);
      continue;
    }
    ids.insert(material->id);
    json extras = extra_members(element, kMaterialMembers);
    if (!extras.empty()) {
      note(notes, SoundNoteKind::SetAside, "material " + material->id + " fields");
      // The hash goes along so that clean_store can drop these fields once the id stands for other
      // content.
      set_aside_member(sound.unknown, "material_fields", material->id,
                       json{{"hash", material->hash}, {"fields", std::move(extras)}});
    }
    // Moved only here, because the id and hash are still read above.
    sound.materials.push_back(std::move(*material));
  }
}

// The accepted materials by id: documents may hold many, and each
// assignment and set-aside entry looks one up.
std::map<std::string_view, const SoundMaterial*> materials_by_id(const Sound& sound) {
  // Keys and pointers refer into sound.materials, so the map holds only while that vector is
  // unchanged and the Sound stays in place.
  std::map<std::string_view, const SoundMaterial*> by_id;
  for (const SoundMaterial& material : sound.materials) by_id.emplace(material.id, &material);
  return by_id;
}

void read_assign(const json& section, Sound& sound, SoundNotes& notes) {
  // Needs the finished material list, so read_materials has to run first.
  const auto by_id = materials_by_id(sound);
  for (const auto& [key, value] : section.items()) {
    if (value.is_string() && parse_material_target(key)) {
      const std::string& id = value.get_ref<const std::string&>();
      // An id without a material is only noted; the assignment is kept.
      if (!by_id.contains(id)) note(notes, SoundNoteKind::MissingMaterial, id);
      sound.assign[key] = id;
      continue;
    }
    note(notes, SoundNoteKind::SetAside, "assign " + key);
    set_aside_member(sound.unknown, "assign", key, value);
  }
}

// The Variation's copy with its name cut and its continuous values brought
// into their rows, or none when it is refused; notes of the changes made on
// the way stay, also for a Variation refused afterwards.
std::optional<json> accept_variation(const json& element, std::int64_t n, const ParamTableView& view,
                                     const ParamNameIndex& index, SoundNotes& notes) {
  // All changes are made to a copy, so a refused Variation is set aside by the caller exactly as
  // it was written.
  json copy = element;
  if (auto name = copy.find("name"); name != copy.end() && name->is_string()) {
    const std::string& text = name->get_ref<const std::string&>();
    std::string cut = common::truncate_chars(text, kMaxVariationNameChars);
    if (cut.size() != text.size()) {
      *name = std::move(cut);
      note(notes, SoundNoteKind::Adjusted, fmt::format("variation {} name", n));
    }
  }
  if (auto params = copy.find("params"); params != copy.end()) {
    // Missing params are accepted, but params of another type refuse the whole Variation, as does
    // a single value that is no finite number.
    if (!params->is_object()) return std::nullopt;
    for (auto& [key, value] : params->items()) {
      const std::optional<std::uint16_t> row = param_index_by_name(index, key);
      if (!value.is_number()) return std::nullopt;
      const double x = value.get<double>();
      if (!std::isfinite(x)) return std::nullopt;
      // A key without a row in the view must be one of the voice's state rows, otherwise the
      // Variation is refused. For those rows a value is quantised and noted only if that changes
      // it.
      if (!row || *row >= view.len()) {
        const ParamRow* own = own_state_row(key);
        if (own == nullptr) return std::nullopt;
        const double q = quantise_param(*own, x);
        if (q != x) {
          value = json(q);
          note(notes, SoundNoteKind::Adjusted, fmt::format("variation {} {}", n, key));
        }
        continue;
      }
      if (param_value_passes(view, *row, x)) continue;
      // Only a Range value can be moved to a nearby one; a switch or choice that fails its check
      // refuses the Variation.
      if (row_class(view, *row) != RowClass::Range) return std::nullopt;
      const double q = param_row_quantise(view, *row, x);
      value = std::isfinite(q) ? json(q) : json(nullptr);
      note(notes, SoundNoteKind::Adjusted, fmt::format("variation {} {}", n, key));
    }
  }
  // Measured after the name was cut and values were replaced, so the check judges what would be
  // kept.
  if (!variation_size_passes(copy)) return std::nullopt;
  return copy;
}

void read_variations(const json& elements, const ParamTableView& view, const ParamNameIndex& index,
                     Sound& sound, SoundNotes& notes) {
  // One place more than the limit, so that a number from 1 to kMaxVariations is its own index.
  std::array<bool, kMaxVariations + 1> taken{};
  std::vector<std::pair<std::int64_t, json>> accepted;
  for (const json& element : elements) {
    std::optional<std::int64_t> n;
    if (element.is_object()) {
      if (const auto found = element.find("n"); found != element.end()) n = json_whole_number(*found);
    }
    std::optional<json> copy;
    // The range tests come before taken[*n] and keep the access inside the array.
    if (n && *n >= 1 && *n <= static_cast<std::int64_t>(kMaxVariations) && !taken[*n] &&
        accepted.size() < kMaxVariations) {
      copy = accept_variation(element, *n, view, index, notes);
    }
    if (!copy) {
      note(notes, SoundNoteKind::SetAside, "variation " + member_text(element, "n"));
      set_aside_row(sound.unknown, "variations", element);
      continue;
    }
    // Marked only once accepted: a refused Variation 3 leaves its number free for a later element
    // that also carries 3.
    taken[*n] = true;
    accepted.emplace_back(*n, std::move(*copy));
  }
  // The number travels beside the JSON, so sorting does not have to read it out of each Variation
  // again.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [n, variation] : accepted) sound.variations.push_back(std::move(variation));
}

void read_corners(const json& corners, Sound& sound, SoundNotes& notes) {
  // Read into a local array first, because corners are taken all or none: one bad number, or a
  // count other than four, leaves the Sound's corners as they were.
  std::array<std::uint8_t, 4> read{};
  bool good = corners.size() == read.size();
  // good is tested before each access, so an array of the wrong length is not indexed at all.
  for (std::size_t i = 0; good && i < read.size(); ++i) {
    const std::optional<std::int64_t> n = json_whole_number(corners[i]);
    good = n && *n >= 0 && *n <= static_cast<std::int64_t>(kMaxVariations);
    if (good) read[i] = static_cast<std::uint8_t>(*n);
  }
  if (good) {
    sound.corners = read;
  } else {
    note(notes, SoundNoteKind::Adjusted, "corners");
  }
}

void read_macros(const json& section, Sound& sound, SoundNotes& notes) {
  for (const auto& [key, value] : section.items()) {
    if (is_macro_or_xy_key(key) && macro_label_passes(value)) {
      // get throws for a value that is no string, so the label check has to come first.
      sound.macros[key] = value.get<std::string>();
      continue;
    }
    note(notes, SoundNoteKind::SetAside, "macros " + key);
    set_aside_member(sound.unknown, "macros", key, value);
  }
}

void read_alg(const json& section, Sound& sound, SoundNotes& notes) {
  for (const auto& [key, value] : section.items()) {
    const std::optional<std::int64_t> version = json_whole_number(value);
    // Versions from 1 to 4294967295 fit the stored type. Any other value is noted and dropped, not
    // put into the store, and the key itself is not checked.
    if (version && *version >= 1 && *version <= std::numeric_limits<std::uint32_t>::max()) {
      sound.alg[key] = static_cast<std::uint32_t>(*version);
    } else {
      note(notes, SoundNoteKind::Adjusted, "alg " + key);
    }
  }
}

void read_top_members(const json& doc, Sound& sound, SoundNotes& notes) {
  for (const auto& [key, value] : doc.items()) {
    // Only names are compared; whether a known member has a usable value is left to the section
    // readers.
    if (std::find(kKnownMembers.begin(), kKnownMembers.end(), key) != kKnownMembers.end()) continue;
    set_aside_member(sound.unknown, "members", key, value);
    note(notes, SoundNoteKind::SetAside, "member " + key);
  }
}

// A "route_fields" key: decimal digits after an optional "+", worth 0 to 255.
std::optional<std::uint8_t> field_slot(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value stays at 2559 or less before the test and cannot overflow
    // however long the key is. "+7" and "007" both give 7, "256" gives none, and so does a lone
    // "+".
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

bool text_member_is(const json& entry, const char* name, const std::string& expected) {
  if (!entry.is_object()) return false;
  const auto found = entry.find(name);
  return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// Entries of members set aside from rows whose row is gone or changed.
void clean_store(Sound& sound) {
  // A store taken over from a saved state can hold fields for a slot that is now empty or holds
  // another route. An entry stays only if the route in its slot has the same src and dst;
  // otherwise the old fields could be attached to a different route.
  if (auto fields = sound.unknown.find("route_fields");
      fields != sound.unknown.end() && fields->second.is_object()) {
    // Covers each value field_slot can return, so a key such as "200" finds null instead of
    // reading past the end.
    std::array<const SoundRoute*, 256> by_slot{};
    for (const SoundRoute& route : sound.routes) by_slot[route.slot] = &route;
    json& entries = fields->second;
    for (auto it = entries.begin(); it != entries.end();) {
      const std::optional<std::uint8_t> slot = field_slot(it.key());
      const SoundRoute* route = slot ? by_slot[*slot] : nullptr;
      const bool keep = route != nullptr && text_member_is(*it, "src", route->src) &&
                        text_member_is(*it, "dst", route->dst);
      // erase returns the entry after the removed one, so the loop must not advance the iterator
      // itself in that case.
      it = keep ? std::next(it) : entries.erase(it);
    }
    // Erased only after the loop, since entries refers to the value inside this map node.
    if (entries.empty()) sound.unknown.erase(fields);
  }
  if (auto fields = sound.unknown.find("material_fields");
      fields != sound.unknown.end() && fields->second.is_object()) {
    // The loop changes only sound.unknown, so the map's views into sound.materials stay valid.
    const auto by_id = materials_by_id(sound);
    json& entries = fields->second;
    for (auto it = entries.begin(); it != entries.end();) {
      const auto material = by_id.find(it.key());
      const bool keep = material != by_id.end() && text_member_is(*it, "hash", material->second->hash);
      it = keep ? std::next(it) : entries.erase(it);
    }
    if (entries.empty()) sound.unknown.erase(fields);
  }
}

}  // namespace convert_detail

void set_host_choice_count(HostChoiceCount count) {
  // The release store pairs with the acquire load in host_last_choice, so a thread that sees the
  // callback also sees what was written before it was set. Null lifts the limit.
  convert_detail::host_choice_count().store(count, std::memory_order_release);
}

// Gives one value per row of the view, in table order, so a row's index is also its place in
// sound.values; read_params depends on that.
Sound init_sound(const ParamTableView& view) {
  Sound sound;
  sound.name = "Init";
  sound.values.reserve(view.len());
  for (std::size_t i = 0; i < view.len(); ++i) {
    sound.values.push_back(param_row_default(view, static_cast<std::uint16_t>(i)));
  }
  sound.meta = nullptr;
  return sound;
}

// The name comes from the caller and not from the document. A document that is no object still
// gives a usable result: the defaults under that name.
SoundConversion convert_doc_to_sound(const nlohmann::json& doc, std::string_view name,
                                     const ParamTableView& view, const ParamNameIndex& index,
                                     bool include_state_rows, bool state_mode) {
  using namespace convert_detail;
  SoundConversion out{init_sound(view), {}};
  Sound& sound = out.sound;
  SoundNotes& notes = out.notes;
  sound.name = common::truncate_chars(name, kMaxSoundNameChars);
  if (sound.name.size() != name.size()) note(notes, SoundNoteKind::Adjusted, "name");
  if (!doc.is_object()) return out;
  // The pointer refers into doc and is null for an absent member; each caller then tests the type
  // it needs, and a section of the wrong type is skipped.
  const auto member = [&doc](const char* key) -> const json* {
    const auto found = doc.find(key);
    return found == doc.end() ? nullptr : &*found;
  };

  // This must run before the readers, because the assignment replaces the whole store and would
  // wipe out what they had set aside. In a file, "unknown" is no known member and is set aside
  // like any other.
  if (const json* unknown = member("unknown"); state_mode && unknown != nullptr && unknown->is_object()) {
    sound.unknown = unknown->get_ref<const json::object_t&>();
  }
  if (const json* params = member("params"); params != nullptr && params->is_object()) {
    read_params(*params, view, index, include_state_rows, state_mode, sound, notes);
  }
  if (const json* seed = member("seed")) read_seed(*seed, sound, notes);
  if (const json* routes = member("routes"); routes != nullptr && routes->is_array()) {
    read_routes(*routes, view, sound, notes);
  }
  if (const json* curves = member("curves"); curves != nullptr && curves->is_object()) {
    read_drawn(*curves, "curves", sound.curves, drawing_passes, sound, notes);
  }
  if (const json* steps = member("steps"); steps != nullptr && steps->is_object()) {
    read_drawn(*steps, "steps", sound.steps, pattern_entry_passes, sound, notes);
  }
  if (const json* materials = member("materials"); materials != nullptr && materials->is_array()) {
    read_materials(*materials, sound, notes);
  }
  if (const json* assign = member("assign"); assign != nullptr && assign->is_object()) {
    read_assign(*assign, sound, notes);
  }
  if (const json* variations = member("variations"); variations != nullptr && variations->is_array()) {
    read_variations(*variations, view, index, sound, notes);
  }
  if (const json* corners = member("corners"); corners != nullptr && corners->is_array()) {
    read_corners(*corners, sound, notes);
  }
  if (const json* macros = member("macros"); macros != nullptr && macros->is_object()) {
    read_macros(*macros, sound, notes);
  }
  // A null tuning counts as absent and gives no note, and so does a null scale below; only a value
  // that fails its check is noted.
  if (const json* tuning = member("tuning"); tuning != nullptr && !tuning->is_null()) {
    if (tuning_passes(*tuning)) {
      sound.tuning = *tuning;
    } else {
      note(notes, SoundNoteKind::Adjusted, "tuning");
    }
  }
  if (const json* scale = member("scale"); scale != nullptr && !scale->is_null()) {
    sound.scale = scale_flags(*scale);
    if (!sound.scale) note(notes, SoundNoteKind::Adjusted, "scale");
  }
  if (const json* alg = member("alg"); alg != nullptr && alg->is_object()) read_alg(*alg, sound, notes);
  if (const json* meta = member("meta")) {
    // doc is constant, so the repair works on the Sound's own copy.
    sound.meta = *meta;
    repair_meta_member(sound.meta, notes);
  }
  if (!state_mode) read_top_members(doc, sound, notes);
  // Runs after the last reader, when routes, materials and the store have their final content.
  clean_store(sound);
  return out;
}

}  // namespace pellam
