#pragma once
// The five reducers through which the instrument document changes: panel
// values, the step sequence, patch cords, held notes and the vintage. Apply
// reads the sealed command's payload; invert takes the command back from
// the values its payload carries, above all the "previous" members the
// reducer front adds before the command is applied. A refusal is a text and
// leaves the document as it was; every success adds one to `changes`.

#include <expected>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/commands/instrument_document.h"
#include "vrel-core/store.h"

namespace engine {

using DocumentReducer = vrel::Reducer<InstrumentDocument>;

// Each reducer carries the name of the type it is registered under.
class NamedDocumentReducer : public DocumentReducer {
 public:
  explicit NamedDocumentReducer(std::string_view type) : type_(type) {}
  vrel::CommandType command_type() const final { return {type_}; }
  // Every document reducer reads and checks the whole payload before it
  // changes the document.
  bool checks_before_change() const final { return true; }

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
  std::expected<void, std::string> check(const InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) const override;
};

class SequenceSetReducer final : public NamedDocumentReducer {
 public:
  using NamedDocumentReducer::NamedDocumentReducer;
  std::expected<void, std::string> apply(InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> invert(InstrumentDocument& doc,
                                          const vrel::CommittedEntry& sealed) override;
  std::expected<void, std::string> check(const InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) const override;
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
  std::expected<void, std::string> check(const InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) const override;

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
  std::expected<void, std::string> check(const InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) const override;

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
  std::expected<void, std::string> check(const InstrumentDocument& doc,
                                         const vrel::CommittedEntry& sealed) const override;
};

// ---- the changes, shared with the typed commands ----------------------------
// Each counts one change; none allocates once the stored value, the patch
// or the steps' storage exist.

void store_control_value(InstrumentDocument& doc, std::string_view key, double value);
// The held-note key of a MIDI note number (halves away from zero); none for
// a number that is no MIDI note.
std::optional<std::uint32_t> midi_note_key(double note);
// A held note's velocity: 1 for a non-finite one, else clamped to 0..1.
double held_velocity(double velocity);
// Holds the note of held-note key `key` at `velocity` (a held velocity), or
// lets it go; either is a change, held or not before.
void set_held_note(InstrumentDocument& doc, std::uint32_t key, double velocity);
void clear_held_note(InstrumentDocument& doc, std::uint32_t key);
void add_patch(InstrumentDocument& doc, std::string_view from, std::string_view to);
// False (and nothing changed) when there is no such patch.
bool remove_patch(InstrumentDocument& doc, std::string_view from, std::string_view to);
void set_sequence(InstrumentDocument& doc, std::span<const StoredStep> steps);
bool vintage_years_valid(double years);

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
