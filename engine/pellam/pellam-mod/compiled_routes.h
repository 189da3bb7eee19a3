#pragma once
// The compiled form of a Sound's routes and drawn modulator shapes: what the
// route compiler produces and the evaluation reads. A compile makes a whole
// new record off the audio thread; the plan swaps it in, never edits it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/curve_point.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-mod/row_mod_info.h"
#include "engine/pellam/pellam-params/param_bank.h"

namespace pellam {

inline constexpr std::size_t kMaxRoutes = 64;
// a.s1.fine to b.s3.fine carry Motion's vibrato even with no route on them.
inline constexpr std::size_t kFineTargetCount = 6;
inline constexpr std::size_t kMaxTargets = kMaxRoutes + kFineTargetCount;
// Sizes of the evaluation state: one entry more than a compile can fill.
inline constexpr std::size_t kRouteStateCount = 65;
inline constexpr std::size_t kTargetStateCount = 71;
inline constexpr std::size_t kMaxCurvePoints = 64;
inline constexpr std::size_t kMaxEnvStages = 32;
// Index fields that point nowhere.
inline constexpr std::uint16_t kNoIndex = 0xFFFF;
inline constexpr std::uint8_t kNoRoute = 255;
inline constexpr std::uint8_t kNoStage = 0xFF;
// The largest x of a cyclic drawn shape: its points stay inside one cycle.
inline constexpr float kCycleXMax = 0.9999989867210388f;

enum class TargetKind : std::uint8_t { Row = 0, LfoPoint = 1, EnvStage = 2 };

struct MatrixTarget {
  double span = 0.0;
  float min = 0.0f;
  float max = 1.0f;
  RowOwner owner = RowOwner::Sound;
  std::uint8_t owner_index = 0;
  std::uint8_t law = 0;
  bool discrete = false;
  bool sample_accurate = false;
  // The key two routes share a target by: a row by `row` alone; an LFO point
  // by LFO (a), point - 1 (b) and axis (c: 1 y, 0 x); an envelope stage by
  // envelope (a), stage - 1 (b) and field (c: 1 level, 0 time).
  TargetKind kind = TargetKind::Row;
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint8_t c = 0;
  std::uint16_t row = kNoIndex;
  // A fine-tune target that no route created.
  bool fixed = false;
};

struct CompiledRoute {
  // The depth row of the route's slot, read every control period, so a depth
  // change needs no recompile.
  BoundValue amount;
  float via_amount = 0.0f;
  float smooth_rise = 0.0f;
  float smooth_fall = 0.0f;
  // Identifies the route across recompiles: a route whose hash changed
  // restarts its smoothing.
  std::uint32_t hash = 0;
  std::uint16_t curve_index = kNoIndex;
  std::uint16_t target = 0;
  std::uint8_t slot = 1;
  std::uint8_t source = 0;
  std::uint8_t second_source = kNoSource;
  std::uint8_t via = kNoSource;
  std::uint8_t curve = 0;
  std::uint8_t polarity = 0;
  std::uint8_t mode = 0;  // 0 add, any other value morph
  bool feedback = false;
  bool motion = false;
  bool unison = false;
};

enum class EvalKind : std::uint8_t { Source = 0, Route = 1, Target = 2 };

struct EvalStep {
  EvalKind kind = EvalKind::Source;
  // Source number, index into routes, or index into targets.
  std::uint8_t index = 0;

  friend bool operator==(const EvalStep&, const EvalStep&) = default;
};

// A drawn envelope ready for evaluation. Stage times are seconds (0 for an
// instant stage), levels 0..1, bends -1..1.
struct EnvShape {
  std::array<float, kMaxEnvStages> times{};
  std::array<float, kMaxEnvStages> levels{};
  std::array<float, kMaxEnvStages> curves{};
  // Summed stage times up to the peak, from the peak to the sustain stage,
  // and after the sustain stage.
  std::array<float, 3> segment_times{};
  std::uint8_t count = 0;
  std::uint8_t peak = 0;
  std::uint8_t sustain = kNoStage;
  std::uint8_t loop_start = kNoStage;
  std::uint8_t loop_end = kNoStage;
};

// Rise to 1, fall to the sustain level, release to 0, one second each before
// the a, d and r settings scale them: a classic ADSR.
constexpr EnvShape default_env_shape() {
  EnvShape shape;
  shape.times[0] = shape.times[1] = shape.times[2] = 1.0f;
  shape.levels[0] = 1.0f;
  shape.segment_times = {1.0f, 1.0f, 1.0f};
  shape.count = 3;
  shape.peak = 0;
  shape.sustain = 1;
  return shape;
}

// A drawn LFO cycle: x in 0..kCycleXMax, level -1..1.
struct LfoShape {
  std::array<CurvePoint, kMaxCurvePoints> points{};
  std::uint8_t count = 0;
};

struct CompiledRoutes {
  // One per route that is not muted, in the order given.
  std::vector<CompiledRoute> routes;
  // De-duplicated, in order of first use, then the fine-tune targets.
  std::vector<MatrixTarget> targets;
  // Every source, route and target once, in evaluation order.
  std::vector<EvalStep> order;
  // Slots of the routes cut to break a cycle, ascending.
  std::vector<std::uint8_t> feedback_slots;
  // Cleaned points of the drawn route curves the Sound has.
  std::vector<std::vector<CurvePoint>> route_curves;
  std::array<EnvShape, kEnvelopeCount> env_shapes{};
  std::array<std::optional<LfoShape>, kLfoCount> lfo_shapes{};
  std::array<std::optional<std::vector<CurvePoint>>, kCombinerCount> combiner_curves{};
  // By table row: the target that modulates it, kNoIndex if none.
  std::vector<std::uint16_t> row_targets;
  std::array<std::vector<std::uint16_t>, kLfoCount> lfo_point_targets{};
  std::array<std::vector<std::uint16_t>, kEnvelopeCount> env_stage_targets{};
  // Bit n: source n feeds a route (as source, second source or via).
  std::uint64_t used_sources = 0;
  // By slot - 1: index into routes, kNoRoute if none.
  std::array<std::uint8_t, kMaxRoutes> slot_routes{};
  // Bit n: source n feeds a route whose target is sample-accurate.
  std::uint64_t sample_sources = 0;
  std::uint64_t route_count = 0;
  // Routes given, muted ones included.
  std::uint64_t given_count = 0;
  // a.s1, a.s2, a.s3, b.s1, b.s2, b.s3 fine tunings; kNoIndex when the table
  // lacks the row.
  std::array<std::uint16_t, kFineTargetCount> fine_targets{};
};

enum class CompileErrorKind : std::uint8_t { TooManyRoutes, UnknownSource, UnknownDestination, NotModulatable, BadSlot };

// Why a route set was refused: the first offending source or destination
// text, or the slot.
struct CompileError {
  CompileErrorKind kind = CompileErrorKind::TooManyRoutes;
  std::string text;
  std::uint8_t slot = 0;

  friend bool operator==(const CompileError&, const CompileError&) = default;
};

}  // namespace pellam
