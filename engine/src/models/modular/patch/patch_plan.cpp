// The patch's cords and parameters laid flat for the sample loop.
#include <algorithm>
#include <span>

#include "engine/src/models/modular/patch/patch_cords.h"

namespace engine {
namespace {

std::uint32_t plan_size(std::size_t size) { return static_cast<std::uint32_t>(size); }

void plan_append_sources(PatchPlan& plan, const std::vector<std::uint32_t>& sources) {
  plan.sources.insert(plan.sources.end(), sources.begin(), sources.end());
}

// Per module, the outputs a cord or the voice reads. The two-panel units
// read one another's outputs through their normalled flow: there every
// output counts as read.
std::vector<std::uint32_t> plan_outputs_read(const PatchPrototype& patch, std::span<const std::uint32_t> sources) {
  const std::size_t count = patch.modules.size();
  // All bits set marks each output as read, without looking at the cords.
  if (patch.ms20 || patch.roles) return std::vector<std::uint32_t>(count, ~std::uint32_t{0});
  // Reverse map from a flat output to its module, filled from each module's run of outputs.
  std::vector<std::uint32_t> owner(patch.output_total, 0);
  for (std::uint32_t m = 0; m < count; ++m) {
    const PatchModule& module = patch.modules[m];
    for (std::uint32_t o = 0; o < module.output_count; ++o) owner[module.output_base + o] = m;
  }
  std::vector<std::uint32_t> read(count, 0);
  const auto mark = [&](std::uint32_t flat) {
    if (flat >= owner.size()) return;
    const std::uint32_t m = owner[flat];
    const std::uint32_t o = flat - patch.modules[m].output_base;
    // Bit `o` stands for the module's output `o`: flat 6 with output_base 4 sets bit 2, value 4.
    // The mask has 32 bits and a shift by 32 or more is undefined, so higher outputs set nothing.
    read[m] |= o < 32 ? std::uint32_t{1} << o : 0;
  };
  for (const std::uint32_t flat : sources) mark(flat);
  // This output is marked even when no cord leaves it.
  if (patch.kb_output) mark(*patch.kb_output);
  return read;
}

}  // namespace

// Builds a new plan in two passes and moves it in at the end, so nothing of an earlier plan
// remains. The first pass goes in module index order and fixes where each module's inputs and
// parameters start; the second goes in render order and uses those offsets, so it cannot be merged
// into the first.
void modular_plan(PatchPrototype& patch) {
  PatchPlan plan;
  const std::size_t count = patch.modules.size();
  plan.input_at.reserve(count);
  plan.param_at.reserve(count);
  for (const PatchModule& module : patch.modules) {
    plan.input_at.push_back(plan_size(plan.connected.size()));
    for (const std::vector<std::uint32_t>& sources : module.inputs) {
      plan.connected.push_back(sources.empty() ? 0 : 1);
    }
    plan.param_at.push_back(plan_size(plan.param_slot.size()));
    for (const std::int32_t slot : module.kind_param_slot) {
      // Slots become patch-wide: slot 2 of a module with slot_base 10 is stored as 12. A parameter
      // with no slot keeps its place as -1, so that positions still follow kind_param_slot.
      plan.param_slot.push_back(slot < 0 ? -1 : static_cast<std::int32_t>(module.slot_base) + slot);
      plan.param_has.push_back(slot < 0 ? 0 : 1);
    }
  }

  // Only the names a module's DSP reads take cords into parameters.
  plan.steps.reserve(patch.order.size());
  for (const std::uint32_t index : patch.order) {
    const PatchModule& module = patch.modules[index];
    PatchStep step;
    step.module = index;
    step.kind = module.kind;
    step.family = module.family;
    // Begin and end are taken around the appends, giving half-open ranges; a module without cords
    // gets an empty range but still has a step.
    step.wire_begin = plan_size(plan.wires.size());
    for (std::size_t j = 0; j < module.inputs.size(); ++j) {
      // An unconnected input has no wire; its 0 in `connected` is what tells it apart.
      if (module.inputs[j].empty()) continue;
      PatchWire wire;
      wire.input = plan.input_at[index] + plan_size(j);
      wire.sources_begin = plan_size(plan.sources.size());
      plan_append_sources(plan, module.inputs[j]);
      wire.sources_end = plan_size(plan.sources.size());
      plan.wires.push_back(wire);
    }
    step.wire_end = plan_size(plan.wires.size());
    step.cv_begin = plan_size(plan.cv.size());
    for (std::size_t p = 0; p < module.kind_param_slot.size(); ++p) {
      const std::int32_t slot = module.kind_param_slot[p];
      if (slot < 0) continue;
      const auto s = static_cast<std::size_t>(slot);
      // A cord on a slot that kind_param_slot does not list stays in param_sources and never
      // reaches the plan.
      if (s >= module.param_sources.size() || module.param_sources[s].empty()) continue;
      const PatchCvScale& scale = module.slot_cv[s];
      PatchCvTerm term;
      term.param = plan.param_at[index] + plan_size(p);
      term.sources_begin = plan_size(plan.sources.size());
      plan_append_sources(plan, module.param_sources[s]);
      term.sources_end = plan_size(plan.sources.size());
      term.scale = scale.scale;
      // Limits may come reversed: lo 1 and hi 0 are stored as 0 and 1, while the scale is copied
      // unchanged.
      term.lo = std::min(scale.lo, scale.hi);
      term.hi = std::max(scale.lo, scale.hi);
      plan.cv.push_back(term);
    }
    step.cv_end = plan_size(plan.cv.size());
    plan.steps.push_back(step);
    plan.beats = plan.beats || module.kind == ModuleKind::Sequencer;
  }
  // Has to follow the step loop, since plan.sources is complete only then.
  plan.out_read = plan_outputs_read(patch, plan.sources);
  patch.plan = std::move(plan);
}

}  // namespace engine
