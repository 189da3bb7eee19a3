#include "engine/pellam/pellam-engines/wavetable_engine.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/phase_shapes.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {
namespace {

// A not-finite pitch plays at practically 0 Hz.
constexpr float kWavetableSilentPitch = -10000.0f;
// The read phase stays below 1 so that the last sample of a cycle never
// reads as the first.
constexpr double kTableCycleEnd = 0.9999999999;
// An input of 1 at FM amount 1 swings the phase by 8 radians.
constexpr double kTableFmCycles = 8.0 / kTwoPiTurns;
// Jumps and slope changes smaller than this are not worth 32 multiply-adds.
constexpr double kTableSmallestCorrection = 1e-6;
constexpr double kTableLargestSlope = 2.0;

constexpr std::array<float, 3> kWavetableBaseCost = {28.0f, 40.0f, 56.0f};
constexpr std::array<float, 13> kWavetableShapeCost = {0.0f,  20.0f, 10.0f, 10.0f, 10.0f, 15.0f, 25.0f,
                                                       20.0f, 15.0f, 10.0f, 10.0f, 40.0f, 15.0f};
constexpr std::uint8_t kTableFmKind = 6;

// Half the sample rate must exceed kept harmonics times the frequency for
// level b; the last level keeps the fundamental alone.
constexpr std::size_t kLastTableLevel = kTableLevels - 1;

template <class Fetch>
float interpolate_lagrange(Fetch y, float h, std::uint8_t interp) {
  if (interp == 0) return (1.0f - h) * y(0) + h * y(1);
  if (interp == 1) {
    const float ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
    const float c1 = y1 - ym1 / 3.0f - y0 / 2.0f - y2 / 6.0f;
    const float c2 = (ym1 + y1) / 2.0f - y0;
    const float c3 = (y2 - ym1) / 6.0f + (y0 - y1) / 2.0f;
    return y0 + ((c3 * h + c2) * h + c1) * h;
  }
  const float ym2 = y(-2), ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2), y3 = y(3);
  const float outer = ym2 + y2;
  const float inner = ym1 + y1;
  const float c1 =
      (1.0f / 20.0f) * ym2 - (1.0f / 2.0f) * ym1 - (1.0f / 3.0f) * y0 + y1 - (1.0f / 4.0f) * y2 + (1.0f / 30.0f) * y3;
  const float c2 = (2.0f / 3.0f) * inner - (5.0f / 4.0f) * y0 - (1.0f / 24.0f) * outer;
  const float c3 = (5.0f / 12.0f) * y0 - (7.0f / 12.0f) * y1 + (7.0f / 24.0f) * y2 - (1.0f / 24.0f) * (ym2 + ym1 + y3);
  const float c4 = (1.0f / 4.0f) * y0 - (1.0f / 6.0f) * inner + (1.0f / 24.0f) * outer;
  const float c5 = (1.0f / 120.0f) * (y3 - ym2) + (1.0f / 24.0f) * (ym1 - y2) + (1.0f / 12.0f) * (y1 - y0);
  return ((((c5 * h + c4) * h + c3) * h + c2) * h + c1) * h + y0;
}

bool power_of_two_length(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Where a read at x samples falls in a frame of `length` samples: the
// sample below (the last one for x at the very end) and the fraction past it.
struct FramePoint {
  std::int64_t index = 0;
  float fraction = 0.0f;
};

FramePoint locate_in_frame(double x, std::uint32_t length) {
  double whole = std::floor(x);
  // Keeps the index conversion defined; the engine never gets here with
  // such a position.
  if (!(std::fabs(whole) <= 1e15)) {
    whole = 0.0;
    x = 0.0;
  }
  const auto i = std::min(static_cast<std::int64_t>(whole), static_cast<std::int64_t>(length) - 1);
  return {i, static_cast<float>(x - static_cast<double>(i))};
}

// One frame read at a located point; indices wrap, by masking when the
// length is a power of two.
template <bool kPowerOfTwo>
float read_at_point(const float* y, std::uint32_t length, FramePoint at, std::uint8_t interp) {
  if constexpr (kPowerOfTwo) {
    const std::uint32_t mask = length - 1;
    const auto base = static_cast<std::uint32_t>(static_cast<std::uint64_t>(at.index));
    return flush_f32(interpolate_lagrange([&](int k) { return y[(base + static_cast<std::uint32_t>(k)) & mask]; },
                                          at.fraction, interp));
  } else {
    const auto n = static_cast<std::int64_t>(length);
    return flush_f32(interpolate_lagrange([&](int k) { return y[((at.index + k) % n + n) % n]; }, at.fraction, interp));
  }
}

// The frame or pair of frames that one sample reads, at one level.
struct WavetableFrameRead {
  const float* first = nullptr;
  const float* second = nullptr;  // null: the first frame alone
  float weight = 0.0f;
  std::uint32_t length = 1;
  bool power_of_two = true;
  std::uint8_t interp = 0;

  template <bool kPowerOfTwo>
  float blend(FramePoint point) const {
    const float a = read_at_point<kPowerOfTwo>(first, length, point, interp);
    if (second == nullptr) return a;
    const float b = read_at_point<kPowerOfTwo>(second, length, point, interp);
    return a + weight * (b - a);
  }
  // The table at phase u in cycles.
  float at(double u) const {
    const FramePoint point = locate_in_frame((u - std::floor(u)) * static_cast<double>(length), length);
    return power_of_two ? blend<true>(point) : blend<false>(point);
  }
  // Slope per cycle by a central difference half a table sample wide.
  double slope(double u) const {
    const double half_width = 0.25 / static_cast<double>(length);
    return (static_cast<double>(at(u + half_width)) - static_cast<double>(at(u - half_width))) / (2.0 * half_width);
  }
};

double warp_stage_slope(std::uint64_t stage, double p1, double p2, double p3, double v) {
  const double f = v - std::floor(v);
  switch (stage) {
    case 1:
      return p1;
    case 2: {
      const double den = (1.0 - f) * p1 + f;
      return p1 / (den * den);
    }
    case 3:
      return f * p1 < 0.999999999 ? p1 : 0.0;
    case 4:
      return f < p1 ? p2 : -p3;
    case 5:
      return f < p1 ? p2 : p3;
    default:
      return 1.0;
  }
}

// d warp / dv, by the chain rule through the two stages.
double shaped_phase_slope(const ShapePlan& plan, double v) {
  if (plan.identity == 1) return 1.0;
  ShapePlan first = plan;
  first.stage2 = 0;
  const double once = warp(first, v);
  return warp_stage_slope(plan.stage1, plan.k1, plan.k2, plan.k3, v) *
         warp_stage_slope(plan.stage2, plan.m1, plan.m2, plan.m3, once);
}

// How much a stage raises the highest harmonic of the wave it bends.
double warp_stage_reach(std::uint64_t stage, double p1, double p2, double p3) {
  switch (stage) {
    case 1:
      // A whole multiple keeps the cycle continuous; any other leaves a jump
      // at the wrap, whose harmonics reach further.
      return std::fabs(p1 - std::floor(p1 + 0.5)) <= 1e-9 ? p1 : 2.0 * p1;
    case 2:
      return std::max(1.0, std::sqrt(1.0 / std::max(p1, 1e-6)));
    case 3:
      return p1;
    case 4:
      return std::max(std::max(p1, p2), p3);
    case 5:
      return std::max(p2, p3);
    default:
      return 1.0;
  }
}

// A slope per sample limited to [-2, 2]; a flat spot of a table whose
// values overflow the difference (0 times infinity) counts as no slope.
double bounded_slope(double s) {
  if (std::isnan(s)) return 0.0;
  return std::min(std::max(s, -kTableLargestSlope), kTableLargestSlope);
}

double wavetable_frequency(float pitch, float a4) {
  return exp2_series(static_cast<double>(finite_or(pitch, kWavetableSilentPitch)) / 12.0) *
         static_cast<double>(a4);
}

double wavetable_increment(double f, double sample_rate) {
  const double inc = f / sample_rate;
  return std::isnan(inc) ? 0.0 : std::min(std::max(inc, 0.0), 0.5);
}

float amount_target(const ShapeLane& lane) { return finite_or(lane.values[16], 0.0f); }

// The largest amount a lane reaches within the block.
float amount_peak(const ShapeLane& lane, float start, std::size_t n) {
  if (lane.mode != 1) return std::max(start, amount_target(lane));
  float peak = 0.0f;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i)
    peak = std::max(peak, finite_or(lane.values[i], 0.0f));
  return peak;
}

float amount_at(const ShapeLane& lane, float start, std::size_t i, float w) {
  if (lane.mode == 1) return finite_or(lane.values[std::min<std::size_t>(i, 15)], 0.0f);
  return finite_or(start + (amount_target(lane) - start) * w, 0.0f);
}

float amount_end(const ShapeLane& lane, float start, std::size_t n, float w) {
  if (lane.mode == 1) return finite_or(lane.values[std::min<std::size_t>(n - 1, 15)], 0.0f);
  return finite_or(start + (amount_target(lane) - start) * w, 0.0f);
}

bool shape_in_use(std::uint8_t kind, bool has_input) {
  return (kind >= 1 && kind <= 5) || (kind == kTableFmKind && has_input);
}

MaterialRef table_or_default(MaterialRef material) {
  if (material != nullptr && material->kind() == MaterialKind::Table) return material;
  return builtin_table_set();
}

}  // namespace

float read_table(std::span<const float> frame, double x, std::uint8_t interp) {
  if (frame.empty()) return 0.0f;
  const auto length = static_cast<std::uint32_t>(frame.size());
  const FramePoint point = locate_in_frame(x, length);
  return power_of_two_length(length) ? read_at_point<true>(frame.data(), length, point, interp)
                                     : read_at_point<false>(frame.data(), length, point, interp);
}

WavetableEngine::WavetableEngine(float sample_rate, std::uint32_t build_arg, MaterialRef table,
                                 [[maybe_unused]] std::uint8_t layer, std::uint8_t source)
    : sample_rate_(std::max(1.0, static_cast<double>(sample_rate))),
      material_(table_or_default(std::move(table))),
      blep_(&blep_table()),
      build_arg_(build_arg),
      source_(source) {
  const Table* t = material_->table();
  if (t == nullptr || t->frames == 0) return;
  frames_ = t->frames;
  // Only levels that hold every frame can be read; a table short of one
  // stops at the level before it, and one short at level 0 stays silent.
  for (std::size_t j = 0; j < kTableLevels; ++j) {
    const std::vector<float>& samples = t->levels[j];
    if (samples.size() < frames_) break;
    const auto frame_length = static_cast<std::uint32_t>(std::min<std::size_t>(samples.size() / frames_, UINT32_MAX));
    levels_[j] = {samples.data(), frame_length};
    level_count_ = j + 1;
  }
}

void WavetableEngine::reset() { std::ranges::fill(voices_, WavetableVoice{}); }

void WavetableEngine::note_on(unsigned index, const SourceNote& note) {
  const unsigned v = engine_voice(index);
  WavetableVoice& voice = voices_[v];
  if (!voice.played || onset_restarts(note.onset)) {
    std::uint64_t state = voice_seed(note, kPhaseStream, source_, v);
    voice.phase = draw_uniform(state);
  }
  voice.first_block = true;
  voice.played = true;
  voice.started = false;
  voice.ring.clear();
}

void WavetableEngine::render(unsigned index, const SourceParams& params, const PitchLane& pitch,
                             std::optional<std::span<const float>> input, std::span<float> output) {
  const auto* p = std::get_if<WavetableParams>(&params);
  const std::size_t n = output.size();
  if (p == nullptr || level_count_ == 0) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  if (n == 0) return;
  const unsigned v = engine_voice(index);
  WavetableVoice& voice = voices_[v];

  // Target frame position: the unison members fan out over the frames by
  // the two timbre spreads.
  const float place = unison_position(v, p->unison);
  const float last_frame = static_cast<float>(frames_ - 1);
  const float spread = finite_or(p->spread1, 0.0f) + finite_or(p->spread2, 0.0f);
  const float wanted = 0.25f * place * spread * last_frame + (finite_or(p->pos, 1.0f) - 1.0f);
  const float target = wanted > 0.0f ? std::min(wanted, last_frame) : 0.0f;

  const ShapeLane& lane1 = p->shape1;
  const ShapeLane& lane2 = p->shape2;
  if (voice.first_block) {
    voice.pos_start = voice.pos_end = target;
    voice.shape1_start = voice.shape1_end = amount_target(lane1);
    voice.shape2_start = voice.shape2_end = amount_target(lane2);
    voice.first_block = false;
  }
  // A negative length is no smoothing: its weights would run backwards.
  const bool smoothing = p->smooth_len > 0;
  const bool smoothing_on = smoothing && p->elapsed != 0;
  if (!smoothing_on) {
    voice.pos_start = voice.pos_end;
    voice.shape1_start = voice.shape1_end;
    voice.shape2_start = voice.shape2_end;
  }
  const float smooth_len = static_cast<float>(p->smooth_len);
  const float elapsed = static_cast<float>(p->elapsed);
  const auto weight = [&](std::size_t i) {
    return smoothing ? std::min((static_cast<float>(i) + elapsed + 1.0f) / smooth_len, 1.0f)
                     : static_cast<float>(i + 1) / static_cast<float>(n);
  };

  // Frequencies.
  const float a4 = std::isfinite(p->a4) ? std::min(std::max(p->a4, 1.0f), 20000.0f) : 440.0f;
  const double f_start = wavetable_frequency(pitch.start, a4);
  // A held pitch (the voice's usual case) pays for one power of two.
  const double f_end = pitch.end == pitch.start ? f_start : wavetable_frequency(pitch.end, a4);
  std::array<double, 16> per_sample{};
  double highest = std::max(f_start, f_end);
  if (pitch.per_sample) {
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) {
      per_sample[i] = wavetable_frequency(pitch.pitches[i], a4);
      highest = std::max(highest, per_sample[i]);
    }
  }

  // Mip level for the block's highest frequency, as far as the shapes raise
  // its harmonics.
  const std::uint8_t kind1 = lane1.kind;
  const std::uint8_t kind2 = lane2.kind;
  const bool shaped = kind1 != 0 || kind2 != 0;
  const bool has_input = input.has_value();
  const bool fm = has_input && (kind1 == kTableFmKind || kind2 == kTableFmKind);
  const ShapePlan widest = plan_shapes(kind1, kind2, amount_peak(lane1, voice.shape1_start, n),
                                       amount_peak(lane2, voice.shape2_start, n), 0.0);
  const double multiplier = std::min(std::max(warp_stage_reach(widest.stage1, widest.k1, widest.k2, widest.k3) *
                                                  warp_stage_reach(widest.stage2, widest.m1, widest.m2, widest.m3),
                                              1.0),
                                     16.0);
  const double reach = std::max(highest * multiplier * (fm ? 2.0 : 1.0), 0.001);
  const double nyquist = sample_rate_ / 2.0;
  std::size_t level = kLastTableLevel;
  for (std::size_t b = 0; b < kLastTableLevel; ++b) {
    if (nyquist > static_cast<double>(table_level_harmonics(b)) * reach) {
      level = b;
      break;
    }
  }
  if (p->quality == 0) ++level;
  level = std::min(level, level_count_ - 1);
  const Level& table = levels_[level];

  // Draft quality gives up the corrections while a shape is in use.
  const bool corrections = p->quality != 0 || !(shape_in_use(kind1, has_input) || shape_in_use(kind2, has_input));
  const double delay = static_cast<double>(blep_->offset);
  const std::span<const float> in = has_input ? *input : std::span<const float>();

  // A glide of zero moves no frequency: f_start + (i/n)(f_end - f_start) is
  // f_start itself.
  const bool held = !pitch.per_sample && f_end == f_start && std::isfinite(f_start);
  const double held_inc = held ? wavetable_increment(f_start, sample_rate_) : 0.0;
  WavetableFrameRead read;
  ShapePlan planned;
  read.length = table.frame_length;
  read.power_of_two = power_of_two_length(table.frame_length);
  read.interp = p->quality;
  for (std::size_t i = 0; i < n; ++i) {
    const float w = weight(i);
    double inc = held_inc;
    if (!held) {
      const double f = pitch.per_sample
                           ? per_sample[std::min<std::size_t>(i, 15)]
                           : f_start + (static_cast<double>(i) / static_cast<double>(n)) * (f_end - f_start);
      inc = wavetable_increment(f, sample_rate_);
    }
    float g1 = 0.0f, g2 = 0.0f;
    if (shaped) {
      g1 = amount_at(lane1, voice.shape1_start, i, w);
      g2 = amount_at(lane2, voice.shape2_start, i, w);
      planned = plan_shapes(kind1, kind2, g1, g2, inc);
    }
    const ShapePlan& plan = shaped ? planned : kIdentityShapePlan;

    double offset = 0.0;
    if (fm) {
      const float x = i < in.size() && std::isfinite(in[i]) ? in[i] : 0.0f;
      const float g = kind1 == kTableFmKind ? g1 : g2;
      offset = static_cast<double>(x) * static_cast<double>(g) * kTableFmCycles;
    }

    // Frame position of this sample.
    const float moved = voice.pos_start + (target - voice.pos_start) * w;
    // Start and target lie on the table, so this only keeps the frame index
    // defined.
    const float position = moved > 0.0f ? std::min(moved, last_frame) : 0.0f;
    if (p->interp == 1) {
      const auto frame = static_cast<std::uint32_t>(std::min(std::floor(position + 0.5f), last_frame));
      read.first = table.samples + std::size_t{frame} * table.frame_length;
      read.second = nullptr;
    } else {
      const float below = std::floor(position);
      const auto frame = static_cast<std::uint32_t>(below);
      const float frac = position - below;
      read.first = table.samples + std::size_t{frame} * table.frame_length;
      read.second = frame + 1 < frames_ && frac > 0.0f ? read.first + table.frame_length : nullptr;
      read.weight = frac;
    }

    if (voice.started) {
      const double from = voice.phase;
      const double to = from + inc;
      if (corrections && to != from) {
        if (plan.corner == 1) {
          const double crossed = std::floor(to - plan.corner_at);
          if (std::floor(from - plan.corner_at) != crossed) {
            const double tau = 1.0 - (plan.corner_at + crossed - from) / inc;
            const double at = warp(plan, std::min(plan.corner_at - 1e-9, kTableCycleEnd)) + offset;
            const double bend = bounded_slope(read.slope(at) * plan.corner_slope * inc);
            if (bend != 0.0) insert_ramp(voice.ring, *blep_, static_cast<float>(bend), tau);
          }
        }
        if (to >= 1.0) {
          const double tau = 1.0 - (1.0 - from) / inc;
          const double old_end = warp(plan, kTableCycleEnd) + voice.fm_offset;
          const double new_start = warp(plan, 0.0) + offset;
          const double jump = static_cast<double>(read.at(new_start)) - static_cast<double>(read.at(old_end));
          if (std::fabs(jump) > kTableSmallestCorrection)
            insert_step(voice.ring, *blep_, static_cast<float>(jump), tau);
          const double before = bounded_slope(read.slope(old_end) * shaped_phase_slope(plan, kTableCycleEnd) * inc);
          const double after = bounded_slope(read.slope(new_start) * shaped_phase_slope(plan, 0.0) * inc);
          const double bend = after - before;
          if (std::fabs(bend) > kTableSmallestCorrection)
            insert_ramp(voice.ring, *blep_, static_cast<float>(bend), tau);
        }
      }
      voice.phase = to >= 1.0 ? to - 1.0 : to;
    } else {
      const double to = voice.phase + inc;
      voice.phase = to >= 1.0 ? to - 1.0 : to;
      voice.started = true;
    }

    // Near half the sample rate the delay spans more than one cycle.
    double shown = voice.phase - delay * inc;
    shown = std::min(shown - std::floor(shown), kTableCycleEnd);
    const float value = read.at(warp(plan, shown) + offset);
    output[i] = flush_f32(value + voice.ring.read());
    voice.fm_offset = offset;
  }

  const float reached = smoothing ? std::min((elapsed + static_cast<float>(n)) / smooth_len, 1.0f) : 1.0f;
  voice.pos_end = voice.pos_start + (target - voice.pos_start) * reached;
  voice.shape1_end = amount_end(lane1, voice.shape1_start, n, reached);
  voice.shape2_end = amount_end(lane2, voice.shape2_start, n, reached);
}

float WavetableEngine::cost(const SourceParams& params, std::uint8_t quality) const {
  const auto* p = std::get_if<WavetableParams>(&params);
  if (p == nullptr) return 0.0f;
  const auto shape_cost = [](std::uint8_t kind) {
    return kind < kWavetableShapeCost.size() ? kWavetableShapeCost[kind] : 0.0f;
  };
  return kWavetableBaseCost[std::min<std::size_t>(quality, 2)] + shape_cost(p->shape1.kind) +
         shape_cost(p->shape2.kind);
}

std::unique_ptr<WavetableEngine> make_wavetable_engine(float sample_rate, std::uint32_t build_arg, MaterialRef material,
                                                       std::uint8_t layer, std::uint8_t source) {
  return std::make_unique<WavetableEngine>(sample_rate, build_arg, table_or_default(std::move(material)), layer,
                                           source);
}

}  // namespace pellam
