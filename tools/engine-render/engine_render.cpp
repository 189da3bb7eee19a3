#include "tools/engine-render/engine_render.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <expected>
#include <fstream>
#include <functional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "common/json_read.h"
#include "common/json_write.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/commands/document_commands.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/engine.h"
#include "engine/src/sound/sound_entry.h"
#include "platform/platform.h"
#include "tools/vst3-host/wav_file.h"

namespace engine_render {
namespace {

std::string_view engine_render_trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::uint32_t> engine_render_switch(std::string_view name) {
  if (name == "shipped") return engine::kShippedBuildFeatures;
  const auto& names = engine::kBuildFeatureBitNames;
  const auto found = std::ranges::find(names, name);
  if (found == names.end()) return std::nullopt;
  return std::uint32_t{1} << static_cast<std::uint32_t>(found - names.begin());
}

// Sets one control as the module's audio object would; the refusal's text
// when the engine does not take it. The command holds a view of `name`,
// which the caller keeps alive.
std::optional<std::string> engine_render_panel_set(engine::Engine& engine, std::string_view name, double value) {
  const engine::DocumentCommand command = engine::PanelSet{name, value};
  if (engine.apply_command(command, engine::kHostParticipant) == engine::CommandAnswer::Applied) return std::nullopt;
  return fmt::format("\"panel.set\" refused {} = {}", name, value);
}

// The tool's side of the editor's document command: the engine's control
// values as the host values, the document the tool holds as the stored one;
// the changed values set through "panel.set" and a new document handed to
// the engine. `title` heads the report line and the failure.
struct EngineRenderSound {
  engine::Engine& engine;
  RenderResult& result;
  nlohmann::json document = nullptr;
  // The values a command gave controls this build does not publish (the
  // engine's catalogue lacks them, as the shipped word lacks the layers'):
  // kept here as a host keeps its parameters, so the next command sees them.
  engine::HostValues unplayed;

  // Every control of the design at the value the engine holds, its default
  // until one is set, then the values kept aside.
  engine::HostValues host_values() const {
    const engine::EngineDesign& design = engine.design();
    engine::HostValues values;
    for (const engine::Control& control : design.controls) {
      const auto stored = design.document.controls.find(control.name);
      values.insert_or_assign(std::string(control.name),
                              stored != design.document.controls.end() ? stored->second : control.default_value);
    }
    for (const auto& [key, value] : unplayed) values.insert_or_assign(key, value);
    return values;
  }

  bool run(std::string_view title, std::string_view name, const nlohmann::json& params) {
    const engine::HostValues values = host_values();
    auto outcome = engine::apply_sound_command(values, document, name, params);
    if (!outcome) {
      result.error = fmt::format("{}: {}", title, outcome.error());
      return false;
    }
    result.sound_report.push_back(outcome->label.empty() ? std::string(title)
                                                         : fmt::format("{}: {}", title, outcome->label));
    report_notes(outcome->reply);
    for (const auto& [key, value] : outcome->changes) {
      if (!engine.document_store().bind_control(key)) {
        unplayed.insert_or_assign(key, value);
        continue;
      }
      if (auto refused = engine_render_panel_set(engine, key, value)) {
        result.error = fmt::format("{}: {}", title, *refused);
        return false;
      }
    }
    if (outcome->doc) {
      document = std::move(*outcome->doc);
      engine.sound_command(common::to_json_text(document));
    }
    return true;
  }

  // What the opener set aside, adjusted or dropped on the way: the notes a
  // loaded or updated Sound's reply carries.
  void report_notes(const nlohmann::json& reply) {
    if (!reply.is_object()) return;
    const auto what = reply.find("what");
    if (what == reply.end() || !what->is_object()) return;
    const auto notes = what->find("notes");
    if (notes == what->end() || !notes->is_array()) return;
    for (const nlohmann::json& note : *notes) {
      if (note.is_string()) result.sound_report.push_back("  note: " + note.get<std::string>());
    }
  }
};

// The text of the file at `path`, or the failure's text. `refusal` sees the
// file's size before a byte of it is read and the length read after every
// chunk; a text from it ends the read.
std::expected<std::string, std::string> engine_render_file_text(
    const std::string& path, const std::function<std::optional<std::string>(std::uint64_t)>& refusal) {
  const auto unreadable = [](const platform::OsError& error) {
    std::string text = "the file could not be read";
    if (!error.message.empty()) text += ": " + error.message;
    return std::unexpected(std::move(text));
  };
  auto file = platform::open_regular_file(platform::path_from_utf8(path));
  if (!file) return unreadable(file.error());
  const auto size = file->size();
  if (!size) return unreadable(size.error());
  if (auto refused = refusal(*size)) return std::unexpected(std::move(*refused));
  std::string text;
  text.reserve(static_cast<std::size_t>(*size));
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    auto got = file->read_some(chunk);
    if (!got) return unreadable(got.error());
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(chunk.data()), *got);
    if (auto refused = refusal(text.size())) return std::unexpected(std::move(*refused));
  }
}

// A file larger than any Sound is refused from its size, before a byte of
// it is read, and the read stops as soon as the file has grown past that
// size since.
std::expected<std::string, std::string> engine_render_sound_text(const std::string& path) {
  return engine_render_file_text(path, [](std::uint64_t size) { return pellam::sound_file_size_refusal(size); });
}

// The byte a reader's position stands for: lines count line feeds, columns
// bytes, both from 1.
std::size_t engine_render_offset(std::string_view text, common::TextPosition at) {
  std::size_t line_start = 0;
  for (std::size_t line = 1; line < at.line; ++line) line_start = text.find('\n', line_start) + 1;
  return line_start + at.column - 1;
}

// The text of one member's value exactly as the file writes it, so that the
// document's own reader sees every key (a repeated one too) and counts its
// positions from the value's first character.
std::string engine_render_member_text(std::string_view text, const common::Node& value) {
  const std::size_t first = engine_render_offset(text, value.first);
  return std::string(text.substr(first, engine_render_offset(text, value.last) + 1 - first));
}

// The engine of the design file, or of the built-in documents without one;
// the failure's sentence.
std::expected<engine::Engine, std::string> engine_render_engine(const Options& options) {
  if (!options.design) {
    auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                                std::nullopt, options.features);
    if (!built) return std::unexpected("the engine could not be built: " + built.error());
    return built;
  }
  const std::string title = "design " + *options.design;
  auto texts = read_design_file(*options.design);
  if (!texts) return std::unexpected(title + ": " + texts.error());
  std::optional<std::string_view> modules;
  if (texts->modules) modules = *texts->modules;
  auto built = engine::Engine::from_documents(texts->netlist, texts->manual, modules, options.features);
  if (!built) return std::unexpected(title + ": the engine could not be built: " + built.error());
  return built;
}

// Each note's on and off as a frame, in time order (an off before an on at
// the same frame when the note that ends was listed first).
struct EngineRenderEvent {
  std::int64_t at = 0;
  bool on = false;
  const vst3host::RenderNote* note = nullptr;
};

}  // namespace

std::expected<DesignTexts, std::string> read_design_file(const std::string& path) {
  auto text = engine_render_file_text(path, [](std::uint64_t) { return std::optional<std::string>(); });
  if (!text) return std::unexpected(std::move(text.error()));
  const auto root = common::parse_json(*text);
  if (!root) return std::unexpected("this is not valid JSON: " + root.error().message);
  const common::Node::Object* members = root->object();
  if (members == nullptr) {
    return std::unexpected(std::string(
        "this is not a design file: it holds no object with the members \"netlist\" and \"manual\""));
  }
  // A member named twice would leave open which document is meant.
  const auto member = [&](std::string_view key) -> std::expected<const common::Node*, std::string> {
    const common::Node* found = nullptr;
    for (const common::Member& m : *members) {
      if (m.key != key) continue;
      if (found != nullptr) return std::unexpected(fmt::format("the member \"{}\" is given twice", key));
      found = &m.value;
    }
    return found;
  };
  DesignTexts texts;
  for (const auto& [key, target] : {std::pair{"netlist", &texts.netlist}, std::pair{"manual", &texts.manual}}) {
    const auto found = member(key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return std::unexpected(fmt::format("this design file has no \"{}\" member", key));
    *target = engine_render_member_text(*text, **found);
  }
  const auto modules = member("modules");
  if (!modules) return std::unexpected(modules.error());
  if (*modules != nullptr) texts.modules = engine_render_member_text(*text, **modules);
  return texts;
}

std::optional<SoundCommand> parse_sound_command(std::string_view text) {
  text = engine_render_trimmed(text);
  const std::size_t blank = std::min(text.find_first_of(" \t"), text.size());
  SoundCommand command;
  command.name = std::string(text.substr(0, blank));
  if (command.name.empty()) return std::nullopt;
  const std::string_view params = engine_render_trimmed(text.substr(blank));
  if (params.empty()) return command;
  command.params = nlohmann::json::parse(params, nullptr, false);
  if (command.params.is_discarded()) return std::nullopt;
  return command;
}

std::optional<std::uint32_t> parse_features(std::string_view text) {
  text = engine_render_trimmed(text);
  if (text.empty()) return std::nullopt;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    const std::string_view digits = text.substr(2);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }
  if (std::isdigit(static_cast<unsigned char>(text.front())) != 0) return vst3host::parse_number<std::uint32_t>(text);
  std::uint32_t word = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(','), text.size());
    const auto bit = engine_render_switch(engine_render_trimmed(text.substr(0, comma)));
    if (!bit) return std::nullopt;
    word |= *bit;
    if (comma == text.size()) return word;
    text.remove_prefix(comma + 1);
  }
}

std::optional<Options> parse_options(int argc, const char* const* argv) {
  Options options;
  options.notes = {{60, 0.0, 0.5, 0.8}, {64, 0.5, 0.5, 0.8}, {67, 1.0, 0.5, 0.8}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--require-sound") {
      options.require_sound = true;
      continue;
    }
    if (name == "--require-headroom") {
      options.require_headroom = true;
      continue;
    }
    if (++i >= argc) return std::nullopt;
    const std::string_view value = argv[i];
    if (name == "--features") {
      const auto word = parse_features(value);
      if (!word) return std::nullopt;
      options.features = *word;
    } else if (name == "--control") {
      auto setting = vst3host::parse_param_setting(value);
      if (!setting || !std::isfinite(setting->value)) return std::nullopt;
      options.controls.push_back(std::move(*setting));
    } else if (name == "--design") {
      options.design = std::string(value);
    } else if (name == "--sequencer") {
      if (value != "start") return std::nullopt;
      options.start_sequencer = true;
    } else if (name == "--host-clock") {
      const auto tempo = vst3host::parse_number<double>(value);
      if (!tempo || !(*tempo > 0.0) || !std::isfinite(*tempo)) return std::nullopt;
      options.host_tempo = *tempo;
    } else if (name == "--sound") {
      options.sound = std::string(value);
    } else if (name == "--sound-command") {
      auto command = parse_sound_command(value);
      if (!command) return std::nullopt;
      options.sound_commands.push_back(std::move(*command));
    } else if (name == "--notes") {
      auto notes = vst3host::parse_render_notes(value);
      if (!notes) return std::nullopt;
      options.notes = std::move(*notes);
    } else if (name == "--seconds") {
      const auto s = vst3host::parse_number<double>(value);
      if (!s || !(*s >= 0.0) || *s > 3600.0) return std::nullopt;
      options.seconds = *s;
    } else if (name == "--rate") {
      const auto r = vst3host::parse_number<double>(value);
      if (!r || !(*r > 0.0) || !std::isfinite(*r)) return std::nullopt;
      options.sample_rate = *r;
    } else if (name == "--block-size") {
      const auto b = vst3host::parse_number<std::size_t>(value);
      if (!b || *b == 0 || *b > engine::kMaxRenderFrames) return std::nullopt;
      options.block_size = *b;
    } else if (name == "--out") {
      options.output = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.output.empty()) return std::nullopt;
  return options;
}

RenderResult render(const Options& options) {
  RenderResult result;
  auto built = engine_render_engine(options);
  if (!built) {
    result.error = std::move(built.error());
    return result;
  }
  engine::Engine& engine = *built;
  const double rate = options.sample_rate;
  engine.prepare(rate);
  if (options.sound || !options.sound_commands.empty()) {
    if (!engine.feature_enabled("sound")) {
      result.error = "--sound and --sound-command need the \"sound\" build feature";
      return result;
    }
    EngineRenderSound sound{engine, result, nullptr, {}};
    if (options.sound) {
      const std::string title = "sound " + *options.sound;
      const std::expected<std::string, std::string> text = engine_render_sound_text(*options.sound);
      if (!text) {
        result.error = title + ": " + text.error();
        return result;
      }
      if (!sound.run(title, "preset.load", nlohmann::json{{"json", *text}})) return result;
    }
    for (const SoundCommand& command : options.sound_commands) {
      if (!sound.run("sound command " + command.name, command.name, command.params)) return result;
    }
  }
  for (const vst3host::ParamSetting& control : options.controls) {
    if (auto refused = engine_render_panel_set(engine, control.name, control.value)) {
      result.error = std::move(*refused);
      return result;
    }
  }
  // As the module's drain thread would before the first block.
  engine.journal_drain()();
  if (options.start_sequencer) {
    if (auto started = engine.start_sequencer(rate); !started) {
      result.error = "the sequencer did not start: " + started.error();
      return result;
    }
    result.sequencer_started = true;
  }

  std::vector<EngineRenderEvent> timeline;
  for (const vst3host::RenderNote& n : options.notes) {
    timeline.push_back({std::llround(n.start * rate), true, &n});
    timeline.push_back({std::llround((n.start + n.length) * rate), false, &n});
  }
  std::ranges::stable_sort(timeline, std::less{}, &EngineRenderEvent::at);

  const auto total = static_cast<std::size_t>(std::max<std::int64_t>(std::llround(options.seconds * rate), 0));
  std::vector<float> left(options.block_size);
  std::vector<float> right(options.block_size);
  result.interleaved.reserve(total * 2);
  std::size_t next = 0;
  for (std::size_t at = 0; at < total;) {
    for (; next < timeline.size() && timeline[next].at <= static_cast<std::int64_t>(at); ++next) {
      const EngineRenderEvent& e = timeline[next];
      const int note = e.note->note;
      if (e.on) {
        engine.set_velocity(e.note->velocity);
        (void)engine.note_on(note, rate, e.note->velocity * 127.0 > 100.0);
      } else {
        engine.note_off(note);
      }
    }
    // Up to the block's end or the next event, whichever comes first.
    std::size_t n = std::min(options.block_size, total - at);
    if (next < timeline.size()) n = std::min(n, static_cast<std::size_t>(timeline[next].at) - at);
    const std::span<float> l = std::span(left).first(n);
    const std::span<float> r = std::span(right).first(n);
    // The beat at the pass's first frame, as the module gives each pass.
    if (options.host_tempo) {
      const double tempo = *options.host_tempo;
      engine.host_clock = engine::HostClock{tempo, true, static_cast<double>(at) * tempo / 60.0 / rate};
    }
    engine.render(l, r);
    for (std::size_t i = 0; i < n; ++i) {
      result.interleaved.push_back(l[i]);
      result.interleaved.push_back(r[i]);
    }
    at += n;
  }
  return result;
}

bool run(const Options& options, std::ostream& out) {
  if (options.design) out << fmt::format("design {}\n", *options.design);
  out << fmt::format("build features 0x{:x}, {} control setting(s), {} note(s), {} s at {} Hz\n", options.features,
                     options.controls.size(), options.notes.size(), options.seconds, options.sample_rate);
  if (options.sound || !options.sound_commands.empty()) {
    out << fmt::format("Sound {}, {} Sound command(s)\n", options.sound.value_or("none"), options.sound_commands.size());
  }
  const RenderResult rendered = render(options);
  if (options.start_sequencer || options.host_tempo) {
    out << fmt::format("sequencer {}, host clock {}\n", rendered.sequencer_started ? "started" : "not started",
                       options.host_tempo ? fmt::format("{} bpm from beat 0", *options.host_tempo) : "none");
  }
  for (const std::string& line : rendered.sound_report) out << line << '\n';
  if (!rendered.error.empty()) {
    out << rendered.error << "\nrender FAILED\n";
    return false;
  }
  bool ok = true;
  const auto figures = vst3host::channel_figures(rendered.interleaved);
  constexpr std::array<const char*, 2> kNames = {"left", "right"};
  for (std::size_t c = 0; c < 2; ++c) {
    const bool silent = figures[c].peak < vst3host::kSilentPeak;
    const bool clipped = figures[c].peak >= vst3host::kHeadroomPeak;
    out << fmt::format("{}: peak {:.6f}, RMS {:.6f}{}{}{}\n", kNames[c], figures[c].peak, figures[c].rms,
                       silent ? ", silent" : "", clipped ? ", at or above -0.5 dBFS" : "",
                       figures[c].finite ? "" : ", samples not finite");
    ok = ok && figures[c].finite && !(options.require_sound && silent) && !(options.require_headroom && clipped);
  }
  const std::string bytes =
      vst3host::float_stereo_wav(rendered.interleaved, static_cast<std::uint32_t>(std::llround(options.sample_rate)));
  std::ofstream file(platform::path_from_utf8(options.output), std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const bool written = static_cast<bool>(file);
  out << fmt::format("write {}: {}\n", options.output, written ? "ok" : "FAILED");
  ok = ok && written;
  out << (ok ? "render ok\n" : "render FAILED\n");
  return ok;
}

}  // namespace engine_render
