// Stand-ins for the model renders: each gives silence and ages the voice,
// so time-based behaviour (a step pattern, voice pruning) runs as it will
// when the models sound.

#include "engine/src/models/core/voice_renders.h"

#include <algorithm>

#include "engine/src/models/octet/voice/octet_design_render.h"
#include "engine/src/models/strap/voice/strap_voice.h"

namespace engine {

thread_local ModelRenderRecord* model_render_record = nullptr;

namespace {

void silent_stand_in(VoiceModel model, GenericVoice& voice, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0F);
  voice.sample_counter += out.size();
  if (model_render_record != nullptr) {
    model_render_record->model = model;
    model_render_record->frames = out.size();
    model_render_record->calls += 1;
  }
}

}  // namespace

void pilot_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Pilot, voice, out);
}
void mini_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Mini, voice, out);
}
void pocket_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Pocket, voice, out);
}
void titan_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Titan, voice, out);
}
void wave_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Wave, voice, out);
}
void sextet_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Sextet, voice, out);
}
std::pair<std::size_t, std::size_t> pin_voice_render(const DesignRender&, GenericVoice& voice,
                                                     std::span<float> left,
                                                     std::span<float> right) {
  silent_stand_in(VoiceModel::Pin, voice, left);
  std::fill(right.begin(), right.end(), 0.0F);
  return {left.size(), right.size()};
}
void clav_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Clav, voice, out);
}
void partials_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> left,
                           std::span<float> right) {
  silent_stand_in(VoiceModel::Partials, voice, left);
  std::fill(right.begin(), right.end(), 0.0F);
}
void two_osc_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::TwoOsc, voice, out);
}
void duophonic_voice_render(const DesignRender&, GenericVoice& voice, std::span<float> out) {
  silent_stand_in(VoiceModel::Duophonic, voice, out);
}

namespace {

using MonoRender = void (*)(const DesignRender&, GenericVoice&, std::span<float>);

// A one-channel render writes every frame.
template <MonoRender kRender>
std::size_t mono(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                 std::span<float> /*right*/) {
  kRender(render, voice, out);
  return out.size();
}

std::size_t pin_render(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                       std::span<float> right) {
  const auto [left_length, right_length] = pin_voice_render(render, voice, out, right);
  return fold_pair(out.first(left_length), right.first(right_length), out);
}

std::size_t partials_render(const DesignRender& render, GenericVoice& voice,
                            std::span<float> out, std::span<float> right) {
  partials_voice_render(render, voice, out, right);  // the left channel is kept
  return out.size();
}

}  // namespace

VoiceRender voice_render(VoiceModel model) {
  switch (model) {
    case VoiceModel::Pilot: return mono<pilot_voice_render>;
    case VoiceModel::Mini: return mono<mini_voice_render>;
    case VoiceModel::Pocket: return mono<pocket_voice_render>;
    case VoiceModel::Titan: return mono<titan_voice_render>;
    case VoiceModel::Strap: return strap_design_render;
    case VoiceModel::Wave: return mono<wave_voice_render>;
    case VoiceModel::Sextet: return mono<sextet_voice_render>;
    case VoiceModel::Pin: return pin_render;
    case VoiceModel::Clav: return mono<clav_voice_render>;
    case VoiceModel::Octet: return octet_design_render;
    case VoiceModel::Partials: return partials_render;
    case VoiceModel::TwoOsc: return mono<two_osc_voice_render>;
    case VoiceModel::Duophonic: return mono<duophonic_voice_render>;
    case VoiceModel::Generic: return generic_design_render;
  }
  return generic_design_render;
}

}  // namespace engine
