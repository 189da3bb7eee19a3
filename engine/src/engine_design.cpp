#include "engine/src/engine_design.h"

#include <array>
#include <cmath>
#include <utility>

#include "engine/src/build_features.h"
#include "engine/src/manual_controls.h"
#include "engine/src/model/model_stages.h"
#include "engine/src/name_helpers.h"
#include "engine/src/norb44_controls.h"
#include "engine/src/stage_graph.h"

namespace engine {
namespace {

struct StageFeatureRow {
  std::string_view name;
  bool core;  // matched on whole names rather than on words
  std::array<std::string_view, 4> keys;
};

// One feature per row, in this order; a name listed twice gives two equal
// entries.
constexpr std::array<StageFeatureRow, 43> kStageFeatures{{
    {"oscillator", true, {"VCO", "OSCILLATOR"}},
    {"filter", true, {"VCF", "FILTER"}},
    {"amplifier", true, {"VCA", "AMPLIFIER"}},
    {"envelope", true, {"ENV_GEN", "ENV", "ARTICULATOR", "CONTOUR"}},
    {"lfo", true, {"LFO", "MODULATION", "MODULATOR"}},
    {"output", true, {"OUTPUT", "MIXER"}},
    {"sequencer", true, {"SEQUENCER", "SEQ"}},
    {"suboscillator", false, {"SUB"}},
    {"noise", false, {"NOISE"}},
    {"highpass", false, {"HPF", "HIGHPASS"}},
    {"chorus", false, {"CHORUS"}},
    {"bitpath", false, {"BITPATH"}},
    {"partials", false, {"PARTIALS"}},
    {"reverb", false, {"REVERB"}},
    {"pitchenvelope", false, {"PITCHENV"}},
    {"triple", false, {"TRIPLE"}},
    {"bank", false, {"BANK"}},
    {"octet", false, {"OCTET"}},
    {"horn", false, {"HORN"}},
    {"split", false, {"SPLITVOICE"}},
    {"quint", false, {"QUINT"}},
    {"split", false, {"SPLITVOICE"}},
    {"stack", false, {"STACK"}},
    {"clav", false, {"CLAV"}},
    {"operator", false, {"OPERATOR"}},
    {"vector", false, {"VECTOR"}},
    {"wavebank", false, {"WAVEBANK"}},
    {"table", false, {"TABLE"}},
    {"strap", false, {"STRAP"}},
    {"twin", false, {"TWIN"}},
    {"station", false, {"STATION"}},
    {"operator", false, {"OPERATOR"}},
    {"vector", false, {"VECTOR"}},
    {"wavebank", false, {"WAVEBANK"}},
    {"table", false, {"TABLE"}},
    {"strap", false, {"STRAP"}},
    {"twin", false, {"TWIN"}},
    {"station", false, {"STATION"}},
    {"click", false, {"CLICK"}},
    {"strain", false, {"STRAIN"}},
    {"norb44", false, {"NORB44"}},
    {"copy", false, {"COPY"}},
    {"pin", false, {"PINBANK"}},
}};

struct NamedComponent {
  std::string name;
  bool part = false;
};

// Stands in for the design binding's feature detection until it exists: the
// features are matched on the words of the component names only, with no
// stage-kind checks, and no feature carries a note on why its component was
// chosen. The model catalogue's stages are components by now, so
// a model whose stages name it (the Norb44's voice pool) turns its feature
// on.
std::vector<DesignFeature> design_features_placeholder(const Ir& ir) {
  std::vector<NamedComponent> components;
  for (const IrComponent& component : ir.components) {
    components.push_back(NamedComponent{std::string(component_display_text(component)),
                                        is_part_component(component)});
  }

  std::vector<DesignFeature> features;
  for (const StageFeatureRow& row : kStageFeatures) {
    DesignFeature feature;
    feature.name = std::string(row.name);
    for (std::size_t index = 0; index < components.size(); ++index) {
      const NamedComponent& component = components[index];
      bool hit = false;
      const std::string name_slug = slugify(component.name);
      const std::vector<std::string> words = split_words(component.name);
      for (const std::string_view key : row.keys) {
        if (key.empty()) continue;
        const std::string key_slug = slugify(key);
        if (row.core) {
          hit = name_slug.starts_with(key_slug);
        } else if (!component.part) {
          for (const std::string& word : words) hit = hit || slugify(word) == key_slug;
        }
        if (hit) break;
      }
      if (hit) {
        feature.component = index;
        feature.label = component.name;
        break;
      }
    }
    features.push_back(std::move(feature));
  }
  return features;
}

}  // namespace

bool has_feature(const EngineDesign& design, std::string_view name) {
  for (const DesignFeature& feature : design.features) {
    if (feature.on() && feature.name == name) return true;
  }
  return false;
}

std::expected<EngineDesign, std::string> instantiate_design(Ir ir, ManualModel manual,
                                                            std::optional<DesignModules> modules) {
  if (ir.components.empty()) {
    return std::unexpected(std::string("the IR has no components; there is nothing to instantiate"));
  }
  EngineDesign design;
  design.build_features = kShippedBuildFeatures;
  // The catalogue works on the design's own copy of the netlist, which
  // keeps the stage components it adds.
  design.stages = model_stages(ir, manual);
  design.features = design_features_placeholder(ir);
  design.stage_graph = build_stage_graph(ir, design.features);
  ManualControls stated = manual_controls(manual);
  design.controls = std::move(stated.controls);
  design.figures = std::move(stated.figures);
  if (has_feature(design, "norb44")) norb44_controls(design.controls, design.build_features);
  design.ir = std::move(ir);
  design.manual = std::move(manual);
  design.modules = std::move(modules);
  return design;
}

std::vector<std::string_view> controls_in_use(const EngineDesign& design) {
  std::vector<std::string_view> names;
  names.reserve(design.controls.size());
  for (const Control& control : design.controls) names.push_back(control.name);
  return names;
}

}  // namespace engine
