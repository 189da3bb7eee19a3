/*
 * Renders one source in sub-blocks: each sounding unison member is played by the engine at the
 * base rate and summed into left, right and mono, the left and right sums are upsampled, run in
 * place through two shapes in series, then given the source's level and pan. The mono sum branches
 * off before the upsampling and the shapes and becomes the chain output. Gains and scalar shape
 * amounts ramp from the last target to the new one, so successive renders join without steps. A
 * fresh flag, set by a reset or note on and cleared at the end of a render, makes those ramps
 * start at their targets instead.
 */
#include "engine/src/models/norb44/layer/norb44_layer_source.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-filters/drawn_curves.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"

namespace engine {
namespace {

constexpr std::uint8_t kSourceModalKind = 6;

// A level or pan as the render takes it: non-finite values are 0.
float source_finite_clamp(float value, float low, float high) {
  if (!std::isfinite(value)) return 0.0f;
  return std::min(std::max(value, low), high);
}

// A shape amount held to 0..1; NaN stays NaN, which each kind reads its
// own way.
float source_shape_amount(float value) {
  if (value != value) return value;
  return std::min(std::max(value, 0.0f), 1.0f);
}

// A ramp from `from` to `to` over `count` samples, (k + 1) / count of the
// way at sample k.
float source_ramp(float from, float to, std::size_t k, std::size_t count) {
  // Counting from k + 1 puts the last sample exactly on the target, which the next sub-block then
  // starts from: 0 to 1 over 4 samples gives 0.25, 0.5, 0.75, 1.
  return from + (to - from) * (static_cast<float>(k + 1) / static_cast<float>(count));
}

// Whether a ramp gives the same number at every k: with both ends the same
// number, to - from is 0 (or NaN) whatever the position, so a loop may take
// the value once, source_ramp(from, to, 0, 1), with the same bits.
bool source_ramp_still(float from, float to) { return std::bit_cast<std::uint32_t>(from) == std::bit_cast<std::uint32_t>(to); }

// The start of a sub-block's ramp: the last target, or the new target at
// once for a fresh voice.
void source_retarget(float& from, float& to, float target, bool fresh) {
  // The old target has to be read before the next line overwrites it.
  from = fresh ? target : to;
  to = target;
}

// The gains of a pan: the side away from it drops along a quarter cosine,
// the centre keeps both at `weight`.
std::pair<float, float> source_pan_gains(float weight, float pan) {
  // A pan of 1 is a quarter turn, where the cosine reaches 0. At pan 0.5 the left gain is cos(1/8
  // turn), about 0.707 of the weight, while the right keeps all of it.
  const float left = pan > 0.0f ? weight * pellam::cos_turns_f32(pan / 4.0f) : weight;
  const float right = pan < 0.0f ? weight * pellam::cos_turns_f32(-pan / 4.0f) : weight;
  return {left, right};
}

// A note's whole number, saturating; NaN gives 0.
std::int32_t source_note_number(float pitch) {
  if (pitch != pitch) return 0;
  const float whole = std::round(pitch);
  // 2^31 is exact as a float but the largest int32 is not, so the bound is tested with >=. Without
  // the two tests the cast of an out-of-range value would be undefined.
  if (whole >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (whole <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

// floor without the library call the default target makes of std::floor:
// from 2^23 up every float is whole already; NaN passes.
float source_floor(float x) {
  // Written as a negated less-than so that NaN and the infinities leave here too; the cast below
  // then only sees values that fit an int32.
  if (!(std::fabs(x) < 8388608.0f)) return x;
  const auto whole = static_cast<float>(static_cast<std::int32_t>(x));
  // The cast truncates towards zero, which is one too high for negative fractions: -0.25 becomes
  // 0, is found above x and is lowered to -1.
  return whole > x ? whole - 1.0f : whole;
}

float source_fraction(float x) { return x - source_floor(x); }

}  // namespace

// Splits x into a floor and a fraction in 0..1, so 1.5 becomes 2^1 times the polynomial at 0.5,
// about 1.4142, giving 2.828. Only the whole part is clamped: 130.5 still uses its fraction and
// gives 2^120.5.
float shape_exp2(float x) {
  if (x != x) return x;
  const float whole = source_floor(x);
  float f = x - whole;
  // An infinite x leaves no fraction.
  if (f != f) f = 0.0f;
  const int e = whole < -120.0f ? -120 : (whole > 120.0f ? 120 : static_cast<int>(whole));
  const float p =
      1.0f + f * (0.6931468f +
                  f * (0.2402311f + f * (0.05547893f + f * (0.009686169f + f * (0.001238247f + f * 0.0002187134f)))));
  // Adding the bias of 127 and shifting by the 23 mantissa bits builds 2^e directly. With e held
  // to +-120 the exponent field stays within 7..247, so the factor is a normal, finite float.
  return std::bit_cast<float>(static_cast<std::uint32_t>(e + 127) << 23) * p;
}

// Takes the magnitude and puts the sign back at the end, so the curve is odd. NaN fails both range
// comparisons and is caught by its own test before the exponential.
float shape_tanh(float v) {
  const float a = v < 0.0f ? -v : v;
  // Close to 0 the e - 1 below would subtract two nearly equal numbers and lose precision, so the
  // series takes over.
  if (a < 0.1f) {
    const float v2 = v * v;
    const float v3 = v2 * v;
    const float v5 = v3 * v2;
    const float v7 = v5 * v2;
    return v - v3 / 3.0f + 2.0f * v5 / 15.0f - 17.0f * v7 / 315.0f;
  }
  if (a > 9.0f) return v < 0.0f ? -1.0f : 1.0f;
  if (a != a) return v;
  // 2.88539 is 2 / ln 2, which makes e the natural exponential of 2a, and (e - 1) / (e + 1) is
  // then tanh(a). For a = 1, e is about 7.389 and the result about 0.7616.
  const float e = shape_exp2(2.88539f * a);
  const float t = (e - 1.0f) / (e + 1.0f);
  return v < 0.0f ? -t : t;
}

void ShapeState::clear_channels() { channels = {}; }

void ShapeState::set_kind(std::uint8_t next) {
  // The stage calls this for both shapes on each sub-block; without the early return the filter
  // and crusher memories would be wiped every time.
  if (next == kind) return;
  kind = next;
  clear_channels();
}

pellam::SvfCoeffs shape_filter_design(float amount, float rate) {
  const float a = source_shape_amount(amount);
  // 2^-9.965784 is about 1/1000, which spans the three decades evenly in pitch: amount 0.5 lands
  // near 632 Hz. The NaN case is tested apart because the clamp lets NaN through.
  const float cutoff = a == a ? 20000.0f * pellam::exp2_f32(-9.965784f * a) : 20000.0f;
  return pellam::SvfCoeffs::design(cutoff, 0.7071068f, rate);
}

// Works over the shorter of x and amounts and overwrites x. Only Crush and Filter carry memory
// from call to call, in `channel`, so a stream must keep to its own channel and be fed in order. A
// missing ring input or a table of the wrong size leaves x untouched.
void run_shape(std::uint8_t kind, std::span<const float> table, ShapeChannel& channel, std::span<float> x,
               std::span<const float> amounts, std::optional<std::span<const float>> ring, float rate,
               const pellam::SvfCoeffs* filter) {
  const std::size_t count = std::min(x.size(), amounts.size());
  // The Filter case reads amounts[count - 1], so an empty run has to stop here.
  if (count == 0) return;
  switch (static_cast<ShapeKind>(kind)) {
    case ShapeKind::Fold:
      for (std::size_t k = 0; k < count; ++k) {
        const float a = source_shape_amount(amounts[k]);
        const float h = a == a ? 1.0f + 7.0f * a : 1.0f;
        // A triangle of period 4 / h that leaves -1..1 unchanged at h = 1 and reflects what goes
        // beyond. With h = 1, 0.5 gives a fraction of 0.375 and comes out as 0.5, while 1.5 gives
        // 0.625 and folds back to 0.5.
        x[k] = 1.0f - 4.0f * std::fabs(source_fraction(x[k] * h / 4.0f + 0.25f) - 0.5f);
      }
      return;
    case ShapeKind::Drive:
      for (std::size_t k = 0; k < count; ++k) {
        const float a = source_shape_amount(amounts[k]);
        // The gain into the tanh grows exponentially with the amount, from 1 at 0 to about 15.85
        // (24 dB) at 1.
        const float d = a == a ? shape_exp2(3.9863136f * a) : 1.0f;
        x[k] = shape_tanh(x[k] * d);
      }
      return;
    case ShapeKind::Ring:
      if (!ring) return;
      for (std::size_t k = 0; k < count; ++k) {
        float a = source_shape_amount(amounts[k]);
        if (a != a) a = 0.0f;
        const float s = k < ring->size() ? (*ring)[k] : 0.0f;
        // Blends between no modulation and full multiplication: the gain is 1 at amount 0 and s at
        // amount 1. Where the ring input has ended it falls to 1 - a.
        x[k] = x[k] * (s * a + 1.0f - a);
      }
      return;
    case ShapeKind::Crush:
      for (std::size_t k = 0; k < count; ++k) {
        float a = source_shape_amount(amounts[k]);
        if (a != a) a = 0.0f;
        // A phase at 1 takes this sample; the growth after it counts the
        // samples held, 64 at amount 1.
        if (channel.crush_phase >= 1.0f) {
          // Subtracting 1 rather than zeroing keeps the remainder, so hold lengths that are not
          // whole numbers come out right on average.
          channel.crush_phase -= 1.0f;
          // Steps per unit fall from 2^23 at amount 0 to 8 at amount 1. At 8, an input of 0.3
          // becomes floor(2.9) / 8 = 0.25.
          const float q = shape_exp2(23.0f - 20.0f * a);
          channel.crush_held = source_floor(x[k] * q + 0.5f) / q;
        }
        channel.crush_phase += 1.0f / (63.0f * a + 1.0f);
        x[k] = channel.crush_held;
      }
      return;
    case ShapeKind::Filter: {
      // One design serves the whole run, so the cutoff moves in steps from run to run and not per
      // sample.
      const pellam::SvfCoeffs c = filter ? *filter : shape_filter_design(amounts[count - 1], rate);
      float ic1 = channel.ic1eq;
      float ic2 = channel.ic2eq;
      for (std::size_t k = 0; k < count; ++k) {
        const float v3 = x[k] - ic2;
        const float v1 = c.a1 * ic1 + c.a2 * v3;
        const float v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
        // The integrator states advance as 2v - state, the trapezoidal rule, and v2 is the
        // low-pass output. Both are worked on in locals and stored back after the loop for the
        // next run.
        ic1 = pellam::flush_f32(2.0f * v1 - ic1);
        ic2 = pellam::flush_f32(2.0f * v2 - ic2);
        x[k] = pellam::flush_f32(v2);
      }
      channel.ic1eq = ic1;
      channel.ic2eq = ic2;
      return;
    }
    case ShapeKind::Remap: {
      if (table.size() != pellam::kDrawnWaveTableSize) return;
      for (std::size_t k = 0; k < count; ++k) {
        // A non-finite sample has no place in the table; it passes on to
        // the final flush, which makes it 0.
        if (!std::isfinite(x[k])) continue;
        float a = source_shape_amount(amounts[k]);
        if (a != a) a = 0.0f;
        const float e = (std::min(std::max(x[k], -1.0f), 1.0f) + 1.0f) * 512.0f;
        // e lies in 0..1024, where the conversion is the floor.
        const std::size_t i = std::min(static_cast<std::size_t>(e), std::size_t{1023});
        const float t = table[i] + (table[i + 1] - table[i]) * (e - static_cast<float>(i));
        // The table is looked up with the clamped sample but blended with the unclamped one, so
        // amount 0 leaves even samples beyond +-1 as they were.
        x[k] = x[k] + a * (t - x[k]);
      }
      return;
    }
    default:
      // Off, and the kinds the engines apply themselves.
      return;
  }
}

// Only the resampler of the current factor advances; the other keeps the memories it had when its
// factor was last used.
void SourceVoice::Upsamplers::run(std::uint32_t factor, std::span<const float> in, std::span<float> out) {
  if (factor == 4) {
    x4.upsample(in, out);
  } else if (factor == 2) {
    x2.upsample(in, out);
  } else {
    std::copy_n(in.begin(), std::min(in.size(), out.size()), out.begin());
  }
}

void SourceVoice::Upsamplers::reset() {
  x2.reset();
  x4.reset();
}

SourceVoice::SourceVoice(std::uint8_t kind, float base_rate, pellam::MaterialRef material,
                         const pellam::CurveSet& tables, std::uint8_t layer, std::uint8_t source)
    : base_rate_(base_rate), layer_(layer), source_(source) {
  engine_ =
      make_sound_engine(kind, base_rate, kLayerBuildArg, engine_caps(kind), std::move(material), tables, layer, source);
  // The engine's own answer is kept, not the requested code, since render picks the side input by
  // this kind.
  kind_ = engine_->kind();
  const std::string stem =
      std::string(layer == 0 ? "a" : "b") + ".s" + std::to_string(static_cast<unsigned>(source) + 1) + ".sh";
  for (std::size_t s = 0; s < shapes_.size(); ++s) {
    const auto found = tables.points.find(stem + std::to_string(s + 1));
    shapes_[s].table =
        pellam::drawn_wave_table(found == tables.points.end() ? std::span<const pellam::CurvePoint>{}
                                                              : std::span<const pellam::CurvePoint>(found->second));
  }
  clear_running_state();
}

// Leaves the remap tables alone, as they are built only in the constructor, and also the cached
// filter design, which stays valid because it is checked against its amount and rate before use.
void SourceVoice::clear_running_state() {
  members_ = {};
  chain_ = {};
  chain_length_ = 0;
  for (ShapeState& shape : shapes_) {
    shape.kind = 0;
    shape.clear_channels();
    shape.amount_from = 0.0f;
    shape.amount_to = 0.0f;
  }
  pan_left_from_ = pan_left_to_ = 1.0f;
  pan_right_from_ = pan_right_to_ = 1.0f;
  level_from_ = level_to_ = 0.0f;
  for (Upsamplers& up : ring_up_) up.reset();
  left_up_.reset();
  right_up_.reset();
  chord_note_ = 69;
  fresh_ = true;
  stereo_ = false;
}

void SourceVoice::reset() {
  engine_->reset();
  clear_running_state();
}

// The unison count is known only at render, so every engine voice gets the note, whether or not a
// member will sound on it. The shapes keep their kind here, so a later set_kind with the same kind
// would clear nothing; their channels are therefore cleared directly.
void SourceVoice::note_on(const NoteEvent& event) {
  chord_note_ = source_note_number(event.pitch);
  for (unsigned v = 0; v < pellam::kEngineVoices; ++v) engine_->note_on(v, event);
  members_ = {};
  pan_left_from_ = pan_left_to_ = 1.0f;
  pan_right_from_ = pan_right_to_ = 1.0f;
  level_from_ = level_to_ = 0.0f;
  for (ShapeState& shape : shapes_) {
    shape.clear_channels();
    shape.amount_from = 0.0f;
    shape.amount_to = 0.0f;
  }
  for (Upsamplers& up : ring_up_) up.reset();
  left_up_.reset();
  right_up_.reset();
  fresh_ = true;
  stereo_ = false;
}

void SourceVoice::note_off() {
  for (unsigned v = 0; v < pellam::kEngineVoices; ++v) engine_->note_off(v);
}

// Adds one member to the three sums, which render must have zeroed first. The left and right gains
// already contain the member's weight, while the mono sum takes the weight without the pan.
void SourceVoice::render_member(unsigned member, const SourceParams& params, const pellam::PitchLane& pitch,
                                std::optional<std::span<const float>> side, std::size_t n) {
  const Member& m = members_[member];
  // A copy, because the caller hands the same lane to each member and the offsets would otherwise
  // pile up.
  pellam::PitchLane lane = pitch;
  lane.start += m.pitch;
  lane.end += m.pitch;
  if (lane.per_sample) {
    for (float& p : lane.pitches) p += m.pitch;
  }
  std::fill_n(member_out_.begin(), n, 0.0f);
  engine_->render(member, params.engine_params, lane, side, std::span<float>(member_out_.data(), n));
  if (source_ramp_still(m.left_from, m.left_to) && source_ramp_still(m.right_from, m.right_to) &&
      source_ramp_still(m.weight_from, m.weight_to)) {
    const float left = source_ramp(m.left_from, m.left_to, 0, 1);
    const float right = source_ramp(m.right_from, m.right_to, 0, 1);
    const float weight = source_ramp(m.weight_from, m.weight_to, 0, 1);
    for (std::size_t k = 0; k < n; ++k) {
      const float x = member_out_[k];
      sum_left_[k] += left * x;
      sum_right_[k] += right * x;
      sum_mono_[k] += weight * x;
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const float x = member_out_[k];
    sum_left_[k] += source_ramp(m.left_from, m.left_to, k, n) * x;
    sum_right_[k] += source_ramp(m.right_from, m.right_to, k, n) * x;
    sum_mono_[k] += source_ramp(m.weight_from, m.weight_to, k, n) * x;
  }
}

// Runs shape 1 and then shape 2 over its result, both at the oversampled rate. The amounts and
// ring buffers are shared, refilled for each shape that needs them.
void SourceVoice::run_shapes(const SourceParams& params, const CrossView& view, std::size_t n, std::uint32_t factor,
                             std::span<float> left, std::span<float> right) {
  const std::size_t total = factor * n;
  const float rate = static_cast<float>(factor) * base_rate_;
  const std::span<float> amounts(amounts_.data(), total);
  for (std::size_t s = 0; s < shapes_.size(); ++s) {
    const ShapeParams& shape = params.shapes[s];
    ShapeState& state = shapes_[s];
    state.set_kind(shape.kind);
    const bool acts = shape.kind >= static_cast<std::uint8_t>(ShapeKind::Fold) &&
                      shape.kind <= static_cast<std::uint8_t>(ShapeKind::Remap);
    if (shape.lane.mode == 1) {
      // Per-sample amounts at the base rate, drawn out linearly between
      // neighbouring points at the output rate.
      const auto point = [&shape](std::size_t i) { return shape.lane.values[std::min<std::size_t>(i, 15)]; };
      if (acts) {
        for (std::size_t k = 0; k < total; ++k) {
          // At factor 4, output sample 6 lies in base sample 1 with t = 0.5, halfway from value 1
          // to value 2. The last base sample has no neighbour and holds its value.
          const std::size_t i = k / factor;
          const float a0 = point(i);
          const float a1 = point(std::min(i + 1, n - 1));
          const float t = static_cast<float>(k % factor) / static_cast<float>(factor);
          amounts[k] = a0 + (a1 - a0) * t;
        }
      }
      // The lane's last value is stored as the ramp target even though no ramp is used here, so a
      // later scalar amount starts from where the lane ended. This is also kept up for kinds that
      // do not act.
      source_retarget(state.amount_from, state.amount_to, point(n - 1), fresh_);
    } else {
      source_retarget(state.amount_from, state.amount_to, shape.amount, fresh_);
      if (acts) {
        for (std::size_t k = 0; k < total; ++k) amounts[k] = source_ramp(state.amount_from, state.amount_to, k, total);
      }
    }
    if (!acts) continue;
    std::optional<std::span<const float>> ring;
    if (shape.kind == static_cast<std::uint8_t>(ShapeKind::Ring)) {
      const std::optional<std::span<const float>> input = view.pick(shape.source);
      // With nothing to listen to, the shape is skipped and the signal passes unchanged, instead
      // of being multiplied by silence.
      if (!input || input->empty()) continue;
      const std::size_t m = std::min(input->size(), n);
      const std::span<float> raised(ring_.data(), factor * m);
      ring_up_[s].run(factor, input->first(m), raised);
      ring = raised;
    }
    const pellam::SvfCoeffs* design = nullptr;
    if (shape.kind == static_cast<std::uint8_t>(ShapeKind::Filter)) {
      const float last = amounts[total - 1];
      // A rate of 0 never matches, which forces the first design, and a change of factor changes
      // the rate. Comparing the amounts by bits lets a steady NaN match itself, which a float
      // comparison would not.
      if (state.design_rate != rate ||
          std::bit_cast<std::uint32_t>(state.design_amount) != std::bit_cast<std::uint32_t>(last)) {
        state.filter_design = shape_filter_design(last, rate);
        state.design_amount = last;
        state.design_rate = rate;
      }
      design = &state.filter_design;
    }
    run_shape(shape.kind, state.table, state.channels[0], left, amounts, ring, rate, design);
    if (stereo_) run_shape(shape.kind, state.table, state.channels[1], right, amounts, ring, rate, design);
  }
}

// The order matters: members set the sums and the stereo flag, the flag decides whether the right
// channel is processed by itself, and level and pan come after the shapes so that a source pan
// needs no second shaping pass.
std::size_t SourceVoice::render(const SourceParams& params, const pellam::PitchLane& pitch, const CrossView& view,
                                std::size_t n, std::span<float> out_left, std::span<float> out_right) {
  const std::uint32_t factor = source_factor(params.oversampling);
  // Whole base samples only: an output of 30 at factor 4 allows 7, so 28 are written. The limits
  // of 16 samples and factor 4 also keep the work buffers in bounds.
  n = std::min({n, kSourceRunMax, out_left.size() / factor, out_right.size() / factor});
  // Cleared before the early return, so an empty render leaves an empty chain output and not the
  // previous one.
  chain_length_ = 0;
  if (n == 0) return 0;
  const std::size_t total = factor * n;

  const float level = source_finite_clamp(params.level, 0.0f, 4.0f);
  const float pan = source_finite_clamp(params.pan, -1.0f, 1.0f);

  pellam::UnisonSettings unison;
  unison.detune = params.detune;
  unison.spread = params.spread;
  unison.width = params.width;
  unison.scale_mask = params.scale_mask;
  unison.count = params.unison;
  unison.chord = params.chord;
  unison.key_root = params.root;
  unison.mode = params.unimode;
  const pellam::UnisonLayout layout = pellam::unison_layout(unison, chord_note_);
  const auto count = static_cast<unsigned>(layout.count);
  // Scales by one over the root of the count, so 4 members play at 0.5 each and the summed power
  // of unrelated signals stays level.
  const float inverse_root = 1.0f / std::sqrt(static_cast<float>(count));

  // The audio a modal source is excited by, or an FM shape listens to.
  std::optional<std::span<const float>> side;
  if (kind_ == kSourceModalKind) {
    if (params.exciter <= 4) side = view.pick(params.exciter);
  } else if (kind_ == 0 || kind_ == 1) {
    const auto fm = static_cast<std::uint8_t>(ShapeKind::Fm);
    // The first shape wins when both are FM, as the engine is given a single side input.
    if (params.shapes[0].kind == fm) {
      side = view.pick(params.shapes[0].source);
    } else if (params.shapes[1].kind == fm) {
      side = view.pick(params.shapes[1].source);
    }
  }

  std::fill_n(sum_left_.begin(), n, 0.0f);
  std::fill_n(sum_right_.begin(), n, 0.0f);
  std::fill_n(sum_mono_.begin(), n, 0.0f);
  bool stereo_now = false;
  for (unsigned v = 0; v < pellam::kEngineVoices; ++v) {
    Member& m = members_[v];
    float weight = 0.0f;
    float member_pan = m.pan;
    float member_pitch = m.pitch;
    if (v < count) {
      weight = inverse_root;
      // The source level is multiplied in later, so it is divided out here, leaving (member offset
      // + level) in the end. With level 0.5, offset -0.2 and 4 members the weight is 0.3, and 0.15
      // after the level. The test above avoids dividing by a level near 0.
      if (level > 0.000001f) weight = std::max(layout.level[v] + level, 0.0f) / level * inverse_root;
      member_pan = source_finite_clamp(layout.pan[v], -1.0f, 1.0f);
      member_pitch = layout.pitch[v];
    } else if (fresh_ || (m.left_to == 0.0f && m.right_to == 0.0f && m.weight_to == 0.0f)) {
      // The fade has already reached 0, or there was nothing to fade. Clearing the member lets it
      // ramp up from 0 if the stack grows again.
      m = Member{};
      continue;
    }
    // A member dropped from the stack renders once more at its last place,
    // fading out over the sub-block.
    if (member_pan != 0.0f || m.pan != 0.0f) stereo_now = true;
    const auto [left_gain, right_gain] = source_pan_gains(weight, member_pan);
    source_retarget(m.left_from, m.left_to, left_gain, fresh_);
    source_retarget(m.right_from, m.right_to, right_gain, fresh_);
    source_retarget(m.weight_from, m.weight_to, weight, fresh_);
    // Stored only after the stereo test has read the old pan, so a member returning to the centre
    // still counts as stereo while its gains ramp.
    m.pan = member_pan;
    m.pitch = member_pitch;
    render_member(v, params, pitch, side, n);
  }

  if (stereo_now && !stereo_) {
    // The right channel has sounded as the left until now: it goes on from
    // the left's memories.
    right_up_ = left_up_;
    for (ShapeState& shape : shapes_) shape.channels[1] = shape.channels[0];
  }
  stereo_ = stereo_now;

  const std::span<float> left = out_left.first(total);
  const std::span<float> right = out_right.first(total);
  left_up_.run(factor, std::span<const float>(sum_left_.data(), n), left);
  if (stereo_) right_up_.run(factor, std::span<const float>(sum_right_.data(), n), right);
  run_shapes(params, view, n, factor, left, right);
  // With every member centred the two sums are equal, so the shaped left serves for both. The copy
  // must come before the pan gains below, which may differ.
  if (!stereo_) std::copy(left.begin(), left.end(), right.begin());

  const auto [pan_left, pan_right] = source_pan_gains(1.0f, pan);
  source_retarget(level_from_, level_to_, level, fresh_);
  source_retarget(pan_left_from_, pan_left_to_, pan_left, fresh_);
  source_retarget(pan_right_from_, pan_right_to_, pan_right, fresh_);
  if (source_ramp_still(level_from_, level_to_) && source_ramp_still(pan_left_from_, pan_left_to_) &&
      source_ramp_still(pan_right_from_, pan_right_to_)) {
    const float l = source_ramp(level_from_, level_to_, 0, 1);
    const float gain_left = l * source_ramp(pan_left_from_, pan_left_to_, 0, 1);
    const float gain_right = l * source_ramp(pan_right_from_, pan_right_to_, 0, 1);
    for (std::size_t k = 0; k < total; ++k) {
      left[k] = pellam::flush_f32(left[k] * gain_left);
      right[k] = pellam::flush_f32(right[k] * gain_right);
    }
    for (std::size_t k = 0; k < n; ++k) chain_[k] = pellam::flush_f32(sum_mono_[k] * l);
  } else {
    for (std::size_t k = 0; k < total; ++k) {
      const float l = source_ramp(level_from_, level_to_, k, total);
      left[k] = pellam::flush_f32(left[k] * (l * source_ramp(pan_left_from_, pan_left_to_, k, total)));
      right[k] = pellam::flush_f32(right[k] * (l * source_ramp(pan_right_from_, pan_right_to_, k, total)));
    }
    // The chain ramps over n base samples where the outputs ramp over factor * n, so both reach
    // the same level at the end of the sub-block.
    for (std::size_t k = 0; k < n; ++k) {
      chain_[k] = pellam::flush_f32(sum_mono_[k] * source_ramp(level_from_, level_to_, k, n));
    }
  }
  chain_length_ = n;
  // Cleared last, because the member, shape, level and pan ramps above all read it.
  fresh_ = false;
  return total;
}

}  // namespace engine
