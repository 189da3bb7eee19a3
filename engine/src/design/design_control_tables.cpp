#include "engine/src/design/design_control_tables.h"

#include <array>
#include <utility>

#include "engine/src/controls/control_edits.h"
#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/design/wave_adjustments.h"
#include "engine/src/tables/clav.h"
#include "engine/src/tables/click.h"
#include "engine/src/tables/console.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tables/duophonic.h"
#include "engine/src/tables/dust.h"
#include "engine/src/tables/grid.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/mini.h"
#include "engine/src/tables/octet.h"
#include "engine/src/tables/operator.h"
#include "engine/src/tables/pads.h"
#include "engine/src/tables/partials.h"
#include "engine/src/tables/pilot.h"
#include "engine/src/tables/pin.h"
#include "engine/src/tables/pocket.h"
#include "engine/src/tables/quint.h"
#include "engine/src/tables/sextet.h"
#include "engine/src/tables/song.h"
#include "engine/src/tables/spark.h"
#include "engine/src/tables/split.h"
#include "engine/src/tables/stack.h"
#include "engine/src/tables/station.h"
#include "engine/src/tables/steps.h"
#include "engine/src/tables/strain.h"
#include "engine/src/tables/strap.h"
#include "engine/src/tables/table_model.h"
#include "engine/src/tables/titan.h"
#include "engine/src/tables/touch.h"
#include "engine/src/tables/twin.h"
#include "engine/src/tables/two_osc.h"
#include "engine/src/tables/vector.h"
#include "engine/src/tables/wave.h"

namespace engine {
namespace {

bool on(const EngineDesign& design, std::string_view feature) { return has_feature(design, feature); }

// ---- the steps ------------------------------------------------------------------

bool two_osc_output(const EngineDesign& d) {
  return design_facts(d).two_oscillators && !on(d, "bitpath") && !on(d, "chorus");
}
bool two_osc_path(const EngineDesign& d) {
  return design_facts(d).two_oscillators && (on(d, "bitpath") || on(d, "chorus"));
}
void keyboard_table(EngineDesign& d) {
  if (on(d, "quint")) {
    quint_controls(d.controls.edit());
  } else if (on(d, "horn")) {
    horn_controls(d.controls.edit());
  } else if (on(d, "split")) {
    split_controls(d.controls.edit(), d.figures);
  } else {
    octet_controls(d.controls.edit());
  }
}

void apply_operator(EngineDesign& d) { operator_controls(d.controls.edit(), d.figures); }
void apply_vector(EngineDesign& d) { vector_controls(d.controls.edit(), d.manual); }
void apply_wave(EngineDesign& d) {
  wave_controls(d.controls.edit(), d.manual);
  wave_adjustments(d);
}
void apply_table(EngineDesign& d) { table_controls(d.controls.edit(), d.figures, d.manual.unknowns); }
void apply_strap(EngineDesign& d) { strap_controls(d.controls.edit(), d.figures, d.manual); }
void apply_twin(EngineDesign& d) { twin_controls(d.controls.edit(), d.figures); }
void apply_titan(EngineDesign& d) { titan_controls(d.controls.edit()); }
void apply_station(EngineDesign& d) { station_controls(d.controls.edit(), d.manual); }

void apply_norb44(EngineDesign& d) {
  norb44_controls(d.controls.edit(), d.build_features);
  d.views = norb44_switched_off_controls(d.build_features);
}

void apply_duophonic(EngineDesign& d) {
  const bool allocation = has_block_ids(d, {"duophonic-oscillator-allocation"});
  duophonic_controls(d.controls.edit(), d.figures,
                     on(d, "suboscillator") || has_block_ids(d, {"duophonic-oscillator-allocation", "sub-oscillator"}),
                     on(d, "noise"), on(d, "highpass"), on(d, "chorus"), allocation,
                     has_block_ids(d, {"duophonic-oscillator-allocation", "oscillator-mixer"}));
}

const auto kSteps = std::to_array<ControlTableStep>({
    {"two_osc_controls", is_two_osc_design,
     [](EngineDesign& d) {
       constexpr std::array<std::string_view, 1> kNotch{"notch"};
       two_osc_controls(d.controls.edit(), d.figures, find_control_net(d.ir.nets, kNotch) != nullptr);
     }},
    {"two_osc_output_controls", two_osc_output,
     [](EngineDesign& d) { two_osc_output_controls(d.controls.edit(), d.figures); }},
    {"two_osc_path_controls", two_osc_path,
     [](EngineDesign& d) { two_osc_path_controls(d.controls.edit(), d.figures, on(d, "bitpath"), on(d, "chorus")); }},
    {"partials_controls", [](const EngineDesign& d) { return on(d, "partials"); },
     [](EngineDesign& d) { partials_controls(d.controls.edit(), d.figures, on(d, "chorus"), on(d, "reverb")); }},
    {"copy_controls", is_copy_design,
     [](EngineDesign& d) { copy_controls(d.controls.edit()); }},
    {"pilot_controls", [](const EngineDesign& d) { return on(d, "triple"); },
     [](EngineDesign& d) { pilot_controls(d.controls.edit()); }},
    {"mini_controls", is_a440_design, [](EngineDesign& d) { mini_controls(d.controls.edit()); }},
    {"pin_controls", [](const EngineDesign& d) { return on(d, "pin"); },
     [](EngineDesign& d) { pin_controls(d.controls.edit()); }},
    {"pocket_controls",
     is_pocket_design,
     [](EngineDesign& d) { pocket_controls(d.controls.edit()); }},
    {"sextet_controls",
     [](const EngineDesign& d) { return has_block_ids(d, {"oscillator-slop", "poly-mod", "arpeggiator"}); },
     [](EngineDesign& d) { sextet_controls(d.controls.edit()); }},
    {"song_controls",
     is_song_design,
     [](EngineDesign& d) { song_controls(d.controls.edit()); }},
    {"click_controls",
     is_click_design,
     [](EngineDesign& d) { click_controls(d.controls.edit()); }},
    {"steps_controls",
     is_steps_design,
     [](EngineDesign& d) { steps_controls(d.controls.edit()); }},
    {"grid_controls",
     is_grid_design,
     [](EngineDesign& d) { grid_controls(d.controls.edit()); }},
    {"console_controls",
     is_console_design,
     [](EngineDesign& d) { console_controls(d.controls.edit()); }},
    {"dust_controls",
     is_dust_design,
     [](EngineDesign& d) { dust_controls(d.controls.edit()); }},
    {"spark_controls",
     is_spark_design,
     [](EngineDesign& d) { spark_controls(d.controls.edit()); }},
    {"pads_controls",
     is_pads_design,
     [](EngineDesign& d) { pads_controls(d.controls.edit()); }},
    {"touch_controls", is_touch_design,
     [](EngineDesign& d) { touch_controls(d.controls.edit()); }},
    {"keyboard_controls", is_octet_design, keyboard_table},
    {"stack_controls", is_stack_design,
     [](EngineDesign& d) { stack_controls(d.controls.edit()); }},
    {"clav_controls", is_clav_design,
     [](EngineDesign& d) { clav_controls(d.controls.edit()); }},
    // The six tables below run twice: a later table may take back a name an
    // earlier one gave, and the second pass settles the order.
    {"operator_controls", is_operator_design, apply_operator},
    {"vector_controls", is_vector_design, apply_vector},
    {"wave_controls", is_wave_design, apply_wave},
    {"table_controls", is_table_design, apply_table},
    {"strap_controls", is_strap_design, apply_strap},
    {"twin_controls", is_twin_design, apply_twin},
    {"titan_controls", is_titan_design, apply_titan},
    {"station_controls", is_station_design, apply_station},
    {"operator_controls", is_operator_design, apply_operator},
    {"vector_controls", is_vector_design, apply_vector},
    {"wave_controls", is_wave_design, apply_wave},
    {"table_controls", is_table_design, apply_table},
    {"strap_controls", is_strap_design, apply_strap},
    {"twin_controls", is_twin_design, apply_twin},
    {"titan_controls", is_titan_design, apply_titan},
    {"strain_controls", is_strain_design,
     [](EngineDesign& d) { strain_controls(d.controls.edit(), d.figures); }},
    {"norb44_controls", is_norb44_design, apply_norb44},
    {"station_controls", is_station_design, apply_station},
    {"duophonic_controls", is_duophonic_design, apply_duophonic},
});

}  // namespace

std::span<const ControlTableStep> control_table_steps() { return kSteps; }

void apply_control_tables(EngineDesign& design, std::span<const ControlTableStep> steps) {
  for (const ControlTableStep& step : steps) {
    if (step.when(design)) step.apply(design);
  }
}

}  // namespace engine
