/*
 * Turns a request to edit one member of a Sound into a change record, and that record into a
 * sentence. sound_set_apply copies the held document and passes the copy to the helper for the
 * named member, which checks the value before storing it and may add to "what". Edits of members
 * that can grow large then go through a size check, a cheap estimate first and an exact
 * measurement only if needed. The record is the difference between the original and the copy, so a
 * refusal at any step simply drops the copy. sound_set_describe works from the record's "what"
 * alone.
 */
#include "engine/pellam/pellam-model/sound_set.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/change_record.h"
#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/control_labels.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_row.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/schema.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/validate_drawn.h"
#include "engine/pellam/pellam-model/write.h"

namespace pellam {
namespace sound_set_edit {

using nlohmann::json;

// The members the size estimate counts; "name" and anything else are small
// or not saved, and the 512 spare bytes cover them.
constexpr std::array<std::string_view, 14> kEstimatedSections = {
    "alg",    "seed",    "meta",    "steps",   "scale",     "routes", "curves",
    "assign", "macros",  "tuning",  "corners", "unknown",   "materials", "variations"};

// Every stored parameter value counts 40 bytes: its key and number with the
// punctuation between them.
constexpr std::size_t kBytesPerParam = 40;
// Added once per document by may_exceed_size_limit. With 300 stored parameters the estimate starts
// at 512 + 40 * 300 = 12512 bytes, before any section is counted.
constexpr std::size_t kSpareBytes = 512;

// A removed envelope falls back to the four stages of the default one; a
// removed LFO shape leaves no point to route to.
constexpr std::uint32_t kDefaultEnvelopeStages = 4;

// The highest slot number, counted from 1, that lane_slot gives. The refusal text there spells out
// "1 to 8", so the two have to change together.
constexpr std::int64_t kPatternSlots = 8;

CommandError invalid(const std::string& text) { return invalid_params(text); }

// The member as an array's length, or fallback when the value has none.
std::uint32_t array_length(const json& value, const char* member, std::uint32_t fallback) {
  const json* list = json_member(value, member);
  if (list == nullptr || !list->is_array()) return fallback;
  return static_cast<std::uint32_t>(list->size());
}

// These words end up in the record's "kind", where sound_set_describe compares them: "lfo" adds "
// shape" to the sentence, "env" adds " stages" and "curve" adds nothing. Changing a word here
// without changing it there loses that part of the sentence.
const char* drawing_kind_word(DrawnKind kind) {
  switch (kind) {
    case DrawnKind::Lfo:
      return "lfo";
    case DrawnKind::Envelope:
      return "env";
    default:
      return "curve";
  }
}

// Stores the checked 32-bit number instead of the JSON it was given. There is no removal branch: a
// null goes to validate_seed like any other value. The "detail" written here is what the sentence
// prints after "Seed".
CommandResult<void> set_seed(WorkingDoc& copy, const json& value, json& what) {
  const Checked<std::uint32_t> seed = validate_seed(value);
  if (!seed) return std::unexpected(invalid(seed.error()));
  copy.sections["seed"] = *seed;
  what["detail"] = *seed;
  return {};
}

// A null unloads the tuning and is refused when there is none, so such a request gives no empty
// change record. Any other value is checked first and then stored whole.
CommandResult<void> set_tuning(WorkingDoc& copy, const json& value, json& what) {
  if (value.is_null()) {
    const auto held = copy.sections.find("tuning");
    // A section that is present but holds null counts as no tuning, the same as a missing one.
    if (held == copy.sections.end() || held->second.is_null()) {
      return std::unexpected(not_found_error("no tuning is loaded"));
    }
    copy.sections.erase(held);
    return {};
  }
  if (const Checked<> checked = validate_tuning(value); !checked) return std::unexpected(invalid(checked.error()));
  const json* name = json_member(value, "name");
  // A tuning without a name still loads; its detail is null, which what_detail reads as empty
  // text.
  what["detail"] = name != nullptr ? *name : json(nullptr);
  copy.sections["tuning"] = value;
  return {};
}

// Unlike a tuning, a scale can be cleared when none is held: the erase then does nothing and the
// edit succeeds.
CommandResult<void> set_scale(WorkingDoc& copy, const json& value) {
  if (value.is_null()) {
    copy.sections.erase("scale");
    return {};
  }
  const auto flags = validate_scale(value);
  if (!flags) return std::unexpected(invalid(flags.error()));
  // What is stored is the note list rebuilt from the checked flags, not the caller's own JSON, so
  // the document holds the form that scale_note_list gives.
  copy.sections["scale"] = scale_note_list(*flags);
  return {};
}

// The owner is checked before the value, so a wrong key is reported as not found even when the
// label is bad too. A null takes the label away and leaves "detail" unset, since the sentence for
// a reset prints only the name.
CommandResult<void> set_macro_label(WorkingDoc& copy, const std::optional<std::string>& owner, const json& value,
                                    json& what) {
  const CommandResult<std::string> key = require_owner(owner, "macros");
  if (!key) return std::unexpected(key.error());
  if (!is_macro_or_xy_key(*key)) {
    return std::unexpected(not_found_error(fmt::format("{} is not a Macro or an XY axis", *key)));
  }
  what["name"] = source_label(*key);
  if (value.is_null()) {
    set_section_member(copy, "macros", *key, std::nullopt);
    return {};
  }
  if (const Checked<> checked = validate_macro_name(value); !checked) {
    return std::unexpected(invalid(checked.error()));
  }
  set_section_member(copy, "macros", *key, value);
  what["detail"] = value;
  return {};
}

// Meta fields are named by their key in the document; one longer than this
// is no field any Sound has.
constexpr std::size_t kMetaFieldBytes = 64;

// Edits a separate meta object and stores it only after the whole of it passes validate_meta, so a
// field is judged together with those already there. Without an owner the value replaces all of
// meta, and null empties it. With an owner only that field is set, or removed by null; removing a
// field that is not there succeeds.
CommandResult<void> set_meta(WorkingDoc& copy, const std::optional<std::string>& owner, const json& value) {
  json meta = json::object();
  // A held section that is no object is treated as empty, so the edit starts over from {} instead
  // of failing on it.
  if (const json* held = doc_section(copy, "meta"); held != nullptr && held->is_object()) meta = *held;
  if (!owner) {
    if (value.is_null()) {
      meta = json::object();
    } else if (!value.is_object()) {
      return std::unexpected(invalid("meta is an object"));
    } else {
      meta = value;
    }
  } else if (*owner == "tips") {
    return std::unexpected(invalid("Tips are set with tip.set"));
  } else if (owner->empty() || owner->size() > kMetaFieldBytes) {
    return std::unexpected(not_found_error(fmt::format("{} is not a field of meta", *owner)));
  } else if (value.is_null()) {
    meta.erase(*owner);
  } else {
    meta[*owner] = value;
  }
  if (const Checked<> checked = validate_meta(meta); !checked) return std::unexpected(invalid(checked.error()));
  // An empty meta is dropped from the document, so clearing the last field leaves no "meta": {}
  // behind.
  if (meta.empty()) {
    copy.sections.erase("meta");
  } else {
    copy.sections["meta"] = std::move(meta);
  }
  return {};
}

// The slot a lane edit writes: the params' "slot", else the slot the
// Pattern plays now.
CommandResult<std::int64_t> lane_slot(const WorkingDoc& doc, const std::string& owner, const json& params,
                                      const ParamTableView& view) {
  // A null slot counts as not given. An explicit slot is strict: 3 and 3.0 are accepted, while
  // 2.5, 0 and 9 are refused. The fallback below is lenient instead, because it reads a parameter
  // value and not a request.
  const json* given = json_member(params, "slot");
  if (given != nullptr && !given->is_null()) {
    if (!given->is_number()) return std::unexpected(invalid("slot is a number"));
    const double slot = given->get<double>();
    // This comes before the floor and range tests so that a non-finite number is refused as no
    // number. The conversion to an integer further down is defined only for a value known to be
    // finite and in range.
    if (!std::isfinite(slot)) return std::unexpected(invalid("slot is a number"));
    if (slot != std::floor(slot) || slot < 1.0 || slot > static_cast<double>(kPatternSlots)) {
      return std::unexpected(invalid("slot is 1 to 8"));
    }
    return static_cast<std::int64_t>(slot);
  }
  // The playing slot is rounded and then held within 1 to 8: 2.4 gives 2, 0.3 rounds to 0 and
  // gives 1, and 11 gives 8.
  const double playing = std::round(doc_param_value(doc, view, owner + ".slot"));
  if (!(playing >= 1.0)) return 1;  // NaN too
  if (playing > static_cast<double>(kPatternSlots)) return kPatternSlots;
  return static_cast<std::int64_t>(playing);
}

// Size check of the edits that can grow a Sound by much; seeds, scales
// and labels are small and bounded.
bool measured_member(std::string_view member) {
  return member == "curves" || member == "steps" || member == "tuning" || member == "meta";
}

// What a sentence reads of "what", each member tolerant of a record that
// lacks it.
std::string what_detail(const json& what) {
  const json* value = json_member(what, "detail");
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  const std::optional<std::int64_t> whole = json_whole_number(*value);
  if (whole && *whole >= 0) return std::to_string(*whole);
  return {};
}

// Gives " and 1 route" for 1 and " and 3 routes" for 3. Zero, a missing count or one that is no
// whole number gives nothing, so the result can be appended without a test.
std::string removed_routes_text(const json& what) {
  const json* value = json_member(what, "removed_routes");
  const std::optional<std::int64_t> n = value != nullptr ? json_whole_number(*value) : std::nullopt;
  if (!n || *n == 0) return {};
  return fmt::format(" and {} route{}", *n, *n == 1 ? "" : "s");
}

}  // namespace sound_set_edit

using nlohmann::json;

// Walks the value recursively and adds up a worst case for each part without building any text.
// For {"a":1} it gives 2 for the braces, 25 for the number, 6 for the key's one byte and 4 for its
// quotes, colon and comma: 37, where the compact text has 7. Guessing too high only costs an exact
// measurement later, but guessing too low would let a Sound over the limit through.
std::size_t json_size_estimate(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return 4;
    case json::value_t::boolean:
      return 5;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // A double written with 17 significant digits takes up to 24 characters, as in
      // -2.2250738585072014e-308, so 25 covers it and any 64-bit integer.
      return 25;
    case json::value_t::string:
      // Six bytes a byte: every byte might be written as a \u escape.
      return 6 * value.get_ref<const std::string&>().size() + 2;
    case json::value_t::array: {
      std::size_t total = 2;
      for (const json& element : value) total += json_size_estimate(element) + 1;
      return total;
    }
    case json::value_t::object: {
      std::size_t total = 2;
      for (const auto& [key, member] : value.items()) total += json_size_estimate(member) + 6 * key.size() + 4;
      return total;
    }
    default:
      return 4;
  }
}

// Adds the spare bytes, the parameters and the sections listed in kEstimatedSections. A new
// section that can grow has to be added to that list, or edit_size_refusal may skip the exact
// measurement for a document that is too large.
bool may_exceed_size_limit(const WorkingDoc& doc) {
  std::size_t total = sound_set_edit::kSpareBytes + sound_set_edit::kBytesPerParam * doc.params.size();
  for (const std::string_view name : sound_set_edit::kEstimatedSections) {
    const auto section = doc.sections.find(std::string(name));
    if (section != doc.sections.end()) total += json_size_estimate(section->second);
  }
  return total > kSoundMaxBytes;
}

// Converts the document to a Sound and writes out its full text just to count the bytes. That is
// far more work than the estimate, which is why edit_size_refusal asks may_exceed_size_limit
// first.
std::size_t saved_doc_size(const WorkingDoc& doc, const ParamTableView& view) {
  return written_sound_size(sound_from_held_doc(doc, view).sound, view);
}

std::size_t written_sound_size(const Sound& sound, const ParamTableView& view) {
  return write_sound_text(write_sound_document(sound, view, false), view).size();
}

// Runs its tests from cheap to costly and measures the old document only when the new one is over
// the limit. With the limit of 262144, a result of exactly 262144 passes. Going from 300000 to
// 290000 passes as well, while going from 300000 to 300001 is refused.
std::optional<CommandError> edit_size_refusal(const WorkingDoc& before, const WorkingDoc& after,
                                              const ParamTableView& view) {
  if (!may_exceed_size_limit(after)) return std::nullopt;
  const std::size_t after_size = saved_doc_size(after, view);
  if (after_size <= kSoundMaxBytes) return std::nullopt;
  // A Sound already over the limit may still be edited, as long as the edit
  // does not make it larger.
  if (after_size <= saved_doc_size(before, view)) return std::nullopt;
  const SizeTexts texts = size_texts(after_size, kSoundMaxBytes);
  return command_error(kLimit,
                       fmt::format("this edit would make the Sound {} and a Sound is at most {}", texts.size, texts.limit));
}

// Sorts the rows into those kept and the slots that go, and changes the document only afterwards,
// since the loop reads rows that live inside it. With a count of 5, a route to point 5 stays and
// one to point 6 goes. Returns 0 and leaves the document as it was when nothing has to go.
std::uint32_t prune_curve_routes(WorkingDoc& doc, std::string_view owner, DrawnPart part, std::uint32_t count,
                                 const ParamTableView& view) {
  const json* routes = doc_section(doc, "routes");
  if (routes == nullptr || !routes->is_array()) return 0;
  std::vector<json> kept;
  std::vector<std::uint8_t> gone;
  for (const json& row : *routes) {
    const std::optional<std::uint8_t> slot = route_row_slot(row);
    const json* dst = json_member(row, "dst");
    const std::optional<PointKey> target =
        slot && dst != nullptr && dst->is_string() ? parse_point_key(dst->get_ref<const std::string&>()) : std::nullopt;
    // A row without a readable slot or destination has no target and is kept untouched. The
    // is_point test keeps points and stages apart, so pruning an owner's stages leaves routes to
    // its points alone.
    const bool drops = target && target->owner == owner && target->is_point == (part == DrawnPart::kPoint) &&
                       target->index > count;
    if (drops) {
      gone.push_back(*slot);
    } else {
      kept.push_back(row);
    }
  }
  if (gone.empty()) return 0;
  // Each slot's amount and extras are held apart from the route rows, so dropping the row alone
  // would leave them behind for the next route put in that slot.
  for (const std::uint8_t slot : gone) {
    set_route_amount(doc, slot, std::nullopt, view);
    clear_route_extras(doc, slot);
  }
  set_doc_routes(doc, std::move(kept));
  return static_cast<std::uint32_t>(gone.size());
}

// Every refusal comes before the first change to the document. Removing a drawing that is not
// there is refused; setting one replaces whatever was held. Once the drawing is stored, its new
// length decides which routes still have a target, and the number removed goes into the record.
CommandResult<std::uint32_t> set_drawn_curve(WorkingDoc& doc, const std::optional<std::string>& owner,
                                             const json& value, const ParamTableView& view) {
  const CommandResult<std::string> key = require_owner(owner, "curves");
  if (!key) return std::unexpected(key.error());
  const std::optional<DrawnKind> kind = parse_control_key(*key);
  if (!kind) return std::unexpected(not_found_error(fmt::format("{} is not a curve", *key)));
  if (value.is_null()) {
    if (!section_member(doc, "curves", *key)) {
      return std::unexpected(not_found_error(fmt::format("{} owns no drawn curve", control_label(*key))));
    }
    set_section_member(doc, "curves", *key, std::nullopt);
  } else {
    if (const Checked<> checked = validate_drawn(*kind, value); !checked) {
      return std::unexpected(invalid_params(checked.error()));
    }
    set_section_member(doc, "curves", *key, value);
  }
  // A null value has no array to measure, so the fallback applies. Removing an LFO drawing counts
  // 0 points and drops its routes from point 1 up, while removing an envelope keeps routes to
  // stages 1 to 4 and drops those to stage 5 and above. Other kinds have no numbered targets to
  // prune.
  switch (*kind) {
    case DrawnKind::Lfo:
      return prune_curve_routes(doc, *key, DrawnPart::kPoint, sound_set_edit::array_length(value, "pts", 0), view);
    case DrawnKind::Envelope:
      return prune_curve_routes(doc, *key, DrawnPart::kStage,
                                sound_set_edit::array_length(value, "st", sound_set_edit::kDefaultEnvelopeStages),
                                view);
    default:
      return 0u;
  }
}

// The presence of a string "lane" in params decides the mode: with it, value is the content of one
// lane; without it, value is the whole Pattern or null to remove it. A "lane" of another type is
// ignored and the whole Pattern is meant.
CommandResult<std::optional<std::string>> set_pattern_steps(WorkingDoc& doc, const std::optional<std::string>& owner,
                                                            const json& params, const json& value,
                                                            const ParamTableView& view) {
  const CommandResult<std::string> key = require_owner(owner, "steps");
  if (!key) return std::unexpected(key.error());
  if (*key != "a.pat" && *key != "b.pat") {
    return std::unexpected(not_found_error(fmt::format("{} owns no Pattern", *key)));
  }
  const json* lane = json_member(params, "lane");
  if (lane != nullptr && lane->is_string()) {
    const std::string& lane_name = lane->get_ref<const std::string&>();
    if (const Checked<> checked = validate_lane(lane_name, value); !checked) {
      return std::unexpected(invalid_params(checked.error()));
    }
    const CommandResult<std::int64_t> slot = sound_set_edit::lane_slot(doc, *key, params, view);
    if (!slot) return std::unexpected(slot.error());
    // Works on a copy of the stored Pattern, or on an empty one when none is stored. The lookup of
    // "slots" below can add a null member to an object that lacks it, and the padding adds
    // entries; neither reaches the document if the edit is then refused.
    json pattern = section_member(doc, "steps", *key).value_or(empty_slots_object());
    json* slots = pattern.is_object() ? &pattern["slots"] : nullptr;
    if (slots == nullptr || !slots->is_array()) return std::unexpected(pattern_malformed_error());
    while (slots->size() < static_cast<std::size_t>(*slot)) slots->push_back(json::object());
    json& entry = (*slots)[static_cast<std::size_t>(*slot - 1)];
    // A slot that is no object has no lanes to write into.
    if (!entry.is_object()) return std::unexpected(pattern_malformed_error());
    // Replaces this lane alone; the other lanes of the slot and the other slots keep their
    // content.
    entry[lane_name] = value;
    set_section_member(doc, "steps", *key, std::move(pattern));
    return lane_name;
  }
  // From here on the whole Pattern is meant. A null needs something stored to remove, so clearing
  // a Pattern twice is refused the second time.
  if (value.is_null()) {
    if (!section_member(doc, "steps", *key)) {
      return std::unexpected(not_found_error(fmt::format("{} holds no stored steps", control_label(*key))));
    }
    set_section_member(doc, "steps", *key, std::nullopt);
    return std::nullopt;
  }
  if (const Checked<> checked = validate_pattern(value); !checked) {
    return std::unexpected(invalid_params(checked.error()));
  }
  set_section_member(doc, "steps", *key, value);
  return std::nullopt;
}

// Reads the params, runs one edit on a copy, checks the size where it matters and returns the
// difference as the record. A missing "value" is an error, while a null one asks for removal, so
// the two are kept apart. An owner that is no string is treated as not given, and each helper
// decides whether it can do without one.
CommandResult<json> sound_set_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<std::string> member = json_param_string(params, "member");
  if (!member) return std::unexpected(member.error());
  std::optional<std::string> owner;
  if (const json* given = json_member(params, "owner"); given != nullptr && given->is_string()) {
    owner = given->get<std::string>();
  }
  const json* value = json_member(params, "value");
  if (value == nullptr) return std::unexpected(invalid_params("value is required (null removes)"));

  WorkingDoc copy = doc;
  json what = {{"member", *member},
               {"owner", owner ? json(*owner) : json(nullptr)},
               {"reset", value->is_null()},
               {"removed_routes", 0}};
  // Starts out as success. The curves and steps branches return their own errors and leave it
  // untouched, so the shared test after the chain passes for them.
  CommandResult<void> edited;
  if (*member == "curves") {
    const CommandResult<std::uint32_t> removed = set_drawn_curve(copy, owner, *value, view);
    if (!removed) return std::unexpected(removed.error());
    // The owner was accepted as a control key, so it is there and has a kind.
    what["removed_routes"] = *removed;
    what["name"] = control_label(*owner);
    what["kind"] = sound_set_edit::drawing_kind_word(*parse_control_key(*owner));
  } else if (*member == "steps") {
    const CommandResult<std::optional<std::string>> lane = set_pattern_steps(copy, owner, params, *value, view);
    if (!lane) return std::unexpected(lane.error());
    // The owner can be dereferenced here because set_pattern_steps has already refused a request
    // without one.
    what["name"] = control_label(*owner);
    what["lane"] = *lane ? json(**lane) : json(nullptr);
  } else if (*member == "seed") {
    edited = sound_set_edit::set_seed(copy, *value, what);
  } else if (*member == "tuning") {
    edited = sound_set_edit::set_tuning(copy, *value, what);
  } else if (*member == "scale") {
    edited = sound_set_edit::set_scale(copy, *value);
  } else if (*member == "macros") {
    edited = sound_set_edit::set_macro_label(copy, owner, *value, what);
  } else if (*member == "meta") {
    edited = sound_set_edit::set_meta(copy, owner, *value);
  } else {
    return std::unexpected(invalid_params(
        fmt::format("member is curves, steps, seed, tuning, scale, macros or meta, not {}", *member)));
  }
  if (!edited) return std::unexpected(edited.error());
  // Runs after the edit, since the refusal compares the finished copy with the original document.
  if (sound_set_edit::measured_member(*member)) {
    if (std::optional<CommandError> refused = edit_size_refusal(doc, copy, view)) {
      return std::unexpected(std::move(*refused));
    }
  }
  json row = doc_delta(doc, copy, false);
  // Read from the document as it was before the edit. "what" is moved into the record last, once
  // everything the sentence needs is in it.
  what["layered"] = layer_b_enabled(doc, view);
  row["what"] = std::move(what);
  return row;
}

// Reads each member with a fallback, so a record without "what" gives "Sound edited". A missing
// name is replaced by the owner key. As an example, an LFO drawing named X that is removed along
// with 2 routes reads "X shape reset and 2 routes".
std::string sound_set_describe(const json& row) {
  using namespace sound_set_edit;
  // Static, so the reference taken below stays valid when the record has no "what".
  static const json kNoWhat = json::object();
  const json* found = json_member(row, "what");
  const json& what = found != nullptr ? *found : kNoWhat;
  const std::string member = json_text_member(what, "member");
  const std::string owner = json_text_member(what, "owner");
  std::string name = json_text_member(what, "name");
  if (name.empty()) name = owner;
  const bool reset = json_bool_member(what, "reset");
  if (member == "seed") return "Seed " + what_detail(what);
  if (member == "meta") {
    if (owner.empty()) return "Sound details edited";
    if (owner == "clip") return reset ? "Preview clip cleared" : "Preview clip set";
    return "Sound " + owner + " edited";
  }
  if (member == "steps") {
    // The lane is looked at before the reset flag, so a lane edit reads as applied even when its
    // value was null.
    const std::string lane = json_text_member(what, "lane");
    if (!lane.empty()) return name + " " + lane + " lane applied";
    return name + (reset ? " cleared" : " edited");
  }
  if (member == "scale") return reset ? "Custom scale cleared" : "Custom scale set";
  if (member == "curves") {
    const std::string kind = json_text_member(what, "kind");
    const char* part = kind == "lfo" ? " shape" : kind == "env" ? " stages" : "";
    return name + part + (reset ? " reset" : " edited") + removed_routes_text(what);
  }
  if (member == "tuning") return reset ? "Cleared tuning" : "Loaded tuning " + what_detail(what);
  if (member == "macros") return reset ? name + " name cleared" : name + " named " + what_detail(what);
  return "Sound edited";
}

std::string sound_set_row_describe(const json& row, const ParamTableView&) { return sound_set_describe(row); }

}  // namespace pellam
