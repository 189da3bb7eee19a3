/*
 * Lets Sounds be auditioned and turns a finished run into one undoable row. A load enters through
 * load_sound_request, is resolved by the product's hook without the lock, and reaches
 * browse_load_sound, which extends the open run or journals at once. browse_keep ends a run
 * through commit_browse_run, browse_revert by laying the old values over the untouched committed
 * state. They share the run in the locked state, change it under the lock and notify listeners
 * after releasing it.
 */
#include "host/journal_browse.h"

#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "host/host_engine.h"
#include "host/journal.h"

namespace host {
namespace {

// Keeps "ext" an object in the journaled row even when the state holds null or another kind of
// value.
nlohmann::json object_or_empty(const nlohmann::json& value) {
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

HostError browse_unknown_method_error() {
  return HostError{fmt::format("unknown method {}", kBrowseLoadMethod), HostErrorKind::UnknownMethod,
                   kUnknownMethodCode};
}

HostError engine_closing_error() {
  return HostError{"the engine is closing", HostErrorKind::InvalidParams, kInvalidParamsCode};
}

HostError browse_group_open_error() {
  return HostError{"a group is open: close it before loading a Sound", HostErrorKind::InvalidParams,
                   kInvalidParamsCode};
}

BrowseSummary browse_summary_of(const BrowseRun& run) { return BrowseSummary{run.count, run.name}; }

// Only the first preview reads `heard`. After previews of A, B and C the count is 3, the current
// state is C, and prev is still what was heard before A.
void browse_preview(std::optional<BrowseRun>& run, const PluginState& heard, PluginState loaded,
                    std::string name, std::vector<std::string> notes) {
  if (!run) {
    run = BrowseRun{heard, std::move(loaded), std::move(name), std::move(notes), 1};
    return;
  }
  run->current = std::move(loaded);
  run->name = std::move(name);
  run->notes = std::move(notes);
  run->count += 1;
}

// `taken` is copied from, not moved, because browse_load_sound puts it back when the journal
// refuses. After two previews a direct load records count 3 and the prev of the first preview.
BrowseRun direct_load_record(const std::optional<BrowseRun>& taken, const PluginState& heard, PluginState loaded,
                             std::string name, std::vector<std::string> notes) {
  return BrowseRun{taken ? taken->prev : heard, std::move(loaded), std::move(name), std::move(notes),
                   taken ? taken->count + 1 : 1};
}

// The values, ext and cables come from `current`, while name, prev and count come from the run.
// The run's notes are not journaled.
nlohmann::json browse_run_params(const BrowseRun& run, const PluginState& current) {
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [key, value] : current.params) {
    params[key] = value;
  }
  nlohmann::json out = nlohmann::json::object();
  out["name"] = run.name;
  out["params"] = std::move(params);
  out["ext"] = object_or_empty(current.ext);
  out["cables"] = json_array_from_cables(current.cables);
  out["prev"] = run.prev.to_json_value();
  out["count"] = run.count;
  return out;
}

// With prev {a: 1, b: 2} and committed {a: 1, b: 3, c: 4} the overlay is {b: 2}. A parameter found
// only in the committed state gets no entry.
std::map<std::string, double, std::less<>> browse_revert_overlay(const PluginState& prev,
                                                                 const PluginState& committed) {
  std::map<std::string, double, std::less<>> overlay;
  for (const auto& [key, value] : prev.params) {
    const auto it = committed.params.find(key);
    if (it == committed.params.end() || !(it->second == value)) overlay.emplace(key, value);
  }
  return overlay;
}

std::expected<std::uint64_t, HostError> journal_browse_run(HostEngine& engine, EngineLocked& locked,
                                                           const BrowseRun& run, const PluginState& current) {
  return Journal::apply_command(engine, locked, "preset.load", browse_run_params(run, current), true,
                                Source::Preset);
}

std::expected<void, HostError> commit_browse_run(HostEngine& engine, EngineLocked& locked) {
  if (!locked.browse) return {};
  // Out of the state first: the journal keeps an open run before it
  // journals anything, this run's own row included.
  BrowseRun run = std::move(*locked.browse);
  // A moved-from optional still holds a value, so without the reset Journal::apply_command would
  // find a run open and come back here without end.
  locked.browse.reset();
  if (auto journaled = journal_browse_run(engine, locked, run, run.current); !journaled) {
    // A refused row does not lose the audition: the run goes back and can still be kept or
    // reverted.
    locked.browse = std::move(run);
    return std::unexpected(std::move(journaled.error()));
  }
  return {};
}

std::expected<BrowseResult, HostError> browse_load_sound(HostEngine& engine, const ProductTable& /*table*/,
                                                         SoundLoad load, bool preview) {
  load.state.preset = common::truncate_chars(load.label, kBrowseLabelChars);
  std::string name = load.state.preset;
  // Copied before load.state is moved away, for the report to the host once the lock is released.
  const PluginState loaded = load.state;

  PluginState old;
  ChangeEvent event;
  std::uint32_t count = 0;
  {
    auto locked = engine.lock_state();
    // Checked again under the lock: the hook resolved the Sound without it.
    if (locked->group) return std::unexpected(browse_group_open_error());
    old = engine.snapshot_state(*locked);
    if (preview) {
      browse_preview(locked->browse, old, std::move(load.state), std::move(name), load.notes);
      count = locked->browse->count;
    } else {
      // The open run is taken out first, otherwise the journal would give it a row of its own. One
      // row then covers the run and this load.
      std::optional<BrowseRun> taken = std::move(locked->browse);
      locked->browse.reset();
      const BrowseRun record = direct_load_record(taken, old, std::move(load.state), std::move(name), load.notes);
      if (auto journaled = journal_browse_run(engine, *locked, record, record.current); !journaled) {
        // Returning ahead of the clearing below leaves the live values and gestures in place.
        locked->browse = std::move(taken);
        return std::unexpected(std::move(journaled.error()));
      }
      count = record.count;
    }
    // The Sound replaces every value: nothing held live, in a gesture or
    // posted by the host survives it, and none of it is committed.
    locked->live_values.clear();
    locked->gestures.clear();
    engine.clear_host_edits();
    event = engine.push_state_to_audio(*locked, Source::Preset, std::nullopt);
  }
  engine.notify_change(event);
  engine.report_changes_to_host(old, loaded);
  const ParamChange all = ParamChange::all();
  engine.notify_param_changes(std::span<const ParamChange>(&all, 1));
  return BrowseResult{std::move(load.notes), event.seq, event.revision, count, preview};
}

// ---- the engine's browse operations ---------------------------------------------

std::expected<BrowseResult, HostError> HostEngine::load_sound_request(const LoadRequest& request) {
  if (!active()) return std::unexpected(browse_unknown_method_error());
  // The shared pointer keeps the engine alive while the hook works. It comes back empty once the
  // last owner has let go.
  const std::shared_ptr<HostEngine> self = weak_from_this().lock();
  if (!self) return std::unexpected(engine_closing_error());
  // An early answer that spares the hook its work. browse_load_sound asks again, since a group may
  // open in the meantime.
  if (group_open()) return std::unexpected(browse_group_open_error());
  auto load = product_hook()->load_sound(*self, request);
  if (!load) return std::unexpected(std::move(load.error()));
  return browse_load_sound(*self, *product_table(), std::move(*load), request.preview);
}

std::expected<std::optional<SeqRevision>, HostError> HostEngine::browse_keep() {
  ChangeEvent event;
  {
    auto locked = lock_state();
    // Having no open run is a success without a value, which sets it apart from a journal failure.
    if (!locked->browse) return std::nullopt;
    if (auto kept = commit_browse_run(*this, *locked); !kept) return std::unexpected(std::move(kept.error()));
    // The values heard do not change: the overlay and gestures stay, and
    // the host hears nothing.
    event = push_state_to_audio(*locked, Source::Preset, std::nullopt);
  }
  notify_change(event);
  return SeqRevision{event.seq, event.revision};
}

bool HostEngine::browse_revert() {
  if (!active()) return false;
  BrowseRun run;
  ChangeEvent event;
  {
    auto locked = lock_state();
    if (!locked->browse) return false;
    // Moved to a local because the report to the host needs the auditioned state after the lock is
    // gone.
    run = std::move(*locked->browse);
    locked->browse.reset();
    // The committed state never moved during the run, so the run's prev is
    // the committed state under an overlay; open gestures stay.
    locked->live_values = browse_revert_overlay(run.prev, locked->store.state());
    event = push_state_to_audio(*locked, Source::Undo, std::nullopt);
  }
  notify_change(event);
  report_changes_to_host(run.current, event.state);
  const ParamChange all = ParamChange::all();
  notify_param_changes(std::span<const ParamChange>(&all, 1));
  return true;
}

std::optional<BrowseSummary> HostEngine::browse_summary() {
  auto locked = lock_state();
  if (!locked->browse) return std::nullopt;
  return browse_summary_of(*locked->browse);
}

}  // namespace host
