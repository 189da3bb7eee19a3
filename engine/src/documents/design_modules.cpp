/*
 * Reads the design modules document from JSON into plain records and decides which of its drawn
 * controls the design takes over. Each record has its own reader that names the fields, and the
 * readers of outer records call those of inner ones for their lists, so the first error ends the
 * whole read. The functions after the readers work on the finished records without changing them:
 * they classify the document, match module parameters to manual controls, work out start values
 * and pick controls. The picked pairs point into the records, which must therefore outlive them.
 */
#include "engine/src/documents/design_modules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/src/documents/optional_fields.h"

namespace engine {

using common::into;
using common::Node;
using common::Presence;
using common::ReadError;
using common::seq_of;

namespace {

using document_fields::kOptional;

// A later repeated key replaces the earlier one, as in any map of the design.
common::FieldReader into_aliases(std::unordered_map<std::string, std::string>& aliases) {
  // The lambda holds a reference to the map, so the returned reader must be used while the record
  // being filled is still alive.
  return [&aliases](const Node& node) -> std::expected<void, ReadError> {
    const Node::Object* members = node.object();
    if (members == nullptr) return std::unexpected(common::invalid_type(node, "a map"));
    // Cleared once the node is known to be a map. If a value is then no text, the pairs read so
    // far stay in the map, but the record reader returns the error and drops the record.
    aliases.clear();
    for (const common::Member& member : *members) {
      auto value = common::read_string(member.value);
      if (!value) return std::unexpected(std::move(value.error()));
      aliases.insert_or_assign(member.key, std::move(*value));
    }
    return {};
  };
}

// The UTF-8 forms of the characters with the Unicode White_Space property.
// UTF-8 synchronises on lead bytes, so matching these at either end of the
// text never splits a character.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Returns a view into the caller's text and copies nothing, so the result is valid as long as that
// text is.
std::string_view trim_white_space(std::string_view text) {
  bool trimmed = true;
  // One pass over the table is not enough, as it tries the spaces in a fixed order. For a space
  // followed by a tab, the tab is tried first and does not match, then the space is removed; the
  // next pass removes the tab. The loop ends after a pass that removes nothing.
  while (trimmed) {
    trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

}  // namespace

std::expected<DesignControl, ReadError> read_design_control(const Node& node) {
  DesignControl control;
  // The order of this list matters: a record may also come as an array, whose values are matched
  // to the fields by position. Moving a line would give such documents another meaning.
  auto read = common::read_record(node, "struct DesignControl",
                                  {{"key", into(control.key)},
                                   {"param", into(control.param)},
                                   {"kind", into(control.kind), kOptional},
                                   {"label", into(control.label), kOptional},
                                   {"legend", into(control.legend), kOptional},
                                   {"range", into(control.range), kOptional},
                                   {"min", into(control.min), kOptional},
                                   {"max", into(control.max), kOptional},
                                   {"unit", into(control.unit), kOptional},
                                   {"names", into(control.names), kOptional},
                                   {"default", into(control.default_value), kOptional},
                                   {"defaultText", into(control.default_text), kOptional},
                                   {"drawn", into(control.drawn), kOptional},
                                   {"drawnValue", into(control.drawn_value), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return control;
}

// `dir` is taken as any text; a word other than "out" is not refused here.
std::expected<DesignJack, ReadError> read_design_jack(const Node& node) {
  DesignJack jack;
  auto read = common::read_record(node, "struct DesignJack",
                                  {{"key", into(jack.key)},
                                   {"port", into(jack.port)},
                                   {"dir", into(jack.dir)},
                                   {"cvOf", into(jack.cv_of), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return jack;
}

// No field is marked optional, so an outer jack lacking one of the three is an error.
std::expected<IoJack, ReadError> read_io_jack(const Node& node) {
  IoJack jack;
  auto read = common::read_record(
      node, "struct IoJack",
      {{"key", into(jack.key)}, {"id", into(jack.id)}, {"dir", into(jack.dir)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return jack;
}

std::expected<Cord, ReadError> read_cord(const Node& node) {
  Cord cord;
  auto read =
      common::read_record(node, "struct Cord", {{"from", into(cord.from)}, {"to", into(cord.to)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return cord;
}

// A module without `controls` or `jacks` keeps empty lists, so code that loops over them needs no
// special case.
std::expected<DesignModule, ReadError> read_design_module(const Node& node) {
  DesignModule module;
  auto read = common::read_record(
      node, "struct DesignModule",
      {{"id", into(module.id)},
       {"type", into(module.type)},
       {"controls", into(module.controls, seq_of(&read_design_control)), kOptional},
       {"jacks", into(module.jacks, seq_of(&read_design_jack)), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return module;
}

// Only `study` and `keyId` are needed. A document with just these two reads well, with an empty
// `kind` and no modules, and is then not modular.
std::expected<DesignModules, ReadError> read_design_modules_record(const Node& node) {
  DesignModules modules;
  auto read = common::read_record(
      node, "struct DesignModules",
      {{"study", into(modules.study)},
       {"keyId", into(modules.key_id)},
       {"kind", into(modules.kind), kOptional},
       {"source", into(modules.source), kOptional},
       {"sourceSha256", into(modules.source_sha256), kOptional},
       {"modules", into(modules.modules, seq_of(&read_design_module)), kOptional},
       {"io", into(modules.io, seq_of(&read_io_jack)), kOptional},
       {"cords", into(modules.cords, seq_of(&read_cord)), kOptional},
       {"aliases", into_aliases(modules.aliases), kOptional},
       {"ownControls", into(modules.own_controls), kOptional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return modules;
}

std::expected<DesignModules, ReadError> read_design_modules(std::string_view text) {
  return common::read_json_text(text, read_design_modules_record);
}

bool is_absent_document(std::optional<std::string_view> text) {
  if (!text) return true;
  const std::string_view trimmed = trim_white_space(*text);
  // Both "" and " null " count as absent. "{}" does not: it goes on to the reader, which refuses
  // it for lack of `study`.
  return trimmed.empty() || trimmed == "null";
}

// There are three results to tell apart: an error, a success holding nothing when the document is
// absent, and a success holding the modules. Testing the outer value alone does not show that
// there are modules.
std::expected<std::optional<DesignModules>, ReadError> read_optional_design_modules(
    std::optional<std::string_view> text) {
  if (is_absent_document(text)) return std::optional<DesignModules>();
  // Reading the optional is allowed here because a missing text has already returned as absent.
  auto read = read_design_modules(trim_white_space(*text));
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<DesignModules>(std::move(*read));
}

bool is_modular(const DesignModules& modules) {
  return modules.kind == "modular" && !modules.modules.empty();
}

bool is_ms20_patch(const DesignModules& modules) {
  // One matching module is enough, whatever the others are; with no modules the answer is no.
  for (const DesignModule& module : modules.modules) {
    if (module.type.starts_with("ms20-")) return true;
  }
  return false;
}

std::optional<std::string_view> manual_control_for_param(std::string_view module_id,
                                                         std::string_view param) {
  struct Entry {
    std::string_view module_id;
    std::string_view param;
    std::string_view control;
  };
  // Matched by the module's id and not its type, so "osc1" with "pw" gives "width" while "osc2"
  // with "pw" gives none. The table is static and holds literals, so the returned view stays valid
  // after the call.
  static constexpr Entry kEntries[] = {
      {"kb", "oct", "octave"},
      {"kb", "mod", "lfo_depth"},
      {"kb", "pitch", "pitch_bend"},
      {"vcf", "cut", "cutoff"},
      {"vcf", "env", "env_mod"},
      {"vcf", "emph", "resonance"},
      {"vcf", "mode", "filter_mode"},
      {"vca", "gain", "volume"},
      {"seq", "tempo", "tempo"},
      {"osc1", "pw", "width"},
      {"osc1", "wave", "waveform_position"},
      {"osc1", "fine", "tuning"},
      {"env1", "att", "attack"},
      {"env1", "dec", "decay"},
      {"env1", "sus", "sustain"},
      {"env1", "rel", "release"},
  };
  for (const Entry& entry : kEntries) {
    if (entry.module_id == module_id && entry.param == param) return entry.control;
  }
  return std::nullopt;
}

// Tries the sources in a fixed order and returns at the first that is present: the special cases,
// the drawn value, the default, a place between the bounds, and at last 0. Presence is what
// counts, so a drawn value of 0 is used and not passed over.
double design_control_default(const DesignControl& control, std::string_view module_id,
                              std::string_view module_type) {
  const std::string_view param = control.param;
  // Fixed ahead of everything else, so neither a drawn value nor a default in the document changes
  // it.
  if (module_id == "vcf" && param == "lppeak") return 0.2;
  // Pitch and level controls start at the legend's default rather than the
  // drawn knob, so that the keys are in tune at the manual's reference.
  const bool legend_default_first = (module_type == "oscillator" && param == "freq") ||
                                    (module_id == "vca" && param == "gain") ||
                                    (module_id == "vco1" && (param == "freq" || param == "mgmod"));
  // Without a default these controls fall through to the drawn value like the others.
  if (legend_default_first && control.default_value) return *control.default_value;
  if (control.drawn) return *control.drawn;
  if (control.default_value) return *control.default_value;
  if (control.min && control.max) {
    if (control.drawn_value) {
      // With bounds 0 and 10 and a fraction of 0.25 this gives 2.5. Bounds given the other way
      // round work as well: 10 and 0 give 7.5.
      return *control.min + (*control.max - *control.min) * *control.drawn_value;
    }
    // Neither a value nor a position is known, so the control starts midway: 5 for bounds 0 and
    // 10.
    return (*control.min + *control.max) / 2.0;
  }
  return 0.0;
}

std::vector<DesignControlPair> design_control_pairs(const DesignModules& modules,
                                                    std::span<const std::string_view> provided) {
  // Settled once for the whole document: a single MS-20 module keeps the controls of the other
  // modules too.
  const bool keep_provided = modules.own_controls || is_ms20_patch(modules);
  std::vector<DesignControlPair> pairs;
  for (const DesignModule& module : modules.modules) {
    for (const DesignControl& control : module.controls) {
      // Tests whether the bounds were given, not their value, so a bound of 0 is fine.
      if (!control.min || !control.max) continue;
      if (control.kind == "keyboard" || control.kind == "meter" || control.kind == "lane") continue;
      // A drawn knob that stands for a manual control the design already
      // plays would publish that control a second time under another name.
      if (!keep_provided) {
        const auto manual = manual_control_for_param(module.id, control.param);
        // A "cut" control on module "vcf" is skipped if `provided` holds "cutoff", and kept if it
        // does not.
        if (manual && std::ranges::find(provided, *manual) != provided.end()) continue;
      }
      // Stores addresses of list elements, so adding or removing modules or controls afterwards
      // can leave the pairs dangling.
      pairs.push_back({&module, &control});
    }
  }
  return pairs;
}

}  // namespace engine
