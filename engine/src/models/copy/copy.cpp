/*
 * Turns notes into one-shot voices and mixes them block by block. A note picks a pad and a
 * transposition, and its new voice takes that pad's start, pitch, level and decay as they stand at
 * that moment. Rendering reads the controls again but uses just the output level, so a pad change
 * is heard from the next note. Both paths share the state's voice list, which a note adds to and a
 * render advances and prunes.
 */
#include "engine/src/models/copy/copy.h"

#include <algorithm>
#include <cmath>

#include "engine/src/design/copy_pitch.h"

namespace engine {
namespace {

constexpr double kCopyFallbackRate = 44100.0;
// The engine strikes the Copy's pads at full velocity.
constexpr double kCopyVelocity = 1.0;
// One voice a pad; a start appends before nothing is left to remove, so one
// more is kept in reserve.
constexpr std::size_t kCopyVoiceRoom = kCopyVoiceCount + 1;

bool copy_valid_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

}  // namespace

void copy_voice_start(CopyState& state, const CopyBuiltinSamples& builtin, const CopySettings& settings,
                      std::uint32_t voice_number, double semitones, double sample_rate, double velocity) {
  const std::span<const std::int16_t> loaded = state.loaded[voice_number];
  // The voice keeps a view and not a copy, so the storage picked here must stay put until the
  // voice is gone.
  const std::span<const std::int16_t> sample = loaded.empty() ? std::span(builtin[voice_number]) : loaded;
  // Erasing comes before appending, so striking a pad again replaces its voice instead of layering
  // a second one.
  std::erase_if(state.voices, [voice_number](const CopyVoice& v) { return v.voice_number == voice_number; });
  state.voices.push_back(
      copy_voice_new(voice_number, sample, settings.pads[voice_number], semitones, sample_rate, velocity));
}

void copy_render(CopyState& state, const CopySettings& settings, std::span<float> out) {
  const double g = std::clamp(settings.out_level, 0.0, 1.0);
  std::fill(out.begin(), out.end(), 0.0F);
  for (CopyVoice& voice : state.voices) copy_voice_render(voice, g, out);
  // Pruned after the mix, so a voice that finishes within this block is still heard in it.
  std::erase_if(state.voices, copy_voice_done);
  for (float& x : out) x = std::clamp(x, -1.0F, 1.0F);
}

CopyModel::CopyModel(const EngineDesign& /*design*/, const TrimmedSlots& values)
    : binding_(values), builtin_(&copy_builtin_samples()) {
  state.voices.reserve(kCopyVoiceRoom);
}

void CopyModel::prepare(double sample_rate) {
  if (copy_valid_rate(sample_rate)) state.sample_rate = sample_rate;
}

void CopyModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  if (copy_valid_rate(sample_rate)) state.sample_rate = sample_rate;
  // The stored rate is still 0 if no valid one has come yet, and dividing by it would spoil the
  // voice's read-out step.
  const double rate = state.sample_rate > 0.0 ? state.sample_rate : kCopyFallbackRate;
  const CopySettings settings = copy_settings(binding_, context.core.values);
  const CopyVoicePick pick = copy_voice_for_note(note, settings.voice);
  copy_voice_start(state, *builtin_, settings, static_cast<std::uint32_t>(pick.voice), pick.offset, rate,
                   kCopyVelocity);
}

std::uint64_t CopyModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

void CopyModel::render(ModelContext& context, const RenderPass& pass) {
  copy_render(state, copy_settings(binding_, context.core.values), pass.left);
}

std::size_t copy_state_bytes(const CopyState& state) {
  return sizeof(CopyState) + state.voices.capacity() * sizeof(CopyVoice);
}

}  // namespace engine
