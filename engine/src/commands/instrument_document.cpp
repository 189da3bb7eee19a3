/*
 * Turns the instrument document, its records and command outcomes into JSON by two routes:
 * functions that stream into a JsonWriter, and functions that build nlohmann::json values for
 * payloads. The streaming functions nest on one shared writer: a command result writes its sealed
 * or waiting entry, then the whole document state. Each therefore has to close exactly what it
 * opens, and a key has to be followed by exactly one value.
 */
#include "engine/src/commands/instrument_document.h"

#include <cmath>

#include "common/json_write.h"

namespace engine {
namespace {

// JSON has no notation for NaN or infinity. Storing null in the value itself also keeps comparison
// usable, since a NaN never equals itself while two nulls do.
nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

// Writes a bare value, so the writer must be at the start of its text or just after a key.
// journal_length is left out: documents that differ only there give the same text.
void write_document_state(const InstrumentDocument& document, common::JsonWriter& w) {
  w.begin_object();
  w.key("controls").begin_object();
  for (const auto& [name, value] : document.controls) w.key(name).number(value);
  w.end_object();
  w.key("patches").begin_array();
  for (const auto& [from, to] : document.patches) {
    w.begin_array().string(from).string(to).end_array();
  }
  w.end_array();
  w.key("held").begin_object();
  // JSON keys are strings, so note 60 becomes "60". The order is still that of the numeric map: 9
  // comes before 10.
  for (const auto& [note, velocity] : document.held) {
    w.key(std::to_string(note)).number(velocity);
  }
  w.end_object();
  w.key("sequence").begin_array();
  for (const StoredStep& step : document.sequence) {
    w.begin_object();
    w.key("note").number(step.note);
    w.key("accent").boolean(step.accent);
    w.key("slide").boolean(step.slide);
    w.key("value").number(step.value);
    w.end_object();
  }
  w.end_array();
  w.key("vintage");
  // The key is already written, so both branches must supply one value.
  if (document.vintage) {
    const Vintage& vintage = *document.vintage;
    w.begin_object();
    w.key("years").number(vintage.years);
    w.key("hours").number(vintage.hours);
    w.key("climate").string(vintage.climate);
    w.key("seed").unsigned_integer(vintage.seed);
    // Left out when empty, as in vintage_to_json; read_vintage marks the member optional.
    if (!vintage.trims.empty()) {
      w.key("trims").begin_object();
      for (const auto& [name, trim] : vintage.trims) {
        w.key(name).begin_object();
        w.key("scale").number(trim.scale);
        w.key("offset").number(trim.offset);
        w.end_object();
      }
      w.end_object();
    }
    w.end_object();
  } else {
    w.null();
  }
  w.key("changes").unsigned_integer(document.changes);
  w.end_object();
}

std::string document_state_json(const InstrumentDocument& document) {
  std::string text;
  common::JsonWriter writer(text);
  write_document_state(document, writer);
  return text;
}

nlohmann::json steps_to_json(const std::vector<StoredStep>& steps) {
  // Starting from array() makes an empty list come out as [] and not as null.
  nlohmann::json array = nlohmann::json::array();
  for (const StoredStep& step : steps) {
    // The inner pairs all begin with a string, so nlohmann builds an object from them, not an
    // array of arrays.
    array.push_back({{"note", finite_or_null(step.note)},
                     {"accent", step.accent},
                     {"slide", step.slide},
                     {"value", finite_or_null(step.value)}});
  }
  return array;
}

nlohmann::json vintage_to_json(const std::optional<Vintage>& vintage) {
  if (!vintage) return nullptr;
  nlohmann::json object = {{"years", finite_or_null(vintage->years)},
                           {"hours", finite_or_null(vintage->hours)},
                           {"climate", vintage->climate},
                           {"seed", vintage->seed}};
  if (!vintage->trims.empty()) {
    nlohmann::json trims = nlohmann::json::object();
    for (const auto& [name, trim] : vintage->trims) {
      trims[name] = {{"scale", finite_or_null(trim.scale)},
                     {"offset", finite_or_null(trim.offset)}};
    }
    object["trims"] = std::move(trims);
  }
  return object;
}

nlohmann::json float_triples_to_json(const std::vector<std::array<double, 3>>& triples) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& [a, b, c] : triples) {
    // These elements are not pairs led by a string, so the braces give an array here: 1, NaN, 3
    // becomes [1.0,null,3.0].
    array.push_back({finite_or_null(a), finite_or_null(b), finite_or_null(c)});
  }
  return array;
}

nlohmann::json u64_list_to_json(const std::vector<std::uint64_t>& values) {
  nlohmann::json array = nlohmann::json::array();
  // Stored as unsigned integers, so values above 2^53 keep every digit.
  for (const std::uint64_t value : values) array.push_back(value);
  return array;
}

void write_participant(const vrel::Participant& participant, common::JsonWriter& w) {
  w.begin_object();
  w.key("kind").string(participant.kind == vrel::ParticipantKind::User ? "User" : "Ai");
  w.key("id").string(participant.id);
  w.end_object();
}

// The caller picks the key because the same entry appears as "command" when sealed and as "cmd"
// when waiting for confirmation.
void write_journal_entry(common::JsonWriter& w, std::string_view key,
                         const vrel::JournalEntry& entry) {
  w.key(key).begin_object();
  w.key("id").string(entry.id.to_string());
  // Keeps the trailing underscore; the request reader takes "type_" as well as "type", so a
  // written entry can be read back as a request.
  w.key("type_").string(entry.type_);
  w.key("participant");
  write_participant(entry.participant, w);
  w.key("ts").unsigned_integer(entry.ts);
  w.key("reversible").boolean(entry.reversible);
  w.key("caused_by");
  if (entry.caused_by) {
    w.string(*entry.caused_by);
  } else {
    w.null();
  }
  w.key("payload").value(entry.payload);
  w.end_object();
}

void write_sealed_command(const vrel::CommittedEntry& sealed, common::JsonWriter& w) {
  w.begin_object();
  write_journal_entry(w, "command", sealed.entry);
  w.key("seq").unsigned_integer(sealed.seq);
  w.end_object();
}

void write_command_result(const CommandOutcome& outcome, common::JsonWriter& w) {
  w.begin_object();
  // There is no default case: a new OutcomeResult would produce an object without "result" until
  // it gets a case here.
  switch (outcome.result) {
    case OutcomeResult::Applied:
      w.key("result").string("applied");
      w.key("sealed");
      if (outcome.sealed) {
        write_sealed_command(*outcome.sealed, w);
      } else {
        w.null();
      }
      break;
    case OutcomeResult::AwaitingConfirmation:
      w.key("result").string("awaiting_confirmation");
      if (outcome.cmd) {
        // write_journal_entry writes the key itself, so the null branch has to write "cmd" on its
        // own. "sealed" differs: its key is written once, ahead of the branch.
        write_journal_entry(w, "cmd", *outcome.cmd);
      } else {
        w.key("cmd").null();
      }
      w.key("reason").string(outcome.reason);
      break;
    case OutcomeResult::Rejected:
      w.key("result").string("rejected");
      w.key("reason").string(outcome.reason);
      break;
  }
  w.key("state");
  write_document_state(outcome.state, w);
  w.end_object();
}

std::string command_result_json(const CommandOutcome& outcome) {
  std::string text;
  // Only a starting capacity; longer text still grows the string.
  text.reserve(128);
  common::JsonWriter writer(text);
  write_command_result(outcome, writer);
  return text;
}

}  // namespace engine
