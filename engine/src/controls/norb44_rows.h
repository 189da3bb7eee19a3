#pragma once
// Building blocks of the Norb44 control table, shared by the files that each
// write one section of it.

#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_controls.h"

namespace engine::norb44 {

// The positions and counts several sections share.
inline constexpr std::string_view kOffOn = "0, OFF; 1, ON";
inline constexpr std::string_view kFilterModels =
    "0, Ladder; 1, Cascade; 2, Diode; 3, Sallen-Key; 4, Morph SVF; 5, OTA; 6, Low-pass; "
    "7, High-pass; 8, Band-pass; 9, Notch; 10, Peak; 11, All-pass; 12, Comb; 13, Formant; "
    "14, Phaser; 15, Flanger; 16, Drawn; 17, Resonator";
// The modulation routes of a part.
inline constexpr int kRouteCount = 64;

// The name of `pattern` for one instance: every '#' becomes the number.
std::string instance_name(std::string_view pattern, int instance);

// "positions (0, A; 1, B); " for the list "0, A; 1, B", or nothing when the
// list is empty.
std::string positions_prefix(std::string_view positions);

// A row that stands for one Pellam parameter row: the control's name is the
// Pellam key with '.' written '_'. The label and the help sentence come from
// the Pellam row; `ending`, when given, follows its help.
struct PellamRowSpec {
  std::string_view name;
  std::string_view unit;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
  // "0, Off; 1, On" for a row with named positions; "@" takes the names from
  // the Pellam row itself.
  std::string_view positions;
};
Norb44Row pellam_row(const PellamRowSpec& spec, std::string_view phase, std::string_view ending = {});

// The same with the Norb44's own wording in place of the Pellam label and
// help.
Norb44Row pellam_row_worded(const PellamRowSpec& spec, std::string_view phase,
                            std::string_view wording);

// Rows 116 to 795: the layers, modulation, voices, routes, views and racks.
void append_layer_rows(std::vector<Norb44Row>& rows);

// Rows 796 to 1,399: effect units, layer sends, patterns, route curves and
// sample engines.
void append_effect_rows(std::vector<Norb44Row>& rows);

}  // namespace engine::norb44
