#pragma once
// The instantiated design: the design documents as read, every netlist
// component with its stage kinds and manual block, the features chosen for
// the design's stages with the reason for each, the controls of the model
// tables in the order they were applied, the nets and tapers of the panel
// controls, the stage graph and the instrument document it carries. Built
// once per audio object, off the audio thread, and only read afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/catalogue/model_stages.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/commands/instrument_document.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/controls/control.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/design/design_kinds.h"
#include "engine/src/design/design_lookups.h"
#include "engine/src/design/design_names.h"
#include "engine/src/design/shared_list.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/documents/ir.h"
#include "engine/src/documents/manual_model.h"
#include "engine/src/parts/circuit_parts.h"

namespace engine {

// One netlist component as the binding sees it; its position equals the
// component's index in the netlist.
struct DesignComponent {
  std::string id;
  std::string name;                // the label, or the id when the label is empty
  std::vector<std::string> kinds;  // in precedence order
  std::string kind;                // the first of `kinds`; "inert" without one
  std::string kind_description;
  std::vector<std::string> nets;  // byte order, each once
  PageList pages;
  std::vector<std::string> notes;
  std::vector<std::string> modelling_notes;
  std::optional<std::string> block;  // the matched manual block's id
  std::size_t index = 0;
  std::size_t port_count = 0;
};

// One row of the stage-feature table: the feature a stage is known by, its
// stage kind and the words its blocks and components are matched by.
struct StageFeatureRow {
  std::string_view name;
  StageKind kind;
  std::array<std::string_view, 4> keys;  // unused places empty
  // Word features only: the kind a component must carry to count.
  std::optional<StageKind> required = std::nullopt;
};

// The table in its order; a feature listed twice is two rows.
std::span<const StageFeatureRow> stage_feature_rows();
// The row's words, without the empty places.
std::span<const std::string_view> stage_feature_words(const StageFeatureRow& row);

// A stage or model mark of the design, on exactly when a component was
// chosen to play it.
struct DesignFeature {
  std::optional<std::size_t> component;  // index in the netlist's components
  std::string name;
  std::string note;  // why that component, or why none
  std::optional<std::string> label;  // the chosen component's display name

  bool on() const { return component.has_value(); }
};

// The netlist net a panel control sits on.
struct ControlNet {
  std::string control;
  std::string net;
  std::vector<std::string> members;  // "component.port", in the net's order
};

// How a control's position maps onto its travel, from the potentiometer
// the manual prints on the control's net.
struct ControlTaper {
  std::string control;
  std::vector<DesignPart> parts;
  std::string note;
  std::optional<std::string> net;
  std::uint8_t taper = 255;  // 0 linear, 1 audio, 2 reverse audio, 255 none
};

inline constexpr std::uint8_t kLinearTaper = 0;
inline constexpr std::uint8_t kAudioTaper = 1;
inline constexpr std::uint8_t kReverseAudioTaper = 2;
inline constexpr std::uint8_t kNoTaper = 255;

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

// A model stage the catalogue added; its `text` is why the stage exists.
using StageEntry = ManualModelStage;

struct EngineDesign {
  Ir ir;  // with the model stages' components
  ManualModel manual;
  std::vector<DesignComponent> components;
  // The control list the model tables changed, and the figures the manual's
  // controls were read from. The controls are shared by the design's copies
  // until one edits them.
  SharedList<Control> controls;
  std::vector<StatedFigure> figures;
  std::vector<DesignFeature> features;
  std::vector<ControlNet> control_nets;
  StageGraph stage_graph;
  std::vector<ControlTaper> tapers;  // one per control, in list order
  InstrumentDocument document;
  // In the order the catalogue pushed them.
  std::vector<StageEntry> stages;
  PortNets port_nets;
  // The Norb44 views the build switches off; empty unless norb44 is on.
  std::vector<SwitchedOffControl> views;
  std::optional<DesignModules> modules;
  std::uint32_t build_features = 0;
  // The names nothing in the engine acts on, worked out once when the
  // design is instantiated so that no later reader walks the design again.
  // A design put together by hand leaves it empty: all its controls count.
  std::vector<std::string_view> unused_controls;
  // Which models play the design, set when it is bound (design_detection.h)
  // and read by everything after; none until then.
  std::optional<DesignKinds> kinds;
  // The names above indexed once, when the design is instantiated, and
  // shared by its copies (design_names.h); none in a design made by hand.
  std::shared_ptr<const DesignNames> names;
};

// A feature of exactly `name` that is on.
bool has_feature(const EngineDesign& design, std::string_view name);

// The design holds the model stage `id` ("MODEL_NORB44_CONSOLE"): the
// catalogue adds every stage it builds as a netlist component of that id.
// Walks the components without allocating, so a render may ask.
bool has_model_component(const EngineDesign& design, std::string_view id);

// Fails only on a netlist without components. `features` is the
// build-feature word (build_features.h) the design is instantiated with;
// the module always takes the shipped one, tests and tools may pass another.
std::expected<EngineDesign, std::string> instantiate_design(
    Ir ir, ManualModel manual, std::optional<DesignModules> modules,
    std::uint32_t features = kShippedBuildFeatures);

// Per component, per port, the index of the net that lists it (the later
// net when two do), or kNoNet.
PortNets index_ir(const Ir& ir);

// The net whose name best matches one of the keys: whole name first, then
// a run of its first words, then the key's words in a row among its words;
// ties go to the earlier key, then the shorter name.
const IrNet* find_control_net(std::span<const IrNet> nets, std::span<const std::string_view> keys);

// The jacks of an MS-20 patch, outputs marked, then the aliases that name
// one of them under the document's key id.
std::vector<JackSpec> modular_jack_names(const DesignModules& modules);

ManualModel clone_manual_model(const ManualModel& manual);

// The taper of one control from the parts the manual prints on its net
// (the design's control nets, netlist and manual are read).
ControlTaper control_taper(const EngineDesign& design, const Control& control);

// The controls whose names are not in `unused_controls`, in list order.
std::vector<std::string_view> controls_in_use(const EngineDesign& design);
bool control_in_use(const EngineDesign& design, std::string_view name);

}  // namespace engine
