// The Sound entry: a Sound document read off the audio thread into the one
// record the Norb44 voice plays from, and the swap that hands it over.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/sound/xy_morph_keys.h"

namespace engine {
namespace {

// No Sound: the voice plays without materials and never sets them up again.
const nlohmann::json* sound_material_document(const std::shared_ptr<const nlohmann::json>& document) {
  return document == nullptr || document->is_null() ? nullptr : document.get();
}

// The text's value, or none when it is not JSON or nests deeper than the
// plug-in's state reader allows (the outermost container is level 1). The
// parser keeps its own stack, so deep text costs no thread stack; what lies
// below the limit is dropped as it is read.
std::optional<nlohmann::json> sound_text_value(std::string_view text) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t limit = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                               nlohmann::json& /*value*/) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= common::kDefaultMaxDepth) too_deep = true;
    return !too_deep;
  };
  nlohmann::json value = nlohmann::json::parse(text, limit, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

PreparedSoundRef Engine::prepare_sound(const nlohmann::json& document) {
  PatternSetup patterns = pattern_setup_from_doc(document);
  // The materials are read from the upgraded document the record keeps, so
  // a refresh later reads exactly what this set-up read.
  MaterialSlot materials = material_setup_from_doc(sound_material_document(patterns.doc));
  // The XY pad's blend reads the same held document; everything of it that
  // does not move with the controls is made ready here, not per block.
  Norb44XyMorphTable xy_morph =
      patterns.doc && !patterns.doc->is_null() ? prepare_sound_xy_morph(*patterns.doc) : Norb44XyMorphTable{};
  const std::array<LayerMix, 2> layer_mix =
      patterns.doc ? layer_mix_from_doc(*patterns.doc) : std::array<LayerMix, 2>{};
  return std::make_shared<const PreparedSound>(
      PreparedSound{std::move(patterns), std::move(materials), std::move(xy_morph), layer_mix});
}

PreparedSoundRef Engine::refresh_sound_materials(const PreparedSound& held) {
  MaterialSlot materials = material_setup_from_doc(sound_material_document(held.patterns.doc));
  return std::make_shared<const PreparedSound>(PreparedSound{held.patterns, std::move(materials), held.xy_morph, held.layer_mix});
}

void Engine::sound_command(std::string_view text) {
  Norb44Model* model = sound_model();
  if (model == nullptr) return;
  const std::optional<nlohmann::json> value = sound_text_value(text);
  if (!value) return;
  // Off the audio thread: the layer voices are stocked for the record
  // first, and the record let go is freed here.
  PreparedSoundRef record = prepare_sound(*value);
  model->stock_for_sound(record.get());
  (void)model->apply_sound(std::move(record));
}

PreparedSoundRef Engine::take_sound_record(PreparedSoundRef record) {
  Norb44Model* model = sound_model();
  if (model == nullptr) return record;
  return model->apply_sound(std::move(record));
}

Norb44Model* Engine::sound_model() {
  if (!feature_enabled("sound")) return nullptr;
  return dynamic_cast<Norb44Model*>(&model_->base_model());
}

}  // namespace engine
