#pragma once
// The plug-in's parameter table: one row per control of the parameter
// document, the plug-in's own service rows and, for a design with a step
// sequencer, its step rows. The host, the host command engine and the
// editor see every parameter through it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/param_desc.h"
#include "plugins/plinthwork-norb44/exported_records.h"

namespace norb44 {

// A control the host sees as step numbers 0 to its step count: a unit that
// counts things and a whole span of at most 64.
bool is_stepped(const PublishedControl& control);
// The span rounded, 0 when negative; meaningful for stepped controls.
std::uint32_t step_count(const PublishedControl& control);

// The middle part of a dotted key of three or more parts ("seq.step1.pitch"
// gives "step1"); "manual" for every other key.
std::string row_group(std::string_view key);

// The row of one control, numbered 0 until the table numbers it. A stepped
// control's row is labelled with the position names its help lists, when it
// lists one for every step.
host::ParamDesc document_row(const PublishedControl& control);
// "service.midi", "service.clock", "service.trim", "service.release",
// "service.age", in that order; the toggles labelled with their texts.
std::vector<host::ParamDesc> service_rows();
// Pitch, accent and slide of steps 1 to 16, then "seq.run": 49 rows.
std::vector<host::ParamDesc> sequencer_rows();
// A design-modules document brings its own sequencer, so the step rows
// exist only without one and when some control belongs to the stage
// "sequencer".
bool has_sequencer_rows(std::span<const PublishedControl> controls,
                        std::string_view design_modules_text);

struct ParamTable {
  // Ordered, display names unique, each row's id its index.
  std::vector<host::ParamDesc> rows;
  // Per row: the min of the control found by the row's key (the first
  // control of that name) when that control is stepped.
  std::vector<std::optional<double>> step_bases;

  // The value the host sees for a control value: the step number for a
  // stepped control, else the value. Unchanged for an index past the table.
  double plain_value(std::size_t index, double value) const;
  // The inverse: the control's own value for a host value.
  double engine_value(std::size_t index, double value) const;
  // One value per row: the control's exported value as the host sees it,
  // else the row default. Not clamped.
  std::vector<double> initial_values(const std::map<std::string, double>& controls) const;
};

// Rows of the controls, the service rows and maybe the step rows; the rows
// whose keys the manifest lists first, in its order; names made unique by
// adding the group, or failing that the key; ids numbered.
ParamTable build_param_table(std::span<const PublishedControl> controls,
                             std::string_view design_modules_text,
                             std::span<const std::string> manifest_keys);

// The table of the module's own documents, built by the first caller of the
// process (the others wait) and then read without locking.
const ParamTable& param_table();
std::span<const host::ParamDesc> params();
double param_plain_value(std::size_t index, double value);
double param_engine_value(std::size_t index, double value);
std::vector<double> initial_param_values(const std::map<std::string, double>& controls);

}  // namespace norb44
