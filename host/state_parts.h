#pragma once
// An instance's state on its way to the editor: sent whole while its JSON
// text is small, otherwise described by its size and checksums and fetched
// afterwards in numbered parts, each a base64 slice of one serialisation of
// one revision. The link of each instance keeps the bytes of the last
// revision it announced, so that the parts of a revision are cut from the
// one text its checksums describe.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/poison_mutex.h"
#include "host/command_error.h"
#include "host/host_engine.h"
#include "host/plugin_state.h"
#include "host/state_ext.h"

namespace host {

// One serialisation of a state, shared by every part cut from it.
using StateBytes = std::shared_ptr<const std::string>;

// A state split into parts.
struct StateParts {
  // SHA-256 of the state's JSON text, 64 lower-case hexadecimal digits.
  std::string hash;
  std::uint64_t parts = 0;
  std::uint64_t bytes = 0;
  // CRC-32/ISO-HDLC (zlib's) of the same bytes.
  std::uint32_t crc32 = 0;
  StateBytes data;

  bool operator==(const StateParts&) const = default;
};

// The state goes whole: the length of its JSON text.
struct WholeState {
  std::uint64_t bytes = 0;

  bool operator==(const WholeState&) const = default;
};

using StateTransfer = std::variant<WholeState, StateParts>;

// The serialised state of one revision, kept per instance for its parts.
struct StateBytesEntry {
  std::uint64_t revision = 0;
  // None until a revision is stored.
  StateBytes bytes;
};

// A poisoned lock is used all the same: the entry is a number and a
// pointer, replaced whole, so no holder can have left half of it behind.
struct StateBytesCache {
  // The bytes when the entry holds that revision's.
  StateBytes find(std::uint64_t revision) const;
  void store(std::uint64_t revision, StateBytes bytes);
  StateBytesEntry read() const;

  mutable common::PoisonMutex<StateBytesEntry> entry;
};

// What a serialisation starts with room for.
inline constexpr std::size_t kStateTextStartBytes = 128;

// "stale revision: asked for {asked}, the engine is at {at}", kind
// "conflict", -32022.
CommandError stale_revision_error(std::uint64_t asked, std::uint64_t at);
// "part: {part} is past the last of {parts}", kind "invalid", -32602.
CommandError part_past_last_error(std::uint64_t part, std::uint64_t parts);

// The parts a text of `bytes` bytes takes: rounded up, at least 1 even for
// an empty text; a part size of 0 counts as 1.
std::uint64_t state_part_count(std::uint64_t bytes, std::uint64_t part_size);

// Sets "parts", "bytes", "crc32" and "hash" of an object, replacing members
// of those names; any other value is left as it is.
void state_parts_meta(const StateParts& parts, nlohmann::json& value);

// The engine's state with the revision it belongs to. Both are read in one
// engine call under the engine lock, where alone the revision moves, so a
// snapshot never carries the number of another state.
HostEngine::RevisionedState stable_state_snapshot(HostEngine& engine);

// Appends the state's JSON text; the engine's own writer unless a test
// watches the serialisation.
using StateWriter = std::function<void(const PluginState& state, std::string& out)>;

// The JSON bytes of the state at `revision`, from the cache when it holds
// them, else serialised and cached. Conflict when the engine is at another
// revision, before or after serialising (nothing is cached then); internal
// with the writer's text when writing fails.
std::expected<StateBytes, CommandError> state_bytes_at(HostEngine& engine, StateBytesCache& cache,
                                                       std::uint64_t revision);
std::expected<StateBytes, CommandError> state_bytes_at(HostEngine& engine, StateBytesCache& cache,
                                                       std::uint64_t revision, const StateWriter& write);

// Whole when the JSON text is at most `inline_state_bytes` (counted without
// writing it), else the parts of `part_bytes` each. A write that fails
// leaves the parts empty: one part of no bytes.
StateTransfer state_parts_of(const PluginState& state, const StateExtLimits& limits);

// Writes the transfer into an answer or event object: a whole state gets
// `bytes` and `parts` (its `state` is the caller's), a split one a null
// `state` and the members of state_parts_meta. Anything but an object is
// left as it is.
void write_state_transfer(const StateTransfer& transfer, std::uint64_t part_bytes, nlohmann::json& value);

// {"revision", "part", "parts", "data"}: part `part` (from 0) of the bytes,
// in base64.
std::expected<nlohmann::json, CommandError> state_part_json(std::uint64_t revision, std::string_view bytes,
                                                            std::uint64_t part, std::uint64_t part_size);

}  // namespace host
