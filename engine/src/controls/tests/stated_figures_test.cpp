#include "engine/src/controls/stated_figures.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

StatedFigure behaviour_figure(std::string name, std::string value, PageList pages = {1},
                    std::string behaviour = "b", std::string block = "") {
  return StatedFigure{std::move(name), std::move(value), std::nullopt, std::move(pages),
                      std::move(behaviour), std::move(block), "", "behaviour parameter"};
}

StatedFigure stated_value(std::string name, std::string text, PageList pages = {1}) {
  return StatedFigure{std::move(name), std::move(text), std::nullopt, std::move(pages),
                      "", "", "", "stated value"};
}

std::vector<std::string> names_of(const std::vector<StatedFigure>& figures) {
  std::vector<std::string> names;
  for (const StatedFigure& f : figures) names.push_back(f.name);
  return names;
}

TEST(BehaviourParameterValue, ParametersFirstThenValues) {
  ManualModel manual;
  ModelValue v;
  v.name = "rate";
  v.value = "3 Hz";
  v.unit = "Hz";
  v.pages = {9};
  manual.values = {v};
  v.name = "depth";
  manual.values.push_back(v);
  EXPECT_EQ(names_of(behaviour_parameter_value(manual)), (std::vector<std::string>{"rate", "depth"}));
  for (const StatedFigure& f : behaviour_parameter_value(manual)) {
    EXPECT_EQ(f.origin, "stated value");
    EXPECT_TRUE(f.behaviour.empty() && f.block.empty() && f.kind.empty());
  }

  ModelBehaviour empty;
  empty.id = "silent";
  ModelBehaviour lfo;
  lfo.id = "lfo";
  lfo.block = "LFO";
  lfo.kind = "oscillator";
  ModelParameter p;
  p.name = "rate";
  p.value = "0.1 to 20";
  p.pages = {4};
  lfo.parameters = {p};
  p.name = "shape";
  lfo.parameters.push_back(p);
  ModelBehaviour env = lfo;
  env.id = "env";
  env.parameters.resize(1);
  env.parameters[0].name = "attack";
  manual.behaviours = {empty, lfo, env};
  const auto figures = behaviour_parameter_value(manual);
  EXPECT_EQ(names_of(figures),
            (std::vector<std::string>{"rate", "shape", "attack", "rate", "depth"}));
  EXPECT_EQ(figures[0], (StatedFigure{"rate", "0.1 to 20", std::nullopt, {4}, "lfo", "LFO",
                                      "oscillator", "behaviour parameter"}));
  EXPECT_EQ(figures[3], (StatedFigure{"rate", "3 Hz", "Hz", {9}, "", "", "", "stated value"}));
}

TEST(ListsSeveralItems, CommaOrSpacedAnd) {
  struct Case {
    std::string_view text;
    bool lists;
  };
  const Case cases[] = {
      {"saw, pulse", true},  {"one,", true},          {"saw and pulse", true},
      {"Saw AND Pulse", true}, {"sawandpulse", false}, {"saw/pulse", false},
      {"", false},           {"and", false},
  };
  for (const Case& c : cases) EXPECT_EQ(lists_several_items(c.text), c.lists) << c.text;
}

TEST(BehaviourFilters, EachAnswersTheNextPassingFigure) {
  const std::vector<StatedFigure> figures = {
      behaviour_figure("modes", "A, B", {1}, "lfo", "LFO"),
      behaviour_figure("modes", "polyphonic keys", {2}, "kbd", "Articulator 1"),
      behaviour_figure("modes", "Single and Multi", {3}, "art", "Articulator 1"),
      stated_value("modes", "X, Y", {4}),
      behaviour_figure("modes", "POLYPHONIC, always", {5}, "art", "articulation"),
  };
  std::vector<const StatedFigure*> refs;
  for (const StatedFigure& f : figures) refs.push_back(&f);
  const auto all = [&](auto filter) {
    std::vector<const StatedFigure*> found;
    FigureRefs rest = refs;
    while (const StatedFigure* f = filter(rest)) found.push_back(f);
    EXPECT_TRUE(rest.empty());
    return found;
  };
  using Found = std::vector<const StatedFigure*>;
  EXPECT_EQ(all(behaviour_filter_polyphonic), (Found{&figures[1], &figures[4]}));
  EXPECT_EQ(all(behaviour_filter_articulator), (Found{&figures[2], &figures[4]}));
  EXPECT_EQ(all(behaviour_filter_and), (Found{&figures[0], &figures[2], &figures[3], &figures[4]}));
  EXPECT_EQ(all([](FigureRefs& rest) { return behaviour_filter_named(rest, "art"); }),
            (Found{&figures[2], &figures[4]}));
  // An empty id matches the stated values, which belong to no behaviour.
  EXPECT_EQ(all([](FigureRefs& rest) { return behaviour_filter_named(rest, ""); }),
            (Found{&figures[3]}));
}

TEST(CountListedItems, CommaFirstThenSlash) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  const Case cases[] = {
      {"a, b, , c", 3}, {"a / b / c", 3}, {"a/b, c", 2}, {"", 0},
      {"/", 0},         {"one", 1},       {"a,\u3000,b", 2}, {"a\t/\tb", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_listed_items(c.text), c.count) << c.text;
}

TEST(StatedValue, FirstNamedFigureWithAFiniteNumber) {
  const std::string huge = "1" + std::string(400, '0');
  std::vector<StatedFigure> figures = {stated_value("tune", "5"), stated_value("cv out level", "none"),
                                       stated_value("CV out level", huge + " V"),
                                       stated_value("cv out level", "2.5 V", {3, 4})};
  figures[0].unit = "serial number";
  const std::vector<std::string_view> names = {"tune", "cv out level"};
  EXPECT_EQ(stated_value(figures, names), (StatedValue{2.5, {3, 4}}));
  const std::vector<std::string_view> other = {"depth"};
  EXPECT_FALSE(stated_value(figures, other));
}

TEST(StatedItems, ExactCountAfterBrackets) {
  const std::vector<StatedFigure> figures = {stated_value("vco range", "16' / 8' / 4'"),
                                             stated_value("vco range", " (16' / 8', 4' / 2') "),
                                             stated_value("vco range", "32' / 16' / 8' / 4'")};
  EXPECT_EQ(stated_items(figures, "VCO range", 4),
            (std::vector<std::string>{"16'", "8'", "4'", "2'"}));
  EXPECT_EQ(stated_items(figures, "vco range", 3),
            (std::vector<std::string>{"16'", "8'", "4'"}));
  EXPECT_FALSE(stated_items(figures, "vco range", 5));
  EXPECT_FALSE(stated_items(figures, "transpose", 4));
}

TEST(FindStatedFigure, EqualSlugsValuesBeforeParameters) {
  ManualModel manual;
  ModelBehaviour b;
  ModelParameter p;
  p.name = "Filter Slope";
  p.value = "12 dB";
  b.parameters = {p};
  p.name = "Waveform generator count";
  p.value = "2";
  p.pages = {8};
  b.parameters.push_back(p);
  manual.behaviours = {b};
  ModelValue v;
  v.name = "filter-slope";
  v.value = "24 dB/oct";
  v.unit = "dB";
  v.applies_to = "VCF";
  v.pages = {3};
  manual.values = {v};
  EXPECT_EQ(find_stated_figure(manual, "filter slope"),
            (FoundFigure{"filter-slope", "24 dB/oct", "dB", {3}, "VCF"}));
  EXPECT_EQ(find_stated_figure(manual, "waveform generator count"),
            (FoundFigure{"Waveform generator count", "2", std::nullopt, {8}, std::nullopt}));
  EXPECT_FALSE(find_stated_figure(manual, "waveform generator"));  // contained, not equal
}

TEST(FiguresForAll, EveryNameMustFindOne) {
  const std::vector<StatedFigure> figures = {stated_value("env attack", "1 ms"), stated_value("env decay", "2 s"),
                                             stated_value("ENV attack", "1 ms"), stated_value("env attack", "5 ms")};
  const std::vector<std::string_view> both = {"attack", "env"};
  EXPECT_EQ(figures_for_all(figures, both),
            (std::vector<const StatedFigure*>{&figures[0], &figures[2], &figures[3], &figures[1]}));
  const std::vector<std::string_view> one_missing = {"attack", "release"};
  EXPECT_TRUE(figures_for_all(figures, one_missing).empty());
}

// Figures of a Strap whose notes print every stop's volts.
std::vector<StatedFigure> strap_figures(std::string range_list = "") {
  std::vector<StatedFigure> figures = {
      stated_value("16-foot range data", "2 V", {12}), stated_value("8-foot range data", "3 V", {12}),
      stated_value("4-foot range data", "4 V", {13}),  stated_value("2-foot range data", "5 V", {11}),
      stated_value("lowest F key CV data with L transpose", "2.5 V", {14}),
      stated_value("lowest F key CV data with M transpose", "3.5 V", {14}),
      stated_value("lowest F key CV data with H transpose", "4.5 V", {14}),
  };
  if (!range_list.empty()) figures.insert(figures.begin(), stated_value("VCO range", range_list, {10}));
  return figures;
}

TEST(StrapStops, NothingStatedGivesTheDefaults) {
  StrapStops expected;
  expected.range_positions = {"16'", "8'", "4'", "2'"};
  expected.transpose_positions = {"L", "M", "H"};
  expected.range_octaves = {-1, 0, 1, 2};
  expected.transpose_offsets = {-1, 0, 1};
  EXPECT_EQ(strap_stops({}), expected);
}

TEST(StrapStops, OffsetsFromStatedVolts) {
  const StrapStops plain = strap_stops(strap_figures());
  EXPECT_EQ(plain.range_octaves, (std::array<double, 4>{-1, 0, 1, 2}));
  EXPECT_EQ(plain.transpose_offsets, (std::array<double, 3>{-1, 0, 1}));
  EXPECT_TRUE(plain.range_from_manual);
  EXPECT_TRUE(plain.transpose_from_manual);
  EXPECT_FALSE(plain.sensitivity_stated);
  EXPECT_EQ(plain.sensitivity, 1.0);
  EXPECT_EQ(plain.pages, (PageList{11, 12, 13, 14}));
  EXPECT_EQ(plain.note,
            "range data 16' 2 V, 8' 3 V, 4' 4 V, 2' 5 V; transpose CV data L 2.5 V, M 3.5 V, "
            "H 4.5 V");

  auto with_sensitivity = strap_figures();
  with_sensitivity.push_back(stated_value("CV output sensitivity", "2 V/oct", {3}));
  const StrapStops scaled = strap_stops(with_sensitivity);
  EXPECT_EQ(scaled.range_octaves, (std::array<double, 4>{-0.5, 0, 0.5, 1}));
  EXPECT_EQ(scaled.transpose_offsets, (std::array<double, 3>{-0.5, 0, 0.5}));
  EXPECT_TRUE(scaled.sensitivity_stated);
  EXPECT_EQ(scaled.pages, (PageList{3, 11, 12, 13, 14}));

  for (const std::string& bad :
       std::vector<std::string>{"0 V/oct", "-1 V", "1" + std::string(400, '0') + " V"}) {
    auto figures = strap_figures();
    figures.push_back(stated_value("cv out sensitivity", bad, {3}));
    const StrapStops ignored = strap_stops(figures);
    EXPECT_FALSE(ignored.sensitivity_stated) << bad;
    EXPECT_EQ(ignored.sensitivity, 1.0) << bad;
    EXPECT_EQ(ignored.pages, (PageList{11, 12, 13, 14})) << bad;
  }
}

TEST(StrapStops, StatedPositionLists) {
  const StrapStops bracketed = strap_stops(strap_figures("(16' / 8' / 4' / 2')"));
  EXPECT_EQ(bracketed.range_positions, (std::array<std::string, 4>{"16'", "8'", "4'", "2'"}));
  EXPECT_TRUE(bracketed.range_from_manual);

  const StrapStops three = strap_stops(strap_figures("16' / 8' / 4'"));
  EXPECT_EQ(three.range_positions, (std::array<std::string, 4>{"16'", "8'", "4'", "2'"}));
  EXPECT_TRUE(three.range_from_manual);

  // Without an 8' stop there is no reference, so the range is the engine's
  // own; the transpose stops are judged apart.
  const StrapStops no_reference = strap_stops(strap_figures("32', 16', 4', 2'"));
  EXPECT_EQ(no_reference.range_positions, (std::array<std::string, 4>{"32'", "16'", "4'", "2'"}));
  EXPECT_EQ(no_reference.range_octaves, (std::array<double, 4>{-1, 0, 1, 2}));
  EXPECT_FALSE(no_reference.range_from_manual);
  EXPECT_TRUE(no_reference.transpose_from_manual);
  EXPECT_EQ(no_reference.note, "transpose CV data L 2.5 V, M 3.5 V, H 4.5 V");
  EXPECT_EQ(no_reference.pages, (PageList{14}));
}

TEST(StrapStops, AMissingOrUnusableStopFallsBack) {
  auto missing = strap_figures();
  missing.erase(missing.begin() + 2);  // the 4' data
  const StrapStops no_four = strap_stops(missing);
  EXPECT_FALSE(no_four.range_from_manual);
  EXPECT_EQ(no_four.range_octaves, (std::array<double, 4>{-1, 0, 1, 2}));
  EXPECT_TRUE(no_four.transpose_from_manual);

  auto huge = strap_figures();
  huge[5].value = "1" + std::string(400, '0') + " V";  // M's volts
  const StrapStops unusable = strap_stops(huge);
  EXPECT_FALSE(unusable.transpose_from_manual);
  EXPECT_EQ(unusable.transpose_offsets, (std::array<double, 3>{-1, 0, 1}));
  EXPECT_EQ(unusable.note, "range data 16' 2 V, 8' 3 V, 4' 4 V, 2' 5 V");

  // Finite volts whose difference overflows give no offset either.
  auto far = strap_figures();
  far[0].value = "-1" + std::string(308, '0') + " V";
  far[1].value = "1" + std::string(308, '0') + " V";
  EXPECT_FALSE(strap_stops(far).range_from_manual);
}

}  // namespace
}  // namespace engine
