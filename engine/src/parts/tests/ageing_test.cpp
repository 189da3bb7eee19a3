/*
 * Checks how a vintage and a list of parts become a CircuitCharacter. age_circuit takes an age
 * from years and climate, scales a part's drift by a spread drawn from its name and the seed, and
 * turns the results into figures such as detune or decay. Most expected values are rebuilt here
 * from spread() and a law's constant, so a changed hash shows in the spread test and a changed law
 * in the test of that law. Many cases use fifty temperate years, which makes the age exactly 1 and
 * drops it from the arithmetic.
 */
#include "engine/src/parts/ageing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace engine {
namespace {

// The default value text matters, because a part without one does not age. The kind is set
// outright, so the designator has no say in it unless a test passes Unclassified.
PartEntry aged_part(std::string name, std::string stage, PartKind kind,
                    std::optional<std::string> value_text = "1") {
  PartEntry entry;
  entry.name = std::move(name);
  entry.stage = std::move(stage);
  entry.kind = kind;
  entry.value_text = std::move(value_text);
  return entry;
}

// The default seed is the same 7 the tests hand to spread() when they rebuild a figure, so the two
// have to change together.
Vintage vintage_of(double years, std::string climate = "", std::uint64_t seed = 7) {
  Vintage vintage;
  vintage.years = years;
  vintage.climate = std::move(climate);
  vintage.seed = seed;
  return vintage;
}

TEST(Ageing, ClimateAndAge) {
  struct Case {
    const char* climate;
    double factor;
  };
  // Matching ignores case and surrounding blanks, tabs included, but needs the whole text: "dry
  // and hot" starts with "dry" and still gets the neutral 1.0, as empty and unlisted climates do.
  const Case climates[] = {{"dry", 0.6},      {"Arid", 0.6},     {" damp ", 1.4}, {"HUMID", 1.4},
                           {"\tTropical ", 1.8}, {"", 1.0},     {"temperate", 1.0}, {"dry and hot", 1.0}};
  for (const Case& c : climates) EXPECT_EQ(climate_factor(c.climate), c.factor) << c.climate;

  struct AgeCase {
    double years;
    const char* climate;
    double age;
  };
  // Age is years / 50 times the climate factor: 25 / 50 * 1.8 = 0.9. Negative years and NaN both
  // come out as 0, so neither reaches the laws as a negative or undefined age.
  const AgeCase ages[] = {{50.0, "temperate", 1.0},
                          {25.0, " Tropical ", 0.9},
                          {15.0, "tropical", 15.0 / 50.0 * 1.8},
                          {-10.0, "tropical", 0.0},
                          {std::numeric_limits<double>::quiet_NaN(), "", 0.0}};
  for (const AgeCase& c : ages) EXPECT_DOUBLE_EQ(age(vintage_of(c.years, c.climate)), c.age) << c.years;
}

TEST(Ageing, SpreadIsDrawnFromNameAndSeed) {
  // Worked through the hash and the finaliser independently.
  EXPECT_EQ(spread("R1", 7), 1.4613729583267991);
  // The literals pin the draw exactly; any other result would make the same name and seed age
  // differently. An empty name with seed 0 is valid input and still gives an ordinary factor, not
  // 0.
  EXPECT_EQ(spread("", 0), 1.2636945250957474);
  EXPECT_EQ(spread("Q\u00B7filter (nominal)", 42), 0.707039675133435);
  EXPECT_NE(spread("R1", 8), spread("R1", 7));
  EXPECT_NE(spread("R2", 7), spread("R1", 7));
}

TEST(Ageing, OscillatorResistorsDetuneByTheirMeanDrift) {
  // Fifty temperate years: age 1.
  const std::vector<PartEntry> parts{aged_part("R1", "oscillator", PartKind::FixedResistor),
                                     aged_part("R2", "oscillator", PartKind::FixedResistor),
                                     // Not an oscillator part, and a part that cannot age.
                                     aged_part("R3", "filter", PartKind::FixedResistor),
                                     aged_part("R4", "oscillator", PartKind::FixedResistor, std::nullopt)};
  const CircuitCharacter character = age_circuit(vintage_of(50.0), parts, {});
  const double d1 = spread("R1", 7) * 0.02 * 1.0;
  const double d2 = spread("R2", 7) * 0.02 * 1.0;
  // The mean is over two parts, not four, since R3 and R4 stay out of the pool. A positive drift
  // gives a negative detune: R1 alone, with a spread of about 1.4614, would give -100 * 1.4614 *
  // 0.02, or about -2.92 cents.
  EXPECT_DOUBLE_EQ(character.detune_cents, -100.0 * ((d1 + d2) / 2.0));
  // Copying the one changed field into a default character lets the whole-struct comparison show
  // that nothing else moved.
  CircuitCharacter expected;
  expected.detune_cents = character.detune_cents;
  EXPECT_EQ(character, expected);
}

TEST(Ageing, TheFirstWornSwitchDropsOutOnceOldEnough) {
  const std::vector<PartEntry> parts{aged_part("S1", "envelope", PartKind::Switch),
                                     aged_part("S2", "oscillator", PartKind::Switch),
                                     aged_part("S3", "oscillator", PartKind::Switch)};
  // Twenty-five tropical years: age 0.9; the envelope switch has no law.
  const Vintage old = vintage_of(25.0, " Tropical ");
  const CircuitCharacter character = age_circuit(old, parts, {});
  EXPECT_EQ(character.dropout_period, 2.0);
  // S3 is not averaged in. The 0.4 is the age 0.9 less 0.5, so a spread of 1 would give a width of
  // 0.0008. The onset lies above that 0.5: at age 0.54 the difference is already positive, yet no
  // dropout is expected.
  EXPECT_DOUBLE_EQ(character.dropout_width, spread("S2", 7) * 0.4 * 0.002);
  // Fifteen years in the same climate (age 0.54) is not enough.
  EXPECT_EQ(age_circuit(vintage_of(15.0, "tropical"), parts, {}), CircuitCharacter{});
}

TEST(Ageing, PoolsAreFloorsAndCapsAtGreatAge) {
  // Five hundred years (age 10): every figure exceeds its cap whatever the
  // spread, so the cap is all that shows.
  std::vector<PartEntry> parts;
  for (const char* name : {"C1", "C2", "C3"}) {
    parts.push_back(aged_part(name, "envelope", PartKind::ElectrolyticCapacitor));
  }
  // The added "F" gives the filter transistors names, and so spreads, of their own.
  for (const char* name : {"Q1", "Q2", "Q3", "Q4"}) {
    parts.push_back(aged_part(name, "amplifier", PartKind::Transistor));
    parts.push_back(aged_part(std::string(name) + "F", "filter", PartKind::Transistor));
  }
  const CircuitCharacter character = age_circuit(vintage_of(500.0), parts, {});
  // decay_scale shrinks from 1 and stops at a floor, while bleed and resonance loss grow from 0
  // and stop at a cap. With no oscillator part in the list, detune stays at 0.
  EXPECT_EQ(character.decay_scale, 0.1);
  EXPECT_EQ(character.amp_bleed, 0.2);
  EXPECT_EQ(character.resonance_loss, 0.6);
  EXPECT_EQ(character.detune_cents, 0.0);
}

TEST(Ageing, EachKindAndStageHasItsLaw) {
  // Age 1; each part alone makes its pool's mean.
  struct Case {
    PartEntry part;
    double CircuitCharacter::*field;
    double per_spread;  // the figure at spread 1
  };
  // Stage counts as much as kind: Q1 appears three times with one and the same spread and moves
  // three different fields. The lower-case "tm2" still has to pass as a trimmer.
  const Case cases[] = {
      {aged_part("C1", "envelope", PartKind::ElectrolyticCapacitor), &CircuitCharacter::decay_scale, -0.2},
      {aged_part("Q1", "envelope", PartKind::Transistor), &CircuitCharacter::decay_scale, -0.05},
      {aged_part("Q1", "amplifier", PartKind::Transistor), &CircuitCharacter::amp_bleed, 0.02},
      {aged_part("Q1", "filter", PartKind::Transistor), &CircuitCharacter::resonance_loss, 0.1},
      {aged_part("tm2", "oscillator", PartKind::VariableResistor), &CircuitCharacter::vibrato_depth, 3.0},
  };
  for (const Case& c : cases) {
    const CircuitCharacter character = age_circuit(vintage_of(50.0), std::span(&c.part, 1), {});
    const double s = spread(c.part.name, 7);
    // decay_scale is a multiplier that starts at 1, so a capacitor of spread 1 leaves 0.8; the
    // other figures start at 0 and are the product itself.
    const double expected = c.field == &CircuitCharacter::decay_scale ? 1.0 + s * c.per_spread
                                                                      : s * c.per_spread;
    EXPECT_DOUBLE_EQ(character.*c.field, expected) << c.part.name << " " << c.part.stage;
  }
  // A trimmer sets the drift's rate as well; a variable resistor that is no
  // trimmer and a film capacitor do not age.
  const PartEntry trimmer = aged_part("TM1", "oscillator", PartKind::VariableResistor);
  // The rate is expected as a flat 0.05 with no spread in it, unlike the depth, which is 3.0 times
  // the spread.
  EXPECT_EQ(age_circuit(vintage_of(50.0), std::span(&trimmer, 1), {}).vibrato_rate, 0.05);
  const std::vector<PartEntry> ageless{aged_part("VR1", "oscillator", PartKind::VariableResistor),
                                       aged_part("C9", "envelope", PartKind::FilmCapacitor)};
  EXPECT_EQ(age_circuit(vintage_of(50.0), ageless, {}), CircuitCharacter{});
}

TEST(Ageing, NominalAndManualPartsObeyTheSameLaws) {
  // The nominal oscillator parts: a resistor, a trimmer and a switch.
  const std::vector<PartEntry> nominal = nominal_parts("oscillator", "vco");
  const CircuitCharacter character = age_circuit(vintage_of(50.0), nominal, {});
  // The indices depend on the order in which nominal_parts returns its entries. The switch's 0.5
  // is age 1 less the same 0.5 offset that gives 0.4 at age 0.9.
  EXPECT_DOUBLE_EQ(character.detune_cents, -100.0 * spread(nominal[0].name, 7) * 0.02);
  EXPECT_DOUBLE_EQ(character.vibrato_depth, spread(nominal[1].name, 7) * 3.0);
  EXPECT_DOUBLE_EQ(character.dropout_width, spread(nominal[2].name, 7) * 0.5 * 0.002);

  // Parts read from the manual are classified by designator and value.
  std::vector<PartEntry> manual{aged_part("R12", "oscillator", PartKind::Unclassified, "4.7k"),
                                aged_part("C3", "envelope", PartKind::Unclassified, "10/25V")};
  // "10/25V" has to be classed as electrolytic here; a film capacitor would leave decay_scale at
  // 1.
  const CircuitCharacter read = age_circuit(vintage_of(50.0), manual, {});
  EXPECT_DOUBLE_EQ(read.detune_cents, -100.0 * spread("R12", 7) * 0.02);
  EXPECT_DOUBLE_EQ(read.decay_scale, 1.0 - spread("C3", 7) * 0.2);
}

TEST(Ageing, WithoutAnAgeOnlyThePanelTrimsRemain) {
  const std::vector<PartEntry> parts{aged_part("R1", "oscillator", PartKind::FixedResistor)};
  const std::vector<PanelControlRecord> records{
      {"cutoff", std::nullopt, "panel", 3, 0.99, -0.004, 1.0},
      {"resonance", std::nullopt, "panel", 0, 1.0, 0.0, 1.0},  // changes nothing
      {"cutoff", std::nullopt, "panel", 5, 0.98, -0.008, 0.5},
  };
  CircuitCharacter expected;
  // The later cutoff record replaces the earlier one whole; combining them would give a first
  // figure of 0.99 * 0.98 = 0.9702. The neutral resonance record must add no entry, since even an
  // entry of 1, 0, 1 would make the maps differ.
  expected.control_trims["cutoff"] = ControlTrim{0.98, -0.008, 0.5};
  // No vintage, negative years and zero years must act alike: R1 would detune at a positive age,
  // but here it leaves no trace.
  const std::optional<Vintage> cases[] = {std::nullopt, vintage_of(-10.0), vintage_of(0.0)};
  for (const std::optional<Vintage>& vintage : cases) {
    EXPECT_EQ(age_circuit(vintage, parts, records), expected);
  }
  // The reverse case: a positive age with no parts to work on also leaves just the trims.
  EXPECT_EQ(age_circuit(vintage_of(50.0), {}, records), expected);
}

TEST(Ageing, TheSeedDecidesHowAnInstrumentAges) {
  const std::vector<PartEntry> parts{aged_part("R1", "oscillator", PartKind::FixedResistor),
                                     aged_part("Q1", "filter", PartKind::Transistor)};
  // Forty humid years give an age of 40 / 50 * 1.4 = 1.12. Equal inputs must repeat exactly, while
  // a new seed redraws R1's spread and with it the detune.
  const CircuitCharacter first = age_circuit(vintage_of(40.0, "humid", 11), parts, {});
  EXPECT_EQ(age_circuit(vintage_of(40.0, "humid", 11), parts, {}), first);
  EXPECT_NE(age_circuit(vintage_of(40.0, "humid", 12), parts, {}).detune_cents, first.detune_cents);
}

}  // namespace
}  // namespace engine
