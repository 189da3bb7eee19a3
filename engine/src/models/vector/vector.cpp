/*
 * Plays notes on a pool of voices and turns them into sound a block at a time. Note events edit
 * the list of held keys and the list of voices; a block then steps the shared envelope, renders
 * the voices into a stereo pair, drops the finished ones, and sends the pair through the output
 * stage and down to mono. Both paths work on the same state record. Construction reserves the
 * lists and prepare reserves the chorus lines, so prepare has to come first if notes and blocks
 * are not to allocate.
 */
#include "engine/src/models/vector/vector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/design/design_queries.h"
#include "engine/src/dsp/exact_formulas.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// 2Q of the two sections of a fourth-order Butterworth response.
constexpr double kVectorSectionTwoQ[2] = {1.0823922, 2.613126};
constexpr double kVectorChorusRate[2] = {0.6, 0.7};  // Hz, left and right
constexpr double kVectorChorusDepth = 0.6;

// The coefficients are stored already divided by 1 + alpha, so the tick needs no further scaling,
// and their sums give a gain of 1 at 0 Hz. Clearing the memories makes a retuned section start
// from silence.
void vector_section_tune(VectorBiquad& section, double w, double two_q) {
  const double alpha = std::sin(w) / two_q;
  const double cw = std::cos(w);
  section.b0 = (1.0 - cw) / 2.0 / (1.0 + alpha);
  section.b1 = (1.0 - cw) / (1.0 + alpha);
  section.b2 = section.b0;
  section.a1 = -2.0 * cw / (1.0 + alpha);
  section.a2 = (1.0 - alpha) / (1.0 + alpha);
  section.s1 = 0.0;
  section.s2 = 0.0;
}

// The order matters: y takes the old s1, and s1 takes the old s2 before s2 is overwritten.
inline double vector_section_tick(VectorBiquad& s, double x) {
  const double y = s.b0 * x + s.s1;
  s.s1 = s.b1 * x - s.a1 * y + s.s2;
  s.s2 = s.b2 * x - s.a2 * y;
  return y;
}

void vector_line_reset(ChorusLine& line, double rate) {
  line.buffer.assign(chorus_line_length(rate), 0.0F);
  line.position = 0;
  line.phase = 0.0;
}

}  // namespace

// 7,000 Hz at a rate of 44,100 is 0.1587 of the rate, about 0.997 radians; 20,000 Hz at 22,050
// would be 0.907 and is held to 0.49, below half the rate.
double vector_lowpass_w(double cutoff_hz, double rate) {
  return clamp_to(cutoff_hz / rate, 0.0001, 0.49) * 2.0 * std::numbers::pi;
}

void vector_fx_tune(VectorFx& fx, double cutoff_hz) {
  const double w = vector_lowpass_w(cutoff_hz, fx.rate);
  for (std::size_t k = 0; k < 2; ++k) {
    vector_section_tune(fx.filter_left[k], w, kVectorSectionTwoQ[k]);
    vector_section_tune(fx.filter_right[k], w, kVectorSectionTwoQ[k]);
  }
}

void vector_fx_reset(VectorFx& fx, double rate, double cutoff_hz) {
  vector_line_reset(fx.chorus_left, rate);
  vector_line_reset(fx.chorus_right, rate);
  // Set before the tuning, which reads fx.rate to turn the cutoff into radians.
  fx.rate = rate;
  vector_fx_tune(fx, cutoff_hz);
  fx.built = true;
}

std::array<double, 2> vector_pan_gains(std::uint64_t slot, std::uint64_t max_voices) {
  // Counting at least two voices keeps the span from being 0 in the division.
  const double span = static_cast<double>(std::max<std::uint64_t>(max_voices, 2) - 1);
  const double position = std::fmin(static_cast<double>(slot) / span, 1.0);
  // The angle runs from 0.3 to 1.7 times a quarter of pi. The squares of the two gains sum to 2,
  // so power is the same at each position: the centre gives 1 and 1, slot 0 about 1.375 left and
  // 0.330 right.
  const double angle = (position * 1.4 - 0.7 + 1.0) * std::numbers::pi / 4.0;
  return {std::cos(angle) * std::numbers::sqrt2, std::sin(angle) * std::numbers::sqrt2};
}

VectorModel::VectorModel(const EngineDesign& design, const TrimmedSlots& values)
    : binding_(values), chorus_cutoff_(parse_frequency_reading(design.manual)) {
  state.bank = &vector_wave_bank();
  state.max_voices = vector_voice_limit(design.manual);
  state.voices.reserve(kVectorVoiceRoom);
  state.held.reserve(kVectorKeyRoom);
  points_.resize(kMaxRenderFrames);
  for (std::size_t slot = 0; slot < pans_.size(); ++slot) pans_[slot] = vector_pan_gains(slot, state.max_voices);
}

void VectorModel::prepare(double sample_rate) {
  const double r = usable_sample_rate(sample_rate);
  // The host's rate stands for the model's until a note brings one, so that
  // the first blocks play at the rate the output stage was built for.
  if (!(state.sample_rate > 0.0)) state.sample_rate = r;
  // Room for any rate a note may bring and for the fallback rate, so that
  // moving between them keeps the lines' storage.
  state.room_rate = std::max({r, kVectorDefaultRate, kNoteRoomRate});
  const std::size_t room = chorus_line_length(state.room_rate);
  state.fx.chorus_left.buffer.reserve(room);
  state.fx.chorus_right.buffer.reserve(room);
  // A change of up to 1 Hz keeps the running lines and filters, since a reset empties them.
  if (!state.fx.built || std::abs(state.fx.rate - r) > 1.0) vector_fx_reset(state.fx, r, chorus_cutoff_);
}

double VectorModel::rate() const { return state.sample_rate > 0.0 ? state.sample_rate : kVectorDefaultRate; }

std::uint64_t VectorModel::active_voices(const EngineCore& /*core*/) const { return state.voices.size(); }

void VectorModel::release(VectorVoice& voice) {
  voice.gate = false;
  envelope_release(voice.feg);
  envelope_release(voice.aeg);
  voice.venv.released = true;
}

// Erases voices until one more fits under the limit, taking the oldest released voice before any
// gated one. With a limit of 4 and serials 3 to 6, of which 5 and 6 are released, 5 goes; were all
// four gated, 3 would go.
void VectorModel::make_room() {
  const std::size_t limit = std::max<std::uint64_t>(state.max_voices, 1);
  while (!state.voices.empty() && state.voices.size() >= limit) {
    auto oldest = state.voices.end();
    for (auto it = state.voices.begin(); it != state.voices.end(); ++it) {
      if (!it->gate && (oldest == state.voices.end() || it->serial < oldest->serial)) oldest = it;
    }
    if (oldest == state.voices.end()) {
      oldest = std::ranges::min_element(state.voices, {}, &VectorVoice::serial);
    }
    state.voices.erase(oldest);
  }
}

// Finds the lowest slot that no voice holds, releasing voices included. note_on calls it after
// make_room or a clear, so there are fewer voices than slots and one is free.
std::uint64_t VectorModel::free_slot() const {
  const std::uint64_t slots = std::max<std::uint64_t>(state.max_voices, 1);
  for (std::uint64_t slot = 0; slot < slots; ++slot) {
    if (std::ranges::none_of(state.voices, [&](const VectorVoice& v) { return v.slot == slot; })) return slot;
  }
  return 0;
}

void VectorModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  // A rate above the lines' room would grow them on the audio thread.
  sample_rate = note_rate_within(sample_rate, state.room_rate);
  if (std::isfinite(sample_rate) && sample_rate > 0.0) state.sample_rate = sample_rate;
  const VectorSettings s = vector_settings(binding_, context.core.values);
  // Tested before the key joins the held list, or mode 1 would not find it empty. Mode 1 restarts
  // the path even over ringing tails, while mode 2 waits until no voice is left.
  if ((s.venv_mode == 1 && state.held.empty()) || (s.venv_mode == 2 && state.voices.empty())) {
    state.shared_env = VectorEnvState{};
  }
  // Removing first keeps each key once and moves a repeated one to the newest end, where a mono
  // note-off looks for the key to return to.
  remove_value(state.held, note);
  state.held.push_back(note);
  const double r = rate();
  if (s.mono) {
    const auto gated = std::ranges::find_if(state.voices, &VectorVoice::gate);
    if (gated != state.voices.end()) {
      // Legato: the sounding voice takes the key, its envelopes starting
      // their attacks again from where they stand.
      VectorVoice& v = *gated;
      v.note = note;
      for (VoiceEnvelope* env : {&v.feg, &v.aeg}) {
        env->attack_from = env->stage == kStageIdle ? 0.0 : clamp_to(env->level, 0.0, 1.0);
        env->stage = kStageAttack;
        env->counter = 0;
      }
      v.samples = 0;
      v.lfo_phase = 0.0;
      v.venv = VectorEnvState{};
      return;
    }
    // No voice is gated here, so what remains is release tails; they are cut to keep mono at one
    // voice.
    state.voices.clear();
  } else {
    make_room();
  }
  state.stamp_counter += 1;
  state.voices.push_back(vector_voice_init(note, r, s, free_slot(), state.stamp_counter));
}

// In mono with 60 and then 64 down, lifting 64 returns the voice to 60 without restarting its
// envelopes, while lifting 60 just shortens the list. The last key up falls through to the release
// loop, which releases every gated voice of the note, as a key struck twice in poly has two.
void VectorModel::note_off(ModelContext& context, double note) {
  remove_value(state.held, note);
  const VectorSettings s = vector_settings(binding_, context.core.values);
  if (s.mono && !state.held.empty()) {
    for (VectorVoice& voice : state.voices) {
      if (voice.gate && voice.note == note) {
        voice.note = state.held.back();
        return;
      }
    }
    return;
  }
  for (VectorVoice& voice : state.voices) {
    if (voice.gate && voice.note == note) release(voice);
  }
}

void VectorModel::all_notes_off(ModelContext& /*context*/) {
  // With no key held, render marks the shared envelope released.
  state.held.clear();
  for (VectorVoice& voice : state.voices) {
    if (voice.gate) release(voice);
  }
}

// Each side runs through its chorus, the two low-pass sections in series and the clip. With the
// chorus off the low-pass is skipped too.
void VectorModel::output_stage(const VectorSettings& s, std::span<float> left, std::span<float> right) {
  VectorFx& fx = state.fx;
  const double r = rate();
  if (!fx.built || std::abs(fx.rate - r) > 1.0) vector_fx_reset(fx, r, chorus_cutoff_);
  const std::size_t frames = std::min(left.size(), right.size());
  if (s.chorus_on) {
    // The lines' sines in their faster form unless the tests ask for the exact.
    const bool exact = exact_formulas();
    for (std::size_t i = 0; i < frames; ++i) {
      double l = chorus_tick(fx.chorus_left, left[i], kVectorChorusRate[0], kVectorChorusDepth, fx.rate, exact).first;
      double rr =
          chorus_tick(fx.chorus_right, right[i], kVectorChorusRate[1], kVectorChorusDepth, fx.rate, exact).first;
      for (std::size_t k = 0; k < 2; ++k) {
        l = vector_section_tick(fx.filter_left[k], l);
        rr = vector_section_tick(fx.filter_right[k], rr);
      }
      left[i] = static_cast<float>(soft_clip(l));
      right[i] = static_cast<float>(soft_clip(rr));
    }
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = soft_clip(left[i]);
      right[i] = soft_clip(right[i]);
    }
  }
}

void VectorModel::render(ModelContext& context, const RenderPass& pass) {
  context.core.advance(pass.left.size(), pass.beats_per_sample);
  // The frames are capped at the size of points_, but the clearing below covers the whole pass, so
  // frames past the cap stay silent.
  const std::size_t frames = std::min({pass.left.size(), pass.right.size(), kMaxRenderFrames});
  const std::span<float> left = pass.left.first(frames);
  const std::span<float> right = pass.right.first(frames);
  std::fill(pass.left.begin(), pass.left.end(), 0.0F);
  std::fill(pass.right.begin(), pass.right.end(), 0.0F);
  const EngineCore& core = context.core;
  const VectorSettings s = vector_settings(binding_, core.values);
  const double r = rate();

  std::span<const VectorPoint> path;
  if (s.venv_mode == 1 || s.venv_mode == 2) {
    state.shared_env.released = state.held.empty();
    // Stepped here once a frame, outside the voice loop, or the envelope would run faster with
    // each added voice. A rate of 2 seconds at 44,100 gives a step of 1/88,200.
    const double step = 1.0 / (s.venv_rate * r);
    for (std::size_t i = 0; i < frames; ++i) points_[i] = vector_env_step(state.shared_env, s, step);
    path = std::span<const VectorPoint>(points_).first(frames);
  }

  const VectorBlock block(s, *state.bank, r);
  // In semitones: a bend of 0.5 over a range of 2 with a tuning of 50 cents gives 1.5.
  const double offset = s.bend * s.bend_range + s.tuning / 100.0;
  for (VectorVoice& voice : state.voices) {
    const double hz = note_frequency(core.voice_binding, core.values, voice.note + offset);
    const std::array<double, 2>& gains = pans_[std::min<std::uint64_t>(voice.slot, kVectorMaxVoices - 1)];
    vector_voice_render(voice, block, hz, path, gains[0], gains[1], left, right);
  }
  // The sample count spares a voice whose level is low because its attack has hardly begun. The
  // negated comparison also removes a released voice whose level is NaN.
  std::erase_if(state.voices, [](const VectorVoice& v) {
    return !v.gate && !(v.amp_level > kVectorSilentLevel) && v.samples >= kVectorShortestVoice;
  });
  output_stage(s, left, right);
  fold_to_mono(left, right);
}

}  // namespace engine
