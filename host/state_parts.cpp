/*
 * Turns a plug-in state into JSON text and hands it out either whole or as numbered slices.
 * state_parts_of compares the text's size with the inline limit and, above it, serialises once and
 * derives checksums, length and part count from that text; write_state_transfer then puts the
 * result into an answer. Later requests go through state_bytes_at, which ties the text to one
 * engine revision by way of the cache, and state_part_json cuts the slice asked for. Announcing
 * and slicing must use the same part size, since both derive the part count from it.
 */
#include "host/state_parts.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/crc32.h"
#include "common/sha256.h"

namespace host {

StateBytes StateBytesCache::find(std::uint64_t revision) const {
  auto held = entry.lock();
  // The bytes are tested first because a fresh entry already has revision 0: without that test
  // nothing would tell it from a stored revision 0.
  return held->bytes && held->revision == revision ? held->bytes : nullptr;
}

void StateBytesCache::store(std::uint64_t revision, StateBytes bytes) {
  // Replaces whatever is held without comparing revisions. A reader that already took the old
  // pointer keeps its text alive through shared ownership.
  auto held = entry.lock();
  *held = StateBytesEntry{revision, std::move(bytes)};
}

StateBytesEntry StateBytesCache::read() const { return *entry.lock(); }

CommandError stale_revision_error(std::uint64_t asked, std::uint64_t at) {
  return CommandError{fmt::format("stale revision: asked for {}, the engine is at {}", asked, at),
                      std::string(kConflictKind), kConflictCode};
}

CommandError part_past_last_error(std::uint64_t part, std::uint64_t parts) {
  return CommandError{fmt::format("part: {} is past the last of {}", part, parts), std::string(kInvalidKind),
                      kInvalidCode};
}

std::uint64_t state_part_count(std::uint64_t bytes, std::uint64_t part_size) {
  // Raising the size to 1 keeps the division and remainder below from dividing by zero. With 10
  // bytes and a size of 4 the count is 10 / 4 + 1 = 3; with 8 bytes it is 2.
  const std::uint64_t size = std::max<std::uint64_t>(part_size, 1);
  // Written so that no addition can overflow.
  const std::uint64_t parts = bytes / size + (bytes % size != 0 ? 1 : 0);
  return std::max<std::uint64_t>(parts, 1);
}

void state_parts_meta(const StateParts& parts, nlohmann::json& value) {
  // Indexing by key throws on an array, string or number and would turn a null into an object,
  // hence the early return.
  if (!value.is_object()) {
    return;
  }
  value["parts"] = parts.parts;
  value["bytes"] = parts.bytes;
  value["crc32"] = parts.crc32;
  value["hash"] = parts.hash;
}

HostEngine::RevisionedState stable_state_snapshot(HostEngine& engine) {
  // Reading the revision before and after the snapshot, outside the lock,
  // could still pair a state with a number it does not belong to when the
  // engine kept moving; one read under the lock cannot.
  return engine.current_state_with_revision();
}

std::expected<StateBytes, CommandError> state_bytes_at(HostEngine& engine, StateBytesCache& cache,
                                                       std::uint64_t revision) {
  return state_bytes_at(engine, cache, revision,
                        [](const PluginState& state, std::string& out) { state.write_json(out); });
}

std::expected<StateBytes, CommandError> state_bytes_at(HostEngine& engine, StateBytesCache& cache,
                                                       std::uint64_t revision, const StateWriter& write) {
  // Comes before the cache lookup, so bytes still held for an older revision are refused once the
  // engine has moved on.
  if (const std::uint64_t at = engine.event_seq(); at != revision) {
    return std::unexpected(stale_revision_error(revision, at));
  }
  if (StateBytes cached = cache.find(revision)) {
    return cached;
  }
  HostEngine::RevisionedState taken = engine.current_state_with_revision();
  // The engine can move between the check above and this snapshot, so the number taken with the
  // state decides.
  if (taken.revision != revision) {
    return std::unexpected(stale_revision_error(revision, taken.revision));
  }
  std::string text;
  text.reserve(kStateTextStartBytes);
  try {
    write(taken.state, text);
  } catch (const std::exception& failure) {
    return std::unexpected(CommandError{failure.what(), std::string(kInternalKind), kInternalCode});
  }
  auto bytes = std::make_shared<const std::string>(std::move(text));
  // The bytes are the asked revision's; once the engine has moved on they
  // are no answer any more, and are not kept.
  if (const std::uint64_t at = engine.event_seq(); at != revision) {
    return std::unexpected(stale_revision_error(revision, at));
  }
  // The cache lock is not held while writing, so two callers may both serialise the same revision;
  // the later store wins. If the engine moves just before this line, the entry merely misses for
  // the newer revision.
  cache.store(revision, bytes);
  return bytes;
}

StateTransfer state_parts_of(const PluginState& state, const StateExtLimits& limits) {
  const std::uint64_t count = state.json_size();
  if (count <= limits.inline_state_bytes) {
    return WholeState{count};
  }
  std::string text;
  try {
    text.reserve(kStateTextStartBytes);
    state.write_json(text);
  } catch (const std::exception&) {
    // Drops a partly written text, so that the checksums, count and length below all describe the
    // same empty text.
    text.clear();
  }
  StateParts parts;
  parts.crc32 = common::crc32(text);
  parts.hash = common::sha256_hex(text);
  parts.parts = state_part_count(text.size(), limits.part_bytes);
  parts.bytes = text.size();
  // Must stay after the checksums and the size, because the move gives the text away.
  parts.data = std::make_shared<const std::string>(std::move(text));
  return parts;
}

void write_state_transfer(const StateTransfer& transfer, std::uint64_t part_bytes, nlohmann::json& value) {
  if (!value.is_object()) {
    return;
  }
  if (const auto* whole = std::get_if<WholeState>(&transfer)) {
    value["bytes"] = whole->bytes;
    value["parts"] = state_part_count(whole->bytes, part_bytes);
    return;
  }
  value["state"] = nullptr;
  state_parts_meta(std::get<StateParts>(transfer), value);
}

std::expected<nlohmann::json, CommandError> state_part_json(std::uint64_t revision, std::string_view bytes,
                                                            std::uint64_t part, std::uint64_t part_size) {
  const std::uint64_t parts = state_part_count(bytes.size(), part_size);
  if (part >= parts) {
    return std::unexpected(part_past_last_error(part, parts));
  }
  // A part size of 0 slices as 1, as it counts, so the parts cover the text.
  const std::uint64_t size = std::max<std::uint64_t>(part_size, 1);
  // Offsets count raw bytes, and each slice is encoded on its own, so a part has to be decoded
  // before it is joined to the others.
  const std::uint64_t begin = part * size;  // below the length: part < parts
  // The last part may be short: for 10 bytes in parts of 4, part 2 begins at 8, has 2 bytes left
  // and ends at 10.
  const std::uint64_t end = bytes.size() - begin < size ? bytes.size() : begin + size;
  return nlohmann::json{{"revision", revision},
                        {"part", part},
                        {"parts", parts},
                        {"data", common::base64_encode(bytes.substr(begin, end - begin))}};
}

}  // namespace host
