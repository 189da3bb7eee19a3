#pragma once
// The presets an instance offers: the document "presets.json" of the
// editor's UI pack, or the definition's built-in presets when there is no
// usable document. Reading can never stop an instance from being created.
//
// Document form: {"presets": [Preset...]}, a Preset {"name", "params",
// "cables"?}, a Cable {"from", "to", "c"?}; each record may also be an array
// of its fields in that order. Unknown keys are skipped; a repeated field, a
// missing required one or a value of the wrong kind rejects the whole
// document.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_read.h"
#include "host/preset.h"
#include "host/product.h"

namespace host {

// The entries of the UI folder's sealed pack.
class UiPackReader {
 public:
  virtual ~UiPackReader() = default;
  // Where the entry stands in the UI folder; only log lines show it.
  virtual std::string entry_path(std::string_view name) const = 0;
  // The entry's bytes, or why there are none: "not found" when the folder
  // has no usable pack, the pack no such entry, or the entry fails its check.
  virtual std::expected<std::string, std::string> read_entry(std::string_view name) = 0;
};

struct PresetFile {
  // File order; names may repeat, and a load by name takes the first.
  std::vector<Preset> presets;
};

std::expected<Preset, common::ReadError> read_preset(const common::Node& node);
std::expected<PresetFile, common::ReadError> read_preset_file(const common::Node& node);

// The presets of a document, or one error text: the reader's, "presets.json
// lists no presets", or "a preset has an empty name" (blank in the Unicode
// sense; a name that is not blank is kept with its spaces).
std::expected<std::vector<Preset>, std::string> parse_presets(std::string_view text);

// The pack's "presets.json" when it is usable, which replaces the built-in
// list whole; otherwise the built-in list and one warning in the host log
// naming the reason. A null pack means the instance has no UI folder: the
// built-in list, quietly.
std::vector<Preset> load_presets(const ProductDescriptor& descriptor, UiPackReader* pack);

}  // namespace host
