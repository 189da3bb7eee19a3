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
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace engine_render
