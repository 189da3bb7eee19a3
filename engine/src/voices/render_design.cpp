/*
 * Renders one voice for one block. render_design calls the render bound to the design, and
 * generic_design_render is such a render: it sets the target pitch from the design's values, then
 * runs the sample loop. The loop takes each sample through glide, LFO, oscillator, envelope,
 * filter, amplifier and dropout before the output stage, and keeps its state in the voice, so the
 * next block carries on the note.
 */
#include "engine/src/voices/render_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

std::size_t fold_pair(std::span<const float> left, std::span<const float> right,
                      std::span<float> out) {
  const std::size_t n = std::min({left.size(), right.size(), out.size()});
  for (std::size_t i = 0; i < n; ++i) out[i] = (left[i] + right[i]) * 0.5F;
  return n;
}

void generic_voice_render(const GenericBlockSettings& block, GenericVoice& voice,
                          std::span<float> out) {
  if (block.silent) {
    std::fill(out.begin(), out.end(), 0.0F);
    voice.sample_counter += out.size();
    return;
  }
  const double rate = voice.rate;
  voice.osc.waveform = block.waveform;
  voice.osc.width = block.width;
  voice.filter.mode = block.filter_mode;
  const double volume = block.volume * voice.level;
  const double accent = voice.accent ? block.accent : 1.0;
  const double vibrato_turn = 2.0 * std::numbers::pi * block.vibrato_rate;
  const double filter_sweep = 7990.0 * block.env_amount;
  for (float& sample : out) {
    // The time before the increment, so a new note's first sample is at 0 for the LFO, the vibrato
    // and the dropout.
    const std::uint64_t t = voice.sample_counter;
    voice.sample_counter += 1;
    glide_tick(voice);
    const auto [pitch, cutoff] = lfo_tick(block.lfo, voice.lfo_phase, t, rate);
    double f = pitch * voice.current_hz;
    if (block.vibrato_depth > 0.0) {
      f *= std::exp2(std::sin(vibrato_turn * static_cast<double>(t) / rate) * block.vibrato_depth /
                     1200.0);
    }
    double s = generic_osc_tick(voice.osc, f, rate);
    // Without an envelope the gate stands in for it: full level while held, 0 once released.
    const double env =
        block.envelope ? envelope_tick(voice.amp_env) : (voice.gate ? 1.0 : 0.0);
    if (block.filter) {
      s = biquad_pair_tick(voice.filter, s, cutoff * (env * filter_sweep + block.cutoff_hz),
                           block.resonance, rate)
              .four_pole;
    }
    if (block.amplifier) {
      // The bleed adds the signal from before the amplifier, so that part ignores envelope and
      // volume.
      const double a = env * volume * accent;
      voice.amp_level = a;
      s = block.amp_bleed > 0.0 ? s * block.amp_bleed + a * s : a * s;
    }
    if (block.dropout_width > 0.0 &&
        block.dropout_width > std::fmod(static_cast<double>(t) / rate, block.dropout_period)) {
      s = 0.0;
    }
    sample = voice_output_sample(voice, s);
  }
}

std::size_t generic_design_render(const DesignRender& render, GenericVoice& voice,
                                  std::span<float> out, std::span<float> /*right*/) {
  // Set anew for each block, so a held note follows changes to its pitch controls.
  voice.target_hz = note_frequency(render.binding.voice, render.values, voice.note) *
                    render.block.pitch_factor;
  generic_voice_render(render.block, voice, out);
  return out.size();
}

std::size_t render_design(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                          std::span<float> spare) {
  return render.binding.render(render, voice, out, spare.first(out.size()));
}

}  // namespace engine
