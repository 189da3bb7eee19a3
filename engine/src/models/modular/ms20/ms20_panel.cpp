/*
 * Lays a voice's units over shared output lanes and runs them one run of frames at a time. Begin
 * points each link at a default lane, and each add gives one unit its own lanes and repoints the
 * links that unit feeds, so later units read it frame by frame. Per run, the frame values are set
 * first, then the units that do not hear the voice run in the order added, then those that do.
 * Hearing needs the same frame count as the run before it, since it reads lanes that run filled.
 */
#include "engine/src/models/modular/ms20/ms20_panel.h"

#include <algorithm>

namespace engine {
namespace {

// The kind of unit each role is, in role order.
constexpr std::array<ModuleKind, kMs20RoleCount> kMs20RoleKinds{
    ModuleKind::Ms20Keyboard, ModuleKind::Ms20Mg,      ModuleKind::Ms20Vco, ModuleKind::Ms20Vco,
    ModuleKind::Ms20Noise,    ModuleKind::Ms20Mixer,   ModuleKind::Ms20Filters, ModuleKind::Ms20Eg1,
    ModuleKind::Ms20Eg2,      ModuleKind::Ms20Sh,      ModuleKind::Ms20Vca, ModuleKind::Ms20Esp,
    ModuleKind::Ms20Output};

// Each unit's outputs as its run's last frame left them, where the voice
// keeps them between blocks.
void ms20_panel_keep(const Ms20PanelUnit& unit, std::size_t frames) {
  // Needs at least one frame. In a run of 32, port 1's last value is at slot 1 * 32 + 31 = 63.
  for (std::size_t p = 0; p < unit.out.size(); ++p) unit.out[p] = unit.io.out.lanes[p * kMs20RunFrames + frames - 1];
}

void ms20_panel_units(Ms20Panel& panel, const SampleContext& context, std::size_t frames, bool hearing) {
  panel.run.frames = frames;
  panel.run.context = &context;
  for (std::size_t u = 0; u < panel.count; ++u) {
    const Ms20PanelUnit& unit = panel.units[u];
    if (unit.hears != hearing) continue;
    unit.run(*unit.state, unit.io, panel.run);
    ms20_panel_keep(unit, frames);
  }
}

}  // namespace

void ms20_panel_begin(Ms20Panel& panel, const Ms20Roles& roles, const SampleContext& context, double tune) {
  panel.count = 0;
  panel.lanes_used = 0;
  panel.roles = roles;
  panel.placed.fill(false);
  panel.sample = panel.zero.data();
  panel.run = Ms20Run{};
  panel.run.drift_ratio = panel.drift_ratio.data();
  panel.run.dropout = panel.dropout.data();
  panel.run.note_cv = context.note_cv;
  panel.run.voice_gate = context.gate;
  panel.run.tune = tune;
  panel.note_cv.fill(context.note_cv);
  panel.voice_gate.fill(context.gate);
  // Without a keyboard the note's values stand in for its own.
  panel.run.link.fill(panel.zero.data());
  panel.run.link[static_cast<std::size_t>(Ms20Link::KbdCv)] = panel.note_cv.data();
  panel.run.link[static_cast<std::size_t>(Ms20Link::KbdGate)] = panel.voice_gate.data();
}

bool ms20_panel_add(Ms20Panel& panel, std::uint32_t index, ModuleKind kind, Ms20State& state, const ModuleIo& io) {
  if (panel.count == panel.units.size() || !ms20_state_runs(kind, state)) return false;
  // An absent role compares unequal to any index, so it is passed over. Where two roles name one
  // module, the first in role order is the one found.
  std::size_t r = 0;
  while (r < kMs20RoleCount && !(panel.roles.role[r] == index)) ++r;
  if (r == kMs20RoleCount || kMs20RoleKinds[r] != kind || panel.placed[r]) return false;
  const auto role = static_cast<Ms20Role>(r);
  // A unit run ahead of one it reads would read that one's last run.
  if (!ms20_role_ready(panel.roles, role, panel.placed)) return false;
  if (panel.lanes_used + io.out.size() > kMs20PanelLanes) return false;
  double* lanes = panel.lanes.data() + panel.lanes_used * kMs20RunFrames;
  for (std::size_t k = 0; k < kMs20LinkCount; ++k) {
    const Ms20LinkSource source = kMs20LinkSources[k];
    if (source.role != role) continue;
    if (source.port >= io.out.size()) return false;
    // From here on, units that read this link see the unit's own lane instead of the default one.
    panel.run.link[k] = lanes + std::size_t{source.port} * kMs20RunFrames;
  }
  if (role == Ms20Role::Out) {
    if (io.out.empty()) return false;
    panel.sample = lanes;
  }
  // Lanes are claimed only once the checks have passed. A first unit with 3 outputs takes slots 0
  // to 95, and the next starts at 96.
  panel.lanes_used += io.out.size();
  panel.placed[r] = true;
  panel.units[panel.count++] = {ms20_unit_run_of(kind), &state, ms20_block_io(io, lanes), io.out,
                                kind == ModuleKind::Ms20Esp};
  return true;
}

bool ms20_panel_complete(const Ms20Panel& panel) {
  for (std::size_t r = 0; r < kMs20RoleCount; ++r) {
    // A role the patch lacks is not waited for; its links keep their default lanes.
    if (panel.roles.role[r] && !panel.placed[r]) return false;
  }
  return true;
}

void ms20_panel_frame(Ms20Panel& panel, std::size_t i, const SampleContext& context) {
  panel.drift_ratio[i] = context.drift_ratio;
  panel.dropout[i] = context.dropout;
}

void ms20_panel_run(Ms20Panel& panel, const SampleContext& context, std::span<double> samples) {
  // With no heard samples, a unit's last_sample reads 0 for the run.
  panel.run.heard = nullptr;
  ms20_panel_units(panel, context, samples.size(), false);
  // Without an output unit the source is still the zero lane, so the samples are silence.
  std::copy_n(panel.sample, samples.size(), samples.begin());
}

void ms20_panel_hear(Ms20Panel& panel, const SampleContext& context, std::span<const double> heard) {
  panel.run.heard = heard.data();
  ms20_panel_units(panel, context, heard.size(), true);
}

}  // namespace engine
