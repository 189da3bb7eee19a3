#pragma once
// The plug-in definition of the instrument "Norb44": one constant record
// that the shell and the host command engine read for the whole life of the
// process, and the operations it hands out.

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "host/plugin_audio.h"
#include "host/plugin_state.h"
#include "host/preset.h"
#include "host/product.h"

namespace norb44 {

// The build's feature word; the "sound" feature is off in it, so the
// module's Sound document commands are all refused.
inline constexpr std::uint32_t kBuildFeatures = 0x140;

inline constexpr std::string_view kAsExportedPreset = "As exported";

const host::ProductDescriptor& definition();

// The module's document-command entry, registered under the product id:
// sound_command_entry_for with the module's own word, so it answers every
// command with the command name and the reason it is refused.
std::expected<host::DocCommandAnswer, std::string> sound_command_entry(const nlohmann::json& state,
                                                                      const nlohmann::json& document,
                                                                      std::string_view command,
                                                                      const nlohmann::json& arguments);

// The entry of a build with the feature word `features`. Without "sound"
// every command is refused and nothing is computed. With it, a material
// path the editor sent itself must be usable (client_paths.h); then the
// command runs on the state's parameter values (the host's state_json:
// key to number) and the stored document, and the answer's set carries the
// host values it changed.
std::expected<host::DocCommandAnswer, std::string> sound_command_entry_for(std::uint32_t features,
                                                                          const nlohmann::json& state,
                                                                          const nlohmann::json& document,
                                                                          std::string_view command,
                                                                          const nlohmann::json& arguments);

// {"built": the export time of the built-in engine summary}.
nlohmann::json build_info_map();

// One preset, "As exported": every parameter, with the exported design's
// value where it states one and the row default elsewhere, each clamped to
// its row; an empty cable list.
std::vector<host::Preset> presets();

// The definition's default cables: none.
std::vector<host::Cable> default_cables();

// This module joins no wire session.
host::WireDeclaration wire_declaration();

// A new audio object for the sample rate (not above 0: 44100). The first
// call of the process makes build_info_map the product-information provider.
std::unique_ptr<host::PluginAudio> processor(double sample_rate);
// What every instance of the process shares (the design and the layer
// sources' tables), built once per process in the background: the first
// call starts the builds and returns at once; join waits for them (the
// module's exit, before its code may go).
void start_background_builds();
void join_background_builds();

}  // namespace norb44
