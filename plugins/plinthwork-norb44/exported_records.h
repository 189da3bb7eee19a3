#pragma once
// The records the plug-in reads from the documents the export tool wrote
// into the module, and the readers of the module's own copies of them.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_read.h"

namespace norb44 {

// The module cannot work without these two documents, so a damaged copy
// ends the process with one of these texts.
inline constexpr std::string_view kSummaryUnreadable =
    "emberset/data/engine/summary.json is what the export wrote (checked by a unit test)";
inline constexpr std::string_view kParametersUnreadable =
    "emberset/data/engine/parameters.json is the API's answer (checked by a unit test)";

// The engine summary. Only `exported` is used (the product's build time);
// the rest is read so that a summary missing them is refused.
struct Summary {
  std::string engine;
  std::string instrument;
  std::string study;
  std::string key_id;
  std::string exported;
};

struct ExportedState {
  // By name in ascending byte order: presets, initial values and the
  // commands of a new audio object all walk it in this order.
  std::map<std::string, double> controls;
  // From jack, to jack.
  std::vector<std::pair<std::string, std::string>> patches;
};

struct IdManifest {
  std::vector<std::string> keys;
};

// One control of the parameter document. Named apart from engine::Control,
// which is the engine's own, richer record of a control.
struct PublishedControl {
  std::string name;
  std::string label;  // empty: the name stands in for it
  double min = 0.0;
  double max = 0.0;
  double default_value = 0.0;
  std::string unit;
  std::vector<std::uint32_t> pages;
  std::string note;
  bool range_from_manual = false;
  std::string stage;  // a null stage reads as empty
};

struct Published {
  std::vector<PublishedControl> parameters;
};

// Readers of one document's text: one JSON value and white space around it.
std::expected<Summary, common::ReadError> parse_summary(std::string_view text);
std::expected<ExportedState, common::ReadError> parse_exported_state(std::string_view text);
std::expected<IdManifest, common::ReadError> parse_id_manifest(std::string_view text);
std::expected<Published, common::ReadError> parse_published(std::string_view text);

// The module's summary, read afresh; a summary that does not read ends the
// process with kSummaryUnreadable.
Summary read_summary();

// The module's exported state, read afresh; one that does not read is an
// empty state, and nothing is reported.
ExportedState default_instrument_document();

// The keys of the module's id manifest; empty when it does not read.
std::vector<std::string> read_id_manifest();

// The controls of the module's parameter document in document order, read
// on the first call of the process and kept until it ends. A document that
// does not read ends the process with kParametersUnreadable.
std::span<const PublishedControl> published_parameters();

}  // namespace norb44
