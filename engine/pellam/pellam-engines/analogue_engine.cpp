#include "engine/pellam/pellam-engines/analogue_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <variant>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/phase_shapes.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {
namespace {

// A not-finite pitch plays at practically 0 Hz.
constexpr double kAnalogueSilentPitch = -10000.0;
constexpr std::uint8_t kAnalogueFmShape = 6;
// Shape kinds 0..6 and models Single, DCO, Multisaw.
constexpr std::array<float, 7> kAnalogueShapeCost = {0.0f, 20.0f, 10.0f, 10.0f, 10.0f, 15.0f, 25.0f};
constexpr std::array<float, 3> kAnalogueModelCost = {30.0f, 40.0f, 84.0f};
// Where the seven Multisaw saws sit across the spread, as fractions of it.
constexpr std::array<float, kMultisawSaws> kMultisawSpreadSteps = {-1.0f,       -0.6666666f, -0.3333333f, 0.0f,
                                                                   0.33333337f, 0.6666666f,  1.0f};

constexpr WaveComponent kSingleTriangle{0.0, 1.0f, -1.0f, 1.0f, WaveKind::Triangle};
constexpr WaveComponent kAnalogueSaw{0.0, 1.0f, -1.0f, 1.0f, WaveKind::Saw};
constexpr WaveComponent kSingleSquare{0.5, 1.0f, -1.0f, 1.0f, WaveKind::Pulse};
// Low at -1/19, so that the 5% pulse has no offset.
constexpr WaveComponent kSingleNarrow{0.05, 1.0f, -0.05263158f, 1.0f, WaveKind::Pulse};
constexpr std::array<WaveComponent, 4> kSingleWaves = {kSingleTriangle, kAnalogueSaw, kSingleSquare, kSingleNarrow};

struct DcoSubShape {
  std::uint32_t divider;
  double width;
  float low;
  bool mixed;
};
// Every sub pulse is high at 1 and low where its mean is 0.
constexpr std::array<DcoSubShape, 6> kDcoSubShapes = {{
    {2, 0.5, -1.0f, false},
    {2, 0.25, -0.33333334f, false},
    {2, 0.125, -0.14285715f, false},
    {2, 0.5, -1.0f, true},
    {4, 0.5, -1.0f, false},
    {4, 0.25, -0.33333334f, false},
}};

bool analogue_shape_in_use(std::uint8_t kind) { return kind >= 1 && kind <= kAnalogueFmShape; }

float analogue_clamp(float value, float lo, float hi) { return std::min(std::max(value, lo), hi); }

double analogue_pitch_ratio(float pitch) {
  return exp2_series((std::isfinite(pitch) ? static_cast<double>(pitch) : kAnalogueSilentPitch) / 12.0);
}

// The phase step of a frequency: NaN steps nothing, and nothing steps
// faster than half the rate.
double analogue_increment(double f, double rate) {
  const double inc = f / rate;
  return std::isnan(inc) ? 0.0 : std::min(std::max(inc, 0.0), 0.5);
}

// The amount of a shape lane at sample i of the block, at position h of the
// smoothing segment.
float analogue_lane_amount(const ShapeLane& lane, float start, std::size_t i, float h) {
  const float g = lane.mode == 1 ? lane.values[std::min<std::size_t>(i, 15)] : start + (lane.values[16] - start) * h;
  return finite_or(g, 0.0f);
}

}  // namespace

WaveMixUse single_wave(float w) {
  const float p = std::min(3.0f * w, 2.999999f);
  // Truncation is the floor here: the position is not negative.
  const auto segment = static_cast<std::size_t>(std::max(p, 0.0f));
  float f = p - static_cast<float>(segment);
  if (f > 0.9999f) f = 1.0f;
  if (f < 1e-4f) f = 0.0f;
  WaveMixUse use;
  if (f == 0.0f || f == 1.0f) {
    use.mix[0] = kSingleWaves[segment + (f == 1.0f ? 1 : 0)];
    return use;
  }
  use.count = 2;
  use.mix[0] = kSingleWaves[segment];
  use.mix[0].level = 1.0f - f;
  use.mix[1] = kSingleWaves[segment + 1];
  use.mix[1].level = f;
  return use;
}

WaveMixUse dco_wave(float s, float pw) {
  const float p = analogue_clamp(pw, 0.005f, 0.995f);
  // Scaled so that the larger of the two levels is 1 and the mean is 0.
  const float m = std::max(2.0f * (1.0f - p), 2.0f * p);
  WaveMixUse use;
  use.count = 2;
  use.mix[0] = kAnalogueSaw;
  use.mix[0].level = 1.0f - s;
  use.mix[1] = {static_cast<double>(p), 2.0f * (1.0f - p) / m, -2.0f * p / m, s, WaveKind::Pulse};
  return use;
}

DcoSub dco_sub(std::uint8_t subshape, float level) {
  const DcoSubShape& shape = kDcoSubShapes[std::min<std::size_t>(subshape, kDcoSubShapes.size() - 1)];
  DcoSub sub;
  sub.divider = shape.divider;
  if (!shape.mixed) {
    sub.wave.mix[0] = {shape.width, 1.0f, shape.low, level, WaveKind::Pulse};
    return sub;
  }
  const float half = level * 0.5f;
  sub.wave.count = 2;
  sub.wave.mix[0] = {shape.width, 1.0f, shape.low, half, WaveKind::Pulse};
  sub.wave.mix[1] = {0.25, 1.0f, -0.33333334f, half, WaveKind::Pulse};
  return sub;
}

// What a render call works out once for its block.
struct AnalogueEngine::Block {
  std::size_t n = 0;
  float unison_place = 0.0f;
  float wave = 0.5f;
  float pw = 0.5f;
  float sublvl = 0.0f;
  double a4 = 440.0;
  double f_start = 0.0;
  double f_end = 0.0;
  // Filled and read only below the block's length when per_sample is set.
  std::array<double, 16> per_sample_f;
  bool per_sample = false;
  bool corrections = true;
  // Smoothing segment: elapsed and length (0: the block is the segment).
  std::uint32_t elapsed = 0;
  std::uint32_t length = 0;

  float position(std::size_t i) const {
    if (length != 0) return std::min(static_cast<float>(elapsed + i + 1) / static_cast<float>(length), 1.0f);
    return static_cast<float>(i + 1) / static_cast<float>(n);
  }
};

AnalogueEngine::AnalogueEngine(float sample_rate, std::uint32_t build_arg, std::uint8_t kept, std::uint8_t source)
    : sample_rate_(std::max(static_cast<double>(sample_rate), 1.0)),
      table_(&blep_table()),
      build_arg_(build_arg),
      kept_(kept),
      source_(source) {
  reset();
}

void AnalogueEngine::reset() {
  std::ranges::fill(voices_, AnalogueVoice{});
  // Forces the ratios to be worked out again, exactly as at construction.
  spread_cents_ = -1.0f;
  set_spread(15.0f);
}

void AnalogueEngine::set_spread(float cents) {
  if (cents == spread_cents_) return;
  spread_cents_ = cents;
  for (std::size_t j = 0; j < kMultisawSaws; ++j) {
    ratios_[j] = exp2_series(static_cast<double>(kMultisawSpreadSteps[j] * cents) / 1200.0);
  }
}

void AnalogueEngine::note_on(unsigned voice, const SourceNote& note) {
  const unsigned index = engine_voice(voice);
  AnalogueVoice& v = voices_[index];
  // One value per note, whatever the voice or source, so that the unison
  // members of a note drift together.
  const std::uint64_t drift_seed =
      seed_chain(note.id, kDriftStream, (std::uint64_t{note.part} << 32) + std::uint64_t{note.group});
  v.drift = static_cast<float>(2.0 * nth_uniform(drift_seed, 4) - 1.0);
  if (!v.played || onset_restarts(note.onset)) {
    std::uint64_t state = voice_seed(note, kPhaseStream, source_, index);
    for (AnalogueOsc& osc : v.oscs) osc.phase = draw_uniform(state);
    v.wraps = 0;
  }
  for (AnalogueOsc& osc : v.oscs) osc.started = false;
  v.ring.clear();
  v.played = true;
  v.first_block = true;
}

float AnalogueEngine::cost(const SourceParams& params, std::uint8_t) const {
  const auto* p = std::get_if<AnalogueParams>(&params);
  if (p == nullptr) return 0.0f;
  const auto shape = [](std::uint8_t kind) {
    return kind < kAnalogueShapeCost.size() ? kAnalogueShapeCost[kind] : 0.0f;
  };
  return shape(p->shape1.kind) + shape(p->shape2.kind) + kAnalogueModelCost[std::min<std::size_t>(p->model, 2)];
}

void AnalogueEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                            std::optional<std::span<const float>> input, std::span<float> output) {
  const auto* p = std::get_if<AnalogueParams>(&params);
  if (p == nullptr) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  const std::size_t n = output.size();
  if (n == 0) return;
  const unsigned index = engine_voice(voice);
  AnalogueVoice& v = voices_[index];
  const auto model = static_cast<AnalogueModel>(std::min<std::uint8_t>(p->model, 2));

  Block block;
  block.n = n;
  block.unison_place = unison_position(index, p->unison);
  if (model == AnalogueModel::Multisaw) {
    set_spread(std::isfinite(p->mdetune) ? analogue_clamp(p->mdetune, 0.0f, 50.0f) : 0.0f);
  }

  const float spread = finite_or(p->spread1, 0.0f) + finite_or(p->spread2, 0.0f);
  block.wave = analogue_clamp(finite_or(p->wave, 0.5f) + 0.25f * block.unison_place * spread, 0.0f, 1.0f);
  block.a4 = static_cast<double>(std::isfinite(p->a4) ? analogue_clamp(p->a4, 1.0f, 20000.0f) : 440.0f);
  const float analogue = std::isfinite(p->ana_amt) ? analogue_clamp(p->ana_amt, 0.0f, 1.0f) : 0.0f;
  block.pw = analogue_clamp(finite_or(p->pw, 0.5f) * (1.0f + 0.1f * analogue * v.drift), 0.05f, 0.5f);
  block.sublvl = std::isfinite(p->sublvl) ? analogue_clamp(p->sublvl, 0.0f, 1.0f) : 0.0f;

  if (v.first_block) {
    v.wave_start = v.wave_end = block.wave;
    v.pw_start = v.pw_end = block.pw;
    v.sublvl_start = v.sublvl_end = block.sublvl;
    v.shape1_start = v.shape1_end = finite_or(p->shape1.values[16], 0.0f);
    v.shape2_start = v.shape2_end = finite_or(p->shape2.values[16], 0.0f);
    v.first_block = false;
  }
  block.elapsed = p->elapsed;
  block.length = p->length;
  if (block.elapsed == 0 || block.length == 0) {
    v.wave_start = v.wave_end;
    v.pw_start = v.pw_end;
    v.sublvl_start = v.sublvl_end;
    v.shape1_start = v.shape1_end;
    v.shape2_start = v.shape2_end;
  }

  const bool shaped = p->shape1.kind != 0 || p->shape2.kind != 0;
  block.corrections =
      p->quality != 0 || (!analogue_shape_in_use(p->shape1.kind) && !analogue_shape_in_use(p->shape2.kind));
  // The series costs more than a block of samples; a held pitch reuses the
  // ratio the voice worked out last.
  const auto ratio = [&v](float semitones) {
    if (!(semitones == v.ratio_pitch)) {
      v.ratio_pitch = semitones;
      v.ratio = analogue_pitch_ratio(semitones);
    }
    return v.ratio;
  };
  block.f_start = block.a4 * ratio(pitch.start);
  block.f_end = block.a4 * ratio(pitch.end);
  block.per_sample = pitch.per_sample;
  if (block.per_sample) {
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) {
      block.per_sample_f[i] = block.a4 * analogue_pitch_ratio(pitch.pitches[i]);
    }
  }

  switch (model) {
    case AnalogueModel::Single:
      shaped ? render_block<AnalogueModel::Single, true>(v, *p, block, input, output)
             : render_block<AnalogueModel::Single, false>(v, *p, block, input, output);
      break;
    case AnalogueModel::Dco:
      shaped ? render_block<AnalogueModel::Dco, true>(v, *p, block, input, output)
             : render_block<AnalogueModel::Dco, false>(v, *p, block, input, output);
      break;
    case AnalogueModel::Multisaw:
      shaped ? render_block<AnalogueModel::Multisaw, true>(v, *p, block, input, output)
             : render_block<AnalogueModel::Multisaw, false>(v, *p, block, input, output);
      break;
  }

  // Where the smoothing segment stands after this block.
  const float reached = block.length != 0
                            ? std::min(static_cast<float>(block.elapsed + n) / static_cast<float>(block.length), 1.0f)
                            : 1.0f;
  v.wave_end = v.wave_start + (block.wave - v.wave_start) * reached;
  v.pw_end = v.pw_start + (block.pw - v.pw_start) * reached;
  v.sublvl_end = v.sublvl_start + (block.sublvl - v.sublvl_start) * reached;
  const auto lane_end = [&](const ShapeLane& lane, float start) {
    const float g =
        lane.mode == 1 ? lane.values[std::min<std::size_t>(n - 1, 15)] : start + (lane.values[16] - start) * reached;
    return finite_or(g, 0.0f);
  };
  v.shape1_end = lane_end(p->shape1, v.shape1_start);
  v.shape2_end = lane_end(p->shape2, v.shape2_start);
}

template <AnalogueModel kModel, bool kShaped>
void AnalogueEngine::render_block(AnalogueVoice& v, const AnalogueParams& p, const Block& block,
                                  std::optional<std::span<const float>> input, std::span<float> output) {
  const BlepTable& table = *table_;
  const double delay = static_cast<double>(table.offset);
  const double count = static_cast<double>(block.n);
  // Each smoothed value is read per sample only while it moves; a value at
  // its target is the same number every sample, and so are the mixes made
  // from it.
  const bool wave_moves = v.wave_start != block.wave;
  const bool pw_moves = v.pw_start != block.pw;
  const bool sub_moves = v.sublvl_start != block.sublvl;
  const bool fm =
      kShaped && input.has_value() && (p.shape1.kind == kAnalogueFmShape || p.shape2.kind == kAnalogueFmShape);
  const bool fm_first = p.shape1.kind == kAnalogueFmShape;
  // A pitch held across the block gives one increment for all of it.
  const bool steady = !block.per_sample && block.f_start == block.f_end && std::isfinite(block.f_start);
  const double steady_inc = analogue_increment(block.f_start, sample_rate_);

  // Built in place: these records are larger than the work of a short block.
  PreparedMix wave = [&] {
    if constexpr (kModel == AnalogueModel::Single) {
      const WaveMixUse use = single_wave(v.wave_start);
      return prepare_mix(use.mix, use.count, 1.0f);
    } else if constexpr (kModel == AnalogueModel::Dco) {
      const WaveMixUse use = dco_wave(v.wave_start, v.pw_start);
      return prepare_mix(use.mix, use.count, 1.0f);
    } else {
      return prepare_mix({kAnalogueSaw}, 1, kMultisawScale);
    }
  }();
  const DcoSub sub_shape = dco_sub(p.subshape, v.sublvl_start);
  const std::uint32_t divider = sub_shape.divider;
  [[maybe_unused]] std::conditional_t<kModel == AnalogueModel::Dco, PreparedMix, std::monostate> sub = [&] {
    if constexpr (kModel == AnalogueModel::Dco) {
      return prepare_mix(sub_shape.wave.mix, sub_shape.wave.count, 1.0f);
    } else {
      return std::monostate{};
    }
  }();
  float sub_level = v.sublvl_start;
  // The last warp planned, and for which amounts and step.
  struct PlanCache {
    ShapePlan plan;
    float g1 = std::numeric_limits<float>::quiet_NaN();
    float g2 = std::numeric_limits<float>::quiet_NaN();
    double inc = std::numeric_limits<double>::quiet_NaN();
  };
  [[maybe_unused]] std::conditional_t<kShaped, PlanCache, std::monostate> planned{};

  const bool glides = kShaped || wave_moves || pw_moves || sub_moves;

  for (std::size_t i = 0; i < block.n; ++i) {
    // Read only by what glides.
    const float h = glides ? block.position(i) : 0.0f;
    double inc = steady_inc;
    if (!steady) {
      const double f = block.per_sample
                           ? block.per_sample_f[std::min<std::size_t>(i, 15)]
                           : block.f_start + (static_cast<double>(i) / count) * (block.f_end - block.f_start);
      inc = analogue_increment(f, sample_rate_);
    }

    // The model's value at this sample through a plan and a phase offset.
    const auto model_value = [&](const ShapePlan& plan, double phase_offset) __attribute__((always_inline)) {
      float d = 0.0f;
      if constexpr (kModel == AnalogueModel::Single) {
        if (wave_moves) {
          const WaveMixUse use = single_wave(v.wave_start + (block.wave - v.wave_start) * h);
          wave = prepare_mix(use.mix, use.count, 1.0f);
        }
        d = v.oscs[0].tick(inc, plan, phase_offset, wave, v.ring, table, block.corrections, v.wraps);
      } else if constexpr (kModel == AnalogueModel::Dco) {
        if (wave_moves || pw_moves) {
          const WaveMixUse use =
              dco_wave(v.wave_start + (block.wave - v.wave_start) * h, v.pw_start + (block.pw - v.pw_start) * h);
          wave = prepare_mix(use.mix, use.count, 1.0f);
        }
        if (sub_moves) {
          sub_level = v.sublvl_start + (block.sublvl - v.sublvl_start) * h;
          const DcoSub shape = dco_sub(p.subshape, sub_level);
          sub = prepare_mix(shape.wave.mix, shape.wave.count, 1.0f);
        }
        AnalogueOsc& osc = v.oscs[0];
        const bool was_started = osc.started;
        d = osc.tick(inc, plan, phase_offset, wave, v.ring, table, block.corrections, v.wraps);
        const std::uint32_t k = divider;
        // The divider is 2 or 4: the mask is the remainder, and 1/2 and 1/4
        // are exact, so the product is the quotient.
        const double per_k = 1.0 / static_cast<double>(k);
        // The sub counts oscillator 0's wraps, so its edges fall on the
        // oscillator's own, every k-th cycle.
        const double sub_phase = (osc.phase + static_cast<double>(v.wraps & (k - 1))) * per_k;
        if (sub_level > 0.0f) {
          if (was_started && block.corrections) {
            correct_components(v.ring, table, sub, v.sub_phase, sub_phase < v.sub_phase ? sub_phase + 1.0 : sub_phase,
                               0.0, 1.0);
          }
          double shown = osc.phase - inc * delay;
          std::uint32_t behind = 0;
          if (shown < 0.0) {
            shown += 1.0;
            behind = 1;
          }
          shown = (shown + static_cast<double>((v.wraps - behind) & (k - 1))) * per_k;
          d += static_cast<float>(wave_mix_value(sub.mix, sub.count, shown));
        }
        v.sub_phase = sub_phase;
      } else {
        float sum = 0.0f;
        std::uint32_t scratch = 0;
        for (std::size_t j = 0; j < kMultisawSaws; ++j) {
          sum += v.oscs[j].tick(inc * ratios_[j], plan, phase_offset, wave, v.ring, table, block.corrections,
                                j == 0 ? v.wraps : scratch);
        }
        d = kMultisawScale * sum;
      }
      return d;
    };

    float d = 0.0f;
    if constexpr (kShaped) {
      const float g1 = analogue_lane_amount(p.shape1, v.shape1_start, i, h);
      const float g2 = analogue_lane_amount(p.shape2, v.shape2_start, i, h);
      double phase_offset = 0.0;
      if (fm) {
        const std::span<const float> in = *input;
        const float x = i < in.size() && std::isfinite(in[i]) ? in[i] : 0.0f;
        phase_offset = static_cast<double>(x) * static_cast<double>(fm_first ? g1 : g2) * 8.0 / kTwoPiTurns;
      }
      // Held amounts and pitch plan the same warp every sample.
      if (!(g1 == planned.g1 && g2 == planned.g2 && inc == planned.inc)) {
        planned.plan = plan_shapes(p.shape1.kind, p.shape2.kind, g1, g2, inc);
        planned.g1 = g1;
        planned.g2 = g2;
        planned.inc = inc;
      }
      d = model_value(planned.plan, phase_offset);
    } else {
      d = model_value(kIdentityShapePlan, 0.0);
    }
    output[i] = flush_f32(d + v.ring.read());
  }
}

}  // namespace pellam
