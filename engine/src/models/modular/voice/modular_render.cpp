#include "engine/src/models/modular/voice/modular_render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "common/saturating.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/models/modular/generic/generic_modules.h"
#include "engine/src/models/modular/ms20/ms20_modules.h"
#include "engine/src/models/modular/plate/plate_modules.h"
#include "engine/src/models/modular/voice/modular_panel.h"

namespace engine {
namespace {

constexpr double kModularTwoPi = 2.0 * std::numbers::pi;

std::size_t modular_input_total(const PatchPrototype& patch) {
  std::size_t total = 0;
  for (const PatchModule& module : patch.modules) total += module.inputs.size();
  return total;
}

std::size_t modular_param_total(const PatchPrototype& patch) {
  std::size_t total = 0;
  for (const PatchModule& module : patch.modules) total += module.kind_param_slot.size();
  return total;
}

bool modular_has_sources(const PatchModule& module, std::size_t slot) {
  return slot < module.param_sources.size() && !module.param_sources[slot].empty();
}

// Every module's parameters from its slots, for the whole block.
void modular_block_params(const ModularVoice& voice, ModularScratch& scratch) {
  const PatchPrototype& patch = *voice.patch;
  std::uint32_t at = 0;
  for (std::size_t m = 0; m < patch.modules.size(); ++m) {
    const PatchModule& module = patch.modules[m];
    scratch.block_at[m] = at;
    scratch.block_cv[m] = 0;
    for (const std::int32_t slot : module.kind_param_slot) {
      if (slot < 0) {
        scratch.block_param[at] = 0.0;
        scratch.block_has[at] = 0;
      } else {
        const auto s = static_cast<std::size_t>(slot);
        scratch.block_param[at] = voice.slots[module.slot_base + s];
        scratch.block_has[at] = 1;
        if (modular_has_sources(module, s)) scratch.block_cv[m] = 1;
      }
      ++at;
    }
  }
}

// What stays the same for every sample of the block.
struct ModularBlock {
  double rate = 44100.0;
  double fixed_drift = 1.0;  // without vibrato
  double vibrato_turn = 0.0;  // radians per sample, times the rate
  bool vibrato = false;
  double tune = 0.0;
  double note_cv = 0.0;
  Ms20NormalLinks ms20_links;
  bool exact_formulas = false;
};

ModularBlock modular_block(const ModularVoice& voice, const CircuitCharacter& character) {
  ModularBlock block;
  block.rate = voice.sample_rate;
  const double cents = character.detune_cents;
  block.fixed_drift = cents == 0.0 ? 1.0 : std::exp2(cents / 1200.0);
  block.vibrato = character.vibrato_depth > 0.0;
  block.note_cv = (voice.note - 60.0) / 12.0;
  block.exact_formulas = exact_formulas();
  const PatchPrototype& patch = *voice.patch;
  if (patch.tune_slot && *patch.tune_slot < voice.slots.size()) block.tune = voice.slots[*patch.tune_slot];
  if (patch.roles) block.ms20_links = ms20_normal_links(*patch.roles, patch.output_base, voice.outputs.size());
  return block;
}

double modular_drift(const ModularBlock& block, const CircuitCharacter& character, std::uint64_t n) {
  if (!block.vibrato) return block.fixed_drift;
  const double c = character.detune_cents + character.vibrato_depth *
                                                std::sin(static_cast<double>(n) * kModularTwoPi *
                                                         character.vibrato_rate / block.rate);
  return c == 0.0 ? 1.0 : std::exp2(c / 1200.0);
}

SampleContext modular_context(const ModularVoice& voice, const ModularBlock& block,
                              const CircuitCharacter& character, std::size_t i) {
  SampleContext context;
  context.n = voice.sample_count;
  context.gate = voice.gate ? 1.0 : 0.0;
  context.playing = voice.playing;
  context.drift_ratio = modular_drift(block, character, context.n);
  context.dropout =
      character.dropout_width > 0.0 &&
      character.dropout_width > std::fmod(static_cast<double>(context.n) / block.rate, character.dropout_period);
  const PatchPrototype& patch = *voice.patch;
  context.key_cv = patch.kb_output && *patch.kb_output < voice.outputs.size() ? voice.outputs[*patch.kb_output]
                                                                              : block.note_cv;
  context.half_beats = (static_cast<double>(i) * voice.beats_per_sample + voice.song_position) * 2.0;
  context.half_beat_index = common::saturating_floor<std::int64_t>(context.half_beats);
  context.clock_high = context.half_beats - std::trunc(context.half_beats) < 0.5 ? 1.0 : 0.0;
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

double modular_source_sum(std::span<const std::uint32_t> sources, std::span<const double> outputs) {
  double sum = 0.0;
  for (const std::uint32_t source : sources) sum += outputs[source];
  return sum;
}

// What every module sees for the block: its parameters, its outputs, the
// voice's sample and sequencer step, and where its inputs' sums go.
void modular_block_io(ModularVoice& voice, ModularScratch& scratch, double& voice_out) {
  const PatchPrototype& patch = *voice.patch;
  std::uint32_t in_at = 0;
  for (std::size_t m = 0; m < patch.modules.size(); ++m) {
    const PatchModule& module = patch.modules[m];
    const std::size_t input_count = module.inputs.size();
    scratch.block_in_at[m] = in_at;
    for (std::size_t j = 0; j < input_count; ++j) {
      scratch.block_connected[in_at + j] = module.inputs[j].empty() ? 0 : 1;
    }
    const std::size_t name_count = module.kind_param_slot.size();
    const std::size_t at = scratch.block_at[m];
    ModuleIo& io = scratch.block_io[m];
    io.in = std::span<const double>(scratch.block_in).subspan(in_at, input_count);
    io.connected = std::span<const std::uint8_t>(scratch.block_connected).subspan(in_at, input_count);
    io.param = scratch.block_cv[m] != 0 ? std::span<const double>(scratch.param).first(name_count)
                                        : std::span<const double>(scratch.block_param).subspan(at, name_count);
    io.has = std::span<const std::uint8_t>(scratch.block_has).subspan(at, name_count);
    io.slot_count = module.slot_count;
    io.out = std::span<double>(voice.outputs).subspan(module.output_base, module.output_count);
    io.voice_out = &voice_out;
    io.sequencer_step = &voice.sequencer_step;
    in_at += static_cast<std::uint32_t>(input_count);
  }
}

// Sums one module's inputs for this sample, and with cords into its
// parameters works those out, into the block's layout.
const ModuleIo& modular_io(ModularVoice& voice, std::uint32_t index, ModularScratch& scratch) {
  const PatchModule& module = voice.patch->modules[index];
  const std::span<const double> outputs = voice.outputs;
  const std::size_t input_count = module.inputs.size();
  double* in = scratch.block_in.data() + scratch.block_in_at[index];
  for (std::size_t j = 0; j < input_count; ++j) in[j] = modular_source_sum(module.inputs[j], outputs);
  if (scratch.block_cv[index] != 0) {
    // Cords into the parameters: value + sum x scale, held to the range.
    const std::size_t name_count = module.kind_param_slot.size();
    const std::size_t at = scratch.block_at[index];
    for (std::size_t p = 0; p < name_count; ++p) {
      double value = scratch.block_param[at + p];
      const std::int32_t slot = module.kind_param_slot[p];
      if (slot >= 0 && modular_has_sources(module, static_cast<std::size_t>(slot))) {
        const PatchCvScale& cv = module.slot_cv[static_cast<std::size_t>(slot)];
        const double sum = modular_source_sum(module.param_sources[static_cast<std::size_t>(slot)], outputs);
        value = std::clamp(value + sum * cv.scale, std::min(cv.lo, cv.hi), std::max(cv.lo, cv.hi));
      }
      scratch.param[p] = value;
    }
  }
  return scratch.block_io[index];
}

void modular_run_module(ModularVoice& voice, std::uint32_t index, ModularScratch& scratch,
                        const SampleContext& context, const ModularBlock& block, double& voice_out) {
  const PatchPrototype& patch = *voice.patch;
  const PatchModule& module = patch.modules[index];
  ModuleDsp& dsp = voice.dsp[index];
  switch (module.family) {
    case ModuleFamily::Generic: {
      auto* state = std::get_if<GenericDsp>(&dsp);
      if (state == nullptr) return;
      generic_module_tick(module.kind, *state, modular_io(voice, index, scratch), context);
      return;
    }
    case ModuleFamily::Plate: {
      auto* state = std::get_if<PlateDsp>(&dsp);
      if (state == nullptr) return;
      plate_module_tick(module.kind, *state, modular_io(voice, index, scratch), context);
      return;
    }
    case ModuleFamily::Ms20: {
      auto* state = std::get_if<Ms20State>(&dsp);
      // The units are pre-wired to one another: without all of their
      // roles they have nothing to play.
      if (state == nullptr || !patch.roles) return;
      const ModuleIo& io = modular_io(voice, index, scratch);
      const Ms20Normals normals =
          ms20_normals(block.ms20_links, voice.outputs, context, voice.last_sample, block.tune);
      const double sample = ms20_module_tick(module.kind, *state, io, context, normals);
      if (module.kind == ModuleKind::Ms20Output) voice_out = sample;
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

bool modular_scratch_fits(const ModularScratch& scratch, const PatchPrototype& patch) {
  const std::size_t inputs = modular_input_total(patch);
  const std::size_t params = modular_param_total(patch);
  const std::size_t modules = patch.modules.size();
  return scratch.block_in.size() >= inputs && scratch.block_connected.size() >= inputs &&
         scratch.param.size() >= kMaxKindParams &&
         scratch.block_param.size() >= params && scratch.block_has.size() >= params &&
         scratch.block_at.size() >= modules && scratch.block_cv.size() >= modules &&
         scratch.block_in_at.size() >= modules && scratch.block_io.size() >= modules;
}

void modular_scratch_fit(ModularScratch& scratch, const PatchPrototype& patch) {
  if (modular_scratch_fits(scratch, patch)) return;
  const std::size_t inputs = modular_input_total(patch);
  scratch.block_in.resize(std::max(scratch.block_in.size(), inputs), 0.0);
  scratch.block_connected.resize(std::max(scratch.block_connected.size(), inputs), 0);
  scratch.param.resize(std::max<std::size_t>(scratch.param.size(), kMaxKindParams), 0.0);
  const std::size_t params = modular_param_total(patch);
  scratch.block_param.resize(std::max(scratch.block_param.size(), params), 0.0);
  scratch.block_has.resize(std::max(scratch.block_has.size(), params), 0);
  scratch.block_at.resize(std::max(scratch.block_at.size(), patch.modules.size()), 0);
  scratch.block_cv.resize(std::max(scratch.block_cv.size(), patch.modules.size()), 0);
  scratch.block_in_at.resize(std::max(scratch.block_in_at.size(), patch.modules.size()), 0);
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
  Ms20Panel panel;
  const bool as_panel = modular_panel_for(voice, scratch, block.ms20_links, modular_context(voice, block, character, 0),
                                          block.tune, panel);
  const std::span<const std::uint32_t> order = voice.patch->order;
  double peak = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const SampleContext context = modular_context(voice, block, character, i);
    ++voice.sample_count;
    sample = 0.0;
    if (as_panel) {
      sample = ms20_panel_tick(panel, context, voice.last_sample);
    } else {
      for (const std::uint32_t index : order) modular_run_module(voice, index, scratch, context, block, sample);
    }
    const double magnitude = std::fabs(sample);
    if (magnitude > 1.0) ++voice.clip_count;
    peak = std::max(peak, magnitude);
    sample = std::clamp(sample, -1.0, 1.0);
    voice.last_sample = sample;
    out[i] = static_cast<float>(sample);
  }
  voice.level = peak;
}

}  // namespace engine
