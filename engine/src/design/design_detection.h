#pragma once
// Which of the engine's model families a design is. The tests run once,
// where the design is bound: the answers travel with it as its
// DesignKinds, and the rest of the engine asks the families' facts
// (design/model_facts.h) instead of a test.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/design/design_kinds.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

// Some block's slugged name, or one of its slugged aliases, contains `key`.
// The key is not slugged; an empty key matches as soon as there is a block.
bool has_block(std::span<const ModelBlock> blocks, std::string_view key);

// Every one of `ids` is exactly the id of some block.
bool has_block_ids(std::span<const ModelBlock> blocks, std::initializer_list<std::string_view> ids);
// The same of the design's manual blocks.
bool has_block_ids(const EngineDesign& design, std::initializer_list<std::string_view> ids);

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
// Two oscillators and none of the models that play their own.
bool is_two_osc_design(const EngineDesign& design);
bool is_duophonic_design(const EngineDesign& design);

// The first family whose test holds; Generic when none does.
EngineModel engine_model(const EngineDesign& design);
VoiceModel select_voice_model(const EngineDesign& design);

// Every test's answer for `design`.
DesignKinds detect_kinds(const EngineDesign& design);
// The kinds the design was bound with; a design not bound yet (one being
// instantiated, or put together by hand) is tested now.
DesignKinds design_kinds(const EngineDesign& design);
// Binds a design that has no kinds yet.
void bind_kinds(EngineDesign& design);

// The drum and groove kits come first in the order.
inline bool is_kit_model(EngineModel model) { return model <= EngineModel::Touch; }

}  // namespace engine
