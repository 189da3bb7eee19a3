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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_records.h"
#include "host/plugin_state.h"

namespace host {

// Browse labels, and with them run names, are cut to this many characters.
inline constexpr std::size_t kBrowseLabelChars = 256;

// A Sound ready to be loaded.
struct SoundLoad {
  // Shown and journaled under this name.
  std::string label;
  PluginState state;
  // The product's texts that come with the Sound, handed back to the caller.
  std::vector<std::string> notes;
};

// What the editor asks to load: a preset name, or a path text (a file path
// or a file token, passed on as it came).
struct LoadRequest {
  enum class Target : std::uint8_t { Name, Path };
  Target target = Target::Name;
  std::string text;
  // True: audition as part of a browse run; false: load directly.
  bool preview = false;
};

struct BrowseRun {
  // The state heard when the run began, live values of that moment included.
  PluginState prev;
  // The state of the Sound now auditioned.
  PluginState current;
  std::string name;
  std::vector<std::string> notes;
  // Sounds loaded in this run, 1 for the first.
  std::uint32_t count = 0;
};

struct BrowseResult {
  std::vector<std::string> notes;
  // Of the change event the load published.
  std::uint64_t seq = 0;
  std::uint64_t revision = 0;
  // The run's count after a preview; the journaled count after a direct load.
  std::uint32_t count = 0;
  bool preview = false;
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

// The params of the "preset.load" command that journals the run:
// {"name", "params", "ext", "cables", "prev", "count"}.
nlohmann::json browse_run_params(const BrowseRun& run);

// The live values that make `committed` read as `prev`: every parameter of
// `prev` whose value differs from the committed one (a NaN counts as
// different) or which the committed state lacks.
std::map<std::string, double, std::less<>> browse_revert_overlay(const PluginState& prev,
                                                                 const PluginState& committed);

}  // namespace host
