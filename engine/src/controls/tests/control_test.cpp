/*
 * Checks how a control's value is read and how the Control constructors settle range, default,
 * pages and the texts that say where a range came from. Constructors that are given a figure or
 * block cite it, and otherwise write that the manual has none and keep the caller's numbers. Not
 * all of them clamp the default, so the tests pass defaults outside the range to tell the two
 * kinds apart. The last tests cover the matching of figures by slug, with and without a
 * FigureSlugScope.
 */
#include "engine/src/controls/control.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/tests/non_finite.h"

namespace engine {
namespace {

using test::kInf;
using test::kNaN;

// Note the order: least, greatest, then default. The texts are fixed because the value tests look
// only at the numbers.
Control ranged(std::string_view name, double min, double max, double def) {
  return Control::make("p", name, "L", min, max, def, "", "h");
}

TEST(ControlValue, ClampsFiniteOverridesAndIgnoresOthers) {
  // The default lies outside the range on purpose: a non-finite override
  // must give it back unclamped.
  const std::vector<Control> controls = {ranged("x", -1.0, 1.0, 5.0), ranged("flat", 2.0, 2.0, 2.0)};
  struct Case {
    std::string_view name;
    double override_value;
    double expected;
  };
  // A finite override is clamped, so -3 gives -1 and 3 gives 1. NaN and both infinities count as
  // no override and give the default 5. A control whose least equals its greatest has just one
  // value, 2, whatever is asked of it.
  const Case cases[] = {
      {"x", 0.25, 0.25},   {"x", -3.0, -1.0},   {"x", 3.0, 1.0},       {"x", kNaN, 5.0},
      {"x", kInf, 5.0},    {"x", -kInf, 5.0},   {"flat", -100.0, 2.0}, {"flat", 100.0, 2.0},
  };
  for (const Case& c : cases) {
    ControlValues values{{std::string(c.name), c.override_value}};
    EXPECT_EQ(control_value(controls, c.name, values), c.expected)
        << c.name << " " << c.override_value;
  }
  EXPECT_EQ(control_value(controls, "x", {}), 5.0);
  // An entry under another name is the same as none, so the default comes back unclamped here too.
  EXPECT_EQ(control_value(controls, "x", ControlValues{{"other", 0.5}}), 5.0);
}

// Of two controls with one name the first answers, 0.1 rather than 0.9. A name that no control has
// gives 0, even when the values hold an entry for it, as "cutoff" does with 0.5.
TEST(ControlValue, NameIsExactAndFirstWins) {
  const std::vector<Control> controls = {ranged("cut", 0, 1, 0.1), ranged("cut", 0, 1, 0.9)};
  EXPECT_EQ(control_value(controls, "cut", {}), 0.1);
  EXPECT_EQ(control_value(controls, "Cut", {}), 0.0);
  EXPECT_EQ(control_value(controls, "cu", {}), 0.0);
  EXPECT_EQ(control_value(controls, "cutoff", ControlValues{{"cutoff", 0.5}}), 0.0);
}

TEST(ControlConstructors, MakeKeepsNumbersAndWritesTexts) {
  // The name is passed as a temporary that is gone by the next statement, so the control's name
  // must not depend on the caller's string. The default 5000 lies above the greatest value 2000
  // and must come back unchanged.
  const Control c = Control::make("prov", std::string("temp_name"), "OSC 2 FREQUENCY", 20, 2000,
                                  5000, "Hz", "help");
  EXPECT_EQ(c.name, "temp_name");
  EXPECT_EQ(c.default_value, 5000.0);
  EXPECT_EQ(c.source, "no OSC 2 FREQUENCY found in the manual model");
  EXPECT_EQ(c.note, "prov; help");
  EXPECT_TRUE(c.pages.empty());
  EXPECT_FALSE(c.range_from_manual);
}

TEST(ControlConstructors, GroupedInternsEqualNames) {
  const Control a = Control::grouped("bd", "Bass Drum", "level", "LEVEL", 0, 1, 1, "", "p", "h");
  const Control b = Control::grouped("bd", "X", "level", "Y", 0, 1, 1, "", "p", "h");
  EXPECT_EQ(a.name, "bd_level");
  // Comparing addresses rather than text shows that equal names share one stored copy, though the
  // two controls differ in their labels.
  EXPECT_EQ(a.name.data(), b.name.data());
  EXPECT_EQ(a.label, "Bass Drum LEVEL");
  EXPECT_EQ(a.source, "no bass drum level found in the manual model");
}

// The pages 3 and 4, the behaviour "beh" and the empty block are fixed, and the texts and page
// lists expected below rely on them. A test that needs something else changes the field
// afterwards.
StatedFigure cited_figure(std::string name, std::string value, std::optional<std::string> unit = {}) {
  return StatedFigure{std::move(name), std::move(value), std::move(unit), {3, 4}, "beh", "", "k",
                      "behaviour parameter"};
}

// An empty block leaves out its whole bracketed part, and a missing unit leaves nothing between
// the value and the comma.
TEST(ManualCitation, WithAndWithoutBlockAndUnit) {
  StatedFigure f = cited_figure("rate", "0.1 ~ 20");
  EXPECT_EQ(manual_citation(f),
            "manual-model/model.json \u2014 behaviour \"beh\" parameter \"rate\" = 0.1 ~ 20, "
            "page(s) 3, 4");
  f.block = "lfo";
  f.unit = "Hz";
  EXPECT_EQ(manual_citation(f),
            "manual-model/model.json \u2014 behaviour \"beh\" (block \"lfo\") parameter \"rate\" "
            "= 0.1 ~ 20 Hz, page(s) 3, 4");
}

// The range counts as the manual's only when there is both a figure to cite and a pair of limits.
// Each of the three calls leaves out something different.
TEST(ControlConstructors, StatedRangeNeedsBothFigureAndRange) {
  const StatedFigure f = cited_figure("time", "1 ~ 4");
  const auto both = Control::from_stated_range("prov", "t", "T", f, std::pair{1.0, 4.0}, 9, "s", "h");
  ASSERT_TRUE(both);
  // With both given, the default 9 is clamped into 1 to 4.
  EXPECT_EQ(both->default_value, 4.0);
  EXPECT_TRUE(both->range_from_manual);
  EXPECT_EQ(both->note, "the manual states the range and no starting value; h");
  EXPECT_EQ(both->pages, (PageList{3, 4}));

  const auto figure_only = Control::from_stated_range("prov", "t", "T", f, std::nullopt, 9, "s", "h");
  ASSERT_TRUE(figure_only);
  // A figure without limits falls back to 0 to 1, and the default 9 is then left as it is, outside
  // that range.
  EXPECT_EQ(figure_only->min, 0.0);
  EXPECT_EQ(figure_only->max, 1.0);
  EXPECT_EQ(figure_only->default_value, 9.0);
  EXPECT_EQ(figure_only->note, "prov; h");

  const auto range_only =
      Control::from_stated_range("prov", "t", "T", std::nullopt, std::pair{2.0, 3.0}, 9, "s", "h");
  ASSERT_TRUE(range_only);
  EXPECT_EQ(range_only->max, 3.0);
  // The limits are used, but without a figure there is nothing to cite: the range is not marked as
  // the manual's and the default stays above 3.
  EXPECT_EQ(range_only->default_value, 9.0);
  EXPECT_FALSE(range_only->range_from_manual);
}

TEST(ControlConstructors, BadRangesAreReportedNotBuilt) {
  const StatedFigure f = cited_figure("time", "4 ~ 1");
  EXPECT_FALSE(Control::from_stated_range("p", "t", "T", f, std::pair{4.0, 1.0}, 0, "", "h"));
  // NaN needs its own check, since every ordering comparison with it is false and a plain test for
  // least above greatest would let it through.
  EXPECT_FALSE(Control::from_stated_figure({"t", "T", 0, "", "h"}, f, kNaN, 1.0, true, "r"));
  const auto err = Control::from_stated_figure({"t", "T", 0, "", "h"}, f, 4.0, 1.0, true, "r");
  ASSERT_FALSE(err);
  // The message names both limits, so whoever reads it can find the inverted range.
  EXPECT_NE(err.error().message.find("4 to 1"), std::string::npos);
}

TEST(ControlConstructors, StatedFigureNoteAndClampedDefault) {
  // The default 50 is clamped to the greatest value 4. The note puts the manual's statement first,
  // then the reason passed in, then the remark about the starting value, and the help last.
  const auto c = Control::from_stated_figure({"t", "T", 50, "s", "help"}, cited_figure("time", "1 ~ 4"),
                                             1, 4, true, "its range is the manual's");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->default_value, 4.0);
  EXPECT_EQ(c->note,
            "the manual says time is 1 ~ 4 (page 3, 4); its range is the manual's; the starting "
            "value is the engine's own; help");
}

// Numbers in the note are written in their shortest form, 0.5 and 20000, without trailing zeros or
// an exponent. Without a range to cite, the last argument says what was looked for.
TEST(ControlConstructors, CitedRangeWritesNumbersShortest) {
  const Control without = Control::from_cited_range("n", "N", std::nullopt, 0.5, 20000, 2, "Hz",
                                                    "help", "cutoff span");
  EXPECT_EQ(without.source, "no cutoff span found in the manual model");
  EXPECT_EQ(without.note,
            "help; the engine's own range (0.5 to 20000) and starting value: no cutoff span was "
            "found in the manual model");
  // A cited range brings its own source text, which replaces the one about nothing being found.
  const StatedRange range{{7}, "cite", 1, 3};
  const Control with = Control::from_cited_range("n", "N", range, 0, 1, 9, "", "help", "t");
  EXPECT_EQ(with.default_value, 9.0);  // not clamped
  EXPECT_EQ(with.source, "cite");
  EXPECT_TRUE(with.range_from_manual);
}

TEST(ControlConstructors, ManualBlockFindsUnknownByLowerCasedName) {
  ManualModel manual;
  // The first unknown is a bare number with no name to read, so the search has to pass over it and
  // go on to the object behind it.
  manual.unknowns = {nlohmann::json(7),
                     nlohmann::json{{"name", "Span of the CUTOFF knob"}, {"pages", {5, 6}}}};
  const Control found =
      Control::from_manual_block(manual, "c", "CUTOFF", 0, 1, 0.5, "", "cutoff knob", "help");
  EXPECT_EQ(found.pages, (PageList{5, 6}));
  EXPECT_EQ(found.source,
            "the model lists \"Span of the CUTOFF knob\" among its unknowns, page(s) 5, 6");
  EXPECT_EQ(found.note,
            "help; the engine's own: the service notes list this span among their unknowns "
            "(\"Span of the CUTOFF knob\")");
  // A page beyond 32 bits is left out rather than cut to another page.
  manual.unknowns.insert(manual.unknowns.begin(),
                         nlohmann::json{{"name", "cutoff knob span"}, {"pages", {4294967298ULL, 2}}});
  EXPECT_EQ(Control::from_manual_block(manual, "c", "CUTOFF", 0, 1, 0.5, "", "CUTOFF KNOB", "h").pages,
            (PageList{2}));
  // Without a text to search for no unknown is cited, even though both entries are still in the
  // model, and the note falls back to the label.
  const Control missing =
      Control::from_manual_block(manual, "c", "CUTOFF", 0, 1, 0.5, "", std::nullopt, "help");
  EXPECT_EQ(missing.note,
            "help; the engine's own: the service notes state no CUTOFF; the range and the "
            "starting value are modelled");
}

// Sets only the id and the pages, the two things these tests vary.
ModelBlock block(std::string id, PageList pages) {
  ModelBlock b;
  b.id = std::move(id);
  b.pages = std::move(pages);
  return b;
}

TEST(ControlConstructors, BlockIdTexts) {
  const std::vector<ModelBlock> blocks = {block("vcf", {2}), block("vca", {}), block("vca", {5})};
  EXPECT_EQ(Control::from_block_id(blocks, "n", "Filter", 0, 1, 0, "", "vcf", "note").source,
            "the model's block vcf names the function (page 2); it states no range for it");
  // The first block of the id stands for it, and one without pages cites nothing.
  const Control pageless = Control::from_block_id(blocks, "n", "Amp", 0, 1, 0, "", "vca", "note");
  EXPECT_EQ(pageless.source, "no amp found in the manual model");
  EXPECT_TRUE(pageless.pages.empty());
  // Block ids are compared exactly, so "VCF" does not find "vcf" and gets the same text as a block
  // without pages.
  EXPECT_EQ(Control::from_block_id(blocks, "n", "Filter", 0, 1, 0, "", "VCF", "note").source,
            "no filter found in the manual model");
  // An empty id is a case of its own: it says that the model names no such block, not that a
  // search failed.
  EXPECT_EQ(Control::from_block_id(blocks, "n", "Filter", 0, 1, 0, "", "", "note").source,
            "the model names no filter among its blocks; the function and its range are the "
            "engine's own");
}

// The lookup's companion adds the right channel's pages after the block's
// own, and the source cites them all.
TEST(ControlConstructors, VectorChorusTakesBothChannelsPages) {
  const std::vector<ModelBlock> blocks = {block("left-chorus", {4}),
                                          block("right-chorus", {5})};
  // Stands in for a vector's own table: it knows one control and answers with the block's id, the
  // text to cite and a function that may add pages. An empty answer means that the control has no
  // block.
  const VectorBlockOf lookup = [](std::string_view name) -> std::optional<VectorBlockRef> {
    const auto right = [](const std::vector<ModelBlock>& all, PageList& pages) {
      for (const ModelBlock& b : all) {
        if (b.id == "right-chorus") pages.insert(pages.end(), b.pages.begin(), b.pages.end());
      }
    };
    if (name == "chorus_on") return VectorBlockRef{"left-chorus", "LEFT CHORUS ON", right};
    return std::nullopt;
  };
  const Control c =
      Control::from_vector_block(blocks, "chorus_on", "CHORUS", 0, 1, 0, "", "n", lookup);
  // The block's page 4 is in the list before the companion runs, so 5 is added behind it.
  EXPECT_EQ(c.pages, (PageList{4, 5}));
  EXPECT_EQ(c.source,
            "the model's block left-chorus names LEFT CHORUS ON (pages 4, 5); it states no range "
            "for it");
  std::vector<Control> list;
  // The lookup does not know "lfo_rate", so the row becomes a control with the plain "not found"
  // wording and cites no block.
  const ControlRow rows[] = {{"lfo_rate", "RATE", "Hz", 0, 10, 1, "help"}};
  push_vector_rows(list, blocks, "prov", rows, lookup);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source, "no RATE found in the manual model");
  EXPECT_EQ(list[0].note, "prov; help");
}

TEST(RangeRule, StepsAndFallbacks) {
  std::vector<StatedFigure> figures = {cited_figure("Detune range", "-1 ~ +1"),
                                       cited_figure("Detune steps", "8")};
  // Page 4 now appears in both figures, so the merged list below must hold it once: 3, 4, 9.
  figures[1].pages = {4, 9};
  const RangeRuleContext context{"study", "modelled", figures};
  const auto steps = Control::from_range_rule(context, "d", "D", -9, 9, 5, "",
                                              range_rule::Steps{"detune range", "detune steps"},
                                              "help");
  ASSERT_TRUE(steps);
  // The range "-1 ~ +1" with 8 steps gives -3 to 3, and the default 5 is clamped to 3. The row's
  // own limits of -9 to 9 are not used.
  EXPECT_EQ(steps->min, -3.0);
  EXPECT_EQ(steps->max, 3.0);
  EXPECT_EQ(steps->default_value, 3.0);
  EXPECT_EQ(steps->pages, (PageList{3, 4, 9}));

  // The context was made before this change and the next call still sees it, so it refers to the
  // vector instead of copying it, and the vector has to outlive it. A single step gives no range,
  // so the row keeps -9 to 9 and takes the context's "modelled" note.
  figures[1].value = "1";
  const auto one = Control::from_range_rule(context, "d", "D", -9, 9, 5, "",
                                            range_rule::Steps{"detune range", "detune steps"},
                                            "help");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->note, "modelled; help");
  EXPECT_EQ(one->max, 9.0);

  // The scale 10 multiplies both ends of "-1 ~ +1", and the figure's name is found whatever its
  // case.
  const auto tilde = Control::from_range_rule(context, "d", "D", 0, 1, 0, "",
                                              range_rule::Tilde{10, "DETUNE RANGE"}, "help");
  ASSERT_TRUE(tilde);
  EXPECT_EQ(tilde->min, -10.0);
  EXPECT_EQ(tilde->max, 10.0);
  // No figure has this name, which is not an error: the control is built, just not marked as the
  // manual's.
  const auto missing = Control::from_range_rule(context, "d", "D", 0, 1, 0, "",
                                                range_rule::Symmetric{1, "nothing"}, "help");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->range_from_manual);
}

// A figure too large for a double gives no range, so the control is the
// engine's own rather than one spanning an infinity.
TEST(RangeRule, FiguresThatAreNotFiniteAreModelled) {
  // A 1 with 400 zeros is beyond the largest double, which is near 1.8e308.
  const std::string huge = "1" + std::string(400, '0');
  const std::vector<StatedFigure> figures = {cited_figure("span", "1 ~ " + huge),
                                             cited_figure("depth", huge), cited_figure("range", "-1 ~ 1"),
                                             cited_figure("steps", huge)};
  const RangeRuleContext context{"study", "modelled", figures};
  // Each kind of rule meets the huge figure in its own place; for Steps the range itself is fine
  // and only the number of steps is too large. The index printed on failure tells which kind it
  // was.
  const RangeRule rules[] = {range_rule::Tilde{1, "span"}, range_rule::Symmetric{1, "depth"},
                             range_rule::UpperOnly{1, "depth"}, range_rule::Steps{"range", "steps"}};
  for (const RangeRule& rule : rules) {
    const auto control = Control::from_range_rule(context, "x", "X", 0, 1, 0, "", rule, "help");
    ASSERT_TRUE(control) << rule.index();
    EXPECT_EQ(control->note, "modelled; help") << rule.index();
    EXPECT_EQ(control->max, 1.0) << rule.index();
  }
}

// A figure that is finite as stated but whose span is not once scaled, or
// whose greatest falls below the row's least, states no usable range: the
// row keeps its own instead of an infinite or inverted one.
TEST(RangeRule, SpansOverflowingOrInvertedAreModelled) {
  // 1e308 still fits in a double, so the figure reads as finite, and only the scale 10 in the
  // first case carries it over the limit.
  const std::string near_max = "1" + std::string(308, '0');
  const std::vector<StatedFigure> figures = {cited_figure("span", "1 ~ " + near_max),
                                             cited_figure("depth", "2")};
  const RangeRuleContext context{"study", "modelled", figures};
  struct Case {
    RangeRule rule;
    double min;
    double max;
  };
  // In the second case the figure's greatest value is 2 while the row's least is 5, which would
  // give 5 to 2, so the row keeps 5 to 9.
  const Case cases[] = {{range_rule::Tilde{10, "span"}, 0, 1}, {range_rule::UpperOnly{1, "depth"}, 5, 9}};
  for (const Case& c : cases) {
    const auto control = Control::from_range_rule(context, "x", "X", c.min, c.max, c.min, "", c.rule, "help");
    ASSERT_TRUE(control) << c.rule.index();
    EXPECT_EQ(control->note, "modelled; help") << c.rule.index();
    EXPECT_EQ(control->min, c.min) << c.rule.index();
    EXPECT_EQ(control->max, c.max) << c.rule.index();
    EXPECT_FALSE(control->range_from_manual) << c.rule.index();
  }
}

TEST(RangeRule, PositionsCountAgainstRange) {
  const std::vector<StatedFigure> figures = {cited_figure("mode", "A / B / C")};
  const RangeRuleContext context{"study", "modelled", figures};
  // Three listed positions are numbered 0 to 2, which agrees with this row. The next row runs to 3
  // and so has four, and its range is then not the manual's.
  const auto match = Control::from_range_rule(context, "m", "M", 0, 2, 0, "",
                                              range_rule::Positions{"mode"}, "h");
  ASSERT_TRUE(match);
  EXPECT_TRUE(match->range_from_manual);
  const auto other = Control::from_range_rule(context, "m", "M", 0, 3, 0, "",
                                              range_rule::Positions{"mode"}, "h");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->range_from_manual);
}

TEST(FigureMatchesKeys, SlugsAndSerialNumbers) {
  // The key only has to occur within the figure's name once both are made into slugs, so case and
  // the full stop in "FREQ." do not matter. It does not work the other way round: "cut" is too
  // short to hold the key. A unit that speaks of a serial number rules the figure out even when
  // the name matches.
  const std::vector<std::string_view> keys = {"cutoff freq"};
  EXPECT_TRUE(figure_matches_keys(keys, cited_figure("CUTOFF FREQ. POSITION", "x")));
  EXPECT_FALSE(figure_matches_keys(keys, cited_figure("cutoff freq", "x", "Serial Number")));
  EXPECT_FALSE(figure_matches_keys(keys, cited_figure("cut", "x")));
  // Names and units longer than a short slug still match over their whole length.
  const std::string padding(150, 'a');
  EXPECT_TRUE(figure_matches_keys(keys, cited_figure(padding + " cutoff freq", "x")));
  EXPECT_FALSE(figure_matches_keys(keys, cited_figure(padding + " cutoff fre", "x")));
  EXPECT_FALSE(figure_matches_keys(keys, cited_figure("cutoff freq", "x", padding + " serial number")));
  const std::vector<std::string_view> long_key = {padding};
  EXPECT_TRUE(figure_matches_keys(long_key, cited_figure("x" + padding + "a", "x")));
  // One letter fewer than the key's 150 must not match, which shows that long keys are compared to
  // their end.
  EXPECT_FALSE(figure_matches_keys(long_key, cited_figure(padding.substr(1), "x")));
}

// A scope of the slugs made once answers as each call does: for every
// figure of its list (an index off by one shows on this mix of matches), for
// a copy outside it, in a scope nested over another list, and after it ends.
TEST(FigureMatchesKeys, AScopeOfSlugsMadeOnceAnswersAsEachCallDoes) {
  const std::string padding(150, 'a');
  // The figures that match and those that do not are mixed so that neighbouring answers often
  // differ. "Assembly No" does not rule a figure out as a serial number does, and the hyphen in
  // "cutoff-freq" counts like a space.
  const std::vector<StatedFigure> figures = {
      cited_figure("CUTOFF FREQ. POSITION", "x"),     cited_figure("cutoff freq", "x", "Serial Number"),
      cited_figure("cut", "x"),                       cited_figure(padding + " cutoff freq", "x"),
      cited_figure(padding + " cutoff fre", "x"),     cited_figure("cutoff freq", "x", padding + " serial number"),
      cited_figure("Cutoff Freq", "x", "Assembly No"), cited_figure("cutoff-freq", "x", "Hz"),
  };
  const std::vector<std::string_view> keys = {"cutoff freq"};
  const std::vector<std::string> slugs = figure_key_slugs(keys);
  const auto answers = [&](const std::vector<StatedFigure>& list) {
    std::vector<bool> out;
    for (const StatedFigure& figure : list) out.push_back(figure_matches_slugs(slugs, figure));
    return out;
  };
  const std::vector<bool> plain = answers(figures);
  EXPECT_EQ(plain, (std::vector<bool>{true, false, false, true, false, false, true, true}));
  // The copies hold the same texts at other addresses, so a scope made for the originals must not
  // be needed for a right answer.
  const std::vector<StatedFigure> copies = figures;
  {
    // The scope needs a name: an unnamed one would end with its own statement, before any answer
    // is asked for.
    const FigureSlugScope scope(figures);
    EXPECT_EQ(answers(figures), plain);
    EXPECT_EQ(answers(copies), plain);
    {
      // In reverse order the answers differ from the plain ones, so slugs taken from the outer
      // list by index would be noticed.
      const std::vector<StatedFigure> others(copies.rbegin(), copies.rend());
      const FigureSlugScope inner(others);
      EXPECT_EQ(answers(others), std::vector<bool>(plain.rbegin(), plain.rend()));
      EXPECT_EQ(answers(figures), plain);
    }
    // The inner scope has ended by now, and the outer list must answer as it did before it.
    EXPECT_EQ(answers(figures), plain);
  }
  EXPECT_EQ(answers(figures), plain);
}

}  // namespace
}  // namespace engine
