#pragma once
// The five reducers through which the instrument document changes: panel
// values, the step sequence, patch cords, held notes and the vintage. Apply
// reads the sealed command's payload; invert takes the command back from
// the values its payload carries, above all the "previous" members the
// reducer front adds before the command is applied. A refusal is a text and
// leaves the document as it was; every success adds one to `changes`.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/src/instrument_document.h"
#include "vrel-core/store.h"

namespace engine {

using DocumentReducer = vrel::Reducer<InstrumentDocument>;

// Each reducer carries the name of the type it is registered under.
class NamedDocumentReducer : public DocumentReducer {
 public:
  explicit NamedDocumentReducer(std::string_view type) : type_(type) {}
  vrel::CommandType command_type() const final { return {type_}; }

 private:
  std::string type_;
};

class PanelSetReducer final : public NamedDocumentReducer {
 public:
  using NamedDocumentReducer::NamedDocumentReducer;
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;
};

class SequenceSetReducer final : public NamedDocumentReducer {
 public:
  using NamedDocumentReducer::NamedDocumentReducer;
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;
};

// patch.connect, or with `is_connect` false patch.disconnect.
class PatchReducer final : public NamedDocumentReducer {
 public:
  PatchReducer(std::string_view type, bool is_connect)
      : NamedDocumentReducer(type), is_connect_(is_connect) {}
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;

 private:
  bool is_connect_;
};

// note.on, or with `is_on` false note.off.
class NoteReducer final : public NamedDocumentReducer {
 public:
  NoteReducer(std::string_view type, bool is_on) : NamedDocumentReducer(type), is_on_(is_on) {}
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;

 private:
  bool is_on_;
};

class VintageSetReducer final : public NamedDocumentReducer {
 public:
  using NamedDocumentReducer::NamedDocumentReducer;
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;
};

// ---- payload readers shared with the reducer front --------------------------

// The member when the payload is an object and has it; a payload that is
// not an object has no members.
const nlohmann::json* payload_member(const nlohmann::json& payload, std::string_view name);
// A JSON string member, else "the payload carries no {name}". The text
// lives in the payload.
std::expected<const std::string*, std::string> read_payload_text(const nlohmann::json& payload,
                                                                 std::string_view name);
// Any finite JSON number as a 64-bit float.
std::optional<double> finite_number(const nlohmann::json* value);

}  // namespace engine
