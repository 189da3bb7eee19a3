#include "plugins/plinthwork-norb44/builtin_documents.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json_write.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/catalogue/model_stages.h"
#include "engine/src/controls/control.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"

namespace norb44 {
namespace {

// The design id's digits, the export time and the sha256 texts are those of
// the export this module was made from; "modules" is the digest of the
// design-modules text below.
constexpr std::string_view kEngineSummary = R"json({
  "engine": "emb-norb44-3c7a91e0b4d2",
  "instrument": "norb44",
  "engineName": "Norb44",
  "study": "norb44-study",
  "keyId": "trelk-export-key-2",
  "editor": {"w": 1180, "h": 720},
  "origin": "emberset export 2.3",
  "exported": "2026-11-03T14:22:07.481Z",
  "from": {
    "ir": "engine/ir.json",
    "model": "engine/manual_model.json",
    "modules": "engine/design_modules.json",
    "api": "engine/parameters.json"
  },
  "sha256": {
    "ir": "5d0c7e2a91f48b36ce07d5a1b8f2e64930c7ad15e8b4f60297a3dc1e58b06f4a",
    "model": "b81f3a6e0d47c952f1e08a3d6c75b294e13f0a8d57c26b49e0f3d81a6c59e207",
    "modules": "38e0b9de817f645c4bec37c0d4a3e58baecccb040f5718dc069a72c7385a0bed"
  },
  "kernel": "vrel-core 0.44.1"
}
)json";

constexpr std::string_view kExportedState = R"json({
  "controls": { "voices_active": 0 },
  "patches": [],
  "vintage": null
}
)json";

constexpr std::string_view kIdManifest = "{\"keys\": []}\n";

constexpr std::string_view kDesignModules = "null\n";

constexpr std::string_view kEngineId = "emb-norb44-3c7a91e0b4d2";

// The build features the design was exported with; the parameter document
// shows the control ranges they give.
constexpr std::uint32_t kExportFeatures = 0x140;

// Controls the design publishes, in the order the host numbers them.
constexpr std::array<std::string_view, 40> kPartControls = {
    "osc1_wave",  "osc1_coarse", "osc1_fine",   "osc1_pw",    "osc1_ss_detune", "osc1_ss_spread",
    "osc2_wave",  "osc2_coarse", "osc2_fine",   "osc2_link",  "osc2_depth",     "mix_osc1",
    "mix_osc2",   "mix_noise",   "f_type",      "f_slope",    "f_cutoff",       "f_res",
    "f_env",      "f_key",       "fenv_a",      "fenv_d",     "fenv_s",         "fenv_r",
    "aenv_a",     "aenv_d",      "aenv_s",      "aenv_r",     "lfo_rate",       "lfo_wave",
    "lfo_pitch",  "lfo_filter",  "lfo_amp",     "level",      "pan",            "mute",
    "solo",       "send_dist",   "send_spring", "send_delay"};

constexpr std::array<std::string_view, 28> kSharedControls = {
    "mode",          "split",         "balance",         "part_detune",   "master",
    "g_f_type",      "g_f_cutoff",    "g_f_res",         "g_f_spread",    "g_fenv_a",
    "g_fenv_d",      "g_fenv_s",      "g_fenv_r",        "g_fenv_amt",    "g_lfo_rate",
    "g_lfo_wave",    "g_lfo_amt",     "fx_dist_drive",   "fx_dist_tone",  "fx_dist_mix",
    "fx_spring_mix", "fx_spring_drive", "fx_spring_pressure", "fx_delay_mix", "fx_delay_time",
    "fx_delay_feedback", "vox_mode", "vox_glide"};

constexpr std::array<std::string_view, 5> kPatternControls = {"pat_on", "pat_rate", "pat_order",
                                                              "pat_oct", "pat_latch"};

constexpr int kStatedQuantities = 1431;

std::vector<std::string> published_names() {
  std::vector<std::string> names;
  for (std::string_view part : {"a_", "b_"}) {
    for (std::string_view name : kPartControls) names.push_back(std::string(part) + std::string(name));
  }
  for (std::string_view name : kSharedControls) names.emplace_back(name);
  for (std::string_view part : {"a_", "b_"}) {
    for (std::string_view name : kPatternControls) {
      names.push_back(std::string(part) + std::string(name));
    }
  }
  names.emplace_back("voices_active");
  return names;
}

void write_control(common::JsonWriter& out, const engine::Control& control) {
  out.begin_object();
  out.key("name").string(control.name);
  out.key("label").string(control.label);
  out.key("min").number(control.min);
  out.key("max").number(control.max);
  out.key("default").number(control.default_value);
  out.key("unit").string(control.unit);
  out.key("value").number(control.default_value);
  out.key("set").boolean(false);
  out.key("pages").begin_array();
  for (std::uint32_t page : control.pages) out.unsigned_integer(page);
  out.end_array();
  out.key("page").null();
  out.key("note").string(control.note);
  out.key("rangeFromManual").boolean(control.range_from_manual);
  out.key("source").string(control.source);
  out.key("block").null();
  out.key("stage").null();
  out.end_object();
}

// The stages the engine's catalogue gives the built-in design, so the
// document lists what the engine reports rather than a copy of it.
std::vector<engine::ManualModelStage> catalogue_stages() {
  auto ir = engine::read_ir(engine::builtin_netlist_text());
  // The netlist reads (its own test holds it to that); a failure would
  // show as a short stage list in the document's test.
  if (!ir.has_value()) return {};
  return engine::model_stages(*ir, engine::builtin_manual_model());
}

// The record's fields in record order.
void write_stage(common::JsonWriter& out, const engine::ManualModelStage& stage) {
  out.begin_object();
  out.key("id").string(stage.id);
  out.key("label").string(stage.label);
  out.key("key").string(stage.key);
  out.key("provenance").string(stage.provenance);
  out.key("pages").begin_array();
  for (std::uint32_t page : stage.pages) out.unsigned_integer(page);
  out.end_array();
  out.key("text").string(stage.text);
  out.key("block");
  if (stage.block.has_value()) {
    out.string(*stage.block);
  } else {
    out.null();
  }
  out.end_object();
}

// The document's first two members: the engine and its parameters.
void write_engine_and_parameters(common::JsonWriter& out) {
  const std::vector<engine::Control>& table = engine::norb44_row_controls(kExportFeatures);
  std::unordered_map<std::string_view, const engine::Control*> by_name;
  for (const engine::Control& control : table) by_name.emplace(control.name, &control);
  out.key("engine").string(kEngineId);
  out.key("parameters").begin_array();
  for (const std::string& name : published_names()) {
    // Every published name is a row of the table; a missing one would be
    // caught by the reader's test as a short parameter list.
    auto found = by_name.find(name);
    if (found != by_name.end()) write_control(out, *found->second);
  }
  out.end_array();
}

std::string make_parameter_document() {
  std::string text;
  common::JsonWriter out(text);
  out.begin_object();
  write_engine_and_parameters(out);
  out.key("controlPaths").begin_array().end_array();
  out.key("modelStages").begin_array();
  for (const engine::ManualModelStage& stage : catalogue_stages()) write_stage(out, stage);
  out.end_array();
  out.key("statedQuantities").integer(kStatedQuantities);
  out.end_object();
  text.push_back('\n');
  return text;
}

std::string make_parameter_rows_document() {
  std::string text;
  common::JsonWriter out(text);
  out.begin_object();
  write_engine_and_parameters(out);
  out.end_object();
  text.push_back('\n');
  return text;
}

}  // namespace

std::string_view engine_summary_text() { return kEngineSummary; }

std::string_view exported_state_text() { return kExportedState; }

std::string_view id_manifest_text() { return kIdManifest; }

std::string_view design_modules_text() { return kDesignModules; }

std::string_view parameter_document_text() {
  static const std::string kText = make_parameter_document();
  return kText;
}

std::string_view parameter_rows_text() {
  static const std::string kText = make_parameter_rows_document();
  return kText;
}

}  // namespace norb44
