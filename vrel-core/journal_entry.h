#pragma once
// The command record every change of state travels as, and the numbered
// form the store keeps once a command has been committed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/ulid.h"

namespace vrel {

// The text that names a command type ("param.set"). Kept as a record of its
// own so that refusals can show it in its debug form.
struct CommandType {
  std::string text;

  friend bool operator==(const CommandType&, const CommandType&) = default;
};

enum class ParticipantKind { User, Ai };

struct Participant {
  ParticipantKind kind = ParticipantKind::User;
  std::string id;

  friend bool operator==(const Participant&, const Participant&) = default;
};

struct JournalEntry {
  common::Ulid id;
  std::string type_;
  Participant participant;
  // Milliseconds since the Unix epoch.
  std::uint64_t ts = 0;
  // Carried only: the store goes by the registered type, not by this flag.
  bool reversible = false;
  std::optional<std::string> caused_by;
  nlohmann::json payload;

  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

// A payload its maker keeps in a small fixed form for as long as nobody
// reads it: a kind and an index that mean what the maker says, and up to
// three numbers. A store keeps an entry with one of these beside a null
// payload and renders the payload through the maker's renderer when the
// entry is first read, so that entries committed by the thousand and
// seldom read cost no JSON each.
struct TypedPayload {
  std::uint32_t kind = 0;
  std::uint32_t index = 0;
  std::array<double, 3> numbers{};
};

struct CommittedEntry {
  JournalEntry entry;
  std::uint64_t seq = 0;

  friend bool operator==(const CommittedEntry&, const CommittedEntry&) = default;
};

}  // namespace vrel
