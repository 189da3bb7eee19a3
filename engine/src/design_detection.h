#pragma once
// Which of the engine's model families a design is. The engine stores no
// current model: every dispatcher asks these tests again, in one fixed
// order, and the first test that holds decides.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/engine_design.h"
#include "engine/src/manual_model.h"

namespace engine {

// Appends the slug of `text` to `out`: ASCII digits kept, ASCII letters
// lowered, every other character (non-ASCII included) dropped.
void slugify(std::string_view text, std::string& out);

// Some block's slugged name, or one of its slugged aliases, contains `key`.
// The key is not slugged; an empty key matches as soon as there is a block.
bool has_block(std::span<const ModelBlock> blocks, std::string_view key);

// Every one of `ids` is exactly the id of some block.
bool has_block_ids(std::span<const ModelBlock> blocks, std::initializer_list<std::string_view> ids);

// Design modules of kind exactly "modular" with at least one module.
bool is_modular_design(const EngineDesign& design);

bool is_click_design(const EngineDesign& design);
bool is_song_design(const EngineDesign& design);
bool is_steps_design(const EngineDesign& design);
bool is_grid_design(const EngineDesign& design);
bool is_console_design(const EngineDesign& design);
bool is_pads_design(const EngineDesign& design);
bool is_dust_design(const EngineDesign& design);
bool is_spark_design(const EngineDesign& design);
bool is_touch_design(const EngineDesign& design);
bool is_operator_design(const EngineDesign& design);
bool is_vector_design(const EngineDesign& design);
bool is_copy_design(const EngineDesign& design);
bool is_stack_design(const EngineDesign& design);
bool is_station_design(const EngineDesign& design);
bool is_twin_design(const EngineDesign& design);
bool is_table_design(const EngineDesign& design);
bool is_strap_design(const EngineDesign& design);
bool is_strain_design(const EngineDesign& design);
bool is_norb44_design(const EngineDesign& design);
bool is_octet_design(const EngineDesign& design);
bool is_pocket_design(const EngineDesign& design);
bool is_a440_design(const EngineDesign& design);
bool is_titan_design(const EngineDesign& design);
bool is_wave_design(const EngineDesign& design);
bool is_clav_design(const EngineDesign& design);

// The model families in dispatch order.
enum class EngineModel : std::uint8_t {
  Click,
  Song,
  Steps,
  Grid,
  Console,
  Pads,
  Dust,
  Spark,
  Touch,
  Operator,
  Vector,
  Copy,
  Stack,
  Station,
  Twin,
  Table,
  Strap,
  Strain,
  Norb44,
  Octet,
  Modular,
  Generic,
};

// The first family whose test holds; Generic when none does.
EngineModel engine_model(const EngineDesign& design);

// The drum and groove kits come first in the order.
inline bool is_kit_model(EngineModel model) { return model <= EngineModel::Touch; }

}  // namespace engine
