#include "tools/engine-render/engine_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>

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

}  // namespace
}  // namespace engine_render
