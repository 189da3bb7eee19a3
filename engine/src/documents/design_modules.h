#pragma once
// The design modules: the optional third design document, a modular study
// drawn as a catalogue shows it (modules with their controls and jacks, the
// instrument's outer jacks, cords and short jack names). Read once per
// engine build and kept unchanged with the design.
//
// The reader is strict. Every record is an object or an array of its fields
// in declared order; keys are matched exactly and keys a record does not
// have are skipped whatever they hold; a key given twice in a record is an
// error (inside `aliases` the later value wins instead); required keys are
// the texts `study`, `keyId`, `id`, `type`, `key`, `param`, `port`, `dir`,
// `from` and `to`. Null is none only for the optional fields; a null text,
// flag, list or map is refused.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json_read.h"

namespace engine {

// One control of a module as the drawing shows it.
struct DesignControl {
  std::string key;    // the name of the control made from it and of its stored value
  std::string param;  // the module parameter it sets
  std::string kind;   // "keyboard", "meter" and "lane" are no knobs
  std::optional<std::string> label;
  std::optional<std::string> legend;  // printed at the control; preferred to `label`
  std::optional<std::string> range;   // as the legend prints it
  std::optional<double> min;          // one end; not necessarily the lower one
  std::optional<double> max;
  std::optional<std::string> unit;
  std::optional<std::vector<std::string>> names;  // a switch's positions
  std::optional<double> default_value;            // "default"
  std::optional<std::string> default_text;        // "defaultText"
  std::optional<double> drawn;                    // the value the drawing shows the knob at
  std::optional<double> drawn_value;  // "drawnValue": that position as a fraction of min..max
};

// One patch point of a module.
struct DesignJack {
  std::string key;  // the patch name a cord end resolves to
  std::string port;
  std::string dir;                   // "out" is an output, anything else an input
  std::optional<std::string> cv_of;  // "cvOf"
};

// One outer jack of the instrument, on no module.
struct IoJack {
  std::string key;
  std::string id;
  std::string dir;  // "out" is an output, anything else an input
};

struct Cord {
  std::string from;  // an output
  std::string to;    // an input, or a module parameter's "<param>.cv"
};

struct DesignModule {
  std::string id;
  std::string type;  // picks the module's behaviour; "ms20-..." marks an MS-20 patch
  std::vector<DesignControl> controls;
  std::vector<DesignJack> jacks;
};

struct DesignModules {
  std::string study;
  std::string key_id;         // "keyId": a full jack reference is "<keyId>:<name>"
  std::string kind;           // only "modular" makes the design modular
  std::string source;         // quoted in the provenance of every control made from it
  std::string source_sha256;  // "sourceSha256"
  std::vector<DesignModule> modules;
  std::vector<IoJack> io;
  std::vector<Cord> cords;  // kept only: the instrument document's patches wire the modules
  std::unordered_map<std::string, std::string> aliases;  // short jack name -> jack reference
  bool own_controls = false;  // "ownControls": the drawing's controls win over the manual's
};

// The whole document: one record and nothing but JSON white space after it.
// Errors carry the place of the fault (" at line L column C").
std::expected<DesignModules, common::ReadError> read_design_modules(std::string_view text);

// One record at a node, in the object or the array form.
std::expected<DesignModules, common::ReadError> read_design_modules_record(
    const common::Node& node);
std::expected<DesignModule, common::ReadError> read_design_module(const common::Node& node);
std::expected<DesignControl, common::ReadError> read_design_control(const common::Node& node);
std::expected<DesignJack, common::ReadError> read_design_jack(const common::Node& node);
std::expected<IoJack, common::ReadError> read_io_jack(const common::Node& node);
std::expected<Cord, common::ReadError> read_cord(const common::Node& node);

// An optional document given as text is absent when there is no text, or
// when the text trimmed of Unicode white space is empty or exactly "null"
// ("null\n" is what the built-in instrument passes; "NULL" is not absent).
bool is_absent_document(std::optional<std::string_view> text);

// The absence rule, then read_design_modules of the trimmed text. Error
// positions therefore count from the first character that is not white
// space.
std::expected<std::optional<DesignModules>, common::ReadError> read_optional_design_modules(
    std::optional<std::string_view> text);

// `kind` exactly "modular" ("Modular" is not) and at least one module.
bool is_modular(const DesignModules& modules);

// Some module's `type` begins with "ms20-"; `kind` plays no part.
bool is_ms20_patch(const DesignModules& modules);

// The manual control that a module parameter stands for ("vcf", "cut" ->
// "cutoff"), or none. Both names are compared byte for byte.
std::optional<std::string_view> manual_control_for_param(std::string_view module_id,
                                                         std::string_view param);

// The value a design control starts at. Not clamped: callers clamp it into
// the control's range, as only they know whether it has one.
double design_control_default(const DesignControl& control, std::string_view module_id,
                              std::string_view module_type);

// One drawn control chosen to become a control of the design, with its module.
struct DesignControlPair {
  const DesignModule* module = nullptr;
  const DesignControl* control = nullptr;
};

// The controls that become controls of the design, in module order and then
// control order: those with both bounds whose kind is no keyboard, meter or
// lane. Unless the document is an MS-20 patch or owns its controls, a
// control whose module and param name a manual control that is one of
// `provided` (the names the design already gives and uses) is left to the
// design; the control's own key is not compared. The pairs point into
// `modules`.
std::vector<DesignControlPair> design_control_pairs(const DesignModules& modules,
                                                    std::span<const std::string_view> provided);

}  // namespace engine
