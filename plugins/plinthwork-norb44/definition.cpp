#include "plugins/plinthwork-norb44/definition.h"

#include <array>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/sound/sound_entry.h"
#include "host/param_desc.h"
#include "host/product_info.h"
#include "platform/platform.h"
#include "plugins/plinthwork-norb44/client_paths.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"
#include "plugins/plinthwork-norb44/exported_records.h"
#include "plugins/plinthwork-norb44/params.h"

namespace norb44 {
namespace {

constexpr std::string_view kSoundSwitchedOff =
    ": the Norb44's document is switched off in this build (the `sound` feature, "
    "docs/norb44/features.json)";

// First character in the most significant byte.
constexpr std::uint32_t four_char_code(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The state as the host hands it over, parameter key to value; members
// that are not numbers are not values.
engine::HostValues host_values_of(const nlohmann::json& state) {
  engine::HostValues values;
  if (!state.is_object()) return values;
  for (const auto& [key, value] : state.items()) {
    if (value.is_number()) values.emplace(key, value.get<double>());
  }
  return values;
}

struct JackPair {
  std::string_view from;
  std::string_view to;
};

// Cables a new instance starts with.
constexpr std::array<JackPair, 0> kDefaultCables{};

host::ProductDescriptor make_definition() {
  host::ProductDescriptor d;
  d.outputs = {"norb44:out"};
  d.inputs = {"norb44:note", "norb44:voct", "norb44:gate"};
  // Chosen once; hosts find saved projects by it, so it never changes.
  d.class_id = {0x5A3C9E17, 0x84B24F6D, 0xA1C7D3E9, 0x2F60B845};
  d.id = "plinthwork-norb44";
  d.name = "Norb44";
  d.vendor = "Velmor";
  d.url = "https://velmor.example/norb44";
  d.version = "1.0.1";
  d.category = "Instrument|Synth";
  d.au_view_factory = "VelmorNorb44AUViewFactory";
  d.editor_width = 1984;
  d.editor_height = 1174;
  d.editor_min_width = 1587;
  d.editor_min_height = 939;
  d.au_type = four_char_code("aumu");
  d.au_subtype = four_char_code("Nb44");
  d.au_manufacturer = four_char_code("Vlmr");
  d.kind = 1;
  d.scope = true;
  d.voices_report_key = "voices_active";
  d.params = [] { return params(); };
  d.default_cables = &default_cables;
  d.presets = &presets;
  d.wire_declaration = &wire_declaration;
  d.processor = &processor;
  d.sound_command_entry = &sound_command_entry;
  d.build_info_map = &build_info_map;
  return d;
}

}  // namespace

const host::ProductDescriptor& definition() {
  static const host::ProductDescriptor descriptor = make_definition();
  return descriptor;
}

std::expected<host::DocCommandAnswer, std::string> sound_command_entry(const nlohmann::json& state,
                                                                      const nlohmann::json& document,
                                                                      std::string_view command,
                                                                      const nlohmann::json& arguments) {
  return sound_command_entry_for(kBuildFeatures, state, document, command, arguments);
}

std::expected<host::DocCommandAnswer, std::string> sound_command_entry_for(std::uint32_t features,
                                                                          const nlohmann::json& state,
                                                                          const nlohmann::json& document,
                                                                          std::string_view command,
                                                                          const nlohmann::json& arguments) {
  if (!engine::build_feature_on(features, "sound")) {
    std::string reason(command);
    reason.append(kSoundSwitchedOff);
    return std::unexpected(std::move(reason));
  }
  if (std::optional<std::string> refused = client_path_refusal(command, arguments)) {
    return std::unexpected(std::move(*refused));
  }
  auto result = engine::apply_sound_command(host_values_of(state), document, command, arguments);
  if (!result) return std::unexpected(std::move(result.error()));
  host::DocCommandAnswer answer;
  answer.label = std::move(result->label);
  answer.reply = std::move(result->reply);
  answer.document = std::move(result->doc);
  answer.set.insert(result->changes.begin(), result->changes.end());
  return answer;
}

nlohmann::json build_info_map() { return nlohmann::json{{"built", read_summary().exported}}; }

std::vector<host::Preset> presets() {
  const std::span<const host::ParamDesc> rows = params();
  const std::vector<double> values = initial_param_values(default_instrument_document().controls);
  host::Preset preset;
  preset.name = kAsExportedPreset;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    preset.params.insert_or_assign(rows[i].key, host::param_clamp(rows[i], values[i]));
  }
  preset.cables = std::vector<host::Cable>{};
  return {std::move(preset)};
}

std::vector<host::Cable> default_cables() {
  std::vector<host::Cable> cables;
  for (const JackPair& pair : kDefaultCables) {
    cables.push_back(host::Cable{std::string(pair.from), std::string(pair.to)});
  }
  return cables;
}

host::WireDeclaration wire_declaration() { return host::WireDeclaration{}; }

std::unique_ptr<host::PluginAudio> processor(double sample_rate) {
  static const bool provider_set = [] {
    host::set_product_info_provider(&build_info_map);
    return true;
  }();
  (void)provider_set;
  start_background_builds();
  return std::make_unique<PluginAudio>(sample_rate);
}

namespace {

// One piece of what every instance of the process shares, built once on a
// thread of its own so that a host's first instance finds it ready or under
// way. A caller that needs it meanwhile waits for that one build, off the
// audio thread (the thing built is a function-local static). A build no
// instance waits for runs only on a core nothing else wants, so that it
// never slows an instance's start or a block.
enum class BuildUrgency { Awaited, Idle };

class BackgroundBuild {
 public:
  BackgroundBuild(std::string_view thread_name, void (*build)(), BuildUrgency urgency)
      : thread_name_(thread_name), build_(build), urgency_(urgency) {}
  void start() {
    const std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    try {
      thread_ = std::thread([this] {
        platform::set_current_thread_name(thread_name_);
        if (urgency_ == BuildUrgency::Idle) (void)platform::make_current_thread_background();
        build_();
      });
    } catch (const std::system_error&) {
      build_();
    }
  }
  void join() {
    const std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }
  ~BackgroundBuild() { join(); }
  BackgroundBuild(const BackgroundBuild&) = delete;
  BackgroundBuild& operator=(const BackgroundBuild&) = delete;

 private:
  std::string_view thread_name_;
  void (*build_)();
  BuildUrgency urgency_;
  std::mutex mutex_;
  std::thread thread_;
  bool started_ = false;
};

// The design every engine copies: the first setupProcessing waits for it.
BackgroundBuild& design_build() {
  static BackgroundBuild build("norb44-design", [] { (void)shipped_design(); }, BuildUrgency::Awaited);
  return build;
}

// The layer sources' shared tables: no instance waits for them, as the
// shipped engine plays no layer source, and a source built meanwhile (off
// the audio thread, as every source is) waits for the one table it takes.
BackgroundBuild& table_build() {
  static BackgroundBuild build("norb44-tables", &pellam::warm_pellam_tables, BuildUrgency::Idle);
  return build;
}

}  // namespace

void start_background_builds() {
  design_build().start();
  table_build().start();
}

void join_background_builds() {
  design_build().join();
  table_build().join();
}

}  // namespace norb44
