#include "engine/pellam/pellam-mod/route_compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pellam/pellam-mod/eval_order.h"
#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-mod/row_mod_info.h"
#include "engine/pellam/pellam-params/param_row.h"

namespace pellam {
namespace {

constexpr std::size_t kCompileMaxStage = kMaxEnvStages;
constexpr std::size_t kCompileMaxPoint = kMaxCurvePoints;
// A drawn stage's time runs 0.001..20 s on the stage-time law; its span is
// log2(20 / 0.001).
constexpr float kCompileStageTimeMin = 0.001f;
constexpr float kCompileStageTimeMax = 20.0f;
constexpr double kCompileStageTimeSpan = 14.287712379549449;
constexpr std::uint8_t kCompileLawLogOff = static_cast<std::uint8_t>(ParamLaw::LogOff);

float compile_clamp(float value, float low, float high) { return std::min(std::max(value, low), high); }

// A level or bend as the compiled shapes keep it: non-finite reads 0.
float compile_finite_clamp(float value, float low, float high) {
  return std::isfinite(value) ? compile_clamp(value, low, high) : 0.0f;
}

CompileError compile_refusal(CompileErrorKind kind, std::string_view text) {
  return CompileError{kind, std::string(text), 0};
}

std::optional<std::uint8_t> compile_source(std::string_view key) { return mod_source_of_key(key); }

// The strict number of `text` when it lies in first..last.
std::optional<std::uint8_t> compile_ranged_number(std::string_view text, std::uint64_t first, std::uint64_t last) {
  const auto number = parse_key_number(text, KeyNumbers::Strict);
  if (!number || *number < first || *number > last) return std::nullopt;
  return static_cast<std::uint8_t>(*number);
}

// "<tag><number><letter>", e.g. st3l: the number within 1..last and whether
// the letter is `one_letter` (1) or `zero_letter` (0).
struct CompileIndexed {
  std::uint8_t number = 0;
  std::uint8_t which = 0;
};
std::optional<CompileIndexed> compile_indexed_part(std::string_view part, std::string_view tag, std::uint64_t last,
                                                   char one_letter, char zero_letter) {
  if (part.size() < tag.size() + 2 || !part.starts_with(tag)) return std::nullopt;
  const char letter = part.back();
  if (letter != one_letter && letter != zero_letter) return std::nullopt;
  const auto number = compile_ranged_number(part.substr(tag.size(), part.size() - tag.size() - 1), 1, last);
  if (!number) return std::nullopt;
  return CompileIndexed{*number, static_cast<std::uint8_t>(letter == one_letter ? 1 : 0)};
}

MatrixTarget compile_stage_target(std::uint8_t envelope, CompileIndexed stage) {
  MatrixTarget target;
  target.kind = TargetKind::EnvStage;
  target.a = envelope;
  target.b = static_cast<std::uint8_t>(stage.number - 1);
  target.c = stage.which;
  target.owner = RowOwner::Source;
  target.owner_index = static_cast<std::uint8_t>(kSourceAmpA + envelope);
  if (stage.which == 1) {
    target.min = 0.0f;
    target.max = 1.0f;
  } else {
    target.min = kCompileStageTimeMin;
    target.max = kCompileStageTimeMax;
    target.law = kCompileLawLogOff;
    target.span = kCompileStageTimeSpan;
  }
  return target;
}

MatrixTarget compile_point_target(std::uint8_t lfo, CompileIndexed point) {
  MatrixTarget target;
  target.kind = TargetKind::LfoPoint;
  target.a = lfo;
  target.b = static_cast<std::uint8_t>(point.number - 1);
  target.c = point.which;
  target.owner = RowOwner::Source;
  target.owner_index = static_cast<std::uint8_t>(kSourceLfo1 + lfo);
  target.min = point.which == 1 ? -1.0f : 0.0f;
  target.max = 1.0f;
  return target;
}

// A destination that is no row: a stage of a drawn envelope
// ("a.aenv.st3l", "env.2.st1t") or a coordinate of a drawn LFO point
// ("lfo.1.pt5x").
std::optional<MatrixTarget> compile_drawn_destination(std::string_view dst) {
  if (!std::all_of(dst.begin(), dst.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    return std::nullopt;
  }
  const std::size_t first_stop = dst.find('.');
  if (first_stop == std::string_view::npos) return std::nullopt;
  const std::size_t second_stop = dst.find('.', first_stop + 1);
  if (second_stop == std::string_view::npos || dst.find('.', second_stop + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view head = dst.substr(0, first_stop);
  const std::string_view middle = dst.substr(first_stop + 1, second_stop - first_stop - 1);
  const std::string_view tail = dst.substr(second_stop + 1);

  if ((head == "a" || head == "b") && middle == "aenv") {
    const auto stage = compile_indexed_part(tail, "st", kCompileMaxStage, 'l', 't');
    if (!stage) return std::nullopt;
    return compile_stage_target(head == "a" ? 0 : 1, *stage);
  }
  if (head == "env") {
    const auto envelope = compile_ranged_number(middle, 1, 4);
    const auto stage = compile_indexed_part(tail, "st", kCompileMaxStage, 'l', 't');
    if (!envelope || !stage) return std::nullopt;
    return compile_stage_target(static_cast<std::uint8_t>(*envelope + 1), *stage);
  }
  if (head == "lfo") {
    const auto lfo = compile_ranged_number(middle, 1, kLfoCount);
    const auto point = compile_indexed_part(tail, "pt", kCompileMaxPoint, 'y', 'x');
    if (!lfo || !point) return std::nullopt;
    return compile_point_target(static_cast<std::uint8_t>(*lfo - 1), *point);
  }
  return std::nullopt;
}

MatrixTarget compile_row_target(const ParamTableView& table, std::uint16_t row) {
  const RowModInfo info = row_mod_info(table, row);
  MatrixTarget target;
  target.span = info.span;
  target.min = info.min;
  target.max = info.max;
  target.owner = info.owner;
  target.owner_index = info.owner_index;
  target.law = info.law;
  target.discrete = info.discrete;
  target.sample_accurate = info.sample_accurate;
  target.kind = TargetKind::Row;
  target.row = row;
  return target;
}

std::expected<MatrixTarget, CompileError> compile_destination(std::string_view dst, const ParamTableView& table) {
  if (const auto row = table.find(dst)) {
    if ((table.flags(*row) & param_flags::kVoiceSetup) != 0) {
      return std::unexpected(compile_refusal(CompileErrorKind::NotModulatable, dst));
    }
    return compile_row_target(table, *row);
  }
  if (auto drawn = compile_drawn_destination(dst)) return *drawn;
  return std::unexpected(compile_refusal(CompileErrorKind::UnknownDestination, dst));
}

bool compile_same_target(const MatrixTarget& x, const MatrixTarget& y) {
  if (x.kind != y.kind || x.row != y.row) return false;
  return x.kind == TargetKind::Row || (x.a == y.a && x.b == y.b && x.c == y.c);
}

std::uint16_t compile_find_or_add_target(std::vector<MatrixTarget>& targets, const MatrixTarget& wanted) {
  for (std::size_t t = 0; t < targets.size(); ++t) {
    if (compile_same_target(targets[t], wanted)) return static_cast<std::uint16_t>(t);
  }
  targets.push_back(wanted);
  return static_cast<std::uint16_t>(targets.size() - 1);
}

std::uint32_t compile_route_hash(const CompiledRoute& route) {
  const std::array<std::uint8_t, 8> bytes = {route.slot,  route.source,   route.second_source,
                                             route.via,   static_cast<std::uint8_t>(route.target & 0xFF),
                                             route.curve, route.polarity, route.mode};
  std::uint32_t hash = 0x811c9dc5u;
  for (const std::uint8_t byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

std::uint64_t compile_source_bits(const CompiledRoute& route) {
  std::uint64_t bits = 0;
  for (const std::uint8_t source : {route.source, route.second_source, route.via}) {
    if (source < kModSourceCount) bits |= std::uint64_t{1} << source;
  }
  return bits;
}

const std::vector<CurvePoint>* compile_points_of(const CurveSet& curves, std::string_view key) {
  const auto found = curves.points.find(key);
  return found == curves.points.end() ? nullptr : &found->second;
}

void compile_shapes(const CurveSet& curves, CompiledRoutes& compiled) {
  for (std::size_t e = 0; e < kEnvelopeCount; ++e) {
    const auto found = curves.envelopes.find(kModSourceKeys[kSourceAmpA + e]);
    compiled.env_shapes[e] = found == curves.envelopes.end() ? default_env_shape() : compile_env_shape(found->second);
  }
  for (std::size_t l = 0; l < kLfoCount; ++l) {
    const auto* points = compile_points_of(curves, kModSourceKeys[kSourceLfo1 + l]);
    if (points == nullptr) continue;
    const std::vector<CurvePoint> cleaned = drawn_points(*points, true);
    if (cleaned.empty()) continue;
    LfoShape shape;
    std::copy(cleaned.begin(), cleaned.end(), shape.points.begin());
    shape.count = static_cast<std::uint8_t>(cleaned.size());
    compiled.lfo_shapes[l] = shape;
  }
  for (std::size_t c = 0; c < kCombinerCount; ++c) {
    const auto* points = compile_points_of(curves, kModSourceKeys[kSourceCombiner1 + c]);
    if (points != nullptr && points->size() >= 2) compiled.combiner_curves[c] = drawn_points(*points, false);
  }
}

// Checks one route and, unless it is muted, appends it with its target and
// drawn curve. The refusal names the first bad text: source, second source,
// via, then destination.
std::optional<CompileError> compile_route(const SoundRoute& given, const ParamTableView& table,
                                          const CurveSet& curves, const std::array<BoundValue, kRouteSlotCount>& depths,
                                          CompiledRoutes& compiled) {
  const auto source = compile_source(given.src);
  if (!source) return compile_refusal(CompileErrorKind::UnknownSource, given.src);
  const bool morph = given.mode != 0;
  std::uint8_t second = kNoSource;
  if (given.srcB) {
    const auto found = compile_source(*given.srcB);
    if (!found) return compile_refusal(CompileErrorKind::UnknownSource, *given.srcB);
    if (morph) second = *found;
  } else if (morph) {
    return compile_refusal(CompileErrorKind::UnknownSource, "");
  }
  std::uint8_t via = kNoSource;
  if (given.via) {
    const auto found = compile_source(*given.via);
    if (!found) return compile_refusal(CompileErrorKind::UnknownSource, *given.via);
    via = *found;
  }
  const auto destination = compile_destination(given.dst, table);
  if (!destination) return destination.error();
  if (given.mute) return std::nullopt;

  CompiledRoute route;
  route.target = compile_find_or_add_target(compiled.targets, *destination);
  if (given.curve == kRouteCurveDrawn) {
    const auto* points = compile_points_of(curves, "mod." + std::to_string(given.slot));
    if (points != nullptr && !points->empty()) {
      compiled.route_curves.push_back(drawn_points(*points, false));
      route.curve_index = static_cast<std::uint16_t>(compiled.route_curves.size() - 1);
    }
  }
  route.amount = depths[given.slot - 1u];
  route.via_amount = via == kNoSource ? 0.0f : compile_clamp(given.viaAmt, 0.0f, 1.0f);
  route.smooth_rise = compile_clamp(given.smooth[0], 0.0f, 2.0f);
  route.smooth_fall = compile_clamp(given.smooth[1], 0.0f, 2.0f);
  route.slot = given.slot;
  route.source = *source;
  route.second_source = second;
  route.via = via;
  route.curve = given.curve;
  route.polarity = given.pol;
  route.mode = given.mode;
  route.motion = is_motion_source(*source);
  route.unison = *source == kSourceUnison;
  route.hash = compile_route_hash(route);
  compiled.slot_routes[given.slot - 1u] = static_cast<std::uint8_t>(compiled.routes.size());
  compiled.used_sources |= compile_source_bits(route);
  compiled.routes.push_back(route);
  return std::nullopt;
}

// The six fine tunings carry the quick control Motion's vibrato, so each
// row the table has gets a target even with no route on it.
void compile_fine_targets(const ParamTableView& table, CompiledRoutes& compiled) {
  constexpr std::array<std::string_view, kFineTargetCount> kFineKeys = {"a.s1.fine", "a.s2.fine", "a.s3.fine",
                                                                        "b.s1.fine", "b.s2.fine", "b.s3.fine"};
  for (std::size_t f = 0; f < kFineTargetCount; ++f) {
    const auto row = table.find(kFineKeys[f]);
    if (!row) {
      compiled.fine_targets[f] = kNoIndex;
      continue;
    }
    MatrixTarget target = compile_row_target(table, *row);
    const auto existing = std::find_if(compiled.targets.begin(), compiled.targets.end(),
                                       [&target](const MatrixTarget& t) { return compile_same_target(t, target); });
    if (existing != compiled.targets.end()) {
      compiled.fine_targets[f] = static_cast<std::uint16_t>(existing - compiled.targets.begin());
      continue;
    }
    target.fixed = true;
    compiled.targets.push_back(target);
    compiled.fine_targets[f] = static_cast<std::uint16_t>(compiled.targets.size() - 1);
  }
}

void compile_lookup_maps(const ParamTableView& table, CompiledRoutes& compiled) {
  compiled.row_targets.assign(table.len(), kNoIndex);
  for (std::size_t t = 0; t < compiled.targets.size(); ++t) {
    const MatrixTarget& target = compiled.targets[t];
    const auto index = static_cast<std::uint16_t>(t);
    switch (target.kind) {
      case TargetKind::Row:
        compiled.row_targets[target.row] = index;
        break;
      case TargetKind::LfoPoint:
        compiled.lfo_point_targets[target.a].push_back(index);
        break;
      case TargetKind::EnvStage:
        compiled.env_stage_targets[target.a].push_back(index);
        break;
    }
  }
  for (const CompiledRoute& route : compiled.routes) {
    if (compiled.targets[route.target].sample_accurate) compiled.sample_sources |= compile_source_bits(route);
  }
}

}  // namespace

std::expected<std::unique_ptr<CompiledRoutes>, CompileError> compile_mod_plan(std::span<const SoundRoute> routes,
                                                                             const ParamTableView& table,
                                                                             const CurveSet& curves) {
  if (routes.size() > kMaxRoutes) return std::unexpected(CompileError{CompileErrorKind::TooManyRoutes, {}, 0});
  std::array<bool, kMaxRoutes> seen{};
  for (const SoundRoute& route : routes) {
    if (route.slot == 0 || route.slot > kMaxRoutes || seen[route.slot - 1u]) {
      return std::unexpected(CompileError{CompileErrorKind::BadSlot, {}, route.slot});
    }
    seen[route.slot - 1u] = true;
  }

  auto compiled = std::make_unique<CompiledRoutes>();
  compiled->slot_routes.fill(kNoRoute);
  compiled->routes.reserve(routes.size());
  compiled->targets.reserve(routes.size() + kFineTargetCount);
  const std::array<BoundValue, kRouteSlotCount> depths = read_route_amount_keys(table);
  compile_shapes(curves, *compiled);
  for (const SoundRoute& route : routes) {
    if (auto refusal = compile_route(route, table, curves, depths, *compiled)) return std::unexpected(*refusal);
  }
  compile_fine_targets(table, *compiled);
  compiled->route_count = compiled->routes.size();
  compiled->given_count = routes.size();
  compile_lookup_maps(table, *compiled);
  order_compiled_routes(*compiled);
  return compiled;
}

std::vector<CurvePoint> drawn_points(std::span<const CurvePoint> points, bool bipolar) {
  const float x_max = bipolar ? kCycleXMax : 1.0f;
  const float level_min = bipolar ? -1.0f : 0.0f;
  std::vector<CurvePoint> kept;
  kept.reserve(points.size());
  for (const CurvePoint& point : points) {
    if (!std::isfinite(point.t) || !std::isfinite(point.l)) continue;
    kept.push_back({compile_clamp(point.t, 0.0f, x_max), compile_clamp(point.l, level_min, 1.0f),
                    compile_finite_clamp(point.c, -1.0f, 1.0f)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const CurvePoint& x, const CurvePoint& y) { return x.t < y.t; });
  // After the stable sort the first of equal x is the one given first.
  const auto last = std::unique(kept.begin(), kept.end(),
                                [](const CurvePoint& before, const CurvePoint& point) { return !(point.t > before.t); });
  kept.erase(last, kept.end());
  if (kept.size() > kMaxCurvePoints) kept.resize(kMaxCurvePoints);
  return kept;
}

EnvShape compile_env_shape(const DocEnvelope& envelope) {
  if (envelope.stages.empty()) return default_env_shape();
  EnvShape shape;
  const std::size_t count = std::min(envelope.stages.size(), kMaxEnvStages);
  const std::uint64_t last = count - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const CurvePoint& stage = envelope.stages[i];
    shape.times[i] = std::isfinite(stage.t) && stage.t > 0.0f ? stage.t : 0.0f;
    shape.levels[i] = compile_finite_clamp(stage.l, 0.0f, 1.0f);
    shape.curves[i] = compile_finite_clamp(stage.c, -1.0f, 1.0f);
  }
  shape.count = static_cast<std::uint8_t>(count);
  const std::uint64_t peak = std::min(last, envelope.peak);
  shape.peak = static_cast<std::uint8_t>(peak);
  if (envelope.sustain) shape.sustain = static_cast<std::uint8_t>(std::max(peak, std::min(last, *envelope.sustain)));
  if (envelope.loop_range) {
    const std::uint64_t start = std::min(last, envelope.loop_range->first);
    if (envelope.loop_range->second >= start) {
      shape.loop_start = static_cast<std::uint8_t>(start);
      shape.loop_end = static_cast<std::uint8_t>(std::min(last, envelope.loop_range->second));
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t segment = 2;
    if (i <= peak) {
      segment = 0;
    } else if (shape.sustain == kNoStage || i <= shape.sustain) {
      segment = 1;
    }
    shape.segment_times[segment] += shape.times[i];
  }
  return shape;
}

}  // namespace pellam
