/*
 * Turns a design's module document into a patch: one pass lays the modules out in flat output and
 * slot ranges, and later steps resolve jacks, roles and special slots through the id map that pass
 * fills. Wiring and value binding then work on the finished layout. The cords are stored with the
 * result so that a later comparison with the document can tell whether they have changed.
 */
#include <algorithm>
#include <string_view>

#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/patch/patch_cords.h"
#include "engine/src/models/modular/patch/patch_values.h"

namespace engine {
namespace {

// The control a cord into `param` of module `id` is scaled by: the
// parameter's control in the first entry of that id.
const DesignControl* patch_cv_control(const DesignModules& document, std::string_view id,
                                      std::string_view param) {
  // The result points into the document, so it is valid only while the document is. An unknown id
  // or param gives null.
  const auto module = std::ranges::find(document.modules, id, &DesignModule::id);
  if (module == document.modules.end()) return nullptr;
  const auto control = std::ranges::find(module->controls, param, &DesignControl::param);
  return control == module->controls.end() ? nullptr : &*control;
}

}  // namespace

PatchPrototype modular_build_modules(const DesignModules& document) {
  PatchPrototype patch;
  patch.key = document.key_id;
  for (const DesignModule& entry : document.modules) {
    const std::optional<ModuleKind> kind = module_kind_for_type(entry.type);
    // A skipped entry takes no index, so a module's index in the patch can be lower than its
    // position in the document.
    if (!kind) continue;
    PatchModule module;
    module.id = entry.id;
    module.type = entry.type;
    module.kind = *kind;
    module.family = module_family(*kind);
    // The bases are the totals so far: modules with 2, 0 and 1 outputs get bases 0, 2 and 2, and
    // the total ends at 3. Slots are laid out the same way.
    module.output_base = patch.output_total;
    module.output_count = static_cast<std::uint32_t>(module_outputs(*kind).size());
    module.slot_base = patch.slot_total;
    for (const DesignControl& control : entry.controls) {
      // Only a control with both range ends gets a slot, so slot numbers count these controls and
      // not all of the entry's controls.
      if (!control.min || !control.max) continue;
      module.slot_names.push_back(control.param);
      module.slot_cv.push_back(patch_cv_scale(patch_cv_control(document, entry.id, control.param)));
    }
    module.slot_count = static_cast<std::uint32_t>(module.slot_names.size());
    for (const std::string_view name : module_param_names(*kind)) {
      // The search stops at the first match, so when a param is repeated the first slot stands for
      // the name.
      const auto slot = std::ranges::find(module.slot_names, name);
      module.kind_param_slot.push_back(
          slot == module.slot_names.end() ? -1 : static_cast<std::int32_t>(slot - module.slot_names.begin()));
    }
    module.inputs.resize(module_inputs(*kind).size());
    module.param_sources.resize(module.slot_count);

    const auto index = static_cast<std::uint32_t>(patch.modules.size());
    patch.output_base.push_back(module.output_base);
    patch.output_total += module.output_count;
    patch.slot_total += module.slot_count;
    // For a repeated id the last module wins here, while patch_cv_control takes the first entry.
    // The id is copied before the module is moved from below.
    patch.ids.insert_or_assign(module.id, index);
    patch.modules.push_back(std::move(module));
  }

  patch.ms20 = is_ms20_patch(document);
  if (patch.ms20) {
    // The lookup reads the id map, so this has to come after the loop that fills it.
    patch.roles = ms20_roles([&patch](std::string_view id) -> std::optional<std::uint32_t> {
      const auto found = patch.ids.find(std::string(id));
      if (found == patch.ids.end()) return std::nullopt;
      return found->second;
    });
  }

  // Jacks go by id, not by entry: with a repeated id, the jacks of each such entry lead to the
  // last module of that id.
  for (const DesignModule& entry : document.modules) {
    const auto id = patch.ids.find(entry.id);
    if (id == patch.ids.end()) continue;
    for (const DesignJack& jack : entry.jacks) {
      patch.jacks.insert_or_assign(jack.key, std::pair<std::uint32_t, std::string>{id->second, jack.port});
    }
  }

  if (const auto kb = patch.ids.find("kb"); kb != patch.ids.end()) {
    const PatchModule& module = patch.modules[kb->second];
    // Without an output of its own, the module's base would be the place of the next module's
    // first output, or the end of the buffer.
    if (module.output_count > 0) patch.kb_output = module.output_base;
  }
  if (const auto out = patch.ids.find("out"); patch.ms20 && out != patch.ids.end()) {
    const PatchModule& module = patch.modules[out->second];
    const auto tune = std::ranges::find(module.slot_names, "tune");
    if (tune != module.slot_names.end()) {
      // From a place within the module to a flat slot: base 5 and third place (2) give slot 7.
      patch.tune_slot = module.slot_base + static_cast<std::uint32_t>(tune - module.slot_names.begin());
    }
  }
  return patch;
}

std::shared_ptr<const PatchPrototype> build_patch_prototype(const EngineDesign& design,
                                                            std::span<const PatchCord> cords,
                                                            const TrimmedSlots& values) {
  if (!design.modules) {
    auto empty = std::make_shared<PatchPrototype>();
    // Even a patch without modules keeps its cords, so cords_match can compare it like any other.
    empty->cords.assign(cords.begin(), cords.end());
    return empty;
  }
  const DesignModules& document = *design.modules;
  auto patch = std::make_shared<PatchPrototype>(modular_build_modules(document));
  // Both calls fill the patch in place and rely on the modules, bases and slots laid out above.
  modular_wire(*patch, document, cords);
  modular_bind_values(*patch, design, document, values);
  patch->cords.assign(cords.begin(), cords.end());
  return patch;
}

std::vector<PatchCord> design_cords(const EngineDesign& design) {
  std::vector<PatchCord> cords;
  cords.reserve(design.document.patches.size());
  for (const auto& [from, to] : design.document.patches) cords.emplace_back(from, to);
  return cords;
}

bool cords_match(const PatchPrototype& patch, const EngineDesign& design) {
  if (patch.cords.size() != design.document.patches.size()) return false;
  std::size_t i = 0;
  for (const auto& [from, to] : design.document.patches) {
    // Compares in the document's iteration order, the order design_cords copies in, so a patch
    // built from that copy matches until a cord changes.
    if (patch.cords[i].first != from || patch.cords[i].second != to) return false;
    ++i;
  }
  return true;
}

}  // namespace engine
