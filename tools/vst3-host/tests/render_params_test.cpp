// The render command's parameter settings and its figures, on the built
// module.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/tests/test_module.h"

namespace vst3host {
namespace {

constexpr const char* kMode = "manual Mode";
constexpr const char* kPanA = "manual Part A Part Pan";
constexpr const char* kPanB = "manual Part B Part Pan";
constexpr double kSplit = 2.0;  // SINGLE, DUAL, SPLIT

TEST(ParseParamSetting, SplitsAtTheLastEqualsSign) {
  const auto pan = parse_param_setting("manual Part A Part Pan=-0.25");
  ASSERT_TRUE(pan.has_value());
  EXPECT_EQ(pan->name, kPanA);
  EXPECT_EQ(pan->value, -0.25);
  const auto odd = parse_param_setting("a=b=1e3");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->name, "a=b");
  EXPECT_EQ(odd->value, 1000.0);
  for (const char* bad : {"", "Mode", "=1", "Mode=", "Mode=two", "Mode=1x", "Mode=nan", "Mode=inf"}) {
    EXPECT_FALSE(parse_param_setting(bad).has_value()) << bad;
  }
}

class RenderParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::loaded().module.has_value()) << testing::loaded().module.error(); }

  // A short render of `notes` with the settings; none when it failed.
  std::optional<Rendered> render(std::vector<ParamSetting> params, std::vector<RenderNote> notes,
                                 double seconds = 0.5) {
    RenderOptions options;
    options.params = std::move(params);
    options.notes = std::move(notes);
    options.seconds = seconds;
    report_.str({});
    return render_samples(*testing::loaded().module, options, report_);
  }

  std::ostringstream report_;
};

TEST_F(RenderParamsTest, TitlesAndIdsNameParametersAndTheValueArrivesAtThePlugIn) {
  const auto rendered = render({{kMode, kSplit}, {"34", -1.0}, {kPanB, 0.5}}, {{60, 0.0, 0.2, 0.8}});
  ASSERT_TRUE(rendered.has_value()) << report_.str();
  const std::string text = report_.str();
  // Plain values become normalized ones through the controller: the mode's
  // last step, and a pan range of -1 to 1.
  for (const char* line : {"\"manual Mode\" = 2: parameter 80, normalized 1.000000",
                           "\"34\" = -1: parameter 34, normalized 0.000000",
                           "\"manual Part B Part Pan\" = 0.5: parameter 74, normalized 0.750000",
                           "ok    the plug-in took parameter 80", "ok    the plug-in took parameter 34",
                           "ok    the plug-in took parameter 74"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(rendered->interleaved.size(), 2u * 24000u);
}

TEST_F(RenderParamsTest, AnUnknownNameOrAValueOutOfRangeStopsTheRenderBeforeProcessing) {
  struct Case {
    ParamSetting setting;
    const char* error;
  };
  const Case cases[] = {
      {{"Nonesuch", 1.0}, "no parameter \"Nonesuch\""},
      {{"Part Pan", 0.0}, "no parameter \"Part Pan\""},  // a short title is no name
      {{"124", 0.0}, "no parameter \"124\""},
      {{kMode, 3.0}, "\"manual Mode\" = 3 lies outside its range 0 to 2"},
      {{kPanA, -1.5}, "\"manual Part A Part Pan\" = -1.5 lies outside its range -1 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.name);
    // A good setting first: the bad one still stops everything.
    EXPECT_FALSE(render({{kPanB, 0.0}, c.setting}, {{60, 0.0, 0.2, 0.8}}).has_value());
    const std::string text = report_.str();
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    EXPECT_EQ(text.find("setupProcessing"), std::string::npos) << text;
  }
}

TEST(ChannelFigures, PeakRmsAndNonFiniteSamplesPerChannel) {
  const float samples[] = {0.5f, 0.0f, -0.5f, 0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.5f, -0.25f};
  const auto figures = channel_figures(samples);
  EXPECT_EQ(figures[0].peak, 0.5f);
  EXPECT_DOUBLE_EQ(figures[0].rms, 0.5);
  EXPECT_TRUE(figures[0].finite);
  EXPECT_EQ(figures[1].peak, 0.25f);
  EXPECT_DOUBLE_EQ(figures[1].rms, 0.125);
  EXPECT_FALSE(figures[1].finite);
}

// ---- these need the sounding Norb44 voice: they fail while it renders
// silence, and pass once it plays ----

// The renders scripts/run makes: a DUAL chord (the default mode) and a
// SPLIT pair, each with sound on both channels.
TEST_F(RenderParamsTest, TheRunScriptRendersSoundOnBothChannels) {
  struct Case {
    const char* what;
    std::vector<ParamSetting> params;
    std::vector<RenderNote> notes;
  };
  const Case cases[] = {
      {"chord", {}, {{48, 0, 1, 0.8}, {55, 0, 1, 0.8}, {60, 0, 1, 0.8}, {64, 0, 1, 0.8}, {67, 0, 1, 0.8}}},
      {"split", {{kMode, kSplit}}, {{43, 0, 1, 0.8}, {72, 0, 1, 0.8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rendered = render(c.params, c.notes, 1.0);
    ASSERT_TRUE(rendered.has_value()) << report_.str();
    for (const ChannelFigures& channel : rendered->channels) {
      EXPECT_TRUE(channel.finite);
      EXPECT_GE(channel.peak, kSilentPeak) << "silent: does the Norb44 voice play yet?";
    }
  }
}

// The five-note chord at full velocity rises into the output's soft clip:
// under --require-headroom that fails the render, which still writes its
// file; without it the render passes.
TEST_F(RenderParamsTest, HeadroomFailsARenderThatReachesTheSoftClipOnlyWhenAsked) {
  RenderOptions options;
  options.notes = {{48, 0, 2, 1.0}, {55, 0, 2, 1.0}, {60, 0, 2, 1.0}, {64, 0, 2, 1.0}, {67, 0, 2, 1.0}};
  options.seconds = 2.0;
  options.output = platform::path_to_utf8(platform::temp_dir() / "trelk-vst3-host-headroom.wav");
  for (bool asked : {false, true}) {
    options.require_headroom = asked;
    std::ostringstream out;
    EXPECT_EQ(render_instance(*testing::loaded().module, options, out), !asked) << out.str();
    EXPECT_NE(out.str().find(", at or above -0.5 dBFS"), std::string::npos) << out.str();
    EXPECT_TRUE(std::filesystem::exists(platform::path_from_utf8(options.output)));
    std::filesystem::remove(platform::path_from_utf8(options.output));
  }
}

// In SPLIT, a key below the split point (60) plays part B and one above it
// part A: with A panned hard left and B hard right, each note sounds on its
// part's side.
TEST_F(RenderParamsTest, SplitPlaysEachPartOnItsSideOfTheSplitPoint) {
  struct Case {
    int note;
    std::size_t loud;  // 0 left, 1 right
  };
  for (const Case c : {Case{43, 1}, Case{72, 0}}) {
    SCOPED_TRACE(c.note);
    const auto rendered = render({{kMode, kSplit}, {kPanA, -1.0}, {kPanB, 1.0}}, {{c.note, 0.0, 1.0, 0.8}}, 1.0);
    ASSERT_TRUE(rendered.has_value()) << report_.str();
    const ChannelFigures& loud = rendered->channels[c.loud];
    const ChannelFigures& quiet = rendered->channels[1 - c.loud];
    EXPECT_GE(loud.peak, kSilentPeak) << "silent: does the Norb44 voice play yet?";
    // At least 20 dB apart.
    EXPECT_GT(loud.rms, 10.0 * quiet.rms);
  }
}

}  // namespace
}  // namespace vst3host
