#pragma once
// The document commands the audio object sends, in typed form: a control
// value, a note on or off, the step sequence, the vintage and the patch
// cords. Building one never allocates: names are views of storage that
// outlives the call (the parameter table's keys, constant jack names) and
// the steps sit in fixed storage. The engine applies them by the same
// checks and changes as the JSON entry, with the same document and journal
// as a result (see DocumentStore::apply).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/src/commands/instrument_records.h"

namespace engine {

// More steps than the audio object has step rows for, by a wide margin.
inline constexpr std::size_t kMaxCommandSteps = 64;

class CommandSteps {
 public:
  // False, and nothing added, once the storage is full.
  bool push(const StoredStep& step);
  std::span<const StoredStep> view() const { return {steps_.data(), count_}; }
  std::size_t size() const { return count_; }

 private:
  std::array<StoredStep, kMaxCommandSteps> steps_{};
  std::size_t count_ = 0;
};

struct PanelSet {
  std::string_view key;
  double value = 0.0;
};
struct NoteOn {
  std::uint8_t note = 0;
  double velocity = 1.0;
};
struct NoteOff {
  std::uint8_t note = 0;
};
struct SequenceSet {
  CommandSteps steps;
};
struct VintageSet {
  double years = 0.0;
  double hours = 0.0;
  std::string_view climate;
  std::uint64_t seed = 0;
};
struct PatchConnect {
  std::string_view from;
  std::string_view to;
};
struct PatchDisconnect {
  std::string_view from;
  std::string_view to;
};

using DocumentCommand =
    std::variant<PanelSet, NoteOn, NoteOff, SequenceSet, VintageSet, PatchConnect, PatchDisconnect>;

// The sender of a typed command: always a User, named by a static id.
inline constexpr std::string_view kHostParticipant = "host";
inline constexpr std::string_view kExportParticipant = "export";

// What the typed path answers instead of an outcome record.
enum class CommandAnswer : std::uint8_t { Applied, Refused };

std::string_view command_type_name(const DocumentCommand& command);

// The payload the JSON entry takes for the same command (before the store
// adds "previous" and the like); a non-finite number is written as null,
// as JSON text carries it.
nlohmann::json command_payload(const DocumentCommand& command);
// The whole request: {"type", "payload", "participant": {"kind": "User", "id"}}.
nlohmann::json command_request_json(const DocumentCommand& command, std::string_view participant);

}  // namespace engine
