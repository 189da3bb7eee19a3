#pragma once
// Browse runs: Sounds auditioned one after another as the live state of the
// instance while the history is left alone. Keeping the run journals one
// "preset.load" row for the whole run, whose undo goes back to the state
// before its first Sound; reverting it puts that state back unjournaled. A
// Sound loaded directly commits at once and closes an open run with it.
//
// The run lives in the engine's locked state, at most one per engine, and
// only while the engine holds a product table and its hook.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/plugin_state.h"
#include "host/product_table.h"

namespace host {

class HostEngine;
struct EngineLocked;

// Browse labels, and with them run names, are cut to this many characters.
inline constexpr std::size_t kBrowseLabelChars = 256;

struct BrowseRun {
  // The state heard when the run began, live values of that moment included.
  PluginState prev;
  // The state of the Sound now auditioned.
  PluginState current;
  std::string name;
  std::vector<std::string> notes;
  // Sounds loaded in this run, 1 for the first.
  std::uint32_t count = 0;

  bool operator==(const BrowseRun&) const = default;
};

struct BrowseResult {
  std::vector<std::string> notes;
  // Of the change event the load published.
  std::uint64_t seq = 0;
  std::uint64_t revision = 0;
  // The run's count after a preview; the journaled count after a direct load.
  std::uint32_t count = 0;
  bool preview = false;

  bool operator==(const BrowseResult&) const = default;
};

inline constexpr std::string_view kBrowseLoadMethod = "preset-load";

// "unknown method preset-load"
HostError browse_unknown_method_error();
// "the engine is closing"
HostError engine_closing_error();
// "a group is open: close it before loading a Sound"
HostError browse_group_open_error();

BrowseSummary browse_summary_of(const BrowseRun& run);

// A preview of `loaded`: opens a run from `heard` (the state before the
// load) when none is open, else makes `loaded` the run's current Sound and
// counts it; the run's prev stays.
void browse_preview(std::optional<BrowseRun>& run, const PluginState& heard, PluginState loaded,
                    std::string name, std::vector<std::string> notes);

// The run record a direct load journals: the open run's prev and count + 1
// when `taken` holds the run taken out for it, else `heard` and 1.
BrowseRun direct_load_record(const std::optional<BrowseRun>& taken, const PluginState& heard, PluginState loaded,
                             std::string name, std::vector<std::string> notes);

// The params of the "preset.load" command that journals the run, `current`
// being the state the run leaves: {"name", "params", "ext", "cables",
// "prev", "count"}. Its undo goes back to the run's prev.
nlohmann::json browse_run_params(const BrowseRun& run, const PluginState& current);

// The live values that make `committed` read as `prev`: every parameter of
// `prev` whose value differs from the committed one (a NaN counts as
// different) or which the committed state lacks.
std::map<std::string, double, std::less<>> browse_revert_overlay(const PluginState& prev,
                                                                 const PluginState& committed);

// Takes the open run out and journals it; on failure puts it back. With no
// run it succeeds and does nothing. Called before anything else is
// journaled, a Branch restored or a group opened.
std::expected<void, HostError> commit_browse_run(HostEngine& engine, EngineLocked& locked);

// Journals one run record as "preset.load" with source "preset"; `current`
// is the state the run leaves. The journal's answer, unchanged.
std::expected<std::uint64_t, HostError> journal_browse_run(HostEngine& engine, EngineLocked& locked,
                                                           const BrowseRun& run, const PluginState& current);

// Loads a Sound as a preview inside a browse run or directly; the engine's
// lock is taken here. HostEngine::load_preset passes the table's preset
// directly.
std::expected<BrowseResult, HostError> browse_load_sound(HostEngine& engine, const ProductTable& table,
                                                         SoundLoad load, bool preview);

}  // namespace host
