#include "host/host_records.h"

#include <cmath>
#include <utility>

#include "common/json_write.h"
#include "host/json_fields.h"

namespace host {
namespace {

constexpr std::string_view kRebuildPrefix = "cannot rebuild the state at row ";

std::string_view kind_name(ParamKind kind) {
  switch (kind) {
    case ParamKind::Continuous: return "continuous";
    case ParamKind::Toggle: return "toggle";
    case ParamKind::Choice: return "choice";
  }
  return "continuous";
}

// A menu of this many entries is already past use; a wider row gets no
// texts rather than a hello of unbounded size.
constexpr double kMostValueTexts = 1024.0;

// The row's own text of each value a menu or switch offers, first to last;
// null for a range row.
nlohmann::json value_texts(const ParamDesc& row) {
  nlohmann::json texts = nlohmann::json::array();
  if (row.kind == ParamKind::Toggle) {
    texts.push_back(param_value_text(row, 0.0));
    texts.push_back(param_value_text(row, 1.0));
    return texts;
  }
  if (row.kind != ParamKind::Choice) return nullptr;
  const double first = std::ceil(row.min);
  const double last = std::floor(row.max);
  if (!std::isfinite(first) || !std::isfinite(last) || last < first || last - first >= kMostValueTexts) {
    return nullptr;
  }
  for (double value = first; value <= last; value += 1.0) texts.push_back(param_value_text(row, value));
  return texts;
}

HostError rebuild_error(std::uint64_t row, std::string_view reason) {
  std::string message(kRebuildPrefix);
  message += std::to_string(row);
  message += ": ";
  message += reason;
  return invalid_params_host_error(std::move(message));
}

template <class T, class Convert>
nlohmann::json array_of(std::span<const T> items, Convert convert) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : items) array.push_back(convert(item));
  return array;
}

}  // namespace

std::string_view source_name(Source source) {
  switch (source) {
    case Source::Ui: return "ui";
    case Source::Host: return "host";
    case Source::Preset: return "preset";
    case Source::Restore: return "restore";
    case Source::Undo: return "undo";
    case Source::Redo: return "redo";
  }
  return "ui";
}

std::string_view source_participant_id(Source source) {
  switch (source) {
    case Source::Ui:
    case Source::Undo:
    case Source::Redo:
      return "ui";
    case Source::Host:
    case Source::Restore:
      return "host";
    case Source::Preset:
      return "preset";
  }
  return "ui";
}

nlohmann::json History::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["undo"] = undo;
  value["redo"] = redo;
  if (journal) {
    value["compacted"] = journal->compacted;
    value["oldest_seq"] = journal->oldest_seq;
    value["pinned_at_risk"] = journal->pinned_at_risk;
  }
  return value;
}

nlohmann::json BrowseSummary::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["count"] = count;
  value["name"] = name;
  return value;
}

nlohmann::json BranchRow::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["id"] = id;
  value["rows"] = rows;
  value["label"] = label;
  value["at_seq"] = at_seq;
  value["bytes"] = bytes;
  return value;
}

nlohmann::json ChangeEvent::to_json_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["instance"] = instance;
  value["seq"] = seq;
  value["revision"] = revision;
  value["source"] = source_name(source);
  value["changed"] = changed ? nlohmann::json(*changed) : nlohmann::json(nullptr);
  value["state"] = state.to_json_value();
  value["history"] = history.to_json_value();
  if (browse) value["browse"] = browse->to_json_value();
  return value;
}

nlohmann::json param_desc_to_json_value(const ParamDesc& row) {
  nlohmann::json value = nlohmann::json::object();
  value["id"] = row.id;
  value["key"] = row.key;
  value["name"] = row.name;
  value["group"] = row.group;
  value["unit"] = row.unit;
  value["min"] = number_value(row.min);
  value["max"] = number_value(row.max);
  value["default"] = number_value(row.default_value);
  value["kind"] = kind_name(row.kind);
  value["steps"] = row.steps;
  value["bypass"] = row.bypass;
  value["au_unit"] = row.au_unit;
  nlohmann::json texts = value_texts(row);
  if (texts.is_null()) return value;
  // A list that does not match the menu position for position would put
  // names on the wrong values, so it is left out.
  if (!row.labels.empty() && row.labels.size() == texts.size()) value["labels"] = row.labels;
  value["texts"] = std::move(texts);
  return value;
}

nlohmann::json plugin_kind_name(std::uint8_t kind) {
  switch (kind) {
    case 0: return "effect";
    case 1: return "instrument";
    case 2: return "musiceffect";
    default: return nullptr;
  }
}

nlohmann::json plugin_format_name(std::uint8_t format) {
  switch (format) {
    case 0: return "vst3";
    case 1: return "au";
    case 2: return "clap";
    default: return nullptr;
  }
}

// ---- socket frames ----------------------------------------------------------

void SocketReply::write_json(std::string& out) const {
  common::JsonWriter writer(out);
  writer.begin_object().key("id").string(id);
  if (const auto* result = std::get_if<nlohmann::json>(&outcome)) {
    writer.key("result").value(*result);
  } else {
    const auto& error = std::get<SocketError>(outcome);
    writer.key("error")
        .begin_object()
        .key("code")
        .integer(error.code)
        .key("message")
        .string(error.message)
        .end_object();
  }
  writer.end_object();
}

void SocketEvent::write_json(std::string& out) const {
  common::JsonWriter writer(out);
  writer.begin_object().key("event").string(event).key("target");
  if (target) {
    writer.string(*target);
  } else {
    writer.null();
  }
  writer.key("payload").value(payload).end_object();
}

// ---- host errors ------------------------------------------------------------

HostError invalid_params_host_error(std::string message) {
  return HostError{std::move(message), HostErrorKind::InvalidParams, kInvalidParamsCode};
}

std::string_view host_error_kind_name(HostErrorKind kind) {
  switch (kind) {
    case HostErrorKind::InvalidParams: return "InvalidParams";
    case HostErrorKind::UnknownMethod: return "UnknownMethod";
    case HostErrorKind::OverLimit: return "OverLimit";
    case HostErrorKind::NotFound: return "NotFound";
  }
  return "InvalidParams";
}

HostError bookmark_unreadable_error(std::string_view reason) {
  std::string message("the Bookmark is unreadable: ");
  message += reason;
  return invalid_params_host_error(std::move(message));
}

HostError row_left_journal_error(std::uint64_t row) {
  return rebuild_error(row, "a row left the journal");
}

HostError row_not_undoable_error(std::uint64_t row) {
  return rebuild_error(row, "a row after it cannot be undone");
}

HostError cannot_rebuild_row_error(std::uint64_t row, std::string reason) {
  return rebuild_error(row, reason);
}

// ---- arrays -----------------------------------------------------------------

nlohmann::json json_array_from_values(std::span<const nlohmann::json> values) {
  return array_of(values, [](const nlohmann::json& value) { return value; });
}

nlohmann::json json_array_from_strings(std::span<const std::string> texts) {
  return array_of(texts, [](const std::string& text) { return nlohmann::json(text); });
}

nlohmann::json json_array_from_string_list(std::span<const std::string_view> texts) {
  return array_of(texts, [](std::string_view text) { return nlohmann::json(text); });
}

nlohmann::json json_array_from_numbers(std::span<const double> numbers) {
  return array_of(numbers, &number_value);
}

nlohmann::json json_array_from_bytes(std::span<const std::uint8_t> bytes) {
  return array_of(bytes, [](std::uint8_t byte) { return nlohmann::json(byte); });
}

nlohmann::json json_array_from_cables(std::span<const Cable> cables) {
  return array_of(cables, [](const Cable& cable) { return cable.to_json_value(); });
}

nlohmann::json json_array_from_params(std::span<const ParamDesc> rows) {
  return array_of(rows, &param_desc_to_json_value);
}

nlohmann::json json_array_from_branches(std::span<const BranchRow> rows) {
  return array_of(rows, [](const BranchRow& row) { return row.to_json_value(); });
}

}  // namespace host
