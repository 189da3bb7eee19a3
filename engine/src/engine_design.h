#pragma once
// The instantiated design: the three design documents as read, the features
// the design has, its controls and the instrument document it carries.
//
// The binding that fills this record (components, control nets, tapers,
// the per-model control tables) arrives with the design binding; until then
// `instantiate_design` does the least the engine needs to play a design: it
// keeps the documents, adds the model catalogue's stages to the netlist,
// finds the features by the words of the component names, joins their
// stages into the stage graph, and builds the manual's controls and, for the Norb44, its control table.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/control.h"
#include "engine/src/design_modules.h"
#include "engine/src/instrument_document.h"
#include "engine/src/ir.h"
#include "engine/src/manual_model.h"
#include "engine/src/model/model_stages.h"
#include "engine/src/parts/circuit_parts.h"

namespace engine {

// A stage or model mark of the design, on exactly when a component was
// chosen to play it.
struct DesignFeature {
  std::optional<std::size_t> component;  // index in the netlist's components
  std::string name;
  std::string note;  // why that component, or why none
  std::optional<std::string> label;  // the chosen component's display name

  bool on() const { return component.has_value(); }
};

// One link between two stages named by their features: "signal" when audio
// passes from `from` to `to`, "control" when `from` modulates `to`.
struct StageEdge {
  std::string from;
  std::string to;
  std::string role;

  bool operator==(const StageEdge&) const = default;
};

struct StageGraph {
  std::vector<StageEdge> edges;  // in the order they were made
};

inline constexpr std::uint8_t kNoTaper = 255;

// The pot law of one control as the circuit wires it.
struct ControlTaper {
  std::string control;
  std::vector<DesignPart> parts;  // the parts on the control's net
  std::string note;
  std::optional<std::string> net;  // the control's net in the netlist
  // 0 linear, 1 audio, 2 reverse audio; kNoTaper: the value passes as it is.
  std::uint8_t taper = kNoTaper;
};

struct EngineDesign {
  Ir ir;  // with the model stages' components
  ManualModel manual;
  std::optional<DesignModules> modules;
  std::vector<DesignFeature> features;
  StageGraph stage_graph;
  // In the order the catalogue pushed them.
  std::vector<ManualModelStage> stages;
  std::vector<Control> controls;
  std::vector<StatedFigure> figures;
  // One per control, in the control list's order, once the binding finds the
  // pots on the control nets; empty at instantiation until then.
  std::vector<ControlTaper> tapers;
  InstrumentDocument document;
  std::uint32_t build_features = 0;
};

// A feature of exactly `name` that is on.
bool has_feature(const EngineDesign& design, std::string_view name);

// Fails only on a netlist without components.
std::expected<EngineDesign, std::string> instantiate_design(Ir ir, ManualModel manual,
                                                            std::optional<DesignModules> modules);

// The controls the design's model uses. Every control counts as used until
// the binding's notes on unused controls exist.
std::vector<std::string_view> controls_in_use(const EngineDesign& design);

}  // namespace engine
