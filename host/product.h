#pragma once
// The plug-in definition: one constant record per product that names the
// instrument, its jacks and host identities, and hands out its parameter
// table, default cables and built-in presets.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/param_desc.h"
#include "host/plugin_state.h"
#include "host/preset.h"

#include <nlohmann/json.hpp>

namespace host {

class PluginAudio;

// A wire port of the inter-instance wire session.
struct WirePort {
  std::string name;
};

// What an instance offers to the process's wire session. An empty port list
// joins nothing.
struct WireDeclaration {
  std::vector<WirePort> ports;
  std::optional<std::string> input_port;
  std::optional<std::string> output_port;
  std::optional<std::string> clock_port;
  bool hub = false;
};

// What a document command did: the journal label, the product's own reply
// for the editor, the document after the command (none when it changed
// nothing) and the parameter values to set with it.
struct DocCommandAnswer {
  std::string label;
  nlohmann::json reply;
  std::optional<nlohmann::json> document;
  std::map<std::string, double> set;
};

// A product's document-command entry: current state, current Sound document,
// command name and arguments; the answer, or an error text. It only
// computes: the host commits the new document.
using SoundCommandEntry = std::expected<DocCommandAnswer, std::string> (*)(const nlohmann::json& state,
                                                                          const nlohmann::json& document,
                                                                          std::string_view command,
                                                                          const nlohmann::json& arguments);

struct ProductDescriptor {
  // Jack names that cables use; a jack's position is its index in the cable
  // patch matrix, which has room for 64 a side.
  std::vector<std::string> outputs;
  std::vector<std::string> inputs;
  // The VST3 class id as four 32-bit words.
  std::array<std::uint32_t, 4> class_id{};
  std::string id;
  std::string name;
  std::string vendor;
  std::string url;
  std::string version;
  // VST3 subcategories, "|"-separated.
  std::string category;
  std::string au_view_factory;
  // Preferred size of a new editor view; also the aspect ratio kept when
  // the host resizes it.
  std::uint32_t editor_width = 0;
  std::uint32_t editor_height = 0;
  std::uint32_t editor_min_width = 0;
  std::uint32_t editor_min_height = 0;
  // Four-character codes, first character in the most significant byte.
  std::uint32_t au_type = 0;
  std::uint32_t au_subtype = 0;
  std::uint32_t au_manufacturer = 0;
  // 0 effect, 1 instrument, 2 music effect.
  std::uint8_t kind = 0;
  // The control socket streams recent values to the editor as a scope.
  bool scope = false;
  // The key of a read-only row that reports the voices sounding: every read
  // of the state shows the count the audio side reported last, whatever
  // value was set into the row. Empty: the product has no such row.
  std::string voices_report_key;

  // The parameter table; its rows live as long as the process.
  std::function<std::span<const ParamDesc>()> params;
  // A new list on every call.
  std::function<std::vector<Cable>()> default_cables;
  // A new list on every call.
  std::function<std::vector<Preset>()> presets;
  // A new declaration on every call.
  std::function<WireDeclaration()> wire_declaration;
  // A new audio object for the sample rate, owned by the caller.
  std::function<std::unique_ptr<PluginAudio>(double sample_rate)> processor;
  // Registered under the product id when the module is entered.
  SoundCommandEntry sound_command_entry = nullptr;
  // Extra product-information entries, a JSON object.
  std::function<nlohmann::json()> build_info_map;
};

}  // namespace host
