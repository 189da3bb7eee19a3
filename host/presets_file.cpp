/*
 * Chooses the presets an instance offers: the pack's presets.json if it reads, parses and passes
 * the checks, otherwise the definition's own list plus a log warning. load_presets and
 * load_folder_presets share that path through read_pack_presets and pack_presets_or_builtin.
 * load_folder_presets also keeps the outcome per folder, good or bad, for the life of the process,
 * so a pack changed later is not read again.
 */
#include "host/presets_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "common/text.h"
#include "host/ui_pack.h"

namespace host {
namespace {

using common::Presence;

constexpr std::string_view kPresetsTarget = "trelk_plugin_host::presets";
constexpr std::string_view kPresetsEntry = "presets.json";

// The text is well-formed UTF-8: the reader refuses strings that are not.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t cp = lead;
    // Decodes one code point; testing the largest lead bytes first lets each branch get by with a
    // lower bound. For the bytes E3 80 80, cp starts as 3, becomes 0xC0 and then 0x3000, the
    // ideographic space, which counts as blank.
    if (lead >= 0xF0) {
      length = 4;
      cp = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2;
      cp = lead & 0x1Fu;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    if (!common::is_white_space(cp)) return false;
    i += length;
  }
  // An empty text never enters the loop and counts as blank.
  return true;
}

std::vector<Preset> builtin_presets(const ProductDescriptor& descriptor) {
  return descriptor.presets ? descriptor.presets() : std::vector<Preset>{};
}

}  // namespace

std::expected<Preset, common::ReadError> read_preset(const common::Node& node) {
  Preset preset;
  auto read = common::read_record(
      node, "struct Preset",
      {{"name", common::into(preset.name)},
       {"params", common::into(preset.params)},
       {"cables", common::into(preset.cables, common::optional_of(common::seq_of(&Cable::from_node))),
        Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return preset;
}

std::expected<PresetFile, common::ReadError> read_preset_file(const common::Node& node) {
  PresetFile file;
  auto read = common::read_record(node, "struct PresetFile",
                                  {{"presets", common::into(file.presets, common::seq_of(&read_preset))}});
  if (!read) return std::unexpected(std::move(read.error()));
  return file;
}

std::expected<std::vector<Preset>, std::string> parse_presets(std::string_view text) {
  auto node = common::parse_json(text);
  if (!node) return std::unexpected(std::move(node.error().message));
  auto file = read_preset_file(*node);
  if (!file) return std::unexpected(std::move(file.error().message));
  // An error rather than an empty result, so that the caller falls back to the built-in list.
  if (file->presets.empty()) return std::unexpected(std::string("presets.json lists no presets"));
  for (const Preset& preset : file->presets) {
    if (is_blank(preset.name)) return std::unexpected(std::string("a preset has an empty name"));
  }
  return std::move(file->presets);
}

namespace {

std::expected<std::vector<Preset>, std::string> read_pack_presets(UiPackReader& pack) {
  auto bytes = pack.read_entry(kPresetsEntry);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!common::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return parse_presets(*bytes);
}

std::vector<Preset> pack_presets_or_builtin(const ProductDescriptor& descriptor, const std::string& path,
                                            const std::expected<std::vector<Preset>, std::string>& parsed) {
  // Copied, because parsed may be the cached outcome that later calls use again.
  if (parsed) return *parsed;
  common::log_warn(kPresetsTarget, "presets.json unusable, using built-in presets",
                   {{"path", path}, {"error", parsed.error()}});
  return builtin_presets(descriptor);
}

}  // namespace

std::vector<Preset> load_presets(const ProductDescriptor& descriptor, UiPackReader* pack) {
  if (pack == nullptr) return builtin_presets(descriptor);
  return pack_presets_or_builtin(descriptor, pack->entry_path(kPresetsEntry), read_pack_presets(*pack));
}

std::vector<Preset> load_folder_presets(const ProductDescriptor& descriptor, const std::filesystem::path& ui_dir,
                                        PackKeyMaker make_key) {
  using Outcome = std::expected<std::vector<Preset>, std::string>;
  static common::PoisonMutex<std::map<std::filesystem::path::string_type, Outcome>> outcomes;
  // Built even when the outcome is cached, since a warning needs the entry's path on each call.
  SealedPackReader pack(ui_dir, make_key);
  const std::string path = pack.entry_path(kPresetsEntry);
  // Held during the read, so two instances opening one folder at once read the pack once, and
  // until the return, because found->second lies in the map.
  auto guard = outcomes.lock();  // a poisoned cache is used all the same
  auto found = guard->find(ui_dir.native());
  // The key is the path as spelled; descriptor is no part of it, so only the pack's outcome is
  // shared and the built-in list still comes from the caller's definition.
  if (found == guard->end()) found = guard->emplace(ui_dir.native(), read_pack_presets(pack)).first;
  return pack_presets_or_builtin(descriptor, path, found->second);
}

}  // namespace host
