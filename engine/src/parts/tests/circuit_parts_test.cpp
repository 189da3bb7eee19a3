/*
 * Checks the path from printed component data to part entries. The first tests read value texts
 * into base units and pass the result on to part_kind, as the kind can depend on the value. The
 * later ones build small component lists and check which component supplies a part's value, block
 * and pages, first for one designator and then for a whole block. The last covers the entries that
 * stand in for a stage's parts.
 */
#include "engine/src/parts/circuit_parts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace engine {
namespace {

// Unit and taper are compared just for rows that have a value; the kind is compared for every row,
// so a text that gives no value still needs the right kind.
struct ValueCase {
  const char* designator;
  const char* text;
  std::optional<double> value;  // none: the text gives no value
  const char* unit;
  std::optional<char> taper;
  PartKind kind;
};

TEST(PartValue, ReadsPrintedValuesIntoBaseUnitsAndKinds) {
  // Case matters in some suffixes: "10mH" is 0.01 but "2M" is 2e6. In the slash form the number
  // before the slash is the capacitance in microfarads, so "100/16" is 100 * 1e-6 = 1e-4, and the
  // second number must still parse although it does not enter the value. On a resistor that form
  // gives nothing. An unknown taper such as "(D)" is dropped without losing the value, and a
  // designator of no known unit keeps its number with an empty unit.
  const std::vector<ValueCase> cases{
      {"R12", "4.7k", 4700.0, "ohm", std::nullopt, PartKind::FixedResistor},
      {"R12", "4,7k", 4700.0, "ohm", std::nullopt, PartKind::FixedResistor},
      // Digits after the multiplier are not read: 4k7 is 4k.
      {"R12", "4k7", 4000.0, "ohm", std::nullopt, PartKind::FixedResistor},
      {"R12", "4R7", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"R12", "1,2,3", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"R12", "1.2.3", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"R5", "10 k\u03A9", 1e4, "ohm", std::nullopt, PartKind::FixedResistor},
      {"R5", "470ohm", 470.0, "ohm", std::nullopt, PartKind::FixedResistor},
      {"R1", "0", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"R1", "  ", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"C3", "100", 1e-4, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "100n", 1e-7, "farad", std::nullopt, PartKind::FilmCapacitor},
      {"C3", "100/16", 1e-4, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", " 4.7 / 25 ", 4.7e-6, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "22p", 2.2e-11, "farad", std::nullopt, PartKind::FilmCapacitor},
      {"C3", "2.2\u00B5", 2.2e-6, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "47\u03BCF", 4.7e-5, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      // A suffix "v" keeps the unit, and a suffix at all drops the microfarad rule.
      {"C3", "100v", 100.0, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C1", "100uF", 1e-4, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      // A capacitance the pair form cannot hold gives no value at all.
      {"C3", "nan/16", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "inf/16", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "-100/16", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "0/16", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "100/x", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "100/1e", std::nullopt, "", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"C3", "1e3/+1.5E2", 1e-3, "farad", std::nullopt, PartKind::ElectrolyticCapacitor},
      {"R3", "100/16", std::nullopt, "", std::nullopt, PartKind::FixedResistor},
      {"VR1", "100k (A)", 1e5, "ohm", 'A', PartKind::VariableResistor},
      {"VR1", "100k (b)", 1e5, "ohm", 'b', PartKind::VariableResistor},
      {"VR1", "100k (A", 1e5, "ohm", std::nullopt, PartKind::VariableResistor},
      {"VR1", "100k (D)", 1e5, "ohm", std::nullopt, PartKind::VariableResistor},
      {"pot2", "50K", 5e4, "ohm", std::nullopt, PartKind::VariableResistor},
      {"TM4", "10k", 1e4, "ohm", std::nullopt, PartKind::VariableResistor},
      {"L1", "10mH", 0.01, "henry", std::nullopt, PartKind::Other},
      {"L1", "2M", 2e6, "henry", std::nullopt, PartKind::Other},
      {"Q1", "2N3904", std::nullopt, "", std::nullopt, PartKind::Transistor},
      {"TR2", "2SC945", std::nullopt, "", std::nullopt, PartKind::Transistor},
      {"D1", "1N4148", std::nullopt, "", std::nullopt, PartKind::Other},
      {"SW1", "1G", 1e9, "", std::nullopt, PartKind::Switch},
      {"X1", "10k", 1e4, "", std::nullopt, PartKind::Other},
      // Letters end at the first blank or digit: " R1" has none.
      {" R1", "10k", 1e4, "", std::nullopt, PartKind::Other},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.designator) + " " + c.text);
    const std::optional<PartValue> value = parse_part_value(c.designator, c.text);
    // Presence must agree before both optionals are dereferenced below. A mismatch ends the whole
    // test, so the rows after it do not run.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_DOUBLE_EQ(value->value, *c.value);
      EXPECT_EQ(value->unit, c.unit);
      EXPECT_EQ(value->taper, c.taper);
    }
    EXPECT_EQ(part_kind(c.designator, c.text, value), c.kind);
  }
  // Trimming touches the ends alone: the blanks around the slash and the taper mark stay in the
  // text. The slash form and a taper can appear together.
  EXPECT_EQ(parse_part_value("C3", " 4.7 / 25 (a) ")->text, "4.7 / 25 (a)");
  EXPECT_EQ(parse_part_value("C3", " 4.7 / 25 (a) ")->taper, 'a');
}

TEST(PartValue, LeadingLetters) {
  EXPECT_EQ(leading_letters("VR12a"), "VR");
  // A digit in front ends the run before it starts, even with a letter behind it. The accented
  // capital further down does the same, because it is not an ASCII letter.
  EXPECT_EQ(leading_letters("1R"), "");
  EXPECT_EQ(leading_letters(" R1"), "");
  EXPECT_EQ(leading_letters("\u00C9R1"), "");
}

// Pages are stored just as given, unsorted and with repeats, so any order or uniqueness the tests
// see comes from the functions under test.
ModelComponent component(std::string refdes, std::optional<std::string> value, std::string block,
                         PageList pages) {
  ModelComponent c;
  c.refdes = std::move(refdes);
  c.value = std::move(value);
  c.block = std::move(block);
  c.pages = std::move(pages);
  return c;
}

TEST(DesignPart, TakesTheFirstUsableValueOrGathersThePages) {
  // The first two R1 entries have no usable value: "unknown" is a placeholder, and "r1" merely
  // repeats the designator. The third wins, and the 10k after it is never considered. Neither C7
  // entry has a value, which leads to the gathering case.
  const std::vector<ModelComponent> components{
      component("r1", "unknown", "vcf", {9, 3}),
      component(" R1 ", "r1", "vcf", {3}),
      component("R1", " 4.7k ", "vca", {12, 2, 2}),
      component("R1", "10k", "vco", {1}),
      component("C7", std::nullopt, "env", {5, 4}),
      component("c7", "  ", "lfo", {4, 8}),
  };

  const std::optional<DesignPart> valued = design_part(components, " r1");
  ASSERT_TRUE(valued);
  EXPECT_EQ(valued->name, "R1");
  EXPECT_EQ(valued->block, "vca");
  // Pages come from the winning component alone, sorted but with the repeated 2 kept; pages 9, 3
  // and 1 of the other R1 entries are absent.
  EXPECT_EQ(valued->pages, (PageList{2, 2, 12}));
  EXPECT_EQ(valued->value_text, "4.7k");
  ASSERT_TRUE(valued->value);
  EXPECT_DOUBLE_EQ(valued->value->value, 4700.0);

  const std::optional<DesignPart> unvalued = design_part(components, "C7");
  ASSERT_TRUE(unvalued);
  EXPECT_EQ(unvalued->name, "C7");
  EXPECT_EQ(unvalued->block, "env");
  // With no usable value, the pages of both C7 entries are merged: {5, 4} and {4, 8} become 4, 5,
  // 8, this time each once. The block is that of the first match.
  EXPECT_EQ(unvalued->pages, (PageList{4, 5, 8}));
  EXPECT_FALSE(unvalued->value_text);
  EXPECT_FALSE(unvalued->value);

  EXPECT_FALSE(design_part(components, "R2"));
}

TEST(PartsOfBlock, OneEntryPerDesignatorSortedByName) {
  // Six components make three entries: the second R2 is a duplicate, the blank designator names no
  // part, and R9 belongs to another block.
  const std::vector<ModelComponent> components{
      component("R2", "10k", "vcf", {4, 2, 4}), component("C1", "R2", "vcf", {1}),
      component("R2", "22k", "vcf", {5}),       component(" ", "1k", "vcf", {1}),
      component("Q1", "unknown", "vcf", {}),    component("R9", "1k", "vca", {7}),
  };
  const std::vector<PartEntry> entries = valued_parts_of_block(components, "filter", "vcf");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "C1");
  EXPECT_EQ(entries[0].value_text, "R2");  // only its own designator is no value
  EXPECT_FALSE(entries[0].value);
  EXPECT_EQ(entries[1].name, "Q1");
  // A placeholder value does not drop the part; Q1 stays in the list with no value text.
  EXPECT_FALSE(entries[1].value_text);
  EXPECT_EQ(entries[2].name, "R2");
  // The first R2 supplies both pages and value: {4, 2, 4} becomes 2, 4, and neither page 5 nor the
  // 22k of the second is taken in.
  EXPECT_EQ(entries[2].pages, (PageList{2, 4}));
  ASSERT_TRUE(entries[2].value);
  EXPECT_DOUBLE_EQ(entries[2].value->value, 1e4);
  for (const PartEntry& entry : entries) {
    EXPECT_EQ(entry.stage, "filter");
    EXPECT_EQ(entry.block, "vcf");
    EXPECT_EQ(entry.kind, PartKind::Unclassified);
    // The entry's span points at the caller's own list, not at a copy, so that list has to outlive
    // the entries.
    EXPECT_EQ(entry.components.data(), components.data());
  }
}

TEST(NominalParts, StandInForTheStagesParts) {
  const std::vector<PartEntry> envelope = nominal_parts("envelope", "eg-1");
  ASSERT_EQ(envelope.size(), 2u);
  EXPECT_EQ(envelope[0].name, "C\u00B7envelope (nominal)");
  EXPECT_EQ(envelope[0].kind, PartKind::ElectrolyticCapacitor);
  EXPECT_EQ(envelope[1].name, "Q\u00B7envelope (nominal)");
  EXPECT_EQ(envelope[1].kind, PartKind::Transistor);
  EXPECT_EQ(envelope[0].block, "eg-1");
  // The text is set although there is no number behind it. That matters to the ageing step, where
  // a part without value text does not age.
  EXPECT_EQ(envelope[0].value_text, "nominal");
  EXPECT_FALSE(envelope[0].value);
  EXPECT_TRUE(envelope[0].pages.empty());

  // The position of each entry matters as well as the count, since the ageing tests pick the
  // resistor, trimmer and switch by index.
  const std::vector<PartEntry> oscillator = nominal_parts("oscillator", "vco");
  ASSERT_EQ(oscillator.size(), 3u);
  EXPECT_EQ(oscillator[1].name, "TM\u00B7oscillator (nominal)");
  EXPECT_EQ(oscillator[2].kind, PartKind::Switch);
  EXPECT_EQ(nominal_parts("amplifier", "vca").size(), 1u);
  EXPECT_TRUE(nominal_parts("lfo", "lfo").empty());
}

}  // namespace
}  // namespace engine
