#pragma once
// What an engine's lock guards. It is its own record, not the engine's
// private part, because the journal, command groups, browse runs and marks
// work on it with the lock held by their caller; only a holder of the lock
// can reach one.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/journal.h"
#include "host/journal_browse.h"
#include "host/journal_groups.h"
#include "host/patch_matrix.h"
#include "host/plugin_state.h"
#include "vrel-core/store.h"

namespace host {

struct EngineLocked {
  // Twice what the engine's document channel holds: the audio object keeps
  // the one it plays while newer ones wait in the channel.
  static constexpr std::size_t kRetainedDocuments = 32;

  explicit EngineLocked(PluginState initial)
      : store(std::move(initial), std::make_unique<vrel::CounterSequencer>(0)) {}
  vrel::VrelStore<PluginState> store;
  // The counts of an engine without a product table.
  History history;
  std::map<std::string, double, std::less<>> live_values;
  std::map<std::string, double, std::less<>> gestures;
  PatchMatrix last_matrix{};
  std::shared_ptr<const nlohmann::json> last_document;
  // The documents sent most recently, kept here so that the audio side,
  // which drops the ones it skips or replaces, never drops the last
  // reference: a document is freed here, off the audio thread.
  std::array<std::shared_ptr<const nlohmann::json>, kRetainedDocuments> retained_documents;
  std::size_t next_retained = 0;
  // Raised by every change of the committed state: each applied command,
  // undo and redo.
  std::uint64_t commits = 0;

  // ---- with a product table ----
  JournalState journal;
  std::optional<CommandGroup> group;
  std::optional<BrowseRun> browse;
  // Change events queued under the lock (a group's overflow), delivered by
  // HostEngine::publish_group_change.
  std::vector<ChangeEvent> pending_changes;
};

}  // namespace host
