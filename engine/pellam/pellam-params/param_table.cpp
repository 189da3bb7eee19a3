#include "engine/pellam/pellam-params/param_table.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "common/once.h"
#include "engine/pellam/pellam-params/help_texts.h"
#include "engine/pellam/pellam-params/fx_rows.h"
#include "engine/pellam/pellam-params/layer_rows.h"
#include "engine/pellam/pellam-params/sound_rows.h"

namespace pellam {
namespace {

// The order of the builders fixes every row's slot, and slots are what saved
// Sounds, bound units and compiled routes hold: never reorder them.
std::vector<ParamRow> build_param_table() {
  RowBuilder builder;
  builder.scope = kScopeSound;
  build_sound_wide_rows(builder);
  for (const std::uint8_t layer : {kScopeLayerA, kScopeLayerB}) {
    builder.scope = layer;
    build_layer_rows(builder);
    builder.scope = kScopeSound;
  }
  build_effect_unit_rows(builder);

  std::vector<ParamRow> rows = std::move(builder.rows);
  // Slots travel as 16 bits, and 0xFFFF means "no slot" to the modulation
  // plan; a table that big is a builder bug that would alias rows.
  if (rows.size() >= 0xFFFF) std::abort();

  // Effect-unit rows took their help while they were built; the help files
  // serve no unit key, so the lookup leaves them as they are.
  for (ParamRow& row : rows) {
    if (std::optional<HelpEntry> help = help_for_key(row.key)) {
      row.help = std::move(help->sentence);
      row.try_text = std::move(help->try_text);
    }
  }
  return rows;
}

common::OnceCell<std::vector<ParamRow>>& table_cell() {
  static common::OnceCell<std::vector<ParamRow>> cell;
  return cell;
}

}  // namespace

const std::vector<ParamRow>& param_table() { return table_cell().get_or_init(build_param_table); }

const ParamTableView& param_table_view() {
  static const RowTableView view(param_table());
  return view;
}

}  // namespace pellam
