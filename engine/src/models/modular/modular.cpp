#include "engine/src/models/modular/modular.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/models/modular/voice/modular_voice_lists.h"

namespace engine {
namespace {

// The design's most voices: the top of its "voices" control's range, else 1.
std::size_t modular_polyphony_limit(const EngineDesign& design) {
  for (const Control& control : design.controls) {
    if (control.name != "voices") continue;
    return std::max<std::size_t>(common::saturating_nearest<std::size_t>(control.max), 1);
  }
  return 1;
}

// The patch voice when it is up, else the newest voice.
const ModularVoice* modular_shown_voice(const std::vector<ModularVoice>& voices) {
  for (const ModularVoice& voice : voices) {
    if (voice.transport_voice) return &voice;
  }
  return voices.empty() ? nullptr : &voices.back();
}

bool modular_is_key_voice(const ModularVoice& voice) { return !voice.transport_voice; }

}  // namespace

ModularModel::ModularModel(const EngineDesign& design, const TrimmedSlots& values)
    : setup_values_(values), workshop_(std::make_shared<ModularWorkshop>(design, values)) {
  state.patch = build_patch_prototype(design, design_cords(design), values);
  state.scratch = modular_scratch_for(*state.patch);
  // The patch voice, the polyphony's voices and the one a note adds
  // before the list is thinned.
  state.pool_size = modular_polyphony_limit(design) + 2;
}

void ModularModel::prepare(double sample_rate) {
  state.pool_rate = sample_rate;
  ModularPool pool;
  pool.patch = state.patch;
  modular_pool_fill(pool, state.pool_size, sample_rate, setup_values_);
  state.pool = std::move(pool.voices);
  modular_scratch_fit(state.scratch, *state.patch);
  state.voices.reserve(2 * state.pool_size);
}

ModularVoice ModularModel::take_voice(const EngineCore& core, double note, double sample_rate) {
  if (state.pool.empty()) return modular_voice_new(*state.patch, note, sample_rate, core.values);
  ModularVoice voice = std::move(state.pool.back());
  state.pool.pop_back();
  modular_voice_reset(voice, *state.patch, note, sample_rate, core.values);
  return voice;
}

void ModularModel::give_back(ModularVoice& gone) {
  // A voice of another patch, or one the pool has no room for, is freed
  // beside the audio thread.
  if (gone.patch == state.patch.get() && state.pool.size() < state.pool.capacity()) {
    state.pool.push_back(std::move(gone));
    return;
  }
  if (workshop_->offline()) {
    [[maybe_unused]] const ModularVoice freed = std::move(gone);
    return;
  }
  workshop_->retired_voices().take(gone);
}

void ModularModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  EngineCore& core = context.core;
  std::vector<ModularVoice>& voices = state.voices;
  const std::uint64_t polyphony = core.polyphony();
  std::optional<double> glide_cv;
  if (polyphony >= 2) {
    if (articulator_mode_first(core.voice_binding, core.values)) modular_voices_keep_held(voices, to_pool());
    modular_voices_drop_note(voices, note, to_pool());
    auto key_count = static_cast<std::uint64_t>(std::count_if(voices.begin(), voices.end(), modular_is_key_voice));
    while (key_count + 1 > polyphony) {
      const auto oldest = std::find_if(voices.begin(), voices.end(), modular_is_key_voice);
      // Given back first, so the moves that close the gap move over an
      // emptied voice and free nothing.
      give_back(*oldest);
      voices.erase(oldest);
      --key_count;
    }
    const auto last = std::find_if(voices.rbegin(), voices.rend(), modular_is_key_voice);
    if (last != voices.rend()) glide_cv = modular_voice_key_cv(*last);
  } else {
    modular_voices_keep_patch(voices, to_pool());
  }
  ModularVoice fresh = take_voice(core, note, usable_sample_rate(sample_rate));
  if (glide_cv) modular_voice_set_key_cv(fresh, *glide_cv);
  voices.push_back(std::move(fresh));
}

void ModularModel::release(const EngineCore& core, std::optional<double> note) {
  if (core.hold_engaged()) return;
  for (ModularVoice& voice : state.voices) {
    if (!voice.transport_voice && (!note || voice.note == *note)) voice.gate = false;
  }
}

void ModularModel::note_off(ModelContext& context, double note) { release(context.core, note); }

void ModularModel::all_notes_off(ModelContext& context) { release(context.core, std::nullopt); }

std::uint64_t ModularModel::active_voices(const EngineCore& /*core*/) const {
  return static_cast<std::uint64_t>(
      std::count_if(state.voices.begin(), state.voices.end(), modular_is_key_voice));
}

void ModularModel::adopt(ModularPool& pool, const TrimmedSlots& values) {
  for (ModularVoice& voice : state.voices) modular_voice_rebind(voice, *pool.patch, values);
  std::swap(state.patch, pool.patch);
  std::swap(state.pool, pool.voices);
  std::swap(state.scratch, pool.scratch);
}

void ModularModel::rebuild_in_place(ModelContext& context) {
  std::unique_ptr<ModularPool> pool = modular_pool_build(context.design, design_cords(context.design),
                                                         context.core.values, state.pool_size, state.pool_rate);
  adopt(*pool, context.core.values);
  state.rebuild_wanted = false;
}

void ModularModel::controls_changed(ModelContext& context) {
  if (cords_match(*state.patch, context.design)) {
    // Back to the cords played: a rebuild on its way is not wanted.
    state.rebuild_wanted = false;
    return;
  }
  if (workshop_->offline()) {
    rebuild_in_place(context);
    return;
  }
  state.rebuild_wanted = true;
  // A worker still reading an older request is asked again at the next block.
  (void)workshop_->post(context.design, context.core.values, state.pool_size, state.pool_rate);
}

void ModularModel::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  const EngineDesign& design = context.design;
  if (state.rebuild_wanted) {
    if (std::unique_ptr<ModularPool> built = workshop_->take()) {
      // Built for the cords of a request that later commands outdated: the
      // request posted after it is on its way.
      if (cords_match(*built->patch, design)) {
        adopt(*built, core.values);
        state.rebuild_wanted = false;
      }
      workshop_->retire(std::move(built));
    }
    if (state.rebuild_wanted && !workshop_->pending()) {
      (void)workshop_->post(design, core.values, state.pool_size, state.pool_rate);
    }
  }
  std::fill(pass.left.begin(), pass.left.end(), 0.0F);
  const std::span<float> one = std::span<float>(core.scratch).first(pass.left.size());
  const std::uint64_t revision = design.document.journal_length;
  for (ModularVoice& voice : state.voices) {
    if (!voice.bound || voice.bound_revision != revision) {
      modular_voice_rebind(voice, *state.patch, core.values);
      voice.bound = true;
      voice.bound_revision = revision;
    }
    voice.song_position = core.clock.beat;
    voice.beats_per_sample = pass.beats_per_sample;
    voice.playing = core.clock.running;
    modular_voice_render(voice, one, core.character(), state.scratch);
    mix_into(pass.left, one);
  }
  modular_voices_prune(state.voices, to_pool());
  core.advance(pass.left.size(), pass.beats_per_sample);
}

void ModularModel::restart_clock(ModelContext& context, double /*sample_rate*/) {
  EngineCore& core = context.core;
  std::vector<ModularVoice>& voices = state.voices;
  if (std::any_of(voices.begin(), voices.end(), [](const ModularVoice& voice) { return voice.transport_voice; })) {
    return;
  }
  ModularVoice patch_voice = take_voice(core, 60.0, usable_sample_rate(core.clock.sample_rate));
  patch_voice.gate = false;
  patch_voice.transport_voice = true;
  voices.insert(voices.begin(), std::move(patch_voice));
}

void ModularModel::write_status(ModelContext& context, nlohmann::json& report) {
  const EngineCore& core = context.core;
  const ModularVoice* shown = modular_shown_voice(state.voices);
  report["beats"] = core.clock.beat;
  report["design"] = "the design's own sequencer module";
  report["length"] = 8;
  report["patchUp"] = shown != nullptr && shown->transport_voice;
  report["running"] = core.clock.running;
  report["step"] = shown != nullptr && shown->sequencer_step ? nlohmann::json(*shown->sequencer_step)
                                                             : nlohmann::json(nullptr);
  report["tempo"] = core.effective_tempo().tempo;
  // The cords the patch could not wire, so that a player hears why a jack
  // stays silent; a patch that wires whole keeps the report as it was.
  if (state.patch && !state.patch->messages.empty()) report["cordNotes"] = state.patch->messages;
}

std::optional<std::int64_t> ModularModel::sequencer_step(const EngineCore& /*core*/) const {
  const ModularVoice* shown = modular_shown_voice(state.voices);
  if (shown == nullptr || !shown->sequencer_step) return std::nullopt;
  return step_as_int64(*shown->sequencer_step);
}

}  // namespace engine
