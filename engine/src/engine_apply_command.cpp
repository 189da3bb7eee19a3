/*
 * Applies commands to a design, adding step recording on Strap designs and voice redirection on
 * the others. A Strap command is boiled down to a StrapCommand, judged by strap_refusal on the
 * panel and sequence it finds, applied, and then handed to strap_step, which decides whether a
 * step follows. That step goes out as a second command, a "sequence.set" naming the first as its
 * cause. The JSON entry, the typed entry and engine_store_value share both decisions and differ in
 * how they store. The panel has to be read before the command is applied, since a repeat is told
 * from a press by the key's earlier state.
 */
#include "engine/src/engine_apply_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/saturating.h"
#include "engine/src/commands/document_reducers.h"
#include "engine/src/controls/control.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/controls/stated_figures.h"
#include "engine/src/design/design_queries.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/tables/strap.h"

namespace engine {
namespace {

constexpr double kKeyDown = 0.5;

bool is_down(double value) { return value >= kKeyDown; }

// The Strap's sequencer keys as the panel holds them.
struct StrapPanel {
  bool load = false;
  bool run = false;
  // The most steps the sequence holds: "seq_steps" rounded, at least 1.
  double limit = 1.0;
  double rest = 0.0;
  double tie = 0.0;

  // RUN wins over LOAD: with both keys down nothing is loaded.
  bool loading() const { return load && !run; }
};

// Takes the lookup as a parameter so that the JSON entry, reading the document, and the typed
// entry, reading the slots, judge the same panel by the same rules.
template <class Read>
StrapPanel read_strap_panel(Read read) {
  StrapPanel panel;
  panel.load = is_down(read("seq_load"));
  panel.run = is_down(read("seq_run"));
  // Rounding comes before the floor: 0.3 rounds to 0 and is raised to 1. With a limit of 0 even an
  // empty sequence would count as full.
  panel.limit = std::max(common::round_half_away(read("seq_steps")), 1.0);
  panel.rest = read("seq_rest");
  panel.tie = read("seq_tie");
  return panel;
}

StrapPanel strap_panel(const EngineDesign& design) {
  const ControlValues values = trimmed_control_values(design);
  return read_strap_panel([&](std::string_view name) { return control_value(design.controls, name, values); });
}

StrapPanel strap_panel(const TrimmedSlots& values) {
  return read_strap_panel([&](std::string_view name) { return values.value(name); });
}

enum class StrapKey : std::uint8_t { None, Rest, Tie };

// What the Strap's sequencer reads of a command.
struct StrapCommand {
  bool note_on = false;
  std::optional<double> note;  // a note.on's note, when it is a number
  StrapKey key = StrapKey::None;
  bool goes_down = false;  // "value" a number of 0.5 or more
  bool press = false;      // goes down, and "previous" is no number of 0.5 or more
};

// Absent and non-numeric members both give nothing, so "value": true or "value": "1" never counts
// as a key going down. Integers are converted to double.
std::optional<double> number_member(const nlohmann::json& payload, std::string_view name) {
  const nlohmann::json* member = payload_member(payload, name);
  if (member == nullptr || !member->is_number()) return std::nullopt;
  return member->get<double>();
}

StrapKey strap_key(std::string_view name) {
  if (name == "seq_rest") return StrapKey::Rest;
  if (name == "seq_tie") return StrapKey::Tie;
  return StrapKey::None;
}

// A press of a key: it goes down and was not down by the sender's account.
bool key_press(const nlohmann::json& payload) {
  // A value of 1 with "previous" 0.2 or no "previous" is a press; with "previous" 0.5 it is a
  // repeat.
  return number_member(payload, "value").transform(is_down).value_or(false) &&
         !number_member(payload, "previous").transform(is_down).value_or(false);
}

// Other command types leave every field at its default, which strap_refusal lets through and
// strap_step turns into no step. A note.on without a numeric note still counts as a note for the
// full check but stores nothing.
StrapCommand strap_command(const CommandRequest& request) {
  StrapCommand command;
  if (request.type == "note.on") {
    command.note_on = true;
    command.note = number_member(request.payload, "note");
  } else if (request.type == "panel.set") {
    const nlohmann::json* key = payload_member(request.payload, "key");
    // The view points into the request's own string, so it holds only while the request is alive
    // and not yet moved from. Taking the string by value here would leave it dangling.
    const std::string_view name =
        key != nullptr && key->is_string() ? std::string_view(key->get_ref<const std::string&>()) : "";
    command.key = strap_key(name);
    command.goes_down = number_member(request.payload, "value").transform(is_down).value_or(false);
    command.press = command.key == StrapKey::Tie ? strap_tie_value(name, request.payload)
                                                 : key_press(request.payload);
  }
  return command;
}

// A typed panel.set carries no "previous", so going down counts as a press here; strap_step drops
// the repeats by looking at the panel before the command.
StrapCommand strap_command(const DocumentCommand& typed) {
  StrapCommand command;
  if (const auto* note = std::get_if<NoteOn>(&typed)) {
    command.note_on = true;
    command.note = note->note;
  } else if (const auto* panel = std::get_if<PanelSet>(&typed)) {
    command.key = strap_key(panel->key);
    command.goes_down = is_down(panel->value);
    command.press = command.goes_down;
  }
  return command;
}

// Gives the TIE value for StrapKey::None too, so callers rule out None first.
double key_value(const StrapPanel& panel, StrapKey key) {
  return key == StrapKey::Rest ? panel.rest : panel.tie;
}

// Uses "at least" rather than "equal" because seq_steps can be lowered under a stored sequence: 12
// steps with a limit of 8 are full as well.
bool sequence_full(const StrapPanel& panel, std::span<const StoredStep> sequence) {
  return static_cast<double>(sequence.size()) >= panel.limit;
}

enum class StrapRefusal : std::uint8_t { SequenceFull, RunOn, LoadOff, TieWithoutStep, TieOnRest };

// Why the command cannot store anything, judged on the panel and the
// sequence before it.
std::optional<StrapRefusal> strap_refusal(const StrapCommand& command, const StrapPanel& panel,
                                          std::span<const StoredStep> sequence) {
  if (command.note_on) {
    // A note is refused only while loading. Outside LOAD mode it is just played, so a full
    // sequence does not matter.
    if (panel.loading() && sequence_full(panel, sequence)) return StrapRefusal::SequenceFull;
    return std::nullopt;
  }
  // A key held down already (a repeat) is let through: it stores nothing.
  if (command.key == StrapKey::None || !command.goes_down || is_down(key_value(panel, command.key))) {
    return std::nullopt;
  }
  // The order picks the reason given: with RUN on and LOAD off the answer names RUN. The full
  // check can come before the TIE checks because the limit is at least 1, so an empty sequence is
  // never full and still reaches TieWithoutStep.
  if (panel.run) return StrapRefusal::RunOn;
  if (!panel.load) return StrapRefusal::LoadOff;
  if (sequence_full(panel, sequence)) return StrapRefusal::SequenceFull;
  if (command.key == StrapKey::Tie) {
    if (sequence.empty()) return StrapRefusal::TieWithoutStep;
    // A rest is stored with value 0, a note or a tie with 1. A tie may therefore follow another
    // tie, but not a rest.
    if (sequence.back().value <= 0.0) return StrapRefusal::TieOnRest;
  }
  return std::nullopt;
}

// A limit as a whole number, however large.
std::string whole_number(double value) {
  // The largest double prints as 309 digits with "%.0f", so 400 characters hold any finite value
  // and the terminator.
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// When the limit is the length the manual states, the manual's own words
// for it and their pages; nothing when the limit is the engine's or the
// player's. The words are the stated figure's, so a refusal never quotes a
// length or page the design's manual does not state.
std::string manual_length_citation(const EngineDesign& design, double limit) {
  const auto steps = std::ranges::find(design.controls, std::string_view("seq_steps"), &Control::name);
  // The limit in force must be the control's own maximum, and that maximum must come from the
  // manual. If the maximum is 16 and the player has set 8, nothing is cited.
  if (steps == design.controls.end() || !steps->range_from_manual || std::abs(steps->max - limit) > 0.5) return {};
  const StatedFigure* figure = stated_figure(design.figures, kStrapLengthNames);
  if (figure == nullptr) return {};
  const double stated = *first_number(figure->value);
  // The figure itself must agree with the limit too; the 0.5 tolerance compares them as whole
  // numbers. A figure below kStrapLeastLength is not taken for a sequence length.
  if (stated < kStrapLeastLength || std::abs(stated - limit) > 0.5) return {};
  std::string citation = " (\"" + stated_words(*figure) + "\", the manual's figure";
  if (!figure->pages.empty()) citation += ", " + pages_phrase(figure->pages);
  return citation + ")";
}

std::string refusal_sentence(const EngineDesign& design, StrapRefusal refusal,
                             const StrapCommand& command, const StrapPanel& panel) {
  // Anything but REST reads as TIE, a note included. That never shows, because a note can only be
  // refused as SequenceFull, whose sentence does not use the word.
  const std::string word = command.key == StrapKey::Rest ? "REST" : "TIE";
  switch (refusal) {
    case StrapRefusal::RunOn:
      return word + " stores nothing while RUN is on: the sequencer is playing, not loading "
                    "(turn RUN off, LOAD on)";
    case StrapRefusal::LoadOff:
      return word + " stores nothing while LOAD is off: the sequencer stores steps only in LOAD "
                    "(turn LOAD on)";
    case StrapRefusal::TieWithoutStep:
      return "TIE holds the step before it and no step is stored yet";
    case StrapRefusal::TieOnRest:
      return "TIE holds the step before it and that step is a rest, so there is no note to hold";
    case StrapRefusal::SequenceFull:
      break;
  }
  const std::string limit = whole_number(panel.limit);
  return "the sequence holds " + limit + " steps" + manual_length_citation(design, panel.limit) + " and has " +
         limit + ": the next step is refused (clear it with sequence.set, or lengthen seq_steps)";
}

// The step an applied command stores: `before` is the panel the command
// found, `after` the panel and `sequence` the sequence it left.
std::optional<StoredStep> strap_step(const StrapCommand& command, const StrapPanel& before,
                                     const StrapPanel& after, std::span<const StoredStep> sequence,
                                     double reference_note) {
  // The mode is read from the panel after the command, while the repeat check below uses the panel
  // before it. After the command a pressed key is already down, so that panel could not tell a
  // press from a repeat.
  if (!after.loading()) return std::nullopt;
  if (command.note_on) {
    if (!command.note) return std::nullopt;
    return StoredStep{*command.note, false, false, 1.0};
  }
  // Only a press: a key the panel held down already, whatever the sender
  // says it was, would store past the limit the refusals keep.
  if (command.key == StrapKey::None || !command.press || is_down(key_value(before, command.key))) {
    return std::nullopt;
  }
  if (command.key == StrapKey::Rest) {
    // A rest has value 0 but still needs a note. It repeats the last step's, or takes the rounded
    // reference note when the sequence is empty.
    const double note = sequence.empty() ? common::round_half_away(reference_note) : sequence.back().note;
    return StoredStep{note, false, false, 0.0};
  }
  // Keeps back() from being called on an empty sequence. A tie copies the held step's note: after
  // a stored 60 it is 60 again, with the tie flag set.
  if (sequence.empty()) return std::nullopt;
  return StoredStep{sequence.back().note, false, true, 1.0};
}

// The store's change applied to the design's document as well.
CommandOutcome reduce_into(EngineDesign& design, DocumentStore& store, CommandRequest request,
                           bool with_state) {
  // The store decides first. A command it does not apply leaves the design's document untouched,
  // and outcome.sealed is read only for an applied one.
  CommandOutcome outcome = reduce_command(store, std::move(request), with_state);
  if (outcome.result == OutcomeResult::Applied) {
    store.reapply(design.document, *outcome.sealed);
    // The count of applied commands, unlike the history's length, never
    // falls back when the history is folded.
    design.document.journal_length = store.next_seq();
  }
  return outcome;
}

// The typed counterpart of reduce_into, which also refreshes the values in force. The refresh is
// given the key of a panel.set, or an empty key for any other command.
CommandAnswer apply_typed(const TypedCommandTarget& target, const DocumentCommand& command,
                          std::string_view participant,
                          std::optional<std::uint64_t> caused_by = std::nullopt) {
  const CommandAnswer answer = target.store.apply(target.design.document, command, participant, caused_by);
  if (answer == CommandAnswer::Applied) {
    target.design.document.journal_length = target.store.next_seq();
    const auto* panel = std::get_if<PanelSet>(&command);
    refresh_effective_values(target.design, target.kit_slots, target.values,
                             panel != nullptr ? panel->key : std::string_view{});
  }
  return answer;
}

// The recording of a typed command: a typed "sequence.set" when the steps
// fit its storage, else the same request by the JSON way.
void record_typed(const TypedCommandTarget& target, const StoredStep& step,
                  std::string_view participant, std::uint64_t cause) {
  const std::vector<StoredStep>& stored = target.design.document.sequence;
  // A "sequence.set" replaces the whole sequence, so the stored steps are sent again with the new
  // one. The strict comparison leaves room for it: kMaxCommandSteps - 1 stored steps plus one fill
  // the storage exactly.
  if (stored.size() < kMaxCommandSteps) {
    SequenceSet command;
    for (const StoredStep& kept : stored) command.steps.push(kept);
    command.steps.push(step);
    (void)apply_typed(target, command, participant, cause);
    return;
  }
  std::vector<StoredStep> steps = stored;
  steps.push_back(step);
  CommandRequest request;
  request.type = "sequence.set";
  request.payload = nlohmann::json{{"steps", steps_to_json(steps)}};
  request.participant = vrel::Participant{vrel::ParticipantKind::User, std::string(participant)};
  // The JSON request names its cause as text, so the command number is carried in the low part of
  // a ULID whose other part is 0.
  request.caused_by = common::Ulid{0, cause}.to_string();
  if (reduce_into(target.design, target.store, std::move(request), false).result == OutcomeResult::Applied) {
    refresh_effective_values(target.design, target.kit_slots, target.values);
  }
}

// The step the typed command just applied stores, if any, recorded as
// caused by it.
void record_press(const TypedCommandTarget& target, const StrapCommand& command, const StrapPanel& before,
                  std::string_view participant) {
  // Read after the press is applied and before its step is recorded; any later, the count would
  // include the "sequence.set" itself.
  const std::uint64_t cause = target.store.command_count();
  const std::optional<StoredStep> step =
      strap_step(command, before, strap_panel(target.values), target.design.document.sequence,
                 reference_note(target.design));
  if (step) record_typed(target, *step, participant, cause);
}

}  // namespace

bool strap_tie_value(std::string_view name, const nlohmann::json& payload) {
  return name == "seq_tie" && key_press(payload);
}

// The exact opposite of typed_value_stored: for the same key and slot one of the two holds, never
// both. A change to one condition has to be made in the other.
bool typed_value_plain(const KitVoiceSlots& kits, std::string_view key, std::size_t slot) {
  return strap_key(key) == StrapKey::None && !kits.touches(slot);
}

bool typed_value_stored(const KitVoiceSlots& kits, std::string_view key, std::size_t slot) {
  return strap_key(key) != StrapKey::None || kits.touches(slot);
}

// Writes the journal and the slot but not the control's value in the document, which lags behind
// until it is settled.
CommandAnswer engine_store_value(const TypedCommandTarget& target, const DocumentStore::BoundControl& control,
                                 std::size_t slot, double value, std::string_view participant) {
  const bool strap = design_facts(target.design).strap_panel;
  const StrapCommand command = strap_command(DocumentCommand{PanelSet{control.key, value}});
  // Taken before the value is stored below. Afterwards the pressed key would look held already and
  // its step would be lost.
  const StrapPanel before = strap ? strap_panel(target.values) : StrapPanel{};
  if (strap && strap_refusal(command, before, target.design.document.sequence)) return CommandAnswer::Refused;
  const double previous = target.values.stored(slot).value_or(control.range.default_value);
  // What goes into the slot is the value record_value returns, not the caller's. An empty result
  // is a refusal, and nothing has been changed here by then.
  const std::optional<double> kept = target.store.record_value(control, value, previous, participant);
  if (!kept) return CommandAnswer::Refused;
  target.values.store(slot, *kept);
  ++target.design.document.changes;
  target.design.document.journal_length = target.store.next_seq();
  // Moving a kit's value or selector can change which values apply, so the kit slots follow once
  // the new value is in place.
  if (target.kit_slots.touches(slot)) target.kit_slots.follow(target.values);
  if (strap) record_press(target, command, before, participant);
  return CommandAnswer::Applied;
}

CommandOutcome engine_apply_command(EngineDesign& design, DocumentStore& store,
                                    CommandRequest request, bool with_state) {
  const ModelFacts facts = design_facts(design);
  if (!facts.strap_panel) {
    // The redirection rewrites the request before it is reduced, so the store and the journal see
    // the voice's own control rather than the generic one.
    request = facts.kit_voices == KitVoices::Dust
                  ? dust_voice_values(design, std::move(request))
                  : console_voice_values(design, std::move(request));
    return reduce_into(design, store, std::move(request), with_state);
  }
  const StrapCommand command = strap_command(request);
  const StrapPanel before = strap_panel(design);
  // A refusal returns before reduce_into, so the store never sees the command.
  if (const auto refusal = strap_refusal(command, before, design.document.sequence)) {
    return rejected_outcome(design, refusal_sentence(design, *refusal, command, before));
  }
  // Copied now because the request is moved into the reducer below, and the recorded step needs
  // the same sender.
  std::optional<vrel::Participant> sender = request.participant;
  CommandOutcome outcome = reduce_into(design, store, std::move(request), with_state);
  if (outcome.result != OutcomeResult::Applied) return outcome;
  const std::optional<StoredStep> step = strap_step(command, before, strap_panel(design),
                                                    design.document.sequence, reference_note(design));
  if (!step) return outcome;

  std::vector<StoredStep> steps = design.document.sequence;
  steps.push_back(*step);
  CommandRequest record;
  record.type = "sequence.set";
  record.payload = nlohmann::json{{"steps", steps_to_json(steps)}};
  // The press's sender, so that a machine's step is never journaled as a
  // person's.
  record.participant = std::move(sender).value_or(vrel::Participant{vrel::ParticipantKind::User, "strap"});
  record.caused_by = outcome.sealed->entry.id.to_string();
  CommandOutcome recorded = reduce_into(design, store, std::move(record), with_state);
  // The caller gets the outcome of its own command, with only the state taken from the recording.
  // If the recording is not applied, the press still stands as applied with its own state.
  if (recorded.result == OutcomeResult::Applied) outcome.state = std::move(recorded.state);
  return outcome;
}

CommandAnswer engine_apply_command(const TypedCommandTarget& target, const DocumentCommand& command,
                                   std::string_view participant) {
  if (!design_facts(target.design).strap_panel) {
    if (const auto* panel = std::get_if<PanelSet>(&command)) {
      // A key that comes back unchanged needs no redirection, and the command then goes on as it
      // is.
      const std::string_view key = target.kit_keys.redirect(target.design, panel->key);
      if (key != panel->key) {
        return apply_typed(target, PanelSet{key, panel->value}, participant);
      }
    }
    return apply_typed(target, command, participant);
  }
  const StrapCommand strap = strap_command(command);
  const StrapPanel before = strap_panel(target.values);
  if (strap_refusal(strap, before, target.design.document.sequence)) return CommandAnswer::Refused;
  // Whatever answer other than Applied comes back is reported as Refused, and no step is recorded
  // for it.
  if (apply_typed(target, command, participant) != CommandAnswer::Applied) {
    return CommandAnswer::Refused;
  }
  record_press(target, strap, before, participant);
  return CommandAnswer::Applied;
}

}  // namespace engine
