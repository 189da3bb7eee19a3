#pragma once
// A modular design's patch, built once per design (and again beside the
// audio thread when its cords change): the modules with their parameter
// slots, the cords resolved to flat output indices, the render order, the
// id and jack maps, the wiring messages, and where each parameter slot
// takes its value from. Voices are copies of the patch's state only; they
// point at the patch for everything that is the same in every voice.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/models/modular/generic/generic_modules.h"
#include "engine/src/models/modular/module/module_kind.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/plate/plate_modules.h"

namespace engine {

// A cord as the document stores it: (from, to) jack texts.
using PatchCord = std::pair<std::string, std::string>;

// How a cord into a parameter's ".cv" end scales: value + sum x scale,
// clamped to [min(lo, hi), max(lo, hi)].
struct PatchCvScale {
  double lo = 0.0;
  double hi = 1.0;
  double scale = 0.2;
};

// How a published control's value becomes a module parameter.
enum class PublishedConversion : std::uint8_t { None, KbPitch, VcfCut, VcaGain, OscPw, OscWave };

// Where one parameter slot takes its value from, bound once per patch.
struct SlotBinding {
  // The published control standing for the parameter (its slot among the
  // values in force), when the patch plays published controls.
  std::optional<std::size_t> published;
  PublishedConversion conversion = PublishedConversion::None;
  // Else the control's `key`, when it is a control of the design.
  std::optional<std::size_t> key;
  // Else this value: the stored value of a key no control has, or the
  // control's default.
  double fixed = 0.0;
  // An oscillator's "freq": times the reference pitch's ratio.
  bool reference_scaled = false;
};

struct PatchModule {
  std::string id;
  std::string type;
  ModuleKind kind = ModuleKind::Inert;
  ModuleFamily family = ModuleFamily::Inert;
  // Where the module's outputs and slots sit in a voice's flat buffers.
  std::uint32_t output_base = 0;
  std::uint32_t output_count = 0;
  std::uint32_t slot_base = 0;
  std::uint32_t slot_count = 0;
  std::vector<std::string> slot_names;  // the controls' `param`s, in document order
  std::vector<PatchCvScale> slot_cv;    // per slot
  // Per name of module_param_names(kind): the first slot of that name
  // within the module, or -1.
  std::vector<std::int32_t> kind_param_slot;
  // The cords: per input port, and per slot, the flat output indices of
  // their sources.
  std::vector<std::vector<std::uint32_t>> inputs;
  std::vector<std::vector<std::uint32_t>> param_sources;
};

// A cord into a parameter as a sample applies it: the flat parameter it
// moves, its sources among PatchPlan::sources, and its scale with the
// range already put in order.
struct PatchCvTerm {
  std::uint32_t param = 0;
  std::uint32_t sources_begin = 0;
  std::uint32_t sources_end = 0;
  double scale = 0.0;
  double lo = 0.0;
  double hi = 0.0;
};

// An input some cord reaches: the flat input and its sources among
// PatchPlan::sources (at least one).
struct PatchWire {
  std::uint32_t input = 0;
  std::uint32_t sources_begin = 0;
  std::uint32_t sources_end = 0;
};

// One module as a sample runs it.
struct PatchStep {
  std::uint32_t module = 0;
  ModuleKind kind = ModuleKind::Inert;
  ModuleFamily family = ModuleFamily::Inert;
  // Its wired inputs among PatchPlan::wires, and its cords into parameters
  // among PatchPlan::cv.
  std::uint32_t wire_begin = 0;
  std::uint32_t wire_end = 0;
  std::uint32_t cv_begin = 0;
  std::uint32_t cv_end = 0;
};

// The cords and parameters laid flat when the patch is wired, so that a
// sample finds where each input comes from without looking it up. The
// flat inputs are every module's input ports, module by module; the flat
// parameters every module's names of module_param_names(kind), the same.
struct PatchPlan {
  std::vector<PatchStep> steps;  // in render order
  std::vector<PatchWire> wires;  // step by step
  std::vector<std::uint32_t> sources;  // flat output indices
  // Per flat input: it has a source (an input without one stays 0).
  std::vector<std::uint8_t> connected;
  std::vector<std::uint32_t> input_at;  // per module: its first flat input
  std::vector<std::uint32_t> param_at;  // per module: its first flat parameter
  std::vector<std::int32_t> param_slot;  // per flat parameter: its flat slot, or -1
  std::vector<std::uint8_t> param_has;  // per flat parameter: it has a slot
  // Per module, which of its outputs anything reads (ModuleIo::out_read).
  std::vector<std::uint32_t> out_read;
  std::vector<PatchCvTerm> cv;  // step by step
  bool beats = false;  // a module reads the beat clock
};

struct PatchPrototype {
  std::string key;  // the document's keyId
  std::vector<PatchModule> modules;  // "ui" and "unknown" left out
  std::vector<std::uint32_t> order;  // the render order
  std::vector<std::string> messages;  // wiring diagnostics
  std::unordered_map<std::string, std::uint32_t> ids;
  std::unordered_map<std::string, std::pair<std::uint32_t, std::string>> jacks;
  std::optional<Ms20Roles> roles;
  bool ms20 = false;  // some module's type begins "ms20-"
  std::vector<std::uint32_t> output_base;  // per module, as in `modules`
  std::uint32_t output_total = 0;
  std::uint32_t slot_total = 0;
  // The first output of the module "kb", when there is one.
  std::optional<std::uint32_t> kb_output;
  // The out module's "tune" slot (flat), for the two-panel patch.
  std::optional<std::uint32_t> tune_slot;
  std::vector<SlotBinding> bindings;  // per flat slot
  // The published "reference_pitch" and its default, when the patch reads it.
  std::optional<std::size_t> reference_pitch;
  double reference_default = 0.0;
  std::vector<PatchCord> cords;  // what it was wired from, in key order
  PatchPlan plan;  // laid out by modular_wire
};

// One module's DSP state.
using ModuleDsp = std::variant<std::monostate, GenericDsp, Ms20State, PlateDsp>;

struct ModularVoice {
  // The patch the voice plays; owned by the model, which swaps voices onto
  // a new one only between blocks.
  const PatchPrototype* patch = nullptr;
  bool bound = false;
  std::uint64_t bound_revision = 0;
  std::optional<std::uint64_t> sequencer_step;
  std::vector<ModuleDsp> dsp;    // per module
  std::vector<double> outputs;   // every module's outputs, flat
  std::vector<double> slots;     // every module's parameter slots, flat
  double note = 60.0;
  double sample_rate = 44100.0;
  std::uint64_t sample_count = 0;
  std::uint64_t clip_count = 0;
  double song_position = 0.0;
  double beats_per_sample = 0.0;
  double level = 1.0;
  double last_sample = 0.0;
  bool gate = true;
  bool playing = false;
  bool transport_voice = false;
};

// ---- the patch ----

// The modules of `document` ("ui" and "unknown" left out) with their
// slots, flat places, id and jack maps and two-panel roles; unwired and
// unbound.
PatchPrototype modular_build_modules(const DesignModules& document);

// Builds, wires and binds the patch of `design` (a modular design) from
// `cords`, against the values in force. Allocates: at setup or beside the
// audio thread.
std::shared_ptr<const PatchPrototype> build_patch_prototype(const EngineDesign& design,
                                                            std::span<const PatchCord> cords,
                                                            const TrimmedSlots& values);
// The design document's cords, in key order.
std::vector<PatchCord> design_cords(const EngineDesign& design);
// Whether the document's cords are still those `patch` was wired from.
bool cords_match(const PatchPrototype& patch, const EngineDesign& design);

// ---- voices ----

// A voice of `patch` on `note` at `sample_rate` (allocates: setup only).
ModularVoice modular_voice_new(const PatchPrototype& patch, double note, double sample_rate,
                               const TrimmedSlots& values);
// The same voice made anew in place, as a pooled voice is when a note
// takes it: allocates nothing.
void modular_voice_reset(ModularVoice& voice, const PatchPrototype& patch, double note,
                         double sample_rate, const TrimmedSlots& values);
// Moves the voice onto `patch` (the same modules; perhaps other cords)
// and writes every parameter slot again from the values in force; the
// module states stay. Allocates nothing.
void modular_voice_rebind(ModularVoice& voice, const PatchPrototype& patch, const TrimmedSlots& values);

std::optional<double> modular_voice_key_cv(const ModularVoice& voice);
void modular_voice_set_key_cv(ModularVoice& voice, double value);

}  // namespace engine
