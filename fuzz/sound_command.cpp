// Any text as one Sound command on a held Sound. The input is three pieces
// split at the first two line breaks: the command's name, its params as
// JSON text (a text that does not read as JSON is passed as a JSON string),
// and the rest, a Sound file. The file is read under the opener's limits,
// converted as an opened document and held as the commands hold it. Then
// the named row of the command table, or when the name names none a row
// its bytes pick, is applied to it. Apply must leave the document's text
// as it was; a refusal must say why; a payload redone on a copy and undone
// there must give the text back byte for byte (a load given "prev": that
// document's); describe must answer.
//
// The name then runs through the command entry as the editor would send
// it, on the host values the held Sound gives (every host parameter at its
// default, the Sound's values and routes over them) and on the held Sound
// as the stored document. The entry must leave both as they were, answer
// the same twice, say why it refuses, hand back a document of the current
// revision that carries no routes (the host holds those), and change only
// host parameters. Picking a file is left out: it would open whatever
// path the input names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/convert.h"
#include "engine/pellam/pellam-model/param_lookups.h"
#include "engine/pellam/pellam-model/preset_load.h"
#include "engine/pellam/pellam-model/sound_state.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/sound/sound_entry.h"
#include "engine/src/sound/sound_host_values.h"
#include "engine/src/sound/sound_keys.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sound_command {

namespace {

using nlohmann::json;

const pellam::ParamNameIndex& command_name_index() {
  static const std::shared_ptr<const pellam::ParamNameIndex> index =
      pellam::param_name_index(pellam::param_table_view());
  return *index;
}

json params_of(std::string_view text) {
  auto node = common::parse_json(text);
  return node ? common::node_to_json(*node) : json(std::string(text));
}

// The document converted as an opened file and held as the commands hold
// it, what the conversion set aside under "unknown".
pellam::WorkingDoc held_document(const json& document) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  const auto name = document.find("name");
  const std::string text = name != document.end() && name->is_string() ? name->get<std::string>() : std::string();
  const pellam::SoundConversion opened =
      pellam::convert_doc_to_sound(document, text, view, command_name_index(), false, false);
  return pellam::sound_doc_parts(opened.sound, view);
}

// What run_sound_command does before a Variations row's apply: the
// document's base section, made from the live state when absent, is the
// param "base" of an object's params.
void stage_base(const pellam::CommandRow& row, pellam::WorkingDoc& doc, json& params) {
  if (!row.name.starts_with("var.")) return;
  auto base = doc.sections.find("base");
  if (base == doc.sections.end()) {
    base = doc.sections.emplace("base", pellam::SoundState::to_json(pellam::SoundState::from_doc(doc))).first;
  }
  if (params.is_object()) params["base"] = base->second;
}

// The text undo gives back: the document apply started from, or, for a
// load that was given the document to return to ("prev"), that one.
std::string undone_text(const pellam::CommandRow& row, const json& params, const std::string& before) {
  if (row.name != "preset.load" || !params.is_object()) return before;
  const auto prev = params.find("prev");
  if (prev == params.end() || prev->is_null()) return before;
  pellam::WorkingDoc given;
  if (!pellam::working_doc_from_json(given, *prev)) return before;
  return pellam::working_doc_text(given);
}

void check_row(const pellam::CommandRow& row, const pellam::WorkingDoc& held, const json& given) {
  const pellam::ParamTableView& view = pellam::param_table_view();
  pellam::WorkingDoc doc = held;
  json params = given;
  stage_base(row, doc, params);
  const std::string before = pellam::working_doc_text(doc);
  const pellam::CommandResult<json> payload = row.apply(doc, params, view);
  fuzz::require(pellam::working_doc_text(doc) == before, "apply leaves the document as it was");
  if (!payload) {
    fuzz::require(!payload.error().message.empty(), "a refusal carries a message");
    return;
  }
  pellam::WorkingDoc copy = doc;
  const pellam::CommandResult<void> redone = row.redo(copy, *payload, view);
  if (redone) {
    const pellam::CommandResult<void> undone = row.undo(copy, *payload, view);
    fuzz::require(undone.has_value(), "a redone payload undoes");
  } else {
    fuzz::require(!redone.error().message.empty(), "a refused redo carries a message");
  }
  fuzz::require(pellam::working_doc_text(copy) == (redone ? undone_text(row, params, before) : before),
                "undo after redo gives the document back byte for byte");
  const std::string sentence = row.describe(*payload, view);
  static_cast<void>(sentence);
}

// Every host parameter at its default, and the names of the rows.
const engine::HostValues& default_host_values() {
  static const engine::HostValues values = [] {
    engine::HostValues defaults;
    for (const engine::Norb44Row& row : engine::norb44_rows()) defaults[row.name] = row.default_value;
    return defaults;
  }();
  return values;
}

// Every host parameter at its default, then the held Sound's values under
// their host keys and its routes as route controls. A Sound key's host key
// is the row named by the key with its dots as underscores, looked up here
// by name: the engine's own lookup walks every row for each of the held
// Sound's thousand-odd keys, a quarter of the target's time. Only the
// engine choices change their value on the way, and those go through it.
engine::HostValues host_values_of(const pellam::WorkingDoc& held) {
  engine::HostValues values = default_host_values();
  std::string host_key;
  for (const auto& [key, value] : held.params) {
    host_key = key;
    std::replace(host_key.begin(), host_key.end(), '.', '_');
    const auto row = values.find(host_key);
    if (row == values.end()) continue;
    if (host_key.ends_with("_engine")) {
      if (auto pair = engine::engine_control_pair(key, value)) values[pair->first] = pair->second;
    } else {
      row->second = value;
    }
  }
  const auto routes = held.sections.find("routes");
  for (const auto& [key, value] : engine::route_controls_from_rows(routes == held.sections.end() ? json() : routes->second)) {
    values[key] = value;
  }
  return values;
}

json stored_of(const pellam::WorkingDoc& held) {
  json stored = json::object();
  for (const auto& [name, section] : held.sections) stored[name] = section;
  return stored;
}

bool is_host_key(const std::string& key) { return default_host_values().contains(key); }

std::string result_text(const std::expected<engine::SoundCommandResult, std::string>& result) {
  if (!result) return "refused: " + result.error();
  json changes = json::object();
  for (const auto& [key, value] : result->changes) changes[key] = value;
  const json whole = {{"label", result->label}, {"reply", result->reply},
                      {"doc", result->doc ? *result->doc : json("none")}, {"changes", changes}};
  return whole.dump(-1, ' ', false, json::error_handler_t::replace);
}

void check_entry(std::string_view name, const pellam::WorkingDoc& held, const json& params) {
  if (name == "material.pick") return;
  const engine::HostValues values = host_values_of(held);
  const json stored = stored_of(held);
  const engine::HostValues values_before = values;
  const std::string stored_before = stored.dump(-1, ' ', false, json::error_handler_t::replace);

  const auto result = engine::apply_sound_command(values, stored, name, params);
  fuzz::require(values == values_before, "the entry leaves the host values as they were");
  fuzz::require(stored.dump(-1, ' ', false, json::error_handler_t::replace) == stored_before,
                "the entry leaves the stored document as it was");
  fuzz::require(result_text(engine::apply_sound_command(values, stored, name, params)) == result_text(result),
                "the entry answers the same twice");
  if (!result) {
    fuzz::require(!result.error().empty(), "a refusal carries a message");
    return;
  }
  if (result->doc) {
    fuzz::require(result->doc->is_object(), "the new document is an object");
    const auto revision = result->doc->find("norb44v");
    fuzz::require(revision != result->doc->end() && pellam::json_identical(*revision, json(2)),
                  "the new document is of revision 2");
    if (name != "doc.base" && name != "material.relink") {
      fuzz::require(!result->doc->contains("routes"), "a table command's document carries no routes");
    }
  } else {
    fuzz::require(result->changes.empty(), "a command that only reads changes no host value");
  }
  for (const auto& [key, value] : result->changes) {
    static_cast<void>(value);
    fuzz::require(is_host_key(key), "every change is a host parameter");
  }
}

}  // namespace

int test_one_input(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text_of(data, size);
  const std::string_view name = fuzz::take_line(rest);
  const json params = params_of(fuzz::take_line(rest));
  const auto read = pellam::read_sound_text(rest);
  if (!read) {
    fuzz::require(!read.error().empty(), "a refusal carries a message");
    return 0;
  }
  // The opener refuses anything but an object before converting.
  if (!read->is_object()) return 0;
  const pellam::WorkingDoc held = held_document(*read);

  check_entry(name, held, params);

  const auto rows = pellam::sound_command_table();
  const pellam::CommandRow* named = pellam::find_sound_command(rows, name);
  if (named != nullptr) {
    check_row(*named, held, params);
    return 0;
  }
  // A name that names no row picks one by its bytes: every row is reached
  // across the inputs, at the cost of one row an input.
  if (rows.empty()) return 0;
  std::size_t pick = 0;
  for (const char c : name) pick = pick * 131 + static_cast<unsigned char>(c);
  check_row(rows[pick % rows.size()], held, params);
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sound_command", test_one_input, nullptr});

}  // namespace fuzz_sound_command
