#include "engine/src/fx/diode_clipper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/src/dsp/exact_formulas.h"

namespace engine {

double diode_forward_voltage(DiodeKind kind, float custom_volts) {
  switch (kind) {
    case 1:
      return static_cast<double>(0.3f);
    case 2:
      return 0.25;
    case 3:
      return static_cast<double>(1.7f);
    case 4:
      return static_cast<double>(custom_volts);
    default:
      return static_cast<double>(0.6f);
  }
}

namespace {

// Saturation current and exponent scale of a string of `count` diodes.
std::pair<double, double> diode_string(double forward_volts, std::uint32_t count) {
  if (count == 0) return {0.0, kDiodeSlope};
  return {0.001 / (std::exp(forward_volts / kDiodeSlope) - 1.0), static_cast<double>(count) * kDiodeSlope};
}

// The node table's reach and grid: the inputs the colour stage gives its
// clippers keep u within a few volts; beyond the table Newton's method
// solves as before.
constexpr double kNodeTableVolts = 8.0;
constexpr double kNodeTableSpacing = 1.0 / 128.0;

// h(u) on the grid, each point solved to the last bits of a double (from the
// point before, a few steps each): g(v) = v + Rp i(v) = u rises with v at a
// slope of at least 1, so Newton's step, held to half a volt, always closes
// in. h' = 1 / g' and h'' = -g'' / g'^3 at the solution.
std::shared_ptr<DiodeNodeTable> build_diode_node_table(const DiodeClipper& c) {
  const double rp = 1.0 / (1.0 / c.ohms + c.conductance);
  if (!(rp > 0.0) || !std::isfinite(rp)) return nullptr;
  auto table = std::make_shared<DiodeNodeTable>();
  const auto count = static_cast<std::size_t>(2.0 * kNodeTableVolts / kNodeTableSpacing) + 1;
  table->lowest = -kNodeTableVolts;
  table->highest = kNodeTableVolts;
  table->inverse_spacing = 1.0 / kNodeTableSpacing;
  table->parallel_ohms = rp;
  table->inverse_ohms = 1.0 / c.ohms;
  table->input_scale = table->inverse_ohms * rp * table->inverse_spacing;
  table->node_scale = c.conductance * rp * table->inverse_spacing;
  table->place_offset = -table->lowest * table->inverse_spacing;
  table->last_place = static_cast<double>(count - 1);
  std::vector<std::array<double, 3>> points(count);
  const auto bounded = [](double e) { return std::exp(std::min(60.0, std::max(-60.0, e))); };
  double v = -kNodeTableVolts;
  for (std::size_t k = 0; k < count; ++k) {
    const double u = -kNodeTableVolts + static_cast<double>(k) * kNodeTableSpacing;
    for (int step = 0; step < 200; ++step) {
      const double ep = bounded(v / c.v_forward);
      const double en = bounded(-v / c.v_reverse);
      const double current = c.is_forward * (ep - 1.0) - c.is_reverse * (en - 1.0);
      const double slope = 1.0 + rp * (c.is_forward * ep / c.v_forward + c.is_reverse * en / c.v_reverse);
      const double delta = std::clamp((v + rp * current - u) / slope, -0.5, 0.5);
      v -= delta;
      if (std::fabs(delta) <= 1e-15 * std::max(1.0, std::fabs(v))) break;
    }
    const double ep = bounded(v / c.v_forward);
    const double en = bounded(-v / c.v_reverse);
    const double slope = 1.0 + rp * (c.is_forward * ep / c.v_forward + c.is_reverse * en / c.v_reverse);
    const double bend = rp * (c.is_forward * ep / (c.v_forward * c.v_forward) -
                              c.is_reverse * en / (c.v_reverse * c.v_reverse));
    points[k] = {v, kNodeTableSpacing / slope,
                 -bend / (slope * slope * slope) * kNodeTableSpacing * kNodeTableSpacing};
  }
  // The quintic Hermite polynomial through each pair of neighbours. The
  // last point gets a span of its own, flat beyond it: an input a rounding
  // short of the top may still land on it.
  table->spans.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto [p0, m0, a0] = points[k];
    DiodeNodeTable::Span& s = table->spans[k];
    s = {p0, m0, 0.5 * a0, 0.0, 0.0, 0.0};
    if (k + 1 == count) continue;
    const auto [p1, m1, a1] = points[k + 1];
    const double rise = p1 - p0;
    s.c3 = 10.0 * rise - 6.0 * m0 - 4.0 * m1 - 1.5 * a0 + 0.5 * a1;
    s.c4 = -15.0 * rise + 8.0 * m0 + 7.0 * m1 + 1.5 * a0 - a1;
    s.c5 = 6.0 * rise - 3.0 * m0 - 3.0 * m1 - 0.5 * a0 + 0.5 * a1;
  }
  return table;
}

// What a table is built from.
using DiodeNodeTableKey = std::array<double, 6>;

DiodeNodeTableKey diode_node_table_key(const DiodeClipper& c) {
  return {c.is_forward, c.is_reverse, c.v_forward, c.v_reverse, c.ohms, c.conductance};
}

// Both sides of every console of a process build the same few clippers at
// the host's one rate: each table is built once and shared while any
// clipper holds it (some 96 KB each). Called off the audio thread only.
std::shared_ptr<const DiodeNodeTable> diode_node_table(const DiodeClipper& c) {
  struct Kept {
    DiodeNodeTableKey key;
    std::weak_ptr<const DiodeNodeTable> table;
  };
  static std::mutex lock;
  static std::vector<Kept> kept;
  const DiodeNodeTableKey key = diode_node_table_key(c);
  const std::scoped_lock guard(lock);
  std::erase_if(kept, [](const Kept& k) { return k.table.expired(); });
  for (const Kept& k : kept)
    if (k.key == key)
      if (std::shared_ptr<const DiodeNodeTable> table = k.table.lock()) return table;
  std::shared_ptr<const DiodeNodeTable> table = build_diode_node_table(c);
  if (table) kept.push_back({key, table});
  return table;
}

}  // namespace

std::vector<ClipperStage> color_channels(std::span<const ExtraClipper> clippers, double rate) {
  std::vector<ClipperStage> stages;
  stages.reserve(clippers.size());
  const bool exact = exact_formulas();
  for (const ExtraClipper& spec : clippers) {
    const double volts = diode_forward_voltage(spec.diode_kind, spec.diode_volts);
    ClipperStage stage;
    stage.oversampler = fx_oversampler_new(4);
    std::tie(stage.clipper.is_forward, stage.clipper.v_forward) = diode_string(volts, spec.diodes_forward);
    std::tie(stage.clipper.is_reverse, stage.clipper.v_reverse) = diode_string(volts, spec.diodes_reverse);
    stage.clipper.ohms = static_cast<double>(spec.ohms);
    stage.clipper.conductance =
        rate * static_cast<double>(stage.oversampler.factor) * static_cast<double>(spec.farads);
    stage.clipper.node = 0.0;
    // A reverse string of no diodes never conducts, so any power serves it.
    const std::uint32_t reverse_count = std::max<std::uint32_t>(spec.diodes_reverse, 1);
    const std::uint32_t forward_count = std::max<std::uint32_t>(spec.diodes_forward, 1);
    if (forward_count % reverse_count == 0 && forward_count / reverse_count <= 4 &&
        stage.clipper.v_forward == static_cast<double>(forward_count / reverse_count) * stage.clipper.v_reverse)
      stage.clipper.reverse_power = forward_count / reverse_count;
    stage.clipper.exact = exact;
    if (!exact) stage.clipper.node_table = diode_node_table(stage.clipper);
    stages.push_back(stage);
  }
  return stages;
}

}  // namespace engine
