/*
 * Gives each typed document command its JSON spelling: the type name, the payload, and the whole
 * request with its sender. Both visits have one handler per alternative of DocumentCommand, so an
 * alternative added without its handlers does not compile. CommandSteps is filled step by step
 * beforehand and copied out when a sequence.set payload is built.
 */
#include "engine/src/commands/document_commands.h"

#include <cmath>
#include <string>

#include "engine/src/commands/instrument_document.h"
#include "engine/src/commands/overloaded.h"

namespace engine {
namespace {

// Makes the value itself null, not just its printed form: nlohmann would print a NaN as null but
// still hold it as a number in memory.
nlohmann::json number_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

bool CommandSteps::push(const StoredStep& step) {
  // With 64 steps stored, the 65th is refused and the first 64 stay as they were.
  if (count_ == steps_.size()) return false;
  steps_[count_++] = step;
  return true;
}

std::string_view command_type_name(const DocumentCommand& command) {
  // The names must match those in kCommandTypes letter for letter, because rows there are found by
  // exact name.
  return std::visit(Overloaded{
                        [](const PanelSet&) { return std::string_view("panel.set"); },
                        [](const NoteOn&) { return std::string_view("note.on"); },
                        [](const NoteOff&) { return std::string_view("note.off"); },
                        [](const SequenceSet&) { return std::string_view("sequence.set"); },
                        [](const VintageSet&) { return std::string_view("vintage.set"); },
                        [](const PatchConnect&) { return std::string_view("patch.connect"); },
                        [](const PatchDisconnect&) { return std::string_view("patch.disconnect"); },
                    },
                    command);
}

nlohmann::json command_payload(const DocumentCommand& command) {
  return std::visit(
      Overloaded{
          [](const PanelSet& c) { return nlohmann::json{{"key", c.key}, {"value", number_or_null(c.value)}}; },
          [](const NoteOn& c) { return nlohmann::json{{"note", c.note}, {"velocity", number_or_null(c.velocity)}}; },
          [](const NoteOff& c) { return nlohmann::json{{"note", c.note}}; },
          [](const SequenceSet& c) {
            // Only the steps pushed so far are in the view, so the unused rest of the fixed
            // storage never reaches the payload.
            const std::span<const StoredStep> steps = c.steps.view();
            return nlohmann::json{{"steps", steps_to_json(std::vector<StoredStep>(steps.begin(), steps.end()))}};
          },
          [](const VintageSet& c) {
            return nlohmann::json{{"years", number_or_null(c.years)},
                                  {"hours", number_or_null(c.hours)},
                                  {"climate", c.climate},
                                  {"seed", c.seed}};
          },
          [](const PatchConnect& c) { return nlohmann::json{{"from", c.from}, {"to", c.to}}; },
          [](const PatchDisconnect& c) { return nlohmann::json{{"from", c.from}, {"to", c.to}}; },
      },
      command);
}

nlohmann::json command_request_json(const DocumentCommand& command, std::string_view participant) {
  return nlohmann::json{{"type", command_type_name(command)},
                        {"payload", command_payload(command)},
                        {"participant", {{"kind", "User"}, {"id", participant}}}};
}

}  // namespace engine
