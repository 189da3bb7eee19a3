#include "engine/src/commands/document_store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <variant>
#include <utility>

#include "common/channel.h"
#include "engine/src/commands/command_types.h"
#include "engine/src/commands/document_reducers.h"
#include "engine/src/commands/overloaded.h"
#include "vrel-core/store_errors.h"

namespace engine {
namespace {

CommandOutcome outcome_of(OutcomeResult result, std::string reason, const DocumentStore& store,
                          bool with_state) {
  CommandOutcome outcome;
  outcome.result = result;
  outcome.reason = std::move(reason);
  if (with_state) outcome.state = store.clone_doc_state();
  return outcome;
}

CommandOutcome rejected(std::string reason, const DocumentStore& store, bool with_state) {
  return outcome_of(OutcomeResult::Rejected, std::move(reason), store, with_state);
}

std::string awaiting_reason(const vrel::JournalEntry& entry) {
  return entry.type_ + " requires a human and the terminal " + entry.participant.id +
         " is driven; a hand must confirm it";
}

// The request's id when it is a ULID text; otherwise made from the time
// stamp (in the ULID's time field) and the request's number, so that a
// made id never repeats within one store.
common::Ulid entry_id(const CommandRequest& request, std::uint64_t ts, std::uint64_t n) {
  if (request.id) {
    if (auto parsed = common::Ulid::parse(*request.id)) return *parsed;
  }
  return common::Ulid{ts << 16, n};
}

// Replaces the history (and empties the undo and redo lists) by one entry
// holding the whole document. Request ids are numbered from 1, so the
// snapshot's made id, numbered 0, is never one of theirs.
void fold_history(DocumentVrelStore& store, std::uint64_t ts) {
  vrel::JournalEntry snapshot;
  snapshot.id = common::Ulid{ts << 16, 0};
  snapshot.ts = ts;
  snapshot.type_ = "state.replace";
  snapshot.participant = vrel::Participant{vrel::ParticipantKind::User, "engine"};
  snapshot.reversible = false;
  snapshot.payload = nlohmann::json{{"state", nlohmann::json::parse(document_state_json(store.state()))}};
  // A sink that cannot replace what it kept leaves the history as it was.
  (void)store.compact(std::move(snapshot));
}

using CheckResult = std::expected<void, std::string>;

// A panel value as the store keeps it: clamped into the control's range,
// with the value asked for and the value it replaces.
struct PanelValue {
  double value = 0.0;
  double asked = 0.0;
  double previous = 0.0;
};

enum class PanelFault : std::uint8_t { UnknownKey, NotFinite };

// The value a known control keeps of `asked`: clamped into its range; none
// for a value that is not a finite number.
std::optional<double> kept_panel_value(const ControlRange& range, double asked) {
  if (!std::isfinite(asked)) return std::nullopt;
  return std::fmin(range.max, std::fmax(range.min, asked));
}

std::expected<PanelValue, PanelFault> panel_value(const DocumentStore& store,
                                                  const InstrumentDocument& document,
                                                  std::string_view key, double asked) {
  const ControlRange* range = store.find_control(key);
  if (range == nullptr) return std::unexpected(PanelFault::UnknownKey);
  const std::optional<double> kept = kept_panel_value(*range, asked);
  if (!kept) return std::unexpected(PanelFault::NotFinite);
  const auto stored = document.controls.find(key);
  return PanelValue{*kept, asked, stored != document.controls.end() ? stored->second : range->default_value};
}

CheckResult check_panel_set(const DocumentStore& store, nlohmann::json& payload) {
  const nlohmann::json* key_member = payload_member(payload, "key");
  if (key_member == nullptr || !key_member->is_string()) {
    return std::unexpected(std::string("panel.set needs a key"));
  }
  const std::string& key = key_member->get_ref<const std::string&>();
  const auto value = panel_value(store, store.document(), key, finite_number(payload_member(payload, "value"))
                                                         .value_or(std::numeric_limits<double>::quiet_NaN()));
  if (!value) {
    if (value.error() == PanelFault::UnknownKey) {
      return std::unexpected("the engine publishes no control " + key + " for this circuit");
    }
    return std::unexpected(std::string("panel.set needs a finite value"));
  }
  payload["value"] = value->value;
  payload["asked"] = value->asked;
  payload["previous"] = value->previous;
  return {};
}

enum class PatchFault : std::uint8_t { NoFrom, NoTo, FromIsInput, ToIsOutput };

// Whether a cord may run from `from` to `to` by the jack table.
std::optional<PatchFault> patch_fault(const DocumentStore& store, std::string_view from,
                                      std::string_view to) {
  const auto from_direction = store.find_jack(from);
  if (!from_direction) return PatchFault::NoFrom;
  const auto to_direction = store.find_jack(to);
  if (!to_direction) return PatchFault::NoTo;
  if (*from_direction != JackDirection::Output) return PatchFault::FromIsInput;
  if (*to_direction != JackDirection::Input) return PatchFault::ToIsOutput;
  return std::nullopt;
}

CheckResult check_patch_connect(const DocumentStore& store, const nlohmann::json& payload) {
  const nlohmann::json* from = payload_member(payload, "from");
  if (from == nullptr || !from->is_string()) {
    return std::unexpected(std::string("patch.connect needs a from"));
  }
  const nlohmann::json* to = payload_member(payload, "to");
  if (to == nullptr || !to->is_string()) {
    return std::unexpected(std::string("patch.connect needs a to"));
  }
  const std::string& from_name = from->get_ref<const std::string&>();
  const std::string& to_name = to->get_ref<const std::string&>();
  switch (patch_fault(store, from_name, to_name).value_or(PatchFault{255})) {
    case PatchFault::NoFrom:
      return std::unexpected("the instrument has no jack " + from_name + " to patch");
    case PatchFault::NoTo:
      return std::unexpected("the instrument has no jack " + to_name + " to patch");
    case PatchFault::FromIsInput:
      return std::unexpected("a cord runs from an output to an input: " + from_name + " is an input");
    case PatchFault::ToIsOutput:
      return std::unexpected("a cord runs from an output to an input: " + to_name + " is an output");
  }
  return {};
}

// Checks and enriches the payload of the types that need it; other types
// go on unchecked, to be decided by their reducers or the type lookup.
CheckResult check_by_type(const DocumentStore& store, std::string_view type,
                          nlohmann::json& payload) {
  if (type == "panel.set") return check_panel_set(store, payload);
  if (type == "vintage.set") {
    if (!payload.is_object()) {
      return std::unexpected(std::string("vintage.set's payload is not an object"));
    }
    payload["previous"] = vintage_to_json(store.document().vintage);
    return {};
  }
  if (type == "sequence.set") {
    if (!payload.is_object()) {
      return std::unexpected(std::string("sequence.set's payload is not an object"));
    }
    payload["previous"] = steps_to_json(store.document().sequence);
    return {};
  }
  if (type == "patch.connect" && store.has_jacks()) return check_patch_connect(store, payload);
  return {};
}

}  // namespace

// ---- the typed path's journal records ----------------------------------------
// DocumentJournal, which the header names, holds them: a type of this
// file's anonymous namespace would give its fields no linkage.
namespace journal_records {


// sequence.set keeps its steps and the ones they replace; a previous
// pattern longer than the fixed storage (only a JSON request or the design
// can store one) is moved over whole.
struct SequenceRecord {
  CommandSteps steps;
  CommandSteps previous;
  std::optional<std::vector<StoredStep>> long_previous;
};
// vintage.set keeps the vintage it replaced, moved out of the document.
struct VintageRecord {
  std::optional<Vintage> previous;
};
// Records too large for every cell of the main ring travel beside it, sent
// before the record that names them.
using BulkyRecord = std::variant<SequenceRecord, VintageRecord>;
inline constexpr std::size_t kBulkyRecordCapacity = 64;

struct SequenceMark {};
using RecordCommand =
    std::variant<PanelSet, NoteOn, NoteOff, VintageSet, PatchConnect, PatchDisconnect, SequenceMark>;

struct JournalRecord {
  RecordCommand command;
  std::string_view type;
  std::string_view participant;
  std::uint64_t request = 0;  // the request's number, from which its id is made
  std::optional<std::uint64_t> caused_by;  // the causing request's number
  // None is given, as none came with the audio object's JSON requests: the
  // audio thread reads no clock and no randomness, and the id is made from
  // the stamp and the request's number as reduce_command makes it.
  std::uint64_t ts = 0;
  // panel.set: the value asked for and the value replaced (the command's
  // value is the one kept).
  double asked = 0.0;
  double previous = 0.0;
  // panel.set: the control's place in the catalogue, which names its key
  // when the entry's payload is rendered.
  std::size_t key_slot = 0;
  // False for a command the reducer refused after the checks in front of
  // the store passed: it still marks where the history is folded.
  bool applied = true;
};

// The records that come by the thousand go into the history in typed form,
// their payloads made only when somebody reads them: a value (index: its
// key_slot; numbers: value, asked, previous) and a note (index: the note;
// numbers: the velocity as sent).
enum class TypedKind : std::uint32_t { PanelSet, NoteOn, NoteOff };

// The newest record of one control (or one MIDI note) that found the ring
// short of room. The audio thread is the only writer; the drain reads it
// under a sequence count (odd while a write is under way) and tries again
// when a write came between, so neither side waits for the other.
struct HeldRecord {
  std::atomic<std::uint32_t> version{0};
  // A value: the value kept and the value asked for. A note: its velocity
  // when the newest record is a note on.
  std::atomic<double> value{0.0};
  std::atomic<double> asked{0.0};
  std::atomic<std::uint64_t> request{0};
  std::atomic<const char*> participant{nullptr};
  std::atomic<std::size_t> participant_size{0};
  std::atomic<bool> note_on{false};
  // Records held here since the journal began, and of those the note ons:
  // written by the audio thread, read by the drain.
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> ons{0};
  // How many of `sent` the drain has folded in: written by the drain, read
  // by the audio thread, which keeps holding a slot the drain has not yet
  // emptied, so that a key's records never overtake one another.
  std::atomic<std::uint64_t> folded{0};
};

// What the drain read of a held record.
struct HeldCopy {
  std::size_t slot = 0;
  double value = 0.0;
  double asked = 0.0;
  std::uint64_t request = 0;
  std::string_view participant;
  bool note_on = false;
  std::uint64_t sent = 0;
  std::uint64_t ons = 0;
};

}  // namespace journal_records

using journal_records::BulkyRecord;
using journal_records::HeldCopy;
using journal_records::HeldRecord;
using journal_records::JournalRecord;
using journal_records::kBulkyRecordCapacity;
using journal_records::RecordCommand;
using journal_records::SequenceMark;
using journal_records::SequenceRecord;
using journal_records::TypedKind;
using journal_records::VintageRecord;

class DocumentJournal {
 public:
  DocumentJournal(InstrumentDocument initial, std::unique_ptr<StampCounter> stamps)
      : stamps_(stamps.get()), store_(std::move(initial), std::move(stamps)) {
    // The store calls this after every apply, undo and redo, with the
    // entry or record it added last in its history; a fold calls nothing.
    // It reads the entry as it is held, so that counting renders nothing.
    store_.subscribe([this](const DocumentVrelStore& store) { count(store.newest().entry, store.newest_typed()); });
    store_.set_payload_renderer([this](const vrel::TypedPayload& typed) { return render(typed); });
  }

  DocumentVrelStore& store() { return store_; }
  StampCounter& stamps() { return *stamps_; }
  // Guarded by the mutex: the store is only changed under it.
  const CommandTallies& tallies() const { return tallies_; }

  struct ControlEntry {
    ControlRange range;
    std::size_t slot = 0;  // its held record
  };
  // The control catalogue lives here, with the records that name its keys,
  // so that a record drained after the store has gone still has its key.
  // Set up once, before the first record is sent.
  std::map<std::string, ControlEntry, std::less<>> controls;
  std::recursive_mutex& mutex() { return mutex_; }

  // One held record per control of the catalogue and per MIDI note, and
  // the drain's room to read them all at once.
  void hold_places() {
    held_keys_.clear();
    for (auto& [name, entry] : controls) {
      entry.slot = held_keys_.size();
      held_keys_.push_back(name);
    }
    held_count_ = held_keys_.size() + kHeldNotes;
    held_ = std::make_unique<HeldRecord[]>(held_count_);
    held_copies_.reserve(held_count_);
    panel_tallies_.assign(held_keys_.size(), nullptr);
    held_ons_folded_.assign(held_count_, 0);
  }

  void drain() {
    const std::lock_guard lock(mutex_);
    drain_locked();
  }

  // In command order: the history is folded where the JSON entry would
  // fold it, and each applied record becomes the entry the JSON entry would
  // have made and goes through the store's own apply. The held records are
  // read before the ring and applied after it: every record of a key that
  // went into the ring did so before that key's held records were written,
  // so it is in the ring by the time they are read, and none of that key
  // enters the ring again until they have been folded in.
  void drain_locked() {
    const bool held = held_any_.exchange(false, std::memory_order_acq_rel);
    if (held) copy_held();
    while (std::optional<JournalRecord> record = records_.try_recv()) {
      if (store_.history_size() >= kDocumentHistoryLimit) fold_history(store_, record->ts);
      if (!record->applied) continue;
      commit(*record);
    }
    if (held) fold_held();
  }

  // The audio thread is the only sender, and it never waits: a value or a
  // note that finds the ring short of room is held in its slot instead (and
  // so is every later one of its key until the drain has folded them in),
  // to reach the history as one entry standing for the run; any other
  // record that finds no room is counted and left out of the history.
  void send(JournalRecord record, std::optional<std::size_t> value_slot = std::nullopt) {
    std::optional<std::size_t> slot = value_slot;
    std::size_t kept_free = kJournalCellsKeptFromValues;
    if (!slot && record.applied) {
      if (const auto* on = std::get_if<NoteOn>(&record.command)) slot = note_slot(on->note);
      if (const auto* off = std::get_if<NoteOff>(&record.command)) slot = note_slot(off->note);
      kept_free = kJournalCellsKeptFromNotes;
    }
    if (slot) {
      HeldRecord& place = held_[*slot];
      const bool waiting = place.sent.load(std::memory_order_relaxed) !=
                           place.folded.load(std::memory_order_acquire);
      if (!waiting && records_.size_approx() + kept_free < records_.capacity() &&
          records_.try_send(std::move(record))) {
        return;
      }
      hold(place, record);
      return;
    }
    if (records_.try_send(std::move(record))) return;
    // A refused note's record only marks where the history would fold.
    if (record.applied) unjournaled_.fetch_add(1, std::memory_order_relaxed);
  }
  // A record that names a bulky one, both sent or neither: the drain is
  // the ring's one receiver and holds at most one cell while it takes it,
  // so with two cells free by this count the record finds one.
  void send(JournalRecord record, BulkyRecord bulky) {
    if (records_.size_approx() + 2 > records_.capacity() || !bulky_.try_send(std::move(bulky)) ||
        !records_.try_send(std::move(record))) {
      unjournaled_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::uint64_t unjournaled() const { return unjournaled_.load(std::memory_order_relaxed); }

 private:
  // The entry the JSON entry would have made of the record, through the
  // store's own apply: a value or a note in typed form, changing the store's
  // document as its reducer would, the rest with their payloads.
  void commit(const JournalRecord& record) {
    vrel::JournalEntry entry = entry_head(record);
    if (const std::optional<vrel::TypedPayload> typed = typed_payload(record)) {
      (void)store_.apply_typed(std::move(entry), *typed,
                               [&](InstrumentDocument& document) { change(document, *typed); });
      return;
    }
    entry.payload = json_payload(record);
    (void)store_.apply_kept(std::move(entry));
  }

  // Everything of the entry but its payload.
  vrel::JournalEntry entry_head(const JournalRecord& record) const {
    vrel::JournalEntry entry;
    entry.ts = record.ts;
    entry.id = common::Ulid{record.ts << 16, record.request};
    entry.participant = vrel::Participant{vrel::ParticipantKind::User, std::string(record.participant)};
    if (record.caused_by) entry.caused_by = common::Ulid{record.ts << 16, *record.caused_by}.to_string();
    entry.type_ = std::string(record.type);
    const CommandTypeInfo* info = find_command_type_info(entry.type_);
    entry.reversible = info != nullptr && info->reversible;
    return entry;
  }

  static std::optional<vrel::TypedPayload> typed_payload(const JournalRecord& record) {
    if (const auto* panel = std::get_if<PanelSet>(&record.command)) {
      return vrel::TypedPayload{static_cast<std::uint32_t>(TypedKind::PanelSet),
                                static_cast<std::uint32_t>(record.key_slot),
                                {panel->value, record.asked, record.previous}};
    }
    if (const auto* on = std::get_if<NoteOn>(&record.command)) {
      return vrel::TypedPayload{static_cast<std::uint32_t>(TypedKind::NoteOn), on->note, {on->velocity}};
    }
    if (const auto* off = std::get_if<NoteOff>(&record.command)) {
      return vrel::TypedPayload{static_cast<std::uint32_t>(TypedKind::NoteOff), off->note, {}};
    }
    return std::nullopt;
  }

  // The reducer's change of the rendered payload. Only applied records come
  // here, so a note is a MIDI note and its number its held-note key.
  void change(InstrumentDocument& document, const vrel::TypedPayload& typed) const {
    switch (static_cast<TypedKind>(typed.kind)) {
      case TypedKind::PanelSet:
        store_control_value(document, held_keys_[typed.index], typed.numbers[0]);
        return;
      case TypedKind::NoteOn:
        set_held_note(document, typed.index, held_velocity(typed.numbers[0]));
        return;
      case TypedKind::NoteOff:
        clear_held_note(document, typed.index);
        return;
    }
  }

  nlohmann::json render(const vrel::TypedPayload& typed) const {
    const auto note = static_cast<std::uint8_t>(typed.index);
    switch (static_cast<TypedKind>(typed.kind)) {
      case TypedKind::PanelSet: {
        nlohmann::json payload = command_payload(DocumentCommand{PanelSet{held_keys_[typed.index], typed.numbers[0]}});
        payload["asked"] = typed.numbers[1];
        payload["previous"] = typed.numbers[2];
        return payload;
      }
      case TypedKind::NoteOn:
        return command_payload(DocumentCommand{NoteOn{note, typed.numbers[0]}});
      case TypedKind::NoteOff:
        return command_payload(DocumentCommand{NoteOff{note}});
    }
    return nullptr;
  }

  // The payload of a record that has no typed form (typed_payload says
  // which have).
  nlohmann::json json_payload(const JournalRecord& record) {
    return std::visit(Overloaded{
                          [&](const SequenceMark&) { return sequence_payload(); },
                          [&](const VintageSet& command) {
                            nlohmann::json payload = command_payload(DocumentCommand{command});
                            payload["previous"] = vintage_to_json(std::get<VintageRecord>(next_bulky()).previous);
                            return payload;
                          },
                          [](const auto& command) { return command_payload(DocumentCommand{command}); },
                      },
                      record.command);
  }

  nlohmann::json sequence_payload() {
    BulkyRecord bulky = next_bulky();
    const SequenceRecord& sequence = std::get<SequenceRecord>(bulky);
    const auto as_vector = [](std::span<const StoredStep> steps) {
      return std::vector<StoredStep>(steps.begin(), steps.end());
    };
    return nlohmann::json{
        {"steps", steps_to_json(as_vector(sequence.steps.view()))},
        {"previous", steps_to_json(sequence.long_previous ? *sequence.long_previous
                                                          : as_vector(sequence.previous.view()))}};
  }

  // Sent before the record that names it, so it is there.
  BulkyRecord next_bulky() { return std::move(*bulky_.try_recv()); }

  static constexpr std::size_t kHeldNotes = 128;

  std::optional<std::size_t> note_slot(double note) const {
    const std::optional<std::uint32_t> key = midi_note_key(note);
    if (!key || *key >= kHeldNotes) return std::nullopt;
    return held_keys_.size() + *key;
  }

  // Audio thread: writes the record's fields under the sequence count. The
  // fields are stored with release and read with acquire rather than
  // fenced, which the thread sanitizer cannot follow: a reader that sees
  // any field of a write also sees the odd count stored before it.
  void hold(HeldRecord& place, const JournalRecord& record) {
    const std::uint32_t version = place.version.load(std::memory_order_relaxed);
    place.version.store(version + 1, std::memory_order_relaxed);
    double value = 0.0;
    bool note_on = false;
    if (const auto* panel = std::get_if<PanelSet>(&record.command)) value = panel->value;
    if (const auto* on = std::get_if<NoteOn>(&record.command)) {
      value = on->velocity;
      note_on = true;
    }
    place.value.store(value, std::memory_order_release);
    place.asked.store(record.asked, std::memory_order_release);
    place.request.store(record.request, std::memory_order_release);
    place.participant.store(record.participant.data(), std::memory_order_release);
    place.participant_size.store(record.participant.size(), std::memory_order_release);
    place.note_on.store(note_on, std::memory_order_release);
    place.sent.store(place.sent.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (note_on) place.ons.store(place.ons.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    place.version.store(version + 2, std::memory_order_release);
    held_any_.store(true, std::memory_order_release);
  }

  // The drain: a consistent copy of every held record not yet folded in.
  void copy_held() {
    held_copies_.clear();
    for (std::size_t slot = 0; slot < held_count_; ++slot) {
      HeldRecord& place = held_[slot];
      if (place.sent.load(std::memory_order_acquire) == place.folded.load(std::memory_order_relaxed)) {
        continue;
      }
      HeldCopy copy;
      copy.slot = slot;
      // A write under way or one that came between is left for the next
      // drain rather than waited for: the audio thread may be preempted in
      // the middle of one. None of its key enters the ring meanwhile.
      const std::uint32_t before = place.version.load(std::memory_order_acquire);
      if ((before & 1U) == 0) {
        copy.value = place.value.load(std::memory_order_acquire);
        copy.asked = place.asked.load(std::memory_order_acquire);
        copy.request = place.request.load(std::memory_order_acquire);
        copy.participant = std::string_view(place.participant.load(std::memory_order_acquire),
                                            place.participant_size.load(std::memory_order_acquire));
        copy.note_on = place.note_on.load(std::memory_order_acquire);
        copy.sent = place.sent.load(std::memory_order_acquire);
        copy.ons = place.ons.load(std::memory_order_acquire);
      }
      if ((before & 1U) != 0 || place.version.load(std::memory_order_relaxed) != before) {
        held_any_.store(true, std::memory_order_release);
        continue;
      }
      held_copies_.push_back(copy);
    }
  }

  // The drain, after the ring: each held run becomes one entry, the newest
  // record's, with the value the run replaced as its previous value; the
  // tallies and the command numbers count every record of the run, so the
  // wear the run caused and the numbers later commands get are those the
  // records one by one would have given.
  void fold_held() {
    for (const HeldCopy& copy : held_copies_) {
      HeldRecord& place = held_[copy.slot];
      const std::uint64_t runs = copy.sent - place.folded.load(std::memory_order_relaxed);
      const std::uint64_t ons = copy.ons - held_ons_folded_[copy.slot];
      JournalRecord record;
      record.participant = copy.participant;
      record.request = copy.request;
      std::uint64_t others = 0;  // records of the other note type in the run
      if (copy.slot < held_keys_.size()) {
        const std::string_view key = held_keys_[copy.slot];
        record.command = PanelSet{key, copy.value};
        record.type = command_type_name(DocumentCommand{PanelSet{key, copy.value}});
        record.key_slot = copy.slot;
        record.asked = copy.asked;
        const auto stored = store_.state().controls.find(key);
        record.previous = stored != store_.state().controls.end() ? stored->second
                                                                    : controls.find(key)->second.range.default_value;
      } else {
        const auto note = static_cast<std::uint8_t>(copy.slot - held_keys_.size());
        if (copy.note_on) {
          record.command = NoteOn{note, copy.value};
          record.type = command_type_name(DocumentCommand{NoteOn{note, copy.value}});
        } else {
          record.command = NoteOff{note};
          record.type = command_type_name(DocumentCommand{NoteOff{note}});
        }
        others = copy.note_on ? runs - ons : ons;
      }
      if (store_.history_size() >= kDocumentHistoryLimit) fold_history(store_, record.ts);
      commit(record);
      const std::uint64_t same = runs - 1 - others;
      if (std::holds_alternative<PanelSet>(record.command)) {
        count_more(held_keys_[copy.slot], record.type, same);
      } else {
        count_more({}, record.type, same);
        count_more({}, copy.note_on ? command_type_name(DocumentCommand{NoteOff{}})
                                    : command_type_name(DocumentCommand{NoteOn{}}),
                   others);
      }
      stamps_->observe(stamps_->next() + runs - 1);
      held_ons_folded_[copy.slot] = copy.ons;
      place.folded.store(copy.sent, std::memory_order_release);
    }
    held_copies_.clear();
  }

  // A control's count by its slot, looked up by its key only the first
  // time: a map's nodes stay where they are, and no key is taken away.
  std::uint64_t& panel_tally(std::size_t slot) {
    std::uint64_t*& tally = panel_tallies_[slot];
    if (tally == nullptr) tally = &tallies_.panel.try_emplace(std::string(held_keys_[slot]), 0).first->second;
    return *tally;
  }

  // `n` more entries of `type` (and of the control `key`, when given) than
  // the history holds.
  void count_more(std::string_view key, std::string_view type, std::uint64_t n) {
    if (n == 0) return;
    tallies_.applied += n;
    if (!key.empty()) tally_key(tallies_.panel, key, n);
    tally_key(tallies_.base_types, type, n);
  }

  // `typed` is the entry's typed form while its payload is not rendered.
  void count(const vrel::JournalEntry& entry, const vrel::TypedPayload* typed) {
    // Recursive, and already held by every path in this file that applies;
    // taken here for a caller that undoes through vrel_store() directly.
    const std::lock_guard lock(mutex_);
    ++tallies_.applied;
    if (typed != nullptr) {
      if (static_cast<TypedKind>(typed->kind) == TypedKind::PanelSet) ++panel_tally(typed->index);
    } else if (const auto key = panel_set_key(entry)) {
      tally_key(tallies_.panel, *key);
    }
    if (auto split = vrel::split_journal_suffix(entry.type_)) {
      tally_key(tallies_.base_types, split->second);
    } else {
      tally_key(tallies_.base_types, entry.type_);
    }
  }

  // Recursive: a JSON request drains and then reads the store's document.
  std::recursive_mutex mutex_;
  StampCounter* stamps_;  // owned by store_
  DocumentVrelStore store_;
  common::BoundedChannel<JournalRecord> records_{kTypedJournalCapacity};
  common::BoundedChannel<BulkyRecord> bulky_{kBulkyRecordCapacity};
  CommandTallies tallies_;
  // By slot: the controls' keys (the catalogue's own), then the notes.
  std::vector<std::string_view> held_keys_;
  std::size_t held_count_ = 0;
  std::unique_ptr<HeldRecord[]> held_;
  std::atomic<bool> held_any_{false};
  // The drain's own.
  std::vector<HeldCopy> held_copies_;
  std::vector<std::uint64_t> held_ons_folded_;
  std::vector<std::uint64_t*> panel_tallies_;
  std::atomic<std::uint64_t> unjournaled_{0};
};

namespace {

constexpr std::uint32_t kMidiNotes = 128;
// Cords the typed path can hold without allocating, and the jack name
// length their nodes have room for.
constexpr std::size_t kSparePatches = 32;
constexpr std::size_t kJackNameRoom = 64;

enum class Verdict : std::uint8_t { Applied, RefusedInFront, RefusedByReducer };

}  // namespace

vrel::CommittedEntry StampCounter::stamp(vrel::JournalEntry entry) {
  return vrel::CommittedEntry{std::move(entry), next_++};
}

void StampCounter::observe(std::uint64_t seq) {
  if (next_ < seq) next_ = seq;
}

void StampCounter::withdraw(std::uint64_t seq) {
  if (seq + 1 == next_) next_ = seq;
}

DocumentStore DocumentStore::create(std::span<const ControlSpec> controls,
                                    InstrumentDocument initial) {
  DocumentStore store;
  store.journal_ = std::make_shared<DocumentJournal>(std::move(initial), std::make_unique<StampCounter>());
  DocumentVrelStore& vrel = store.journal_->store();
  // The caller hears "applied" only of an entry the journal kept.
  vrel.set_journal_failure(vrel::JournalFailure::Refuse);
  store.domains_ = command_domain_table();
  for (const CommandTypeInfo& info : kCommandTypes) {
    vrel.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{std::string(info.name)},
                                                     info.reversible, info.requires_human});
  }
  vrel.register_reducer(std::make_unique<PanelSetReducer>("panel.set"));
  vrel.register_reducer(std::make_unique<SequenceSetReducer>("sequence.set"));
  vrel.register_reducer(std::make_unique<PatchReducer>("patch.connect", true));
  vrel.register_reducer(std::make_unique<PatchReducer>("patch.disconnect", false));
  vrel.register_reducer(std::make_unique<NoteReducer>("note.on", true));
  vrel.register_reducer(std::make_unique<NoteReducer>("note.off", false));
  vrel.register_reducer(std::make_unique<VintageSetReducer>("vintage.set"));
  // One node for each MIDI note, and room for as many handed back again.
  std::map<std::uint32_t, double> nodes;
  for (std::uint32_t note = 0; note < kMidiNotes; ++note) nodes.emplace(note, 0.0);
  store.spare_held_.reserve(2 * kMidiNotes);
  while (!nodes.empty()) store.spare_held_.push_back(nodes.extract(nodes.begin()));
  decltype(InstrumentDocument::patches) cords;
  for (std::size_t k = 0; k < kSparePatches; ++k) {
    std::string from(kJackNameRoom, ' ');
    from += std::to_string(k);
    cords.emplace(std::move(from), std::string(kJackNameRoom, ' '));
  }
  store.spare_patches_.reserve(2 * kSparePatches);
  while (!cords.empty()) store.spare_patches_.push_back(cords.extract(cords.begin()));
  for (const ControlSpec& control : controls) {
    store.journal_->controls.insert_or_assign(
        control.name,
        DocumentJournal::ControlEntry{ControlRange{control.min, control.max, control.default_value}});
  }
  store.journal_->hold_places();
  return store;
}

void DocumentStore::set_jacks(std::span<const JackSpec> jacks) {
  std::map<std::string, JackDirection, std::less<>> table;
  for (const JackSpec& jack : jacks) {
    table.insert_or_assign(jack.name, jack.is_output ? JackDirection::Output : JackDirection::Input);
  }
  jacks_ = std::move(table);
}

const ControlRange* DocumentStore::find_control(std::string_view name) const {
  const auto found = journal_->controls.find(name);
  return found == journal_->controls.end() ? nullptr : &found->second.range;
}

std::optional<DocumentStore::BoundControl> DocumentStore::bind_control(std::string_view name) const {
  const auto found = journal_->controls.find(name);
  if (found == journal_->controls.end()) return std::nullopt;
  return BoundControl{found->first, found->second.range, found->second.slot};
}

std::uint64_t DocumentStore::unjournaled() const { return journal_->unjournaled(); }

std::optional<double> DocumentStore::record_value(const BoundControl& control, double asked, double previous,
                                                  std::string_view participant) {
  const std::uint64_t request = ++commands_;
  const std::optional<double> kept = kept_panel_value(control.range, asked);
  if (!kept) return std::nullopt;
  const double value = *kept;
  JournalRecord record;
  record.command = PanelSet{control.key, value};
  record.type = command_type_name(DocumentCommand{PanelSet{control.key, value}});
  record.participant = participant;
  record.request = request;
  record.key_slot = control.slot;
  record.asked = asked;
  record.previous = previous;
  ++next_seq_;
  journal_->send(std::move(record), control.slot);
  return value;
}

std::optional<JackDirection> DocumentStore::find_jack(std::string_view name) const {
  const auto found = jacks_.find(name);
  if (found == jacks_.end()) return std::nullopt;
  return found->second;
}

const InstrumentDocument& DocumentStore::document() const {
  drain_journal();
  return journal_->store().state();
}

DocumentVrelStore& DocumentStore::vrel_store() {
  drain_journal();
  return journal_->store();
}

const DocumentVrelStore& DocumentStore::vrel_store() const {
  drain_journal();
  return journal_->store();
}

void DocumentStore::drain_journal() const { journal_->drain(); }

std::function<void()> DocumentStore::journal_drain() const {
  return [journal = journal_] { journal->drain(); };
}

std::optional<std::string_view> panel_set_key(const vrel::JournalEntry& entry) {
  if (entry.type_ != "panel.set" || !entry.payload.is_object()) return std::nullopt;
  const auto key = entry.payload.find("key");
  if (key == entry.payload.end() || !key->is_string()) return std::nullopt;
  return std::string_view(key->get_ref<const std::string&>());
}

void tally_key(std::map<std::string, std::uint64_t, std::less<>>& counts, std::string_view key,
               std::uint64_t n) {
  if (const auto found = counts.find(key); found != counts.end()) {
    found->second += n;
  } else {
    counts.emplace(std::string(key), n);
  }
}

namespace {

// Counts only grow and keys are never taken away, so a copy taken before
// mostly has the keys already: then only the counts move, and no key is
// built again (a map's assignment makes each node's key anew, and a long
// control name allocates).
void copy_counts(std::map<std::string, std::uint64_t, std::less<>>& into,
                 const std::map<std::string, std::uint64_t, std::less<>>& from) {
  if (into.size() == from.size()) {
    auto to = into.begin();
    auto at = from.begin();
    while (at != from.end() && to->first == at->first) {
      to->second = at->second;
      ++to;
      ++at;
    }
    if (at == from.end()) return;
  }
  into = from;
}

}  // namespace

bool TallyReader::read(TalliedJournal& into) {
  DocumentJournal& journal = *journal_;
  const std::lock_guard lock(journal.mutex());
  journal.drain_locked();
  const CommandTallies& tallies = journal.tallies();
  if (seen_ == tallies.applied) return false;
  seen_ = tallies.applied;
  into.tallies.applied = tallies.applied;
  copy_counts(into.tallies.panel, tallies.panel);
  copy_counts(into.tallies.base_types, tallies.base_types);
  into.vintage = journal.store().state().vintage;
  return true;
}

void DocumentStore::reapply(InstrumentDocument& live, const vrel::CommittedEntry& sealed) const {
  // The store took the entry on the same document, so this succeeds.
  (void)journal_->store().reapply(live, sealed);
}

void DocumentStore::hold_note(InstrumentDocument& live, std::uint32_t key, double velocity) {
  if (const auto held = live.held.find(key); held != live.held.end()) {
    held->second = velocity;
  } else if (!spare_held_.empty()) {
    HeldNode node = std::move(spare_held_.back());
    spare_held_.pop_back();
    node.key() = key;
    node.mapped() = velocity;
    live.held.insert(std::move(node));
  } else {
    live.held.emplace(key, velocity);  // only when notes came by another way too
  }
  ++live.changes;
}

void DocumentStore::release_note(InstrumentDocument& live, std::uint32_t key) {
  HeldNode node = live.held.extract(key);
  if (node && spare_held_.size() < spare_held_.capacity()) spare_held_.push_back(std::move(node));
  ++live.changes;
}

void DocumentStore::connect_patch(InstrumentDocument& live, std::string_view from,
                                  std::string_view to) {
  const bool fits = from.size() <= kJackNameRoom && to.size() <= kJackNameRoom;
  if (spare_patches_.empty() || !fits ||
      live.patches.contains(std::pair<std::string_view, std::string_view>(from, to))) {
    add_patch(live, from, to);
    return;
  }
  PatchNode node = std::move(spare_patches_.back());
  spare_patches_.pop_back();
  node.value().first.assign(from);
  node.value().second.assign(to);
  live.patches.insert(std::move(node));
  ++live.changes;
}

bool DocumentStore::disconnect_patch(InstrumentDocument& live, std::string_view from,
                                     std::string_view to) {
  const auto found = live.patches.find(std::pair<std::string_view, std::string_view>(from, to));
  if (found == live.patches.end()) return false;
  PatchNode node = live.patches.extract(found);
  if (spare_patches_.size() < spare_patches_.capacity() &&
      node.value().first.capacity() >= kJackNameRoom &&
      node.value().second.capacity() >= kJackNameRoom) {
    spare_patches_.push_back(std::move(node));
  }
  ++live.changes;
  return true;
}

// Each branch checks as the JSON entry would (the checks in front of the
// store, then the reducer's), changes `live` by the reducer's own change and
// sends the record the journal entry is made from. A refusal in front of
// the store sends nothing; one by the reducer sends a mark, since the JSON
// entry folds the history before its reducer runs.
//
// In steady state nothing here allocates. The exceptions: the first value
// stored for a control, a climate name too long for
// a short string, and a previous pattern longer than kMaxCommandSteps.
CommandAnswer DocumentStore::apply(InstrumentDocument& live, const DocumentCommand& command,
                                   std::string_view participant,
                                   std::optional<std::uint64_t> caused_by) {
  const std::uint64_t request = ++commands_;
  if (!live_prepared_) {
    live.sequence.reserve(kMaxCommandSteps);
    live_prepared_ = true;
  }
  JournalRecord record;
  record.type = command_type_name(command);
  record.participant = participant;
  record.request = request;
  record.caused_by = caused_by;
  std::optional<BulkyRecord> bulky;
  std::optional<std::size_t> value_slot;
  const Verdict verdict = std::visit(
      Overloaded{
          [&](const PanelSet& c) {
            const auto value = panel_value(*this, live, c.key, c.value);
            if (!value) return Verdict::RefusedInFront;
            store_control_value(live, c.key, value->value);
            // The catalogue's own key: the caller's view need not outlive the call.
            const auto entry = journal_->controls.find(c.key);
            record.command = PanelSet{entry->first, value->value};
            value_slot = entry->second.slot;
            record.key_slot = entry->second.slot;
            record.asked = value->asked;
            record.previous = value->previous;
            return Verdict::Applied;
          },
          [&](const NoteOn& c) {
            const std::optional<std::uint32_t> key = midi_note_key(c.note);
            if (!key) return Verdict::RefusedByReducer;
            hold_note(live, *key, held_velocity(c.velocity));
            record.command = c;
            return Verdict::Applied;
          },
          [&](const NoteOff& c) {
            const std::optional<std::uint32_t> key = midi_note_key(c.note);
            if (!key) return Verdict::RefusedByReducer;
            release_note(live, *key);
            record.command = c;
            return Verdict::Applied;
          },
          [&](const SequenceSet& c) {
            const std::span<const StoredStep> steps = c.steps.view();
            if (!std::all_of(steps.begin(), steps.end(), [](const StoredStep& step) {
                  return std::isfinite(step.note) && std::isfinite(step.value);
                })) {
              return Verdict::RefusedByReducer;
            }
            SequenceRecord kept;
            kept.steps = c.steps;
            if (live.sequence.size() <= kMaxCommandSteps) {
              for (const StoredStep& step : live.sequence) kept.previous.push(step);
            } else {
              kept.long_previous = std::move(live.sequence);
              live.sequence.clear();
            }
            set_sequence(live, steps);
            bulky = BulkyRecord{std::move(kept)};
            record.command = SequenceMark{};
            return Verdict::Applied;
          },
          [&](const VintageSet& c) {
            if (!vintage_years_valid(c.years)) return Verdict::RefusedByReducer;
            Vintage vintage;
            vintage.years = c.years;
            vintage.hours = std::isfinite(c.hours) ? c.hours : 0.0;
            vintage.climate = c.climate;
            vintage.seed = c.seed;
            // The vintage replaced goes with the record, to be freed where
            // the record is drained.
            bulky = BulkyRecord{VintageRecord{std::exchange(live.vintage, std::move(vintage))}};
            ++live.changes;
            record.command = c;
            return Verdict::Applied;
          },
          [&](const PatchConnect& c) {
            if (has_jacks() && patch_fault(*this, c.from, c.to)) return Verdict::RefusedInFront;
            connect_patch(live, c.from, c.to);
            record.command = c;
            return Verdict::Applied;
          },
          [&](const PatchDisconnect& c) {
            if (!disconnect_patch(live, c.from, c.to)) return Verdict::RefusedByReducer;
            record.command = c;
            return Verdict::Applied;
          },
      },
      command);
  if (verdict == Verdict::RefusedInFront) return CommandAnswer::Refused;
  if (verdict == Verdict::RefusedByReducer) {
    record.applied = false;
    journal_->send(std::move(record));
    return CommandAnswer::Refused;
  }
  ++next_seq_;
  if (bulky) {
    journal_->send(std::move(record), std::move(*bulky));
  } else {
    journal_->send(std::move(record), value_slot);
  }
  return CommandAnswer::Applied;
}

vrel::ApplyOutcome dispatch_entry(DocumentVrelStore& store, vrel::JournalEntry entry) {
  // The store's own apply does the same lookup, hold and commit.
  return store.apply(std::move(entry));
}

CommandOutcome build_command_outcome(const DocumentStore& store, vrel::ApplyOutcome answer,
                                     bool with_state) {
  if (auto* applied = std::get_if<vrel::Applied>(&answer)) {
    CommandOutcome outcome = outcome_of(OutcomeResult::Applied, {}, store, with_state);
    outcome.sealed = std::move(applied->entry);
    return outcome;
  }
  if (auto* held = std::get_if<vrel::AwaitingConfirmation>(&answer)) {
    CommandOutcome outcome =
        outcome_of(OutcomeResult::AwaitingConfirmation, awaiting_reason(held->entry), store, with_state);
    outcome.cmd = std::move(held->entry);
    return outcome;
  }
  return rejected(vrel::debug_text(std::get<vrel::Rejected>(answer).error), store, with_state);
}

CommandOutcome reduce_command(DocumentStore& store, CommandRequest request, bool with_state) {
  DocumentJournal& journal = *store.journal_;
  const std::lock_guard lock(journal.mutex());
  journal.drain_locked();
  DocumentVrelStore& vrel = journal.store();
  const std::uint64_t n = ++store.commands_;
  vrel::JournalEntry entry;
  entry.ts = request.ts.value_or(0);
  entry.id = entry_id(request, entry.ts, n);
  if (request.reversible) {
    entry.reversible = *request.reversible;
  } else {
    const CommandTypeInfo* info = find_command_type_info(request.type);
    entry.reversible = info != nullptr && info->reversible;
  }
  entry.participant = request.participant ? std::move(*request.participant)
                                          : vrel::Participant{vrel::ParticipantKind::User, "hand"};
  entry.caused_by = std::move(request.caused_by);
  entry.payload = std::move(request.payload);
  entry.type_ = std::move(request.type);

  if (auto checked = check_by_type(store, entry.type_, entry.payload); !checked) {
    return rejected(std::move(checked.error()), store, with_state);
  }

  if (vrel.history_size() >= kDocumentHistoryLimit) fold_history(vrel, entry.ts);
  vrel::ApplyOutcome answer = dispatch_entry(vrel, std::move(entry));
  store.next_seq_ = journal.stamps().next();
  if (auto* held = std::get_if<vrel::AwaitingConfirmation>(&answer)) {
    if (store.pending_.size() >= kPendingConfirmationLimit) {
      return rejected(held->entry.type_ + " requires a human and " +
                          std::to_string(kPendingConfirmationLimit) +
                          " commands already await confirmation; no more are held until a hand "
                          "confirms them",
                      store, with_state);
    }
    store.pending_.push_back(held->entry);
  }
  return build_command_outcome(store, std::move(answer), with_state);
}

}  // namespace engine
