#pragma once
// Designs built by hand for the engine tests: features, manual blocks,
// controls and stored values, without going through the documents.

#include <initializer_list>
#include <typeinfo>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/engine.h"
#include "engine/src/models/core/model_layer.h"
#include "engine/src/models/kits/click/click.h"
#include "engine/src/models/modular/modular.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/models/pocket/pocket.h"
#include "engine/src/models/stack/stack.h"
#include "engine/src/models/strain/strain.h"
#include "engine/src/models/strap/strap.h"
#include "engine/src/models/twin/twin.h"
#include "engine/src/tests/non_finite.h"

namespace engine {

// Reaches the engine's model states, which only the engine itself changes.
// A state of a model the design does not play throws std::bad_cast.
struct EngineTestAccess {
  static EngineDesign& design(Engine& e) { return e.design_; }
  // After a test changed the design's document by hand.
  static void document_changed(Engine& e) { e.on_document_applied({}); }
  static EngineClock& clock(Engine& e) { return e.core_.clock; }
  static const EngineCore& core(const Engine& e) { return e.core_; }
  static std::optional<EnginePattern>& pattern(Engine& e) { return e.core_.pattern; }
  static Model& model(Engine& e) { return *e.model_; }
  template <class M>
  static bool plays(Engine& e) {
    return dynamic_cast<M*>(&e.model_->base_model()) != nullptr;
  }
  template <class M>
  static auto& state(Engine& e) {
    return dynamic_cast<M&>(e.model_->base_model()).state;
  }
  // The layer of type L a family put over the design's model.
  template <class L>
  static L& layer(Engine& e) {
    Model* model = e.model_.get();
    while (auto* over = dynamic_cast<ModelLayer*>(model)) {
      if (auto* found = dynamic_cast<L*>(over)) return *found;
      model = &over->below();
    }
    throw std::bad_cast();
  }
  static StackState& stack(Engine& e) { return state<StackModel>(e); }
  static Norb44State& norb44(Engine& e) { return state<Norb44Model>(e); }
  static StrainState& strain(Engine& e) { return state<StrainModel>(e); }
  static TwinState& twin(Engine& e) { return state<TwinModel>(e); }
  static ClickKit& click_kit(Engine& e) { return state<ClickModel>(e); }
  static StrapState& strap(Engine& e) { return state<StrapModel>(e); }
  static ModularState& modular(Engine& e) { return state<ModularModel>(e); }
  static PocketTape& pocket_tape(Engine& e) { return layer<PocketLayer>(e).tape(); }
};

}  // namespace engine

namespace engine::test {

struct ControlSpec {
  std::string_view name;
  double min = 0.0;
  double max = 1.0;
  double default_value = 0.0;
};

inline ModelBlock block(std::string id, std::string name = {},
                        std::vector<std::string> aliases = {}) {
  ModelBlock b;
  b.id = std::move(id);
  b.name = std::move(name);
  b.aliases = std::move(aliases);
  return b;
}

// The Click kit's blocks: its analogue and digital voice generators.
inline std::vector<ModelBlock> click_blocks() {
  return {block("", "Analog Voice Generator"), block("", "Digital Voice Generator")};
}

// A feature that is on; the component it points to is not looked at.
inline DesignFeature feature_on(std::string_view name) {
  DesignFeature feature;
  feature.component = 0;
  feature.name = std::string(name);
  return feature;
}

inline EngineDesign design_with(std::initializer_list<std::string_view> features,
                                std::vector<ModelBlock> blocks = {},
                                std::initializer_list<ControlSpec> controls = {}) {
  EngineDesign design;
  for (const auto name : features) design.features.push_back(feature_on(name));
  design.manual.blocks = std::move(blocks);
  for (const ControlSpec& spec : controls) {
    design.controls.push_back(Control::make("test", spec.name, spec.name, spec.min, spec.max,
                                            spec.default_value, "", ""));
  }
  design.build_features = 0x140;
  return design;
}

// A Strap with its step sequencer's keys (every key up, 16 steps) and one
// other control; `manual_range` marks the step count's range as the
// manual's.
inline EngineDesign strap_sequencer_design(bool manual_range = false) {
  EngineDesign design = design_with({"strap"}, {},
                                    {{"seq_load", 0, 1, 0},
                                     {"seq_run", 0, 1, 0},
                                     {"seq_steps", 0, 100, 16},
                                     {"seq_rest", 0, 1, 0},
                                     {"seq_tie", 0, 1, 0},
                                     {"vcf_cut", 0, 1, 0.5}});
  for (Control& control : design.controls.edit()) {
    control.range_from_manual = manual_range && control.name == "seq_steps";
  }
  if (manual_range) {
    // The length the manual states, as its record reads.
    StatedFigure length;
    length.name = "sequencer length";
    length.value = "100 steps max.";
    length.pages = {1};
    design.figures.push_back(std::move(length));
  }
  return design;
}

inline EngineDesign& store(EngineDesign& design,
                           std::initializer_list<std::pair<std::string, double>> values) {
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  return design;
}

}  // namespace engine::test
