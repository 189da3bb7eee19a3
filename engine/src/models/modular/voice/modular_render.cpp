/*
 * Renders a block in two stages: first it lays out what holds still for the block (parameters,
 * character, each module's view of the buffers), then it steps through the samples. Where the
 * voice can play as a panel, the samples go through the panel in short runs; otherwise each step
 * of the plan gathers its inputs and then runs its module. Modules pass signals through
 * voice.outputs, which the render does not clear between samples, so a cord from a module later in
 * the order brings the value of the sample before. The scratch must be fitted before the views are
 * laid over it, as growing it can move the buffers.
 */
#include "engine/src/models/modular/voice/modular_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "common/saturating.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/models/modular/generic/generic_modules.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/plate/plate_modules.h"
#include "engine/src/models/modular/voice/modular_panel.h"
#include "engine/src/models/modular/voice/modular_vibrato.h"

namespace engine {
namespace {

// Every module's parameters from its slots, for the whole block.
void modular_block_params(const ModularVoice& voice, ModularScratch& scratch) {
  // A negative slot means the parameter has none and reads 0. Both buffers are written because the
  // gather step overwrites block_param where cords reach; without this reset the last sample's
  // modulation would carry over into the next block.
  const std::span<const std::int32_t> slots = voice.patch->plan.param_slot;
  for (std::size_t p = 0; p < slots.size(); ++p) {
    const double value = slots[p] < 0 ? 0.0 : voice.slots[static_cast<std::size_t>(slots[p])];
    scratch.block_base[p] = value;
    scratch.block_param[p] = value;
  }
}

// What stays the same for every sample of the block.
struct ModularBlock {
  double rate = 44100.0;
  double fixed_drift = 1.0;  // without vibrato
  double vibrato_turn = 0.0;  // radians per sample, times the rate
  bool vibrato = false;
  double tune = 0.0;
  // In octaves from note 60: note 72 gives 1, note 57 gives -0.25.
  double note_cv = 0.0;
  Ms20NormalLinks ms20_links;
  bool exact_formulas = false;
  bool dropouts = false;  // the character drops out now and then
  std::optional<std::uint32_t> kb_output;  // the key cv's source, when in range
  bool beats = false;  // a module reads the beat clock
};

ModularBlock modular_block(const ModularVoice& voice, const CircuitCharacter& character) {
  ModularBlock block;
  block.rate = voice.sample_rate;
  const double cents = character.detune_cents;
  // 1200 cents make an octave, so a detune of 1200 gives 2 and one of -1200 gives 0.5; no detune
  // skips the power and gives exactly 1.
  block.fixed_drift = cents == 0.0 ? 1.0 : std::exp2(cents / 1200.0);
  block.vibrato = character.vibrato_depth > 0.0;
  block.note_cv = (voice.note - 60.0) / 12.0;
  block.exact_formulas = exact_formulas();
  block.dropouts = character.dropout_width > 0.0;
  const PatchPrototype& patch = *voice.patch;
  // An index outside the voice's outputs leaves kb_output empty, and key_cv then stays at the
  // note's own value. The tune slot is checked the same way and falls back to 0.
  if (patch.kb_output && *patch.kb_output < voice.outputs.size()) block.kb_output = patch.kb_output;
  block.beats = patch.plan.beats;
  if (patch.tune_slot && *patch.tune_slot < voice.slots.size()) block.tune = voice.slots[*patch.tune_slot];
  if (patch.roles) block.ms20_links = ms20_normal_links(*patch.roles, patch.output_base, voice.outputs.size());
  return block;
}

double modular_drift(const ModularBlock& block, ModularVibrato& vibrato, std::uint64_t n) {
  if (!block.vibrato) return block.fixed_drift;
  return block.exact_formulas ? modular_vibrato_exact(vibrato, n) : modular_vibrato_next(vibrato, n);
}

// The context's fields that hold for the whole block.
SampleContext modular_block_context(const ModularVoice& voice, const ModularBlock& block,
                                    const CircuitCharacter& character) {
  SampleContext context;
  context.gate = voice.gate ? 1.0 : 0.0;
  context.playing = voice.playing;
  // Stands for the whole block only without vibrato; with it, each sample writes its own ratio.
  context.drift_ratio = block.fixed_drift;
  context.key_cv = block.note_cv;
  // At 44100 Hz this is 19845, a little under half the rate.
  context.nyquist_cap = 0.45 * block.rate;
  context.sample_rate = block.rate;
  context.note = voice.note;
  context.note_cv = block.note_cv;
  context.resonance_loss = character.resonance_loss;
  context.decay_scale = character.decay_scale;
  context.amp_bleed = character.amp_bleed;
  context.exact_formulas = block.exact_formulas;
  return context;
}

// The fields that move from sample to sample, as far as this block's
// character and patch move them.
void modular_sample_context(SampleContext& context, const ModularVoice& voice, const ModularBlock& block,
                            const CircuitCharacter& character, ModularVibrato& vibrato, std::size_t i) {
  context.n = voice.sample_count;
  if (block.vibrato) context.drift_ratio = modular_drift(block, vibrato, context.n);
  if (block.dropouts) {
    // True for the first dropout_width seconds of each period: a width of 0.01 and a period of 2
    // at 44100 Hz drop out for about 441 samples in every 88200. The time comes from the voice's
    // sample count, so the pattern runs on across blocks.
    context.dropout =
        character.dropout_width > std::fmod(static_cast<double>(context.n) / block.rate, character.dropout_period);
  }
  // Read before the sample's modules run, so this is the key cv the source left on the sample
  // before.
  if (block.kb_output) context.key_cv = voice.outputs[*block.kb_output];
  if (block.beats) {
    // Counts from the block's start with i, not n, because song_position is the position at that
    // start. At 1.25 beats half_beats is 2.5: the index is 2 and the fraction 0.5, so the clock is
    // low; at 1.0 beat the fraction is 0 and it is high.
    context.half_beats = (static_cast<double>(i) * voice.beats_per_sample + voice.song_position) * 2.0;
    context.half_beat_index = common::saturating_floor<std::int64_t>(context.half_beats);
    context.clock_high = context.half_beats - std::trunc(context.half_beats) < 0.5 ? 1.0 : 0.0;
  }
}

// An empty range gives 0. The indices are not checked, so the plan's sources must lie within the
// voice's outputs.
double modular_source_sum(const std::uint32_t* source, const std::uint32_t* end, const double* outputs) {
  double sum = 0.0;
  for (; source != end; ++source) sum += outputs[*source];
  return sum;
}

// What every module sees for the block: its inputs' sums, its parameters,
// its outputs, the voice's sample and sequencer step.
void modular_block_io(ModularVoice& voice, ModularScratch& scratch, double& voice_out) {
  const PatchPrototype& patch = *voice.patch;
  const PatchPlan& plan = patch.plan;
  for (std::size_t m = 0; m < patch.modules.size(); ++m) {
    const PatchModule& module = patch.modules[m];
    const std::size_t input_count = module.inputs.size();
    const std::size_t name_count = module.kind_param_slot.size();
    ModuleIo& io = scratch.block_io[m];
    // These spans own nothing: they point into the scratch, the plan and the voice, and voice_out
    // points to a local of the render. They hold for one render call only, and none of those
    // buffers may be resized during it.
    io.in = std::span<const double>(scratch.block_in).subspan(plan.input_at[m], input_count);
    io.connected = std::span<const std::uint8_t>(plan.connected).subspan(plan.input_at[m], input_count);
    io.param = std::span<const double>(scratch.block_param).subspan(plan.param_at[m], name_count);
    io.has = std::span<const std::uint8_t>(plan.param_has).subspan(plan.param_at[m], name_count);
    io.slot_count = module.slot_count;
    io.out_read = plan.out_read[m];
    io.out = std::span<double>(voice.outputs).subspan(module.output_base, module.output_count);
    io.voice_out = &voice_out;
    io.sequencer_step = &voice.sequencer_step;
  }
  // The inputs no cord reaches stay 0; the wired ones are summed afresh
  // every sample.
  std::fill_n(scratch.block_in.begin(), plan.connected.size(), 0.0);
}

// Sums one module's inputs for this sample and works out the parameters
// cords reach: value + sum x scale, held to the range.
void modular_gather(const PatchPlan& plan, const PatchStep& step, const double* outputs,
                    ModularScratch& scratch) {
  const std::uint32_t* sources = plan.sources.data();
  double* in = scratch.block_in.data();
  for (std::uint32_t w = step.wire_begin; w < step.wire_end; ++w) {
    const PatchWire& wire = plan.wires[w];
    in[wire.input] = modular_source_sum(sources + wire.sources_begin, sources + wire.sources_end, outputs);
  }
  // Starts from block_base and not from block_param, or the modulation would pile up from sample
  // to sample. With a base of 0.5, a sum of 2, a scale of 0.5 and a range of 0 to 1, the 1.5 is
  // held to 1.
  for (std::uint32_t c = step.cv_begin; c < step.cv_end; ++c) {
    const PatchCvTerm& term = plan.cv[c];
    const double sum = modular_source_sum(sources + term.sources_begin, sources + term.sources_end, outputs);
    scratch.block_param[term.param] =
        std::clamp(scratch.block_base[term.param] + sum * term.scale, term.lo, term.hi);
  }
}

// Runs a module only when its stored state is of the type its family needs; otherwise the module
// is skipped and its outputs keep their old values. Generic and plate modules can reach the
// voice's sample only through io.voice_out, while the Ms20 output's sample is returned and
// assigned here.
void modular_run_module(ModularVoice& voice, const PatchStep& step, const ModuleIo& io,
                        const SampleContext& context, const ModularBlock& block, double& voice_out) {
  ModuleDsp& dsp = voice.dsp[step.module];
  switch (step.family) {
    case ModuleFamily::Generic:
      if (auto* state = std::get_if<GenericDsp>(&dsp)) generic_module_tick(step.kind, *state, io, context);
      return;
    case ModuleFamily::Plate:
      if (auto* state = std::get_if<PlateDsp>(&dsp)) plate_module_tick(step.kind, *state, io, context);
      return;
    case ModuleFamily::Ms20: {
      auto* state = std::get_if<Ms20State>(&dsp);
      // The units are pre-wired to one another: without all of their
      // roles they have nothing to play.
      if (state == nullptr || !voice.patch->roles) return;
      const Ms20Normals normals =
          ms20_normals(block.ms20_links, voice.outputs, context, voice.last_sample, block.tune);
      const double sample = ms20_module_tick(step.kind, *state, io, context, normals);
      if (step.kind == ModuleKind::Ms20Output) voice_out = sample;
      return;
    }
    case ModuleFamily::Inert:
      return;
  }
}

}  // namespace

ModularScratch modular_scratch_for(const PatchPrototype& patch) {
  ModularScratch scratch;
  modular_scratch_fit(scratch, patch);
  return scratch;
}

// Compares with at least, not equal, so a scratch grown for a large patch also serves smaller
// ones.
bool modular_scratch_fits(const ModularScratch& scratch, const PatchPrototype& patch) {
  const std::size_t inputs = patch.plan.connected.size();
  const std::size_t params = patch.plan.param_slot.size();
  return scratch.block_in.size() >= inputs && scratch.block_base.size() >= params &&
         scratch.block_param.size() >= params && scratch.block_io.size() >= patch.modules.size();
}

// Each buffer grows on its own and none shrinks. Growing may move them, which makes the spans in
// block_io stale until modular_block_io lays them out again.
void modular_scratch_fit(ModularScratch& scratch, const PatchPrototype& patch) {
  if (modular_scratch_fits(scratch, patch)) return;
  const std::size_t inputs = patch.plan.connected.size();
  const std::size_t params = patch.plan.param_slot.size();
  scratch.block_in.resize(std::max(scratch.block_in.size(), inputs), 0.0);
  scratch.block_base.resize(std::max(scratch.block_base.size(), params), 0.0);
  scratch.block_param.resize(std::max(scratch.block_param.size(), params), 0.0);
  scratch.block_io.resize(std::max(scratch.block_io.size(), patch.modules.size()));
}

void modular_voice_render(ModularVoice& voice, std::span<float> out, const CircuitCharacter& character,
                          ModularScratch& scratch) {
  if (voice.patch == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    voice.sample_count = common::saturating_add_u64(voice.sample_count, out.size());
    voice.level = 0.0;
    return;
  }
  // A scratch made for another patch grows once rather than overrun.
  modular_scratch_fit(scratch, *voice.patch);
  const ModularBlock block = modular_block(voice, character);
  modular_block_params(voice, scratch);
  double sample = 0.0;
  modular_block_io(voice, scratch, sample);
  const PatchPlan& plan = voice.patch->plan;
  const double* outputs = voice.outputs.data();
  SampleContext context = modular_block_context(voice, block, character);
  ModularVibrato vibrato;
  if (block.vibrato) {
    vibrato = modular_vibrato(block.rate, character.vibrato_rate, character.vibrato_depth, character.detune_cents);
  }
  // The panel needs the first sample's context to begin. The loops below work out sample 0 again
  // with the same count, and the vibrato does not turn twice for it.
  modular_sample_context(context, voice, block, character, vibrato, 0);
  Ms20Panel panel;
  // Must follow modular_block_io, since the panel is built from the io laid out there.
  const bool as_panel = modular_panel_for(voice, scratch, context, block.tune, panel);
  double peak = 0.0;
  // The voice's sample as it is heard back: held to full scale, counted
  // when it went past.
  const auto heard = [&voice, &peak](double y) {
    // A sample of 1.3 adds one to clip_count, can raise the peak to 1.3 and comes back as 1;
    // exactly 1 is not counted. The level can therefore go above full scale.
    const double magnitude = std::fabs(y);
    if (magnitude > 1.0) ++voice.clip_count;
    peak = std::max(peak, magnitude);
    return std::clamp(y, -1.0, 1.0);
  };
  if (as_panel) {
    std::array<double, kMs20RunFrames> samples{};
    std::array<double, kMs20RunFrames> before{};
    for (std::size_t start = 0; start < out.size(); start += kMs20RunFrames) {
      const std::size_t frames = std::min(kMs20RunFrames, out.size() - start);
      for (std::size_t i = 0; i < frames; ++i) {
        // The context takes the count before it moves on, so the voice's first sample is n = 0.
        modular_sample_context(context, voice, block, character, vibrato, start + i);
        ++voice.sample_count;
        ms20_panel_frame(panel, i, context);
      }
      ms20_panel_run(panel, context, std::span(samples.data(), frames));
      for (std::size_t i = 0; i < frames; ++i) {
        // Keeps what was heard just before each frame, which the panel is given only after the
        // run. With last_sample at 0.2 and samples 0.5 and 1.5, before holds 0.2 and 0.5, and
        // last_sample ends at 1.
        before[i] = voice.last_sample;
        voice.last_sample = heard(samples[i]);
        out[start + i] = static_cast<float>(voice.last_sample);
      }
      ms20_panel_hear(panel, context, std::span<const double>(before.data(), frames));
    }
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      modular_sample_context(context, voice, block, character, vibrato, i);
      ++voice.sample_count;
      // Cleared every sample, so a patch in which no module writes the voice's sample plays
      // silence and does not hold its last value.
      sample = 0.0;
      for (const PatchStep& step : plan.steps) {
        modular_gather(plan, step, outputs, scratch);
        modular_run_module(voice, step, scratch.block_io[step.module], context, block, sample);
      }
      voice.last_sample = heard(sample);
      out[i] = static_cast<float>(voice.last_sample);
    }
  }
  voice.level = peak;
}

}  // namespace engine
