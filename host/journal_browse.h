#pragma once
// Browse runs: Sounds auditioned one after another as the live state while
// the history is left alone, kept at the end as one "preset.load" row or
// reverted to the state the run began from.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "host/plugin_state.h"
#include "host/product_table.h"

namespace host {

class HostEngine;
struct EngineLocked;

struct BrowseRun {
  // The state when the run began, the live overlay of that moment included.
  PluginState prev;
  // The state of the Sound being auditioned.
  PluginState current;
  // At most 256 characters.
  std::string name;
  std::vector<std::string> notes;
  // Sounds loaded in this run, 1 for the first.
  std::uint32_t count = 0;

  bool operator==(const BrowseRun&) const = default;
};

// What a load answers.
struct BrowseResult {
  std::vector<std::string> notes;
  // Of the change event the load published.
  std::uint64_t seq = 0;
  std::uint64_t revision = 0;
  // The run's count after the load; for a direct load the count journaled.
  std::uint32_t count = 0;
  bool preview = false;

  bool operator==(const BrowseResult&) const = default;
};

// Loads a Sound, as a preview inside a browse run or directly.
std::expected<BrowseResult, HostError> browse_load_sound(HostEngine& engine, const ProductTable& table,
                                                         SoundLoad load, bool preview);

// Takes the open run out and journals it; on failure puts it back. With no
// run it succeeds and does nothing.
std::expected<void, HostError> commit_browse_run(HostEngine& engine, EngineLocked& locked);

// Journals one run record as "preset.load"; `current` is the state the run
// leaves.
std::expected<std::uint64_t, HostError> journal_browse_run(HostEngine& engine, EngineLocked& locked,
                                                           const BrowseRun& run, const PluginState& current);

}  // namespace host
