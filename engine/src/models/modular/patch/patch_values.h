#pragma once
// Where a patch's parameters take their values: the design's published
// controls (with the conversions from the manual's units to the module's),
// the stored value under each drawn control's own key, or its default.
// Everything is resolved to slots once, when the patch is built, so that
// writing the values into a voice looks nothing up by name.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/models/modular/patch/patch.h"

namespace engine {

// A published control: its slot among the values in force (which give
// its current value) and its own default.
struct PublishedControl {
  std::size_t slot = 0;
  double default_value = 0.0;
};

// By control name; the names are the design's interned control names.
using PublishedControls = std::unordered_map<std::string_view, PublishedControl>;

// The design's controls in use whose names hold neither "." nor ":"; a
// later control of a name replaces the earlier one.
PublishedControls modular_published_controls(const EngineDesign& design, const TrimmedSlots& values);

// The manual's control that stands for a module parameter, or none.
std::optional<std::string_view> published_control_name(std::string_view module_id, std::string_view param);

// How the published control of (module id, parameter) is converted.
PublishedConversion published_conversion(std::string_view module_id, std::string_view param);
double published_convert(PublishedConversion conversion, double value);

// How a cord into the parameter that `control` sets is scaled; `control`
// null when the module's entry draws no control of that parameter.
PatchCvScale patch_cv_scale(const DesignControl* control);

// Binds every slot of `patch` (built and wired from `document`) to the
// values in force, and notes the reference pitch.
void modular_bind_values(PatchPrototype& patch, const EngineDesign& design, const DesignModules& document,
                         const TrimmedSlots& values);

// The oscillators' tuning against the published reference pitch: 1 unless
// both its value and its default are above 0.
double patch_reference_ratio(const PatchPrototype& patch, const TrimmedSlots& values);

// One bound slot's value under the values in force.
double patch_slot_value(const SlotBinding& binding, const TrimmedSlots& values, double reference_ratio);

// Every slot of the patch into `slots` (one per flat slot). Allocates
// nothing.
void patch_write_slots(const PatchPrototype& patch, const TrimmedSlots& values, std::span<double> slots);

}  // namespace engine
