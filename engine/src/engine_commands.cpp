// Command entry: document commands as JSON text, and the build switches
// the Norb44's features sit behind.

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/commands/command_request.h"
#include "engine/src/commands/instrument_document.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/engine.h"
#include "engine/src/engine_apply_command.h"

namespace engine {

// Builds the store from the controls the design uses and its current document. Unused controls are
// left out of the specs.
DocumentStore design_document_store(const EngineDesign& design) {
  std::vector<ControlSpec> specs;
  for (const Control& control : design.controls) {
    if (!control_in_use(design, control.name)) continue;
    specs.push_back(
        ControlSpec{std::string(control.name), control.min, control.max, control.default_value});
  }
  DocumentStore store = DocumentStore::create(specs, design.document);
  // An MS-20 patch is wired by the jacks its modules draw.
  if (design.modules && std::ranges::any_of(design.modules->modules, [](const DesignModule& module) {
        return module.type.starts_with("ms20-");
      })) {
    const std::vector<JackSpec> jacks = modular_jack_names(*design.modules);
    store.set_jacks(jacks);
  }
  return store;
}

// Fails only on text that is not valid JSON. A well-formed command that is rejected still returns
// success, and the reason is found only in the answer.
std::expected<void, std::string> Engine::apply_command_text(std::string_view text, std::string* answer) {
  auto request = command_request_from_text(text);
  if (!request) {
    return std::unexpected("the command is not valid JSON: " + request.error().message);
  }
  // set_value can leave values in the slots ahead of the document, and the JSON way reads the
  // document, so they are settled first.
  settle_document();
  // The outcome carries a copy of the document only when the caller wants an answer.
  const CommandOutcome outcome =
      engine_apply_command(design_, documents_, std::move(*request), answer != nullptr);
  if (answer != nullptr) *answer = command_result_json(outcome);
  if (outcome.result == OutcomeResult::Applied) on_document_applied({});
  return {};
}

CommandAnswer Engine::apply_command(const DocumentCommand& command, std::string_view participant) {
  // A "panel.set" reads the value its control stores: one set ahead of the
  // document goes in first (the only value of the document it reads).
  if (const auto* panel = std::get_if<PanelSet>(&command); panel != nullptr && core_.values.unsettled()) {
    if (const std::optional<std::size_t> slot = core_.values.slot(panel->key)) {
      // A kit's value is redirected by the selector the document stores.
      if (core_.kit_slots.touches(*slot)) {
        settle_document();
      } else {
        // Settling this one slot is enough for a control outside the kits and spares the whole
        // document.
        core_.values.settle(design_.document, *slot);
      }
    }
  }
  const CommandAnswer answer = engine_apply_command(
      TypedCommandTarget{design_, documents_, core_.values, core_.kit_slots, kit_keys_}, command,
      participant);
  // A note changes no value a model reads.
  const bool note = std::holds_alternative<NoteOn>(command) || std::holds_alternative<NoteOff>(command);
  if (answer == CommandAnswer::Applied && !note) {
    ModelContext model_context = context();
    model_->controls_changed(model_context);
  }
  return answer;
}

// Looks everything up once so that set_value can work from an index. The handle is the position in
// bound_values_, to which each call appends, so binding one key twice gives two handles.
std::size_t Engine::bind_value(std::string_view key) {
  BoundValue bound;
  bound.key = key;
  bound.control = documents_.bind_control(key);
  const std::optional<std::size_t> slot = core_.values.slot(key);
  if (bound.control) bound.key = bound.control->key;
  if (slot) bound.slot = *slot;
  // Writing to slots alone is enough only if the store knows the control, it has a slot and the
  // model reads nothing but slots. Otherwise plain and stored both stay false and set_value takes
  // the full typed entry.
  const bool slotted = bound.control && slot && model_->reads_slots_only();
  bound.plain = slotted && typed_value_plain(core_.kit_slots, key, *slot);
  bound.stored = slotted && !bound.plain && typed_value_stored(core_.kit_slots, key, *slot);
  // Filled once, at the first kit value bound, and indexed by slot; slots the kit does not touch
  // stay empty. set_value then finds the selected voice's control without binding it.
  if (bound.stored && core_.kit_slots.touches(*slot) && kit_controls_.empty()) {
    kit_controls_.resize(core_.values.size());
    for (const std::size_t touched : core_.kit_slots.touched()) {
      kit_controls_[touched] = documents_.bind_control(core_.values.name(touched));
    }
  }
  bound_values_.push_back(bound);
  return bound_values_.size() - 1;
}

// The handle must come from bind_value. Values go one of three ways: stored, plain, or the full
// typed command for the rest.
void Engine::set_value(std::size_t handle, double value, std::string_view participant) {
  const BoundValue& bound = bound_values_[handle];
  if (bound.stored) {
    const std::optional<std::size_t> slot = core_.kit_slots.target(core_.values, bound.slot);
    // A kit's generic value may land in another slot, whose control comes from kit_controls_. With
    // no target slot or no control there, the value falls back to the typed command.
    const std::optional<DocumentStore::BoundControl>& control =
        slot == bound.slot ? bound.control : slot ? kit_controls_[*slot] : std::nullopt;
    if (!control) {
      (void)apply_command(PanelSet{bound.key, value}, participant);
      return;
    }
    const TypedCommandTarget target{design_, documents_, core_.values, core_.kit_slots, kit_keys_};
    if (engine_store_value(target, *control, *slot, value, participant) == CommandAnswer::Applied) {
      values_moved_ = true;
    }
    return;
  }
  if (!bound.plain) {
    (void)apply_command(PanelSet{bound.key, value}, participant);
    return;
  }
  // The plain way journals the value and stores it in its slot, with no Strap or kit step. The
  // previous value is the stored one, or the control's default if none was stored.
  const double previous = core_.values.stored(bound.slot).value_or(bound.control->range.default_value);
  const std::optional<double> kept = documents_.record_value(*bound.control, value, previous, participant);
  if (!kept) return;
  core_.values.store(bound.slot, *kept);
  ++design_.document.changes;
  design_.document.journal_length = documents_.next_seq();
  // Only raises a flag; unlike apply_command, this does not call the model's controls_changed.
  values_moved_ = true;
}

std::expected<std::string, std::string> Engine::run_command_json(std::string_view text) {
  std::string answer;
  auto applied = apply_command_text(text, &answer);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return answer;
}

// Drops the parse error too, so malformed text has no effect and leaves no sign.
void Engine::run_command(std::string_view text) { (void)apply_command_text(text, nullptr); }

// False for every design without the "norb44" feature, whatever its build switches say.
bool Engine::feature_enabled(std::string_view name) const {
  return has_feature(design_, "norb44") && build_feature_on(design_.build_features, name);
}

}  // namespace engine
