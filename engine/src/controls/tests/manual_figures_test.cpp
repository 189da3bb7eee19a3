#include "engine/src/controls/manual_figures.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/tests/stated_figure.h"

namespace engine {
namespace {

using test::figure;

TEST(FigureText, NumberTextIsShortestWithoutExponent) {
  EXPECT_EQ(figure_text::number_text(2.0), "2");
  EXPECT_EQ(figure_text::number_text(0.5), "0.5");
  EXPECT_EQ(figure_text::number_text(20000.0), "20000");
  EXPECT_EQ(figure_text::number_text(1e-7), "0.0000001");
  EXPECT_EQ(figure_text::number_text(-3.0), "-3");
}

TEST(FigureRangeReader, UnitFilterAndOrder) {
  const std::vector<StatedFigure> no_unit = {figure("Tempo", "40 to 300")};
  EXPECT_FALSE(figure_range(no_unit, {"tempo"}, {"quarter", "bpm"}));
  const std::vector<StatedFigure> with_unit = {
      figure("Tempo", "300 to 40", "quarter notes per minute")};
  const auto r = figure_range(with_unit, {"tempo"}, {"quarter", "bpm"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->min, 40.0);
  EXPECT_EQ(r->max, 300.0);
  const std::vector<StatedFigure> serial = {figure("tempo", "1 to 2", "serial number")};
  EXPECT_FALSE(figure_range(serial, {"tempo"}, {}));
}

TEST(FigureNumberReader, ReadsTheNumberBeforeTheUnitWord) {
  struct Case {
    std::string value;
    std::string unit;
    std::string_view unit_word;
    double expected;
  };
  const Case cases[] = {
      {"\u00b150 cents", "cents", "cent", 50.0},
      {"-50 cents", "cents", "cent", 50.0},
      {"-50", "cents", "cent", -50.0},
      {"A4 = 440 Hz", "Hz", "hz", 440.0},
  };
  for (const Case& c : cases) {
    const std::vector<StatedFigure> figures = {figure("tuning", c.value, c.unit)};
    const auto n = figure_number(figures, {"tuning"}, {c.unit_word});
    ASSERT_TRUE(n) << c.value;
    EXPECT_EQ(n->value, c.expected) << c.value;
  }
}

TEST(FigureTimesReader, UnitsInTextOrInFigure) {
  const auto one = [](StatedFigure f) {
    return figure_times(std::vector<StatedFigure>{std::move(f)}, {"decay"});
  };
  const auto mixed = one(figure("decay", "1.5 ms to 2 s"));
  ASSERT_TRUE(mixed);
  EXPECT_DOUBLE_EQ(mixed->min, 0.0015);
  EXPECT_EQ(mixed->max, 2.0);
  const auto sec = one(figure("decay", "0.5 to 3", "sec"));
  ASSERT_TRUE(sec);
  EXPECT_EQ(sec->min, 0.5);
  EXPECT_EQ(sec->max, 3.0);
  EXPECT_FALSE(one(figure("decay", "0.5 to 3")));
}

TEST(FigureTimesReader, MergesCandidates) {
  const std::vector<StatedFigure> figures = {figure("decay a", "5 ms to 10 s", {}, {4, 2}),
                                             figure("decay b", "2 ms", {}, {2})};
  const auto t = figure_times(figures, {"decay"});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->min, 0.002);
  EXPECT_EQ(t->max, 10.0);
  EXPECT_EQ(t->pages, (PageList{2, 4}));
  EXPECT_EQ(t->citation, manual_citation(figures[0]) + "; and " + manual_citation(figures[1]));
}

TEST(KnobPositionReader, PhrasesInOrder) {
  struct Case {
    std::string_view value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"turn RES full clockwise", 1.0},
      {"set to full counterclockwise, then to center", 0.0},
      {"Centre", 0.5},
      {"fully counterclockwise", std::nullopt},
      {"counterclockwise", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<StatedFigure> figures = {figure("res position", std::string(c.value))};
    const auto p = figure_knob_position(figures, {"res position"});
    EXPECT_EQ(p ? std::optional(p->position) : std::nullopt, c.expected) << c.value;
  }
}

}  // namespace
}  // namespace engine
