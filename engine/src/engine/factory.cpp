// The one list of models, of the layers model families put over them, and
// of the voice renders: adding a model is its file pair and one line here.

#include "engine/src/engine/a440.h"
#include "engine/src/engine/clav.h"
#include "engine/src/engine/copy.h"
#include "engine/src/engine/generic.h"
#include "engine/src/engine/kit_models.h"
#include "engine/src/engine/modular.h"
#include "engine/src/engine/model.h"
#include "engine/src/engine/model_facts.h"
#include "engine/src/engine/norb44.h"
#include "engine/src/engine/octet.h"
#include "engine/src/engine/operator.h"
#include "engine/src/engine/pocket.h"
#include "engine/src/engine/stack.h"
#include "engine/src/engine/station.h"
#include "engine/src/engine/strain.h"
#include "engine/src/engine/strap.h"
#include "engine/src/engine/table.h"
#include "engine/src/engine/twin.h"
#include "engine/src/engine/vector.h"
#include "engine/src/engine/voice_renders.h"
#include "engine/src/render_design.h"

namespace engine {

namespace {

// The kit kinds in the first group share one class and differ only in the rules `kit_rules(kind)`
// returns. `values` goes to the constructors that take the trimmed slots, and Norb44 takes the
// design as well.
std::unique_ptr<Model> model_of_kind(EngineModel kind, const EngineDesign& design,
                                     const TrimmedSlots& values) {
  switch (kind) {
    case EngineModel::Click:
    case EngineModel::Steps:
    case EngineModel::Grid:
    case EngineModel::Console:
    case EngineModel::Pads:
    case EngineModel::Dust:
    case EngineModel::Spark:
    case EngineModel::Touch: return std::make_unique<KitModel>(kit_rules(kind));
    case EngineModel::Song: return std::make_unique<SongKitModel>();
    case EngineModel::Operator: return std::make_unique<OperatorModel>();
    case EngineModel::Vector: return std::make_unique<VectorModel>(values);
    case EngineModel::Copy: return std::make_unique<CopyModel>();
    case EngineModel::Stack: return std::make_unique<StackModel>(values);
    case EngineModel::Station: return std::make_unique<StationModel>(values);
    case EngineModel::Twin: return std::make_unique<TwinModel>(values);
    case EngineModel::Table: return std::make_unique<TableModel>();
    case EngineModel::Strap: return std::make_unique<StrapModel>(values);
    case EngineModel::Strain: return std::make_unique<StrainModel>();
    case EngineModel::Norb44: return std::make_unique<Norb44Model>(design, values);
    case EngineModel::Octet: return std::make_unique<OctetModel>();
    case EngineModel::Modular: return std::make_unique<ModularModel>();
    case EngineModel::Generic: return std::make_unique<GenericModel>();
  }
  // Reached only when `kind` holds a number that is none of the enumerators, since each case
  // returns. The switch has no default, so a compiler that warns on unhandled enumerators can
  // point at a newly added kind.
  return std::make_unique<GenericModel>();
}

}  // namespace

// The Clav's layer goes on top: it renders the voices itself, so the tape
// and the tone below it are not heard in a design that has them too.
std::unique_ptr<Model> make_model(EngineModel kind, const EngineDesign& design,
                                  const EngineCore& core) {
  // Each layer takes ownership of the model built so far and becomes the outermost one. A design
  // with all three facts ends as Clav around A440 around Pocket around the base model, so the
  // order of the tests below fixes the nesting. The layers are handed `core` or its values. In
  // `Engine` the model is declared after `design_` and `core_`, so both exist before this runs and
  // are destroyed after the model.
  std::unique_ptr<Model> model = model_of_kind(kind, design, core.values);
  const ModelFacts facts = design_facts(design);
  if (facts.pocket_tape) model = std::make_unique<PocketLayer>(std::move(model), core);
  if (facts.a440_tone) model = std::make_unique<A440Layer>(std::move(model), core.values);
  if (facts.clav_sequencer) model = std::make_unique<ClavLayer>(std::move(model), core.values);
  return model;
}

namespace {

using MonoRender = void (*)(const DesignRender&, GenericVoice&, std::span<float>);

// A one-channel render writes every frame.
template <MonoRender kRender>
std::size_t mono(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                 std::span<float> /*right*/) {
  // The render is a template argument, so each instance is a plain function with the four
  // parameters `voice_render` hands out and needs no captured state. The right span is left
  // untouched.
  kRender(render, voice, out);
  return out.size();
}

// `strap_voice_render` takes one more argument than `MonoRender` allows, so this wrapper fixes it
// to false and gives `mono` a function of the right shape.
void strap_render(const DesignRender& render, GenericVoice& voice, std::span<float> out) {
  strap_voice_render(render, voice, false, out);
}

std::size_t pin_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                       std::span<float> right) {
  // The two channels may come back with different lengths, so each span is cut to its own length
  // before the fold. `out` is both the left input and the destination, which means `fold_pair`
  // works in place, and its result is the length reported to the caller.
  const auto [left_length, right_length] = pin_voice_render(render, voice, out, right);
  return fold_pair(out.first(left_length), right.first(right_length), out);
}

// `right` is still needed as room for the second channel, although it is not folded into the
// result as the Pin render does.
std::size_t partials_render(const DesignRender& render, GenericVoice& voice,
                            std::span<float> out, std::span<float> right) {
  partials_voice_render(render, voice, out, right);  // the left channel is kept
  return out.size();
}

}  // namespace

// The one-channel renders go through `mono`. The Pin, Partials and generic renders already have
// the four-parameter shape and are returned directly.
VoiceRender voice_render(VoiceModel model) {
  switch (model) {
    case VoiceModel::Pilot: return mono<pilot_voice_render>;
    case VoiceModel::Mini: return mono<mini_voice_render>;
    case VoiceModel::Pocket: return mono<pocket_voice_render>;
    case VoiceModel::Titan: return mono<titan_voice_render>;
    case VoiceModel::Strap: return mono<strap_render>;
    case VoiceModel::Wave: return mono<wave_voice_render>;
    case VoiceModel::Sextet: return mono<sextet_voice_render>;
    case VoiceModel::Pin: return pin_render;
    case VoiceModel::Clav: return mono<clav_voice_render>;
    case VoiceModel::Octet: return mono<octet_voice_render>;
    case VoiceModel::Partials: return partials_render;
    case VoiceModel::TwoOsc: return mono<two_osc_voice_render>;
    case VoiceModel::Duophonic: return mono<duophonic_voice_render>;
    case VoiceModel::Generic: return generic_design_render;
  }
  // Covers a value outside the enumerators, with the same render as the Generic case.
  return generic_design_render;
}

}  // namespace engine
