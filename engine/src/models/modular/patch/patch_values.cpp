/*
 * Decides once where each parameter slot gets its value, then evaluates those decisions cheaply.
 * modular_bind_values records for each slot a published control with its conversion, a slot among
 * the trimmed values, or a fixed number. patch_write_slots later reads the bindings through
 * patch_slot_value, applying a single tuning ratio to the slots marked as reference scaled. The
 * bindings hold slot indices into the TrimmedSlots they were made with, so evaluation needs values
 * with the same slot layout.
 */
#include "engine/src/models/modular/patch/patch_values.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {
namespace {

// Stands in for the decibel value of zero gain, which has no finite logarithm.
constexpr double kPatchGainFloorDb = -60.0;
constexpr double kPatchDefaultCvScale = 0.2;

// A control's own key: its stored value when the values hold one, else
// its default; a key no control has keeps the value stored under it.
SlotBinding patch_key_binding(const DesignControl& control, const DesignModule& module,
                              const TrimmedSlots& values, const ControlValues& stored) {
  SlotBinding binding;
  // The default is stored even when a key is bound, because patch_slot_value falls back to it
  // while that key holds no value.
  binding.fixed = design_control_default(control, module.id, module.type);
  if (const std::optional<std::size_t> slot = values.slot(control.key)) {
    binding.key = *slot;
  } else if (const auto held = stored.find(control.key); held != stored.end()) {
    // A stored value without a slot cannot be followed later, so it is frozen into the binding.
    binding.fixed = held->second;
  }
  return binding;
}

}  // namespace

PublishedControls modular_published_controls(const EngineDesign& design, const TrimmedSlots& values) {
  PublishedControls published;
  for (const Control& control : design.controls) {
    if (!control_in_use(design, control.name)) continue;
    if (control.name.find_first_of(".:") != std::string_view::npos) continue;
    const std::optional<std::size_t> slot = values.slot(control.name);
    // A published control is read through its slot, so one without a slot is left out and its
    // parameter falls back to its own key.
    if (!slot) continue;
    published.insert_or_assign(control.name, PublishedControl{*slot, control.default_value});
  }
  return published;
}

std::optional<std::string_view> published_control_name(std::string_view module_id, std::string_view param) {
  return manual_control_for_param(module_id, param);
}

// Pairs not listed here pass their value through unchanged.
PublishedConversion published_conversion(std::string_view module_id, std::string_view param) {
  if (module_id == "kb" && param == "pitch") return PublishedConversion::KbPitch;
  if (module_id == "vcf" && param == "cut") return PublishedConversion::VcfCut;
  if (module_id == "vca" && param == "gain") return PublishedConversion::VcaGain;
  if (module_id == "osc1" && param == "pw") return PublishedConversion::OscPw;
  if (module_id == "osc1" && param == "wave") return PublishedConversion::OscWave;
  return PublishedConversion::None;
}

double published_convert(PublishedConversion conversion, double value) {
  switch (conversion) {
    case PublishedConversion::None:
      return value;
    case PublishedConversion::KbPitch:
      // A value of 50 becomes 0.5.
      return value / 100.0;
    case PublishedConversion::VcfCut:
      // Three decades from 20 Hz over the knob's travel.
      return 20.0 * std::pow(1000.0, std::clamp(value, 0.0, 1.0));
    case PublishedConversion::VcaGain:
      // Written as a negation so that NaN takes the floor too. Otherwise 0.5 gives about -6 dB,
      // and 0.0005, about -66 dB, is raised to -60.
      if (!(value > 0.0)) return kPatchGainFloorDb;
      return std::max(20.0 * std::log10(value), kPatchGainFloorDb);
    case PublishedConversion::OscPw:
      // Keeps the width within 0.05 to 0.95, with 0.5 mapped to itself.
      return std::clamp(value, 0.0, 1.0) * 0.9 + 0.05;
    case PublishedConversion::OscWave: {
      // The manual's waveform positions in the oscillator's wave numbering.
      const double n = std::round(value);
      if (n == 1.0) return 3.0;
      if (n == 2.0) return 1.0;
      return 2.0;
    }
  }
  return value;
}

PatchCvScale patch_cv_scale(const DesignControl* control) {
  PatchCvScale cv;
  if (control == nullptr) return cv;
  cv.lo = control->min.value_or(0.0);
  cv.hi = control->max.value_or(1.0);
  // Without a unit the scale stays at PatchCvScale's own initial value; kPatchDefaultCvScale is
  // for units not named below.
  if (!control->unit) return cv;
  const std::string& unit = *control->unit;
  if (unit == "s" || unit == "positions") {
    // Five units of cord value cover the whole range: limits of 0 and 10 give a scale of 2.
    cv.scale = (cv.hi - cv.lo) / 5.0;
  } else if (unit == "Hz" || unit == "octaves") {
    cv.scale = 1.0;
  } else if (unit == "cents") {
    // One unit of cord value moves the parameter by an octave, 1200 cents.
    cv.scale = 1200.0;
  } else {
    cv.scale = kPatchDefaultCvScale;
  }
  return cv;
}

void modular_bind_values(PatchPrototype& patch, const EngineDesign& design, const DesignModules& document,
                         const TrimmedSlots& values) {
  const ControlValues stored = trimmed_control_values(design);
  const PublishedControls published = modular_published_controls(design, values);

  patch.bindings.assign(patch.slot_total, SlotBinding{});
  // As the slots are made: each control's key, else its default. Only the
  // module that holds an id is written again below, so a module that lost
  // its id to a later one keeps these.
  for (std::size_t m = 0, doc = 0; doc < document.modules.size(); ++doc) {
    const DesignModule& module = document.modules[doc];
    if (!module_kind_for_type(module.type)) continue;
    std::uint32_t slot = patch.modules[m].slot_base;
    for (const DesignControl& control : module.controls) {
      // A control lacking either limit takes no slot; counting it would shift the slots after it.
      if (!control.min || !control.max) continue;
      patch.bindings[slot++] = patch_key_binding(control, module, values, stored);
    }
    ++m;
  }

  // Cleared first so that binding again to a design without this control drops the earlier
  // reference.
  patch.reference_pitch.reset();
  patch.reference_default = 0.0;
  if (const auto reference = published.find("reference_pitch"); reference != published.end()) {
    patch.reference_pitch = reference->second.slot;
    patch.reference_default = reference->second.default_value;
  }

  for (const DesignModule& module : document.modules) {
    // Goes by id, not position: when document modules share an id, they all write to the one
    // module that holds it, and the last write to a slot stays.
    const auto id = patch.ids.find(module.id);
    if (id == patch.ids.end()) continue;
    const PatchModule& target = patch.modules[id->second];
    for (const DesignControl& control : module.controls) {
      const auto name = std::ranges::find(target.slot_names, control.param);
      if (name == target.slot_names.end()) continue;
      SlotBinding binding;
      // The manual's controls are passed over for an ms20 patch, which leaves its parameters to
      // their own keys.
      const std::optional<std::string_view> manual =
          published.empty() || patch.ms20 ? std::nullopt : published_control_name(module.id, control.param);
      const auto control_of = manual ? published.find(*manual) : published.end();
      if (control_of != published.end()) {
        binding.published = control_of->second.slot;
        binding.conversion = published_conversion(module.id, control.param);
      } else {
        binding = patch_key_binding(control, module, values, stored);
      }
      // Set after either branch because both replace or fill the binding; a published frequency is
      // scaled just like a stored one.
      binding.reference_scaled = module.type == "oscillator" && control.param == "freq";
      patch.bindings[target.slot_base + static_cast<std::size_t>(name - target.slot_names.begin())] = binding;
    }
  }
}

double patch_reference_ratio(const PatchPrototype& patch, const TrimmedSlots& values) {
  // The negated test also turns a NaN default into a ratio of 1. With a default of 440 and a value
  // of 442 the ratio is about 1.0045.
  if (!patch.reference_pitch || !(patch.reference_default > 0.0)) return 1.0;
  const double value = values.value(*patch.reference_pitch);
  return value > 0.0 ? value / patch.reference_default : 1.0;
}

double patch_slot_value(const SlotBinding& binding, const TrimmedSlots& values, double reference_ratio) {
  double value = binding.fixed;
  // A published control wins over a key, and the conversion is applied before the reference ratio.
  if (binding.published) {
    value = published_convert(binding.conversion, values.value(*binding.published));
  } else if (binding.key) {
    value = values.held(*binding.key).value_or(binding.fixed);
  }
  return binding.reference_scaled ? value * reference_ratio : value;
}

void patch_write_slots(const PatchPrototype& patch, const TrimmedSlots& values, std::span<double> slots) {
  const double ratio = patch_reference_ratio(patch, values);
  // A span shorter than the bindings is filled as far as it goes; in a longer one the extra
  // entries are left untouched.
  const std::size_t count = std::min(slots.size(), patch.bindings.size());
  for (std::size_t i = 0; i < count; ++i) slots[i] = patch_slot_value(patch.bindings[i], values, ratio);
}

}  // namespace engine
