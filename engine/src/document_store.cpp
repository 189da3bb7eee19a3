/*
 * Takes a command request through to an answered outcome over the journaled document store. A
 * request becomes a journal entry, is checked and enriched by its type against the control
 * catalogue and jack table, and is then applied by the inner store. The inner store's answer is
 * turned into an outcome that carries a copy of the document. Requests are counted separately from
 * applied commands: the former number made ids, the latter come from the stamp counter that the
 * inner store owns. Creation wires up the counter, command types and reducers before a request can
 * arrive, while the jack table may be set later and replaces the one before.
 */
#include "engine/src/document_store.h"

#include <cmath>
#include <utility>

#include "engine/src/command_types.h"
#include "engine/src/document_reducers.h"
#include "vrel-core/store_errors.h"

namespace engine {
namespace {

// The document is copied at the moment of the call, so this has to run after the store has
// answered if the outcome is to show an applied change.
CommandOutcome outcome_of(OutcomeResult result, std::string reason, const DocumentStore& store) {
  CommandOutcome outcome;
  outcome.result = result;
  outcome.reason = std::move(reason);
  outcome.state = store.clone_doc_state();
  return outcome;
}

CommandOutcome rejected(std::string reason, const DocumentStore& store) {
  return outcome_of(OutcomeResult::Rejected, std::move(reason), store);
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
    // An id that does not parse is not an error: control falls through to the made id below, and
    // the caller's text is dropped.
    if (auto parsed = common::Ulid::parse(*request.id)) return *parsed;
  }
  // Requests without a time stamp all have ts 0, so their made ids differ in the number alone: {0,
  // 1}, then {0, 2}.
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
  // The state is taken before the command that triggered the fold is applied, so that command's
  // own entry follows the snapshot and is not part of it.
  snapshot.payload = nlohmann::json{{"state", nlohmann::json::parse(document_state_json(store.state()))}};
  // A sink that cannot replace what it kept leaves the history as it was.
  (void)store.compact(std::move(snapshot));
}

using CheckResult = std::expected<void, std::string>;

// Rewrites the payload for the reducer and the journal: `value` becomes the clamped number,
// `asked` keeps what was requested and `previous` what the control held before. The payload is
// left untouched when a check fails.
CheckResult check_panel_set(const DocumentStore& store, nlohmann::json& payload) {
  const nlohmann::json* key_member = payload_member(payload, "key");
  if (key_member == nullptr || !key_member->is_string()) {
    return std::unexpected(std::string("panel.set needs a key"));
  }
  const std::string& key = key_member->get_ref<const std::string&>();
  const ControlRange* range = store.find_control(key);
  if (range == nullptr) {
    return std::unexpected("the engine publishes no control " + key + " for this circuit");
  }
  const std::optional<double> asked = finite_number(payload_member(payload, "value"));
  if (!asked) return std::unexpected(std::string("panel.set needs a finite value"));
  // Clamps to the catalogue's range: with a range of 0 to 10, asking for 12 stores 12 as `asked`
  // and 10 as `value`.
  const double value = std::fmin(range->max, std::fmax(range->min, *asked));
  const auto& controls = store.document().controls;
  const auto stored = controls.find(key);
  // A control that has not been set yet has no stored value, so its catalogue default counts as
  // the previous one.
  const double previous = stored != controls.end() ? stored->second : range->default_value;
  payload["value"] = value;
  payload["asked"] = *asked;
  payload["previous"] = previous;
  return {};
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
  // Both names are looked up before either direction is judged, so an unknown jack is reported
  // ahead of a cord that runs the wrong way.
  const auto from_direction = store.find_jack(from_name);
  if (!from_direction) return std::unexpected("the instrument has no jack " + from_name + " to patch");
  const auto to_direction = store.find_jack(to_name);
  if (!to_direction) return std::unexpected("the instrument has no jack " + to_name + " to patch");
  if (*from_direction != JackDirection::Output) {
    return std::unexpected("a cord runs from an output to an input: " + from_name + " is an input");
  }
  if (*to_direction != JackDirection::Input) {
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
    // Indexing a JSON value by key throws on a text, number or list and silently turns null into
    // an object. This test refuses them all first, which keeps the promise that a request is
    // answered and not raised.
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
  // With an empty jack table each name would count as unknown, so the check is skipped until jacks
  // have been set.
  if (type == "patch.connect" && store.has_jacks()) return check_patch_connect(store, payload);
  return {};
}

}  // namespace

vrel::CommittedEntry StampCounter::stamp(vrel::JournalEntry entry) {
  return vrel::CommittedEntry{std::move(entry), next_++};
}

// Moves the counter upwards only, and `seq` itself is then the next number given: at 5, observing
// 9 makes it 9, while observing 3 changes nothing.
void StampCounter::observe(std::uint64_t seq) {
  if (next_ < seq) next_ = seq;
}

// Takes back just the latest number. At 8, withdrawing 7 returns to 7, but withdrawing 5 does
// nothing, since 6 and 7 were given out after it.
void StampCounter::withdraw(std::uint64_t seq) {
  if (seq + 1 == next_) next_ = seq;
}

DocumentStore DocumentStore::create(std::span<const ControlSpec> controls,
                                    InstrumentDocument initial) {
  DocumentStore store;
  auto stamps = std::make_unique<StampCounter>();
  // The plain pointer is taken before ownership passes to the inner store. The counter stays at
  // its heap address, so the pointer also survives a move of the whole DocumentStore.
  store.stamps_ = stamps.get();
  store.store_ = std::make_unique<DocumentVrelStore>(std::move(initial), std::move(stamps));
  // The caller hears "applied" only of an entry the journal kept.
  store.store_->set_journal_failure(vrel::JournalFailure::Refuse);
  store.domains_ = command_domain_table();
  for (const CommandTypeInfo& info : kCommandTypes) {
    store.store_->register_command_type(
        vrel::CommandTypeSpec{vrel::CommandType{std::string(info.name)}, info.reversible,
                              info.requires_human});
  }
  store.store_->register_reducer(std::make_unique<PanelSetReducer>("panel.set"));
  store.store_->register_reducer(std::make_unique<SequenceSetReducer>("sequence.set"));
  store.store_->register_reducer(std::make_unique<PatchReducer>("patch.connect", true));
  store.store_->register_reducer(std::make_unique<PatchReducer>("patch.disconnect", false));
  store.store_->register_reducer(std::make_unique<NoteReducer>("note.on", true));
  store.store_->register_reducer(std::make_unique<NoteReducer>("note.off", false));
  store.store_->register_reducer(std::make_unique<VintageSetReducer>("vintage.set"));
  for (const ControlSpec& control : controls) {
    store.controls_.insert_or_assign(control.name,
                                     ControlRange{control.min, control.max, control.default_value});
  }
  return store;
}

void DocumentStore::set_jacks(std::span<const JackSpec> jacks) {
  std::map<std::string, JackDirection, std::less<>> table;
  for (const JackSpec& jack : jacks) {
    table.insert_or_assign(jack.name, jack.is_output ? JackDirection::Output : JackDirection::Input);
  }
  // The new table is complete before it replaces the old one, so no jack of the earlier set
  // remains.
  jacks_ = std::move(table);
}

// The result points into the catalogue, so it must not be kept beyond the life of this store.
const ControlRange* DocumentStore::find_control(std::string_view name) const {
  const auto found = controls_.find(name);
  return found == controls_.end() ? nullptr : &found->second;
}

std::optional<JackDirection> DocumentStore::find_jack(std::string_view name) const {
  const auto found = jacks_.find(name);
  if (found == jacks_.end()) return std::nullopt;
  return found->second;
}

vrel::ApplyOutcome dispatch_entry(DocumentVrelStore& store, vrel::JournalEntry entry) {
  // The store's own apply does the same lookup, hold and commit.
  return store.apply(std::move(entry));
}

CommandOutcome build_command_outcome(const DocumentStore& store, vrel::ApplyOutcome answer) {
  if (auto* applied = std::get_if<vrel::Applied>(&answer)) {
    CommandOutcome outcome = outcome_of(OutcomeResult::Applied, {}, store);
    outcome.sealed = std::move(applied->entry);
    return outcome;
  }
  if (auto* held = std::get_if<vrel::AwaitingConfirmation>(&answer)) {
    // The reason is built from the held entry before that entry is moved into the outcome; the
    // other order would read a moved-from type and participant.
    CommandOutcome outcome =
        outcome_of(OutcomeResult::AwaitingConfirmation, awaiting_reason(held->entry), store);
    outcome.cmd = std::move(held->entry);
    return outcome;
  }
  return rejected(vrel::debug_text(std::get<vrel::Rejected>(answer).error), store);
}

CommandOutcome reduce_command(DocumentStore& store, CommandRequest request) {
  // Counted before any check, so a rejected request uses up its number too and the first request
  // is number 1.
  const std::uint64_t n = ++store.commands_;
  vrel::JournalEntry entry;
  entry.ts = request.ts.value_or(0);
  entry.id = entry_id(request, entry.ts, n);
  if (request.reversible) {
    entry.reversible = *request.reversible;
  } else {
    // The type is still in the request here; it is moved into the entry further down, so this
    // lookup has to come first. An unknown type gives an irreversible entry.
    const CommandTypeInfo* info = find_command_type_info(request.type);
    entry.reversible = info != nullptr && info->reversible;
  }
  entry.participant = request.participant ? std::move(*request.participant)
                                          : vrel::Participant{vrel::ParticipantKind::User, "hand"};
  entry.caused_by = std::move(request.caused_by);
  entry.payload = std::move(request.payload);
  entry.type_ = std::move(request.type);

  // Runs ahead of the fold and the dispatch, so a request refused here leaves history and document
  // as they were.
  if (auto checked = check_by_type(store, entry.type_, entry.payload); !checked) {
    return rejected(std::move(checked.error()), store);
  }

  // Folding comes before the dispatch so that the new entry lands behind the snapshot: at 4000
  // entries the history shrinks to one, and an applied command makes it two. Testing for "at
  // least" means that a fold the store declined is tried again with the next request.
  if (store.store_->history().size() >= kDocumentHistoryLimit) fold_history(*store.store_, entry.ts);
  vrel::ApplyOutcome answer = dispatch_entry(*store.store_, std::move(entry));
  if (auto* held = std::get_if<vrel::AwaitingConfirmation>(&answer)) {
    if (store.pending_.size() >= kPendingConfirmationLimit) {
      return rejected(held->entry.type_ + " requires a human and " +
                          std::to_string(kPendingConfirmationLimit) +
                          " commands already await confirmation; no more are held until a hand "
                          "confirms them",
                      store);
    }
    // Copied, not moved, because the outcome built below takes the same entry out of the answer.
    store.pending_.push_back(held->entry);
  }
  return build_command_outcome(store, std::move(answer));
}

}  // namespace engine
