#include "engine/src/models/norb44/sound/norb44_sound_apply.h"

#include <utility>

#include "engine/pellam/pellam-play/step_pattern.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"
#include "engine/src/models/norb44/rig/norb44_rig.h"
#include "engine/src/models/norb44/rig/norb44_workshop.h"

namespace engine {
namespace {

const std::shared_ptr<const LayerMaterials>& sound_apply_part_materials(const MaterialSlot& slot,
                                                                       std::uint64_t part) {
  return part == 0 ? slot.layer_a : slot.layer_b;
}

// The applied Sound's curves, or the shared empty set.
pellam::CurveSetRef sound_apply_tables(const Norb44State& state) {
  if (state.sound && state.sound->patterns.curves) return state.sound->patterns.curves;
  return empty_curve_set_ref();
}

// Stores the record handed over (applied when it is a Sound) and returns
// the one held before it.
PreparedSoundRef sound_apply_store(Norb44State& state, PreparedSoundRef record) {
  PreparedSoundRef let_go = std::move(state.sound_record);
  state.sound = sound_record_applies(record.get()) ? record : nullptr;
  state.sound_record = std::move(record);
  return let_go;
}

}  // namespace

bool sound_record_applies(const PreparedSound* record) {
  if (record == nullptr || record->patterns.doc == nullptr) return false;
  const nlohmann::json& doc = *record->patterns.doc;
  return doc.is_object() && !doc.empty();
}

void set_layer_voice_curves(LayerVoice& layer, const pellam::CurveSetRef& tables) {
  (void)layer.replace_tables(tables);
}

void norb44_pool_sound_inputs(Norb44State& state) {
  if (!state.layer_pool) return;
  const pellam::CurveSetRef tables = sound_apply_tables(state);
  for (std::uint8_t part = 0; part < 2; ++part) {
    state.layer_pool->set_tables(part, tables);
    state.layer_pool->set_materials(part, sound_apply_part_materials(state.material, part));
  }
}

PreparedSoundRef norb44_apply_sound(Norb44State& state, PreparedSoundRef record) {
  // The old record still holds its curves, patterns and materials while
  // every reference below moves on, so nothing is freed here.
  PreparedSoundRef let_go = sound_apply_store(state, std::move(record));
  const pellam::CurveSetRef tables = sound_apply_tables(state);
  if (state.mod) set_mod_curves(*state.mod, tables);
  if (state.layer_pool) {
    for (std::uint8_t part = 0; part < 2; ++part) state.layer_pool->set_tables(part, tables);
    for (const PoolVoice& voice : state.voices) {
      if (voice.layer_voice == kNoLayerVoice) continue;
      set_layer_voice_curves(state.layer_pool->voice(voice.layer_voice), tables);
    }
  }
  if (state.rig) {
    auto& players = state.rig->players;
    if (state.sound) {
      players[0].load_patterns(state.sound->patterns.patterns_a);
      players[1].load_patterns(state.sound->patterns.patterns_b);
    } else {
      // A rig built from now on starts with the default patterns; one that
      // exists already takes them too, rather than playing on the patterns
      // of a Sound that has gone.
      const pellam::StepPatternSet defaults{};
      for (pellam::PatternPlayer& player : players) player.load_patterns(defaults);
    }
  }
  refresh_materials(state);
  return let_go;
}

void refresh_materials(Norb44State& state) {
  state.material = state.sound ? state.sound->materials : state.no_materials;
  if (state.layer_pool) {
    for (std::uint8_t part = 0; part < 2; ++part) {
      state.layer_pool->set_materials(part, sound_apply_part_materials(state.material, part));
    }
    for (const PoolVoice& voice : state.voices) {
      if (voice.layer_voice == kNoLayerVoice) continue;
      state.layer_pool->voice(voice.layer_voice)
          .set_materials(sound_apply_part_materials(state.material, voice.part == 0 ? 0 : 1));
    }
  }
  norb44_take_conv_unit(state);
}

void norb44_take_conv_unit(Norb44State& state) {
  if (!state.rig) return;
  // The same material, or none while none is bound, changes nothing.
  if (state.workshop) {
    (void)state.workshop->take_conv(*state.rig, state.material.conv1);
  } else {
    // Nothing runs beside this thread: built here.
    set_conv_material(*state.rig, state.material.conv1);
  }
}

PreparedSoundRef norb44_take_sound(Norb44State& state, PreparedSoundRef record) {
  const PreparedSound* held = state.sound_record.get();
  const bool same_patterns = record != nullptr && held != nullptr && record->patterns.doc == held->patterns.doc &&
                             record->patterns.curves == held->patterns.curves;
  if (!same_patterns) return norb44_apply_sound(state, std::move(record));
  PreparedSoundRef let_go = sound_apply_store(state, std::move(record));
  refresh_materials(state);
  return let_go;
}

void stock_layers_for_sound(LayerVoicePool& pool, const PreparedSound* record,
                            const std::array<std::optional<LayerParams>, 2>& wanted) {
  const bool applies = sound_record_applies(record);
  const pellam::CurveSetRef tables = applies && record->patterns.curves ? record->patterns.curves
                                                                         : empty_curve_set_ref();
  const LayerMaterials none{};
  for (std::uint8_t part = 0; part < 2; ++part) {
    if (!wanted[part]) continue;
    const std::shared_ptr<const LayerMaterials>& materials =
        applies ? sound_apply_part_materials(record->materials, part) : nullptr;
    pool.prepare_stock(part, *wanted[part], materials ? *materials : none, tables);
  }
}

}  // namespace engine
