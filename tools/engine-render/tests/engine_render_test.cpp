#include "tools/engine-render/engine_render.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/src/design/design_detection.h"
#include "engine/src/engine.h"
#include "platform/platform.h"
#include "tools/vst3-host/tests/signal_measures.h"

namespace engine_render {
namespace {

TEST(EngineRender, FeatureWords) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> word;
  } cases[] = {
      {"320", 0x140u},
      {"0x140", 0x140u},
      {"0XfF", 0xFFu},
      {"shipped", 0x140u},
      {"sources,core", 0x0Cu},
      {"shipped, sources ,core,filter_types", 0x15Cu},
      {"ears", 0x1u},
      {"sound", 0x400u},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"0x1g", std::nullopt},
      {"4294967296", std::nullopt},  // past 32 bits
      {"sources,,core", std::nullopt},
      {"pages", std::nullopt},  // owns no bit of its own
      {"Sources", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_features(c.text), c.word) << c.text;
}

TEST(EngineRender, OptionsAndControls) {
  const std::array argv = {"trelk-engine-render", "--features", "shipped,sources", "--control", "a.s1.eng=6",
                           "--control", "x=y=0.5", "--seconds", "0.5", "--out", "o.wav", "--require-sound"};
  const auto options = parse_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(options);
  EXPECT_EQ(options->features, 0x144u);
  ASSERT_EQ(options->controls.size(), 2u);
  EXPECT_EQ(options->controls[0].name, "a.s1.eng");
  EXPECT_EQ(options->controls[0].value, 6.0);
  EXPECT_EQ(options->controls[1].name, "x=y");  // split at the last '='
  EXPECT_EQ(options->seconds, 0.5);
  EXPECT_TRUE(options->require_sound);
  EXPECT_FALSE(options->require_headroom);
  EXPECT_EQ(options->notes.size(), 3u);  // the default phrase

  for (const char* bad : {"=1", "name=", "name=nan", "name"}) {
    const std::array args = {"trelk-engine-render", "--out", "o.wav", "--control", bad};
    EXPECT_FALSE(parse_options(static_cast<int>(args.size()), args.data())) << bad;
  }
  const std::array no_out = {"trelk-engine-render", "--seconds", "1"};
  EXPECT_FALSE(parse_options(static_cast<int>(no_out.size()), no_out.data()));
  const std::array missing_value = {"trelk-engine-render", "--out", "o.wav", "--notes"};
  EXPECT_FALSE(parse_options(static_cast<int>(missing_value.size()), missing_value.data()));
}

TEST(EngineRender, ShippedEngineSoundsAndRefusesUnknownControl) {
  Options options;
  options.output = "unused.wav";
  options.seconds = 0.25;
  options.notes = {{60, 0.0, 0.1, 0.8}};
  const RenderResult sounding = render(options);
  ASSERT_TRUE(sounding.error.empty()) << sounding.error;
  ASSERT_EQ(sounding.interleaved.size(), 2u * 12000u);
  float peak = 0.0f;
  for (float x : sounding.interleaved) peak = std::max(peak, std::fabs(x));
  EXPECT_GT(peak, 0.01f);

  options.controls = {{"no_such_control", 1.0}};
  EXPECT_FALSE(render(options).error.empty());
}

// scripts/run as this test program reaches it.
std::string engine_render_script_path() {
  std::string path = TRELK_RUN_SCRIPT;
#if defined(_WIN32)
  // The cross build's path is a Linux one; wine shows the Linux root as Z:.
  std::replace(path.begin(), path.end(), '/', '\\');
  path = "Z:" + path;
#endif
  return path;
}

// The script's "$root": the folder that holds its scripts/ folder.
std::string engine_render_script_root() {
  const std::string path = engine_render_script_path();
  return path.substr(0, path.size() - std::string_view("/scripts/run").size());
}

// The arguments after the program name of the trelk-engine-render command
// in scripts/run that writes `output` (continued lines joined, quotes taken
// off, "$root" put in, up to the "||"); empty when there is none.
std::vector<std::string> engine_render_script_arguments(std::string_view output) {
  std::ifstream in(platform::path_from_utf8(engine_render_script_path()));
  std::string command;
  for (std::string line; std::getline(in, line);) {
    command += line;
    if (!command.empty() && command.back() == '\\') {
      command.pop_back();
      continue;
    }
    if (command.find("trelk-engine-render\"") != std::string::npos && command.find(output) != std::string::npos) {
      break;
    }
    command.clear();
  }
  for (std::size_t at = command.find("$root"); at != std::string::npos; at = command.find("$root", at)) {
    command.replace(at, 5, engine_render_script_root());
  }
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Between single quotes every character stands for itself.
  bool literal = false;
  bool in_word = false;
  for (const char ch : command) {
    if (ch == '\'' && !quoted) {
      literal = !literal;
      in_word = true;
    } else if (literal) {
      word += ch;
    } else if (ch == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (ch == ' ' || ch == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (const auto stop = std::ranges::find(words, "||"); stop != words.end()) words.erase(stop, words.end());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// The full path's example in the README, rendered with scripts/run's own
// arguments: every build feature on, both layers, two routes, part A's
// arpeggiator, effects in three chains. It sounds, stays finite, and part
// A's steps start on the sixteenths of the engine's own 120 bpm (no host
// clock runs, so the player keeps its own from the first key): each
// step's attack rises within its first 10 ms, over part B's held chord.
TEST(EngineRender, TheFullPathExampleSoundsAndItsArpeggioKeepsTheSixteenths) {
  const std::vector<std::string> words = engine_render_script_arguments("norb44-full.wav");
  ASSERT_FALSE(words.empty()) << "no trelk-engine-render command writes norb44-full.wav in " << TRELK_RUN_SCRIPT;
  std::vector<const char*> argv = {"trelk-engine-render"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  const auto options = parse_options(static_cast<int>(argv.size()), argv.data());
  ASSERT_TRUE(options);
  ASSERT_EQ(options->sample_rate, 48000.0);
  const RenderResult rendered = render(*options);
  ASSERT_TRUE(rendered.error.empty()) << rendered.error;
  ASSERT_EQ(rendered.interleaved.size(), 2u * static_cast<std::size_t>(options->seconds * 48000.0));
  for (const vst3host::ChannelFigures& channel : vst3host::channel_figures(rendered.interleaved)) {
    EXPECT_TRUE(channel.finite);
    EXPECT_GE(channel.peak, vst3host::kSilentPeak);
  }

  // The keys are held together from the start; steps run while they are.
  ASSERT_FALSE(options->notes.empty());
  const double held = options->notes.front().length;
  constexpr std::size_t kStep = 6000;  // a sixteenth at 120 bpm and 48 kHz
  constexpr std::size_t kMs = 48;
  const std::vector<double> change = vst3host::testing::stereo_change(rendered.interleaved);
  const auto steps = static_cast<std::size_t>(held * 48000.0) / kStep;
  ASSERT_GE(steps, 8u);
  // The first step starts with the render: nothing before it to rise from.
  for (std::size_t k = 1; k < steps; ++k) {
    const std::size_t step = k * kStep;
    const std::size_t rise = vst3host::testing::steepest_rise(change, step - kStep / 2, step + kStep / 2, 10 * kMs);
    EXPECT_GE(rise + kMs, step) << "step " << k;
    EXPECT_LE(rise, step + 10 * kMs) << "step " << k;
  }
}

// The options of a command line, program name first; none when they do
// not parse.
std::optional<Options> engine_render_options(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"trelk-engine-render"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

std::string engine_render_demo_sound() { return engine_render_script_root() + "/tools/engine-render/sounds/demo.json"; }

// A short render with both layers' notes and every build feature on.
Options engine_render_sound_options() {
  Options options;
  options.features = 0x7ff;
  options.output = "unused.wav";
  options.seconds = 0.5;
  options.notes = {{48, 0.0, 0.4, 0.8}, {60, 0.0, 0.4, 0.8}};
  return options;
}

bool engine_render_same_audio(const RenderResult& a, const RenderResult& b) { return a.interleaved == b.interleaved; }

TEST(EngineRenderSound, CommandWords) {
  const struct {
    const char* text;
    std::optional<std::string> name;
    nlohmann::json params;
  } cases[] = {
      {"doc.read", "doc.read", nlohmann::json::object()},
      {"  doc.base  ", "doc.base", nlohmann::json::object()},
      {R"(rand.apply {"scope":"sound","amount":"wild"})", "rand.apply", {{"scope", "sound"}, {"amount", "wild"}}},
      {"doc.step\t{\"index\": 3}", "doc.step", {{"index", 3}}},
      // Params that are no object go to the entry as they are: it decides.
      {"var.recall [1, 2]", "var.recall", nlohmann::json::array({1, 2})},
      {"var.recall 7", "var.recall", 7},
      {"", std::nullopt, nullptr},
      {"   ", std::nullopt, nullptr},
      {"rand.apply {\"scope\":", std::nullopt, nullptr},
      {"rand.apply {} {}", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<SoundCommand> command = parse_sound_command(c.text);
    ASSERT_EQ(command.has_value(), c.name.has_value()) << c.text;
    if (!command) continue;
    EXPECT_EQ(command->name, *c.name) << c.text;
    EXPECT_EQ(command->params, c.params) << c.text;
  }
}

TEST(EngineRenderSound, OptionsKeepTheSoundAndItsCommandsInOrder) {
  const auto options = engine_render_options({"--sound", "pad.json", "--sound-command", "doc.base",
                                              "--control", "xy_mode=1", "--sound-command",
                                              R"(rand.apply {"seed":7})", "--out", "o.wav"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->sound, "pad.json");
  ASSERT_EQ(options->sound_commands.size(), 2u);
  EXPECT_EQ(options->sound_commands[0].name, "doc.base");
  EXPECT_EQ(options->sound_commands[1].name, "rand.apply");
  EXPECT_EQ(options->sound_commands[1].params, (nlohmann::json{{"seed", 7}}));
  EXPECT_EQ(options->controls.size(), 1u);

  EXPECT_FALSE(engine_render_options({"--out", "o.wav", "--sound-command", "rand.apply {"}));
  EXPECT_FALSE(engine_render_options({"--out", "o.wav", "--sound-command", ""}));
  EXPECT_FALSE(engine_render_options({"--out", "o.wav", "--sound"}));
}

TEST(EngineRenderSound, TheSoundAndItsCommandsNeedTheSoundFeature) {
  const std::uint32_t all_but_sound = 0x7ff & ~*parse_features("sound");
  const struct {
    const char* what;
    std::optional<std::string> sound;
    std::vector<SoundCommand> commands;
  } cases[] = {
      {"a Sound file", engine_render_demo_sound(), {}},
      {"a Sound command", std::nullopt, {{"doc.read", nlohmann::json::object()}}},
  };
  for (const auto& c : cases) {
    Options options = engine_render_sound_options();
    options.features = all_but_sound;
    options.sound = c.sound;
    options.sound_commands = c.commands;
    const RenderResult rendered = render(options);
    EXPECT_EQ(rendered.error, "--sound and --sound-command need the \"sound\" build feature") << c.what;
    EXPECT_TRUE(rendered.interleaved.empty()) << c.what;
  }
}

// A failing file or command ends the render with its own text, after the
// report of the steps before it.
TEST(EngineRenderSound, AFailureTextFailsTheRender) {
  const std::filesystem::path folder = platform::temp_dir() / "trelk-engine-render-sound-test";
  std::filesystem::create_directories(folder);
  const auto write = [&folder](const char* name, std::string_view text) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return platform::path_to_utf8(path);
  };
  const std::string saved_instance =
      write("instance.json", R"({"format":"velmor.state","schema":1,"kind":"state","product":"velmor-pellam"})");
  const std::string not_json = write("broken.json", "{\"format\":");
  const std::string missing = platform::path_to_utf8(folder / "missing.json");
  // 300 MB with nothing written: read whole, it would hold that much memory.
  const std::string huge = write("huge.json", "");
  std::filesystem::resize_file(platform::path_from_utf8(huge), 314572800);
  const std::string demo = engine_render_demo_sound();
  const struct {
    const char* what;
    std::optional<std::string> sound;
    std::vector<SoundCommand> commands;
    std::string title;     // the error begins with it and ": "
    std::string sentence;  // then holds this
    std::size_t reported;
  } cases[] = {
      {"a saved instance", saved_instance, {}, "sound " + saved_instance,
       "Not opened: this file is a saved instance, not a Sound", 0},
      {"text that is not JSON", not_json, {}, "sound " + not_json, "Not opened: this is not valid JSON", 0},
      {"no such file", missing, {}, "sound " + missing, "the file could not be read", 0},
      {"a file larger than any Sound, refused from its size", huge, {}, "sound " + huge,
       "Not opened: this Sound is 307200.0 KB and a Sound file is at most 256.0 KB", 0},
      {"a folder", platform::path_to_utf8(folder), {}, "sound " + platform::path_to_utf8(folder),
       "the file could not be read", 0},
      {"an unknown command", std::nullopt, {{"no.such", nlohmann::json::object()}}, "sound command no.such",
       "no document command no.such", 0},
      {"an unknown command after the Sound", demo, {{"no.such", nlohmann::json::object()}}, "sound command no.such",
       "no document command no.such", 1},
      {"a table command's refusal", demo, {{"rand.apply", {{"scope", "sound"}, {"amount", "loud"}}}},
       "sound command rand.apply", "invalid params (-32602): ", 1},
  };
  for (const auto& c : cases) {
    Options options = engine_render_sound_options();
    options.sound = c.sound;
    options.sound_commands = c.commands;
    const RenderResult rendered = render(options);
    EXPECT_TRUE(rendered.error.starts_with(c.title + ": ")) << c.what << ": " << rendered.error;
    EXPECT_NE(rendered.error.find(c.sentence, c.title.size()), std::string::npos) << c.what << ": " << rendered.error;
    EXPECT_TRUE(rendered.interleaved.empty()) << c.what;
    EXPECT_EQ(rendered.sound_report.size(), c.reported) << c.what;

    std::ostringstream out;
    EXPECT_FALSE(run(options, out)) << c.what;
    EXPECT_NE(out.str().find(rendered.error + "\nrender FAILED\n"), std::string::npos) << c.what << ": " << out.str();
  }
  std::filesystem::remove_all(folder);
}

// The Sound's values reach the engine through "panel.set" before the
// controls, which then have the last word: the demo gives layer B's first
// source the Modal engine, a control after it takes the source away again.
TEST(EngineRenderSound, TheSoundPlaysAndTheControlsComeAfterIt) {
  const Options plain = engine_render_sound_options();
  Options with_sound = plain;
  with_sound.sound = engine_render_demo_sound();
  Options layer_b_off = with_sound;
  layer_b_off.controls = {{"b_s1_engine", 0.0}, {"b_s2_engine", 0.0}};

  const RenderResult without = render(plain);
  const RenderResult played = render(with_sound);
  const RenderResult overridden = render(layer_b_off);
  for (const RenderResult* r : {&without, &played, &overridden}) ASSERT_TRUE(r->error.empty()) << r->error;
  EXPECT_FALSE(engine_render_same_audio(without, played));
  EXPECT_FALSE(engine_render_same_audio(played, overridden));
  ASSERT_EQ(played.sound_report.size(), 1u);
  EXPECT_EQ(played.sound_report[0], "sound " + *with_sound.sound + ": Loaded Demo Pad");
}

// The new document goes to the engine as well as the values: the drawn
// shape of LFO 1, which only the document carries, changes what the demo's
// route from LFO 1 does to layer A's filter.
TEST(EngineRenderSound, TheDocumentReachesTheVoice) {
  std::ifstream in(platform::path_from_utf8(engine_render_demo_sound()));
  nlohmann::json demo = nlohmann::json::parse(in);
  demo["curves"]["lfo.1"]["pts"] = nlohmann::json::parse("[[0.0, -1.0], [0.5, 1.0]]");
  const std::filesystem::path path = platform::temp_dir() / "trelk-engine-render-other-shape.json";
  std::ofstream(path, std::ios::binary) << demo.dump();

  Options options = engine_render_sound_options();
  options.sound = engine_render_demo_sound();
  const RenderResult drawn = render(options);
  options.sound = platform::path_to_utf8(path);
  const RenderResult redrawn = render(options);
  std::filesystem::remove(path);
  ASSERT_TRUE(drawn.error.empty()) << drawn.error;
  ASSERT_TRUE(redrawn.error.empty()) << redrawn.error;
  EXPECT_EQ(redrawn.sound_report, (std::vector<std::string>{"sound " + *options.sound + ": Loaded Demo Pad"}));
  EXPECT_FALSE(engine_render_same_audio(drawn, redrawn));
}

// Layer B's own mixer is the Sound's: switching it off in the file, or
// turning it down, is heard, and off is the level's floor.
TEST(EngineRenderSound, TheLayersMixerInTheFileIsHeard) {
  std::ifstream in(platform::path_from_utf8(engine_render_demo_sound()));
  const nlohmann::json demo = nlohmann::json::parse(in);
  Options options = engine_render_sound_options();
  options.sound = engine_render_demo_sound();
  const RenderResult played = render(options);
  ASSERT_TRUE(played.error.empty()) << played.error;

  const auto with = [&](const char* key, double value) {
    nlohmann::json changed = demo;
    changed["params"][key] = value;
    const std::filesystem::path path = platform::temp_dir() / "trelk-engine-render-mixer.json";
    std::ofstream(path, std::ios::binary) << changed.dump();
    Options o = engine_render_sound_options();
    o.sound = platform::path_to_utf8(path);
    RenderResult r = render(o);
    std::filesystem::remove(path);
    EXPECT_TRUE(r.error.empty()) << key << ": " << r.error;
    return r;
  };
  const RenderResult off = with("b.lay.on", 0.0);
  const RenderResult quiet = with("b.lay.vol", -40.0);
  const RenderResult floor = with("b.lay.vol", -144.0);
  EXPECT_FALSE(engine_render_same_audio(played, off));
  EXPECT_FALSE(engine_render_same_audio(played, quiet));
  EXPECT_FALSE(engine_render_same_audio(off, quiet));
  EXPECT_TRUE(engine_render_same_audio(off, floor));
}

// Windows editors often save a byte-order mark first: the Sound behind it
// plays as the same file without one.
TEST(EngineRenderSound, AByteOrderMarkBeforeTheSoundIsSkipped) {
  std::ifstream in(platform::path_from_utf8(engine_render_demo_sound()), std::ios::binary);
  const std::string demo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path path = platform::temp_dir() / "trelk-engine-render-marked.json";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" << demo;

  Options options = engine_render_sound_options();
  options.sound = engine_render_demo_sound();
  const RenderResult plain = render(options);
  options.sound = platform::path_to_utf8(path);
  const RenderResult marked = render(options);
  std::filesystem::remove(path);
  ASSERT_TRUE(plain.error.empty()) << plain.error;
  ASSERT_TRUE(marked.error.empty()) << marked.error;
  EXPECT_EQ(marked.sound_report, (std::vector<std::string>{"sound " + *options.sound + ": Loaded Demo Pad"}));
  EXPECT_TRUE(engine_render_same_audio(plain, marked));
}

// A Sound holds every row; a value for a control that this build does not
// publish (the module's shipped word switches the layers' controls off) is
// kept aside as a host keeps its parameter, not a failure.
TEST(EngineRenderSound, AValueForAControlTheBuildDoesNotPublishIsKeptAside) {
  Options refused = engine_render_sound_options();
  refused.features = *parse_features("shipped,sound");
  refused.controls = {{"a_s1_engine", 1.0}};
  ASSERT_FALSE(render(refused).error.empty()) << "the shipped word publishes the layers now: pick another word";

  Options options = engine_render_sound_options();
  options.features = refused.features;
  options.sound = engine_render_demo_sound();
  options.sound_commands = {{"rand.apply", {{"scope", "sound"}, {"amount", "wild"}, {"seed", 4242}}}};
  const RenderResult rendered = render(options);
  EXPECT_TRUE(rendered.error.empty()) << rendered.error;
  EXPECT_EQ(rendered.sound_report.size(), 2u);
}

// scripts/run's Sound render: the demo Sound opened without a note, the
// randomisation labelled, the pad on, and both channels sounding.
TEST(EngineRenderSound, TheDemoSoundRendersWithScriptRunsArguments) {
  const std::vector<std::string> words = engine_render_script_arguments("norb44-sound.wav");
  ASSERT_FALSE(words.empty()) << "no trelk-engine-render command writes norb44-sound.wav in " << TRELK_RUN_SCRIPT;
  const auto options = engine_render_options(words);
  ASSERT_TRUE(options);
  ASSERT_EQ(options->sound, engine_render_demo_sound());
  ASSERT_EQ(options->sound_commands.size(), 1u);
  EXPECT_EQ(options->sound_commands[0].name, "rand.apply");
  EXPECT_TRUE(options->require_sound);

  const RenderResult rendered = render(*options);
  ASSERT_TRUE(rendered.error.empty()) << rendered.error;
  ASSERT_EQ(rendered.sound_report.size(), 2u);
  EXPECT_EQ(rendered.sound_report[0], "sound " + *options->sound + ": Loaded Demo Pad");
  EXPECT_TRUE(rendered.sound_report[1].starts_with("sound command rand.apply: ")) << rendered.sound_report[1];
  for (const vst3host::ChannelFigures& channel : vst3host::channel_figures(rendered.interleaved)) {
    EXPECT_TRUE(channel.finite);
    EXPECT_GE(channel.peak, vst3host::kSilentPeak);
  }
  std::ostringstream out;
  Options quiet = *options;
  quiet.output = platform::path_to_utf8(platform::temp_dir() / "trelk-engine-render-demo-sound.wav");
  EXPECT_TRUE(run(quiet, out)) << out.str();
  EXPECT_NE(out.str().find(rendered.sound_report[0] + "\n" + rendered.sound_report[1] + "\n"), std::string::npos)
      << out.str();
  std::filesystem::remove(platform::path_from_utf8(quiet.output));
}

// ---- designs ----------------------------------------------------------------

std::string engine_render_design_fixture(std::string_view model) {
  return engine_render_script_root() + "/engine/src/tests/data/designs/" + std::string(model) + ".json";
}

// A short phrase of a design, on the module's shipped word.
Options engine_render_design_options(std::string design) {
  Options options;
  options.design = std::move(design);
  options.output = "unused.wav";
  options.seconds = 0.25;
  options.notes = {{48, 0.0, 0.2, 0.8}, {60, 0.05, 0.2, 0.8}};
  return options;
}

// Both channels finite and at least one sample at or above the silence
// threshold in each.
void engine_render_expect_sound(const RenderResult& rendered, std::string_view what) {
  ASSERT_TRUE(rendered.error.empty()) << what << ": " << rendered.error;
  ASSERT_FALSE(rendered.interleaved.empty()) << what;
  for (const vst3host::ChannelFigures& channel : vst3host::channel_figures(rendered.interleaved)) {
    EXPECT_TRUE(channel.finite) << what;
    EXPECT_GE(channel.peak, vst3host::kSilentPeak) << what;
  }
}

std::string engine_render_write_temp(const char* name, std::string_view text) {
  const std::filesystem::path path = platform::temp_dir() / name;
  std::ofstream(path, std::ios::binary) << text;
  return platform::path_to_utf8(path);
}

TEST(EngineRenderDesign, OptionsNameTheDesignTheSequencerAndTheHostClock) {
  const auto options = engine_render_options({"--design", "d.json", "--sequencer", "start", "--host-clock", "97.5",
                                              "--control", "cutoff=0.2", "--out", "o.wav"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->design, "d.json");
  EXPECT_TRUE(options->start_sequencer);
  EXPECT_EQ(options->host_tempo, 97.5);
  EXPECT_EQ(options->controls.size(), 1u);
  const auto plain = engine_render_options({"--out", "o.wav"});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->design);
  EXPECT_FALSE(plain->start_sequencer);
  EXPECT_FALSE(plain->host_tempo);
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--sequencer", "stop"}, {"--sequencer", "Start"}, {"--host-clock", "0"}, {"--host-clock", "-120"},
           {"--host-clock", "inf"}, {"--host-clock", "fast"}, {"--design"}}) {
    std::vector<std::string> words = {"--out", "o.wav"};
    words.insert(words.end(), bad.begin(), bad.end());
    EXPECT_FALSE(engine_render_options(words)) << bad.front() << " " << bad.back();
  }
}

// A design file plays its own model, not the built-in one; its members reach
// the readers as the file writes them, so a "modules" of null is no design
// modules and the same design with its members in another order and other
// white space plays the same.
TEST(EngineRenderDesign, ADesignFilePlaysItsModel) {
  const Options options = engine_render_design_options(engine_render_design_fixture("two_osc"));
  const RenderResult played = render(options);
  engine_render_expect_sound(played, "two_osc");
  EXPECT_EQ(played.interleaved.size(), 2u * 12000u);
  Options builtin = options;
  builtin.design.reset();
  EXPECT_FALSE(engine_render_same_audio(played, render(builtin)));

  std::ifstream in(platform::path_from_utf8(*options.design));
  const nlohmann::json fixture = nlohmann::json::parse(in);
  const std::string rewritten = engine_render_write_temp(
      "trelk-engine-render-rewritten.json",
      "{\"modules\" : null,\n\n  \"manual\":" + fixture.at("manual").dump(2) + ",\"netlist\":\t" +
          fixture.at("netlist").dump() + "}");
  const RenderResult again = render(engine_render_design_options(rewritten));
  std::filesystem::remove(platform::path_from_utf8(rewritten));
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_TRUE(engine_render_same_audio(played, again));

  std::ostringstream out;
  Options written = options;
  written.output = platform::path_to_utf8(platform::temp_dir() / "trelk-engine-render-design.wav");
  EXPECT_TRUE(run(written, out)) << out.str();
  EXPECT_TRUE(out.str().starts_with("design " + *options.design + "\n")) << out.str();
  std::filesystem::remove(platform::path_from_utf8(written.output));
}

// The controls reach the design's model as they reach the built-in one; a
// control the design does not publish is refused.
TEST(EngineRenderDesign, AControlChangesTheDesignsSound) {
  const Options plain = engine_render_design_options(engine_render_design_fixture("two_osc"));
  Options darker = plain;
  darker.controls = {{"cutoff", 0.1}};
  const RenderResult open = render(plain);
  const RenderResult closed = render(darker);
  engine_render_expect_sound(closed, "cutoff 0.1");
  EXPECT_FALSE(engine_render_same_audio(open, closed));
  // A lower cutoff takes energy away.
  EXPECT_LT(vst3host::channel_figures(closed.interleaved)[0].rms, vst3host::channel_figures(open.interleaved)[0].rms);

  Options unknown = plain;
  unknown.controls = {{"no_such_control", 1.0}};
  EXPECT_EQ(render(unknown).error, "\"panel.set\" refused no_such_control = 1");
}

// Every failure is one sentence headed by the file; what the engine refuses
// carries the engine's own message.
TEST(EngineRenderDesign, AFileThatDoesNotBuildFailsWithItsSentence) {
  std::ifstream in(platform::path_from_utf8(engine_render_design_fixture("two_osc")));
  const nlohmann::json fixture = nlohmann::json::parse(in);
  const std::string netlist = fixture.at("netlist").dump();
  const std::string manual = fixture.at("manual").dump();
  const std::string netlist_twice_format =
      "{\"format\": \"circuitml-netlist/1\", " + netlist.substr(1);
  const std::filesystem::path folder = platform::temp_dir() / "trelk-engine-render-design-test";
  std::filesystem::create_directories(folder);
  const std::string missing = platform::path_to_utf8(folder / "missing.json");
  const struct {
    const char* what;
    std::optional<std::string> text;  // none: the path is `missing`, or the folder itself
    bool folder = false;
    std::string sentence;  // after "design <path>: "
  } cases[] = {
      {"no such file", std::nullopt, false, "the file could not be read: "},
      {"a folder", std::nullopt, true, "the file could not be read: not a regular file"},
      {"text that is not JSON", "{\"netlist\":", false, "this is not valid JSON: "},
      {"JSON that is no object", "[1, 2]", false,
       "this is not a design file: it holds no object with the members \"netlist\" and \"manual\""},
      {"no manual", "{\"netlist\": " + netlist + "}", false, "this design file has no \"manual\" member"},
      {"no netlist", "{\"manual\": " + manual + "}", false, "this design file has no \"netlist\" member"},
      {"a member twice", "{\"netlist\": " + netlist + ", \"manual\": " + manual + ", \"netlist\": {}}", false,
       "the member \"netlist\" is given twice"},
      {"a netlist that is a text", "{\"netlist\": \"two_osc\", \"manual\": " + manual + "}", false,
       "the engine could not be built: the IR is not valid JSON: "},
      {"a key the netlist repeats", "{\"netlist\": " + netlist_twice_format + ", \"manual\": " + manual + "}", false,
       "the engine could not be built: the IR is not valid JSON: "},
      {"a manual that is no record", "{\"netlist\": " + netlist + ", \"manual\": 7}", false,
       "the engine could not be built: the manual model is not valid JSON: "},
      {"design modules that are no record",
       "{\"netlist\": " + netlist + ", \"manual\": " + manual + ", \"modules\": {}}", false,
       "the engine could not be built: the design modules file does not parse: "},
  };
  for (const auto& c : cases) {
    std::string path = c.folder ? platform::path_to_utf8(folder) : missing;
    if (c.text) {
      path = platform::path_to_utf8(folder / "design.json");
      std::ofstream(platform::path_from_utf8(path), std::ios::binary) << *c.text;
    }
    const Options options = engine_render_design_options(path);
    const RenderResult rendered = render(options);
    const std::string head = "design " + path + ": " + c.sentence;
    EXPECT_TRUE(rendered.error.starts_with(head)) << c.what << ": " << rendered.error;
    EXPECT_TRUE(rendered.interleaved.empty()) << c.what;
    std::ostringstream out;
    EXPECT_FALSE(run(options, out)) << c.what;
    EXPECT_NE(out.str().find(rendered.error + "\nrender FAILED\n"), std::string::npos) << c.what << ": " << out.str();
  }
  std::filesystem::remove_all(folder);
}

// The sequencer starts after the controls and plays with no key held; the
// host clock's tempo sets its pace. A design without one refuses with the
// engine's reason.
TEST(EngineRenderDesign, TheSequencerStartsAndFollowsTheHostClock) {
  Options options = engine_render_design_options(engine_render_design_fixture("song"));
  options.notes.clear();
  options.seconds = 1.0;
  const RenderResult idle = render(options);
  ASSERT_TRUE(idle.error.empty()) << idle.error;
  EXPECT_LT(vst3host::channel_figures(idle.interleaved)[0].peak, vst3host::kSilentPeak);

  options.start_sequencer = true;
  const RenderResult own = render(options);
  engine_render_expect_sound(own, "the sequencer on its own clock");
  options.host_tempo = 100.0;
  const RenderResult slow = render(options);
  options.host_tempo = 140.0;
  const RenderResult fast = render(options);
  engine_render_expect_sound(slow, "at 100 bpm");
  engine_render_expect_sound(fast, "at 140 bpm");
  EXPECT_FALSE(engine_render_same_audio(slow, fast));

  Options none = engine_render_design_options(engine_render_design_fixture("two_osc"));
  none.start_sequencer = true;
  const RenderResult refused = render(none);
  const std::string head = "the sequencer did not start: ";
  EXPECT_TRUE(refused.error.starts_with(head)) << refused.error;
  EXPECT_GT(refused.error.size(), head.size()) << "the engine's reason is missing";
  EXPECT_TRUE(refused.interleaved.empty());

  // The report says what the engine did, not what was asked.
  options.output = platform::path_to_utf8(platform::temp_dir() / "trelk-engine-render-sequencer.wav");
  for (const auto& [asked, said, unsaid] : {std::tuple{none, "sequencer not started", "sequencer started"},
                                            std::tuple{options, "sequencer started", "sequencer not started"}}) {
    std::ostringstream out;
    EXPECT_EQ(run(asked, out), asked.design != none.design) << out.str();
    EXPECT_NE(out.str().find(said), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find(unsaid), std::string::npos) << out.str();
  }
  std::filesystem::remove(platform::path_from_utf8(options.output));
}

// A render whose peak reaches -0.5 dBFS fails under --require-headroom, and
// only then: the Partials' chord sums onto its clamp at full scale.
TEST(EngineRenderDesign, HeadroomFailsARenderAtTheClampOnlyWhenAsked) {
  Options loud = engine_render_design_options(engine_render_design_fixture("partials"));
  loud.notes = {{48, 0.0, 0.6, 0.8}, {55, 0.25, 0.6, 0.8}, {60, 0.5, 0.4, 0.8}};
  loud.seconds = 1.0;
  loud.output = platform::path_to_utf8(platform::temp_dir() / "trelk-engine-render-headroom.wav");
  ASSERT_GE(vst3host::channel_figures(render(loud).interleaved)[0].peak, vst3host::kHeadroomPeak);
  Options quiet = engine_render_design_options(engine_render_design_fixture("two_osc"));
  quiet.output = loud.output;
  ASSERT_LT(vst3host::channel_figures(render(quiet).interleaved)[0].peak, vst3host::kHeadroomPeak);
  for (bool asked : {false, true}) {
    loud.require_headroom = quiet.require_headroom = asked;
    std::ostringstream out;
    EXPECT_EQ(run(loud, out), !asked) << out.str();
    EXPECT_NE(out.str().find("left: peak 1.000000, RMS"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(", at or above -0.5 dBFS"), std::string::npos) << out.str();
    std::ostringstream fine;
    EXPECT_TRUE(run(quiet, fine)) << fine.str();
    EXPECT_EQ(fine.str().find("-0.5 dBFS"), std::string::npos) << fine.str();
  }
  std::filesystem::remove(platform::path_from_utf8(loud.output));
}

// One design of each model family, played as scripts/run plays it: a kit's
// drums, a sequencer started on a host clock, a phrase for the others. Each
// sounds and stays finite, and together they reach every family but the
// Norb44's, which the built-in documents play.
TEST(EngineRenderDesign, OneDesignOfEveryModelFamilySounds) {
  const std::vector<vst3host::RenderNote> drums = {{36, 0.0, 0.1, 0.8}, {38, 0.06, 0.1, 0.8}, {42, 0.12, 0.1, 0.8}};
  const std::vector<vst3host::RenderNote> phrase = {{48, 0.0, 0.2, 0.8}, {55, 0.05, 0.2, 0.8}, {60, 0.1, 0.15, 0.8}};
  enum class Play { Phrase, Drums, Sequencer };
  const struct {
    const char* design;
    Play play;
  } cases[] = {
      {"click", Play::Sequencer}, {"song", Play::Sequencer}, {"steps", Play::Phrase},   {"grid", Play::Drums},
      {"console", Play::Drums},   {"pads", Play::Drums},     {"dust", Play::Drums},     {"spark", Play::Drums},
      {"touch", Play::Drums},     {"operator", Play::Phrase}, {"vector", Play::Phrase}, {"copy", Play::Phrase},
      {"stack", Play::Phrase},    {"station", Play::Phrase}, {"twin", Play::Phrase},    {"table", Play::Phrase},
      {"strap", Play::Phrase},    {"strain", Play::Phrase},  {"octet", Play::Phrase},   {"titan", Play::Phrase},
      {"wave_bank", Play::Phrase}, {"clav", Play::Phrase},   {"pocket", Play::Phrase},  {"bank", Play::Phrase},
      {"triple", Play::Phrase},   {"sextet", Play::Phrase},  {"pin_bank", Play::Phrase}, {"partials", Play::Phrase},
      {"two_osc", Play::Phrase},  {"duophonic", Play::Phrase},
      // The modular family has no test design of its own: the tool ships one.
      {"tools/engine-render/designs/two_panel.json", Play::Phrase},
  };
  std::set<engine::DesignFamily> reached;
  for (const auto& c : cases) {
    const std::string_view name = c.design;
    const std::string path = name.ends_with(".json") ? engine_render_script_root() + "/" + std::string(name)
                                                     : engine_render_design_fixture(name);
    Options options = engine_render_design_options(path);
    options.notes = c.play == Play::Drums ? drums : phrase;
    if (c.play == Play::Sequencer) {
      options.notes.clear();
      options.start_sequencer = true;
      options.host_tempo = 100.0;
    }
    engine_render_expect_sound(render(options), name);

    const auto texts = read_design_file(path);
    ASSERT_TRUE(texts) << name << ": " << texts.error();
    auto built = engine::Engine::from_documents(texts->netlist, texts->manual, texts->modules);
    ASSERT_TRUE(built) << name << ": " << built.error();
    const engine::DesignKinds kinds = engine::design_kinds(built->design());
    for (std::size_t f = 0; f < static_cast<std::size_t>(engine::DesignFamily::Count); ++f) {
      if (kinds.has(static_cast<engine::DesignFamily>(f))) reached.insert(static_cast<engine::DesignFamily>(f));
    }
  }
  for (std::size_t f = 0; f < static_cast<std::size_t>(engine::DesignFamily::Count); ++f) {
    const auto family = static_cast<engine::DesignFamily>(f);
    if (family == engine::DesignFamily::Norb44) continue;
    EXPECT_TRUE(reached.contains(family)) << "no design of family " << f;
  }
}

}  // namespace
}  // namespace engine_render
