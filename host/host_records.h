#pragma once
// The host records that cross to the editor page and the socket in JSON:
// change events with their source and history, the browse summary, the
// editor's parameter descriptors, socket reply and event frames, host
// errors, and one array builder per element type.
//
// Values are nlohmann::json, so their objects are written with keys in
// ascending byte order whatever the record's field order; NaN and
// infinities are stored as null. Only the two socket frames are written
// straight to text, in their own key order. None of the conversions can
// fail, so they return plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/param_desc.h"
#include "host/plugin_state.h"

namespace host {

// What caused a state change.
enum class Source : std::uint8_t { Ui = 0, Host = 1, Preset = 2, Restore = 3, Undo = 4, Redo = 5 };

// "ui", "host", "preset", "restore", "undo", "redo".
std::string_view source_name(Source source);
// The participant id written into the command: a restore counts as the
// host's, undo and redo as the editor's.
std::string_view source_participant_id(Source source);

// What the host journal adds to the History of an engine with a product
// table; an engine without one has none of it.
struct JournalFigures {
  bool compacted = false;
  // The first store row's seq; 0 for an empty store.
  std::uint64_t oldest_seq = 0;
  // The seqs of the Bookmarks at risk, ascending.
  std::vector<std::uint64_t> pinned_at_risk;

  bool operator==(const JournalFigures&) const = default;
};

struct History {
  // Written out so that the two counts alone still make a History.
  History(std::uint64_t undo_count = 0, std::uint64_t redo_count = 0,
          std::optional<JournalFigures> figures = std::nullopt)
      : undo(undo_count), redo(redo_count), journal(std::move(figures)) {}

  std::uint64_t undo = 0;  // commands that can be undone
  std::uint64_t redo = 0;  // commands that can be redone
  // Written as "compacted", "oldest_seq" and "pinned_at_risk" when present.
  std::optional<JournalFigures> journal;

  bool operator==(const History&) const = default;

  nlohmann::json to_json_value() const;
};

// The open browse run.
struct BrowseSummary {
  std::uint32_t count = 0;
  std::string name;

  bool operator==(const BrowseSummary&) const = default;

  nlohmann::json to_json_value() const;
};

struct ChangeEvent {
  std::string instance;
  // The sequence number of the last command the store applied.
  std::uint64_t seq = 0;
  // The event's own number.
  std::uint64_t revision = 0;
  Source source = Source::Ui;
  // The one parameter the change concerns; none for a whole-state change.
  std::optional<std::string> changed;
  PluginState state;
  History history;
  // Left out of the JSON when there is no open run.
  std::optional<BrowseSummary> browse;
  // Not written: every listener gets this event, not only those that asked
  // for every event.
  bool deliver_to_all = false;

  nlohmann::json to_json_value() const;
};

// Where a change left the engine: the seq of its last applied row and the
// change event's own number.
struct SeqRevision {
  std::uint64_t seq = 0;
  std::uint64_t revision = 0;

  bool operator==(const SeqRevision&) const = default;
};

// The editor's descriptor of one parameter row. "default" is null when the
// row's default is not finite. A choice or toggle row also carries "texts",
// its own text of each whole value from min to max (0 and 1 for a toggle),
// so that a menu can show them; a range row does not. Beside them, "labels"
// holds the row's position names when it has one for each of its texts.
nlohmann::json param_desc_to_json_value(const ParamDesc& row);

// The editor's listing row of one Branch: an abandoned line of history
// that can be restored. `bytes` is the length of the state text it keeps.
struct BranchRow {
  std::uint64_t id = 0;
  std::uint64_t rows = 0;
  std::string label;
  std::uint64_t at_seq = 0;
  std::uint64_t bytes = 0;

  bool operator==(const BranchRow&) const = default;

  nlohmann::json to_json_value() const;
};

// 0 "effect", 1 "instrument", 2 "musiceffect"; null for any other code.
nlohmann::json plugin_kind_name(std::uint8_t kind);
// 0 "vst3", 1 "au", 2 "clap"; null for any other code.
nlohmann::json plugin_format_name(std::uint8_t format);

// ---- socket frames ----------------------------------------------------------

struct SocketError {
  std::int32_t code = 0;
  std::string message;

  bool operator==(const SocketError&) const = default;
};

struct SocketReply {
  // The request's id.
  std::string id;
  // The result value, or the error.
  std::variant<nlohmann::json, SocketError> outcome;

  // Appends {"id":..,"result":..} or {"id":..,"error":{"code":..,"message":..}}.
  void write_json(std::string& out) const;
};

struct SocketEvent {
  std::string event;
  std::optional<std::string> target;
  nlohmann::json payload;

  // Appends {"event":..,"target":..,"payload":..}; no target is null.
  void write_json(std::string& out) const;
};

// ---- host errors ------------------------------------------------------------

enum class HostErrorKind : std::uint8_t { InvalidParams, UnknownMethod, OverLimit, NotFound };

// "InvalidParams", "UnknownMethod", "OverLimit", "NotFound".
std::string_view host_error_kind_name(HostErrorKind kind);

// Only the message and the code reach the editor, as a reply's error.
struct HostError {
  std::string message;
  HostErrorKind kind = HostErrorKind::InvalidParams;
  std::int32_t code = 0;

  bool operator==(const HostError&) const = default;
};

inline constexpr std::int32_t kInvalidParamsCode = -32602;
inline constexpr std::int32_t kUnknownMethodCode = -32601;
inline constexpr std::int32_t kOverLimitCode = -32021;

// The message as given, InvalidParams, -32602.
HostError invalid_params_host_error(std::string message);
// "the Bookmark is unreadable: {reason}"
HostError bookmark_unreadable_error(std::string_view reason);
// "cannot rebuild the state at row {row}: a row left the journal"
HostError row_left_journal_error(std::uint64_t row);
// "cannot rebuild the state at row {row}: a row after it cannot be undone"
HostError row_not_undoable_error(std::uint64_t row);
// "cannot rebuild the state at row {row}: {reason}"
HostError cannot_rebuild_row_error(std::uint64_t row, std::string reason);

// ---- arrays -----------------------------------------------------------------

nlohmann::json json_array_from_values(std::span<const nlohmann::json> values);
// Preset names and other name lists.
nlohmann::json json_array_from_strings(std::span<const std::string> texts);
// Constant name tables (jack names, start-up lists).
nlohmann::json json_array_from_string_list(std::span<const std::string_view> texts);
// Non-finite numbers become null.
nlohmann::json json_array_from_numbers(std::span<const double> numbers);
nlohmann::json json_array_from_bytes(std::span<const std::uint8_t> bytes);
nlohmann::json json_array_from_cables(std::span<const Cable> cables);
nlohmann::json json_array_from_params(std::span<const ParamDesc> rows);
nlohmann::json json_array_from_branches(std::span<const BranchRow> rows);

}  // namespace host
