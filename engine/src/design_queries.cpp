/*
 * Decides between two fallback voices by ruling out the designs that other tests claim. Each query
 * gathers its exclusions in `claimed`, where the first test that holds ends the evaluation. The
 * duophonic query also excludes whatever the two-oscillator query accepts, so the two never hold
 * for one design.
 */
#include "engine/src/design_queries.h"

#include "engine/src/design_detection.h"

namespace engine {
namespace {

// Every id must be present and match exactly; one missing block makes the group fail.
bool blocks(const EngineDesign& design, std::initializer_list<std::string_view> ids) {
  return has_block_ids(design.manual.blocks, ids);
}

// Looser than `blocks`: each key need only occur within a slugged block name or alias, so the keys
// are written already slugged.
bool both_blocks(const EngineDesign& design, std::string_view a, std::string_view b) {
  return has_block(design.manual.blocks, a) && has_block(design.manual.blocks, b);
}

}  // namespace

bool is_two_osc_design(const EngineDesign& design) {
  const bool claimed =
      has_feature(design, "triple") ||
      blocks(design, {"oscillator-bank", "loudness-contour", "modulation-mix"}) ||
      is_octet_design(design) || has_feature(design, "stack") || has_feature(design, "operator") ||
      has_feature(design, "wavebank") || has_feature(design, "twin") ||
      both_blocks(design, "analogvoicegenerator", "digitalvoicegenerator") ||
      blocks(design, {"pattern-and-song-modes", "sequence-memory", "key-assign"}) ||
      both_blocks(design, "commontrigger", "voicetriggergates") ||
      both_blocks(design, "drumsoundgenerator", "muxdrums") || is_console_design(design) ||
      is_pads_design(design) || is_dust_design(design) || is_spark_design(design) ||
      is_click_design(design) || is_song_design(design) || is_strain_design(design) ||
      is_norb44_design(design);
  // Being unclaimed is not enough; the second oscillator must be there as well.
  return !claimed && has_feature(design, "oscillator2");
}

bool is_duophonic_design(const EngineDesign& design) {
  // Requirements are written here as negated exclusions: the design needs "oscillator" and at
  // least one of "suboscillator" and "noise". An otherwise unclaimed design with "oscillator" and
  // "noise" passes; without "noise" and "suboscillator" it fails.
  const bool claimed =
      blocks(design, {"oscillator-slop", "poly-mod", "arpeggiator"}) || is_titan_design(design) ||
      !has_feature(design, "oscillator") ||
      (!has_feature(design, "suboscillator") && !has_feature(design, "noise")) ||
      is_two_osc_design(design) || has_feature(design, "triple") ||
      blocks(design, {"oscillator-bank", "loudness-contour", "modulation-mix"}) ||
      is_octet_design(design) || is_stack_design(design) || is_operator_design(design) ||
      is_vector_design(design) || is_wave_design(design) || is_table_design(design) ||
      is_strap_design(design) || is_twin_design(design) || is_click_design(design) ||
      is_song_design(design) || is_steps_design(design) || is_grid_design(design) ||
      is_console_design(design) || is_pads_design(design) || is_touch_design(design) ||
      is_dust_design(design) || is_spark_design(design) || is_strain_design(design) ||
      is_norb44_design(design);
  return !claimed;
}

}  // namespace engine
