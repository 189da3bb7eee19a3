/*
 * Replaces chosen sources of a layer with one Zone set material played by a main source.
 * layer_print_apply checks the whole request against the document and gathers it in a LayerPrint,
 * and layer_print_body then makes the edits on a copy inside commit_sound_edit. The prefixes
 * derived from the source list decide which curves and routes go. Within the body the order
 * matters: the sources are cleared first, then the playing source is set up, and the caller's
 * values are written over that.
 */
#include "engine/pellam/pellam-model/layer_print.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/commit.h"
#include "engine/pellam/pellam-model/control_keys.h"
#include "engine/pellam/pellam-model/doc_json.h"
#include "engine/pellam/pellam-model/material_ids.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/section_keys.h"
#include "engine/pellam/pellam-model/validate.h"

namespace pellam {
namespace layer_print_steps {

using nlohmann::json;

// Both the accepted names and the choice made when the request gives no list.
constexpr std::array<std::string_view, 5> kPrintSources = {"s1", "s2", "s3", "sub", "noi"};
// The engine families a main source N owns keys of, after its own "s{N}".
constexpr std::array<std::string_view, 6> kMainSourceWords = {"s", "an", "wt", "smp", "hm", "md"};

constexpr std::string_view kRecordShape = "material is {id?, hash, name, kind: zoneset, path}";

// is_new tells the body whether the record must still be added to the Sound's materials; a
// material already held is only assigned.
struct ResolvedMaterial {
  SoundMaterial material;
  bool is_new = false;
};

// A string looks up a material the Sound holds, by id or hash; an object may bring a new one.
// Nothing is added here, so a later refusal leaves no trace.
CommandResult<ResolvedMaterial> resolve_material(const WorkingDoc& doc, const json& params) {
  const auto given = params.find("material");
  if (given == params.end()) return std::unexpected(invalid_params("material is required"));
  const std::vector<SoundMaterial> materials = doc_materials(doc);

  if (given->is_string()) {
    const std::string& text = given->get_ref<const std::string&>();
    for (const SoundMaterial& material : materials) {
      if (material.id == text || material.hash == text) return ResolvedMaterial{material, false};
    }
    return std::unexpected(command_error(kNotFound, fmt::format("no Material {} in this Sound", text)));
  }
  if (!given->is_object()) return std::unexpected(invalid_params("material is an id or a record"));

  json record = *given;
  // Filled in before reading, so a record without an id passes through the same reader and the
  // same id comparison as one that brings its own.
  if (!record.contains("id")) record["id"] = new_material_id(materials, doc);
  std::optional<SoundMaterial> read = read_material_ref(record);
  if (!read) return std::unexpected(invalid_params(std::string(kRecordShape)));
  for (const SoundMaterial& material : materials) {
    if (material.id != read->id) continue;
    // An id stands for one hash. The same id with the same hash means the material is already
    // held, and the Sound's own record is used, not the name or path given.
    if (material.hash != read->hash) {
      return std::unexpected(command_error(kTaken, fmt::format("Material id {} names another Material", read->id)));
    }
    return ResolvedMaterial{material, false};
  }
  // Only a hash the material side can read finds the file again; the path
  // is never opened on its own.
  if (!material_hash_is_canonical(read->hash)) return std::unexpected(invalid_params(std::string(kRecordShape)));
  // Reached only by a material that will be added, so reusing a held one is never refused by this
  // check.
  if (CommandResult<void> bounded = check_new_material(materials.size(), *read); !bounded) {
    return std::unexpected(bounded.error());
  }
  return ResolvedMaterial{std::move(*read), true};
}

CommandResult<std::vector<std::string>> read_sources(const json& params) {
  const auto given = params.find("sources");
  // Absent or null means all five sources, while an empty list is refused further down.
  if (given == params.end() || given->is_null()) {
    return std::vector<std::string>(kPrintSources.begin(), kPrintSources.end());
  }
  if (!given->is_array()) return std::unexpected(invalid_params("sources is a list"));
  std::vector<std::string> sources;
  for (const json& element : *given) {
    // The type test must come first, because get_ref throws when the element is not a string.
    const bool known = element.is_string() &&
                       std::ranges::find(kPrintSources, element.get_ref<const std::string&>()) != kPrintSources.end();
    if (!known) return std::unexpected(invalid_params("sources lists s1, s2, s3, sub or noi"));
    sources.push_back(element.get<std::string>());
  }
  if (sources.empty()) return std::unexpected(invalid_params("sources lists at least one source"));
  return sources;
}

// The first main source of the list plays the print; s1 when none is.
int sample_digit_of(const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    // The length tells s1 to s3 from sub, which also begins with s. For {"noi", "s3", "s1"} the
    // result is 3.
    if (source.size() == 2 && source.front() == 's') return source.back() - '0';
  }
  return 1;
}

CommandResult<std::vector<std::pair<std::string, double>>> read_values(const json& params, char layer,
                                                                       const ParamTableView& view) {
  std::vector<std::pair<std::string, double>> values;
  // An absent member gives no values, but null is refused as not being an object, unlike in
  // read_sources.
  const auto given = params.find("params");
  if (given == params.end()) return values;
  if (!given->is_object()) return std::unexpected(invalid_params("params is an object of rows"));
  const std::string own = fmt::format("{}.", layer);
  for (const auto& [name, value] : given->items()) {
    // Names may come with or without the layer: for layer a, both lay.on and a.lay.on give
    // a.lay.on. A name starting with b. would become a.b. and so can't reach the other layer.
    std::string key = name.starts_with(own) ? name : own + name;
    const std::optional<std::uint16_t> row = param_row_find(view, key);
    if (!row) return std::unexpected(invalid_params(fmt::format("{} is not a control", key)));
    if (!value.is_number()) return std::unexpected(invalid_params(fmt::format("{} is a number", key)));
    const double number = value.get<double>();
    // Checked before the edit starts, so one value that doesn't fit refuses the whole print.
    if (Checked<> fits = check_param_value(view, *row, number); !fits) {
      return std::unexpected(invalid_params(fits.error()));
    }
    // The key is moved only here, after the last message that may need it.
    values.emplace_back(std::move(key), number);
  }
  return values;
}

CommandResult<std::vector<std::uint8_t>> read_removed_slots(const WorkingDoc& doc, const json& params) {
  const auto given = params.find("removed_routes");
  if (given == params.end() || given->is_null()) return std::vector<std::uint8_t>{};
  if (!given->is_array()) return std::unexpected(invalid_params("removed_routes is a list of slots"));
  CommandResult<std::vector<std::uint8_t>> slots = removed_route_slots(*given);
  if (!slots) return slots;
  // Qualified: a file-local helper of the same name shares the unity unit.
  const std::vector<RouteRecord> routes = doc_route_rows(doc);
  // Each slot must hold a route now; a request that names an empty slot is refused as a whole.
  for (const std::uint8_t slot : *slots) {
    const bool held = std::ranges::any_of(routes, [slot](const RouteRecord& route) { return route.slot == slot; });
    if (!held) return std::unexpected(command_error(kNotFound, fmt::format("route slot {} is empty", slot)));
  }
  return slots;
}

bool under_any(std::string_view key, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes, [key](const std::string& prefix) { return key_under_prefix(key, prefix); });
}

void remove_curves_under(WorkingDoc& doc, const std::vector<std::string>& prefixes) {
  const json* curves = doc_section(doc, "curves");
  if (curves == nullptr || !curves->is_object()) return;
  // The keys are collected first, because removing members while walking the same object would
  // invalidate the iteration.
  std::vector<std::string> doomed;
  for (const auto& [key, value] : curves->items()) {
    if (under_any(key, prefixes)) doomed.push_back(key);
  }
  for (const std::string& key : doomed) set_section_member(doc, "curves", key, std::nullopt);
}

void append_material(WorkingDoc& doc, const SoundMaterial& material) {
  // The index operator creates a null entry when the Sound has no materials yet, and the next line
  // turns that into a list.
  json& list = doc.sections["materials"];
  if (!list.is_array()) list = json::array();
  list.push_back(material_to_json(material));
}

}  // namespace layer_print_steps

using nlohmann::json;

// A main source owns one prefix per engine family, so s2 on layer a gives a.s2, a.an2, a.wt2,
// a.smp2, a.hm2 and a.md2. The others own a single one, such as a.sub.
std::vector<std::string> print_source_prefixes(char layer, const std::vector<std::string>& sources) {
  std::vector<std::string> prefixes;
  for (const std::string& source : sources) {
    if (source.size() == 2 && source.front() == 's') {
      for (const std::string_view word : layer_print_steps::kMainSourceWords) {
        prefixes.push_back(fmt::format("{}.{}{}", layer, word, source.back()));
      }
    } else {
      prefixes.push_back(fmt::format("{}.{}", layer, source));
    }
  }
  return prefixes;
}

std::size_t remove_print_routes(WorkingDoc& doc, const ParamTableView& view, const std::vector<std::uint8_t>& slots,
                                const std::vector<std::string>& prefixes) {
  // A route goes when its slot is listed or its destination lies under a prefix; one that meets
  // both tests is still a single route in the count.
  return remove_routes_where(doc, view, [&](const json& row) {
    const std::optional<std::uint8_t> slot = route_row_slot(row);
    if (slot && std::ranges::find(slots, *slot) != slots.end()) return true;
    // A row without a text destination can be removed only through its slot.
    const json* dst = json_member(row, "dst");
    return dst != nullptr && dst->is_string() &&
           layer_print_steps::under_any(dst->get_ref<const std::string&>(), prefixes);
  });
}

CommandResult<PrintedLayer> layer_print_body(const WorkingDoc& doc, const LayerPrint& print,
                                             const ParamTableView& view) {
  // Kept outside the edit, because the commit hands back only the payload and the count would be
  // lost.
  std::size_t removed = 0;
  CommandResult<json> payload = commit_sound_edit(doc, json::object(), [&](WorkingDoc& copy) -> CommandResult<void> {
    const char l = print.layer;
    for (const std::string& source : print.sources) {
      if (source == "sub") {
        copy.params[fmt::format("{}.sub.on", l)] = 0.0;
      } else if (source == "noi") {
        copy.params[fmt::format("{}.noi.on", l)] = 0.0;
        set_section_member(copy, "assign", fmt::format("{}.noi", l), std::nullopt);
      } else {
        // The playing source passes through here too when it is listed; its engine and assignment
        // are set again below, so this loop has to run first.
        copy.params[fmt::format("{}.{}.engine", l, source)] = 0.0;
        set_section_member(copy, "assign", fmt::format("{}.{}", l, source), std::nullopt);
      }
    }
    const std::string engine_key = fmt::format("{}.s{}.engine", l, print.sample_digit);
    const std::string mode_key = fmt::format("{}.smp{}.mode", l, print.sample_digit);
    // Looked up by the choice's text, so the stored number follows the table if its choices move.
    // A table without that choice refuses the edit.
    const CommandResult<double> sample = choice_index(view, engine_key, "Sample");
    if (!sample) return std::unexpected(sample.error());
    const CommandResult<double> play = choice_index(view, mode_key, "Play");
    if (!play) return std::unexpected(play.error());
    copy.params[engine_key] = *sample;
    copy.params[mode_key] = *play;

    // Added before the assignment below refers to its id.
    if (print.material_is_new) layer_print_steps::append_material(copy, print.material);
    set_section_member(copy, "assign", fmt::format("{}.s{}", l, print.sample_digit), json(print.material.id));
    layer_print_steps::remove_curves_under(copy, print.prefixes);
    // Written after the engine and mode, so a value given for one of those two keys wins.
    for (const auto& [key, value] : print.values) copy.params[key] = value;
    removed = remove_print_routes(copy, view, print.removed_slots, print.prefixes);
    return {};
  });
  if (!payload) return std::unexpected(payload.error());
  return PrintedLayer{std::move(*payload), removed};
}

CommandResult<json> layer_print_apply(const WorkingDoc& doc, const json& params, const ParamTableView& view) {
  using namespace layer_print_steps;
  if (!params.is_object()) return std::unexpected(params_not_object_error());
  const CommandResult<char> layer = read_layer_param(params, "layer");
  if (!layer) return std::unexpected(layer.error());
  CommandResult<ResolvedMaterial> material = resolve_material(doc, params);
  if (!material) return std::unexpected(material.error());
  // Applies to held and new materials alike, as a string may name a held material of another kind.
  if (material->material.kind != "zoneset") {
    return std::unexpected(
        command_error(kWrongKind, fmt::format("Print layer plays a Zone set, not a {}", material->material.kind)));
  }
  CommandResult<std::vector<std::string>> sources = read_sources(params);
  if (!sources) return std::unexpected(sources.error());
  CommandResult<std::vector<std::pair<std::string, double>>> values = read_values(params, *layer, view);
  if (!values) return std::unexpected(values.error());
  CommandResult<std::vector<std::uint8_t>> slots = read_removed_slots(doc, params);
  if (!slots) return std::unexpected(slots.error());

  LayerPrint print;
  print.layer = *layer;
  // The digit and the prefixes are taken from the list before it is moved into the print two lines
  // down.
  print.sample_digit = sample_digit_of(*sources);
  print.prefixes = print_source_prefixes(*layer, *sources);
  print.sources = std::move(*sources);
  print.material = std::move(material->material);
  print.material_is_new = material->is_new;
  print.values = std::move(*values);
  print.removed_slots = std::move(*slots);

  CommandResult<PrintedLayer> printed = layer_print_body(doc, print, view);
  if (!printed) return std::unexpected(printed.error());
  const char upper = static_cast<char>(print.layer - 'a' + 'A');
  // The describe functions read only the layer from this. The name and id are those of the
  // resolved material, which for a held one are the Sound's own.
  printed->payload["what"] = json{{"layer", std::string(1, upper)},
                                  {"material", print.material.name},
                                  {"id", print.material.id},
                                  {"source", fmt::format("S{}", print.sample_digit)},
                                  {"removed_routes", printed->removed_routes}};
  return std::move(printed->payload);
}

std::string layer_print_describe(const json& payload) {
  const json* what = json_member(payload, "what");
  const json* layer = what != nullptr ? json_member(*what, "layer") : nullptr;
  // A payload without "what", or with a layer that is not text, reads "Printed Layer ?".
  return fmt::format("Printed Layer {}", layer != nullptr && layer->is_string() ? layer->get<std::string>() : "?");
}

std::string layer_print_row_describe(const json& payload, const ParamTableView&) {
  return layer_print_describe(payload);
}

}  // namespace pellam
