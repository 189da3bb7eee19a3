/*
 * Checks how dotted text keys turn into bound values, each a float literal paired with a table
 * slot. The number grammars are tested first, as plain functions over case lists. The fixture
 * tests then resolve keys against a small table built in memory, where a key with a row yields
 * that row's slot and default, and a key without one yields a fallback and kNoSlot. The last test
 * runs the same readers on the process-wide table and requires a row behind each key it collects.
 */
#include "engine/pellam/pellam-mod/mod_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// Strict takes plain digits with no sign and no leading zero, except "0" itself. Lenient also
// takes one leading plus and any leading zeros, so "+7" and "07" give 7. Both refuse empty text, a
// minus, spaces, trailing characters and values above 2^64 - 1.
TEST(KeyNumbers, StrictAndLenientGrammars) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::optional<std::uint64_t> kNone;
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> strict;
    std::optional<std::uint64_t> lenient;
  };
  // The largest values probe both overflow steps. For 18446744073709551616, the first 19 digits
  // times ten still fit and adding the last 6 overflows; for 18446744073709551620, the
  // multiplication by ten already does. Leading zeros don't count towards the length, so the
  // 23-character spelling of the maximum still parses leniently.
  const Case cases[] = {
      {"7", 7, 7},
      {"07", kNone, 7},
      {"+7", kNone, 7},
      {"0", 0, 0},
      {"00", kNone, 0},
      {"+0", kNone, 0},
      {"64", 64, 64},
      {"", kNone, kNone},
      {"+", kNone, kNone},
      {"++7", kNone, kNone},
      {"-7", kNone, kNone},
      {"-", kNone, kNone},
      {"7+", kNone, kNone},
      {"7a", kNone, kNone},
      {" 7", kNone, kNone},
      {"7 ", kNone, kNone},
      {"1.5", kNone, kNone},
      {"18446744073709551615", kMax, kMax},
      {"+18446744073709551615", kNone, kMax},
      {"00018446744073709551615", kNone, kMax},
      {"18446744073709551616", kNone, kNone},
      {"18446744073709551620", kNone, kNone},
      {"99999999999999999999", kNone, kNone},
      {"184467440737095516150", kNone, kNone},
  };
  // Comparing whole optionals keeps a refusal apart from a parsed 0. The quotes in the message
  // make empty text and stray spaces visible.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_key_number(c.text, KeyNumbers::Strict), c.strict) << '"' << c.text << '"';
    EXPECT_EQ(parse_key_number(c.text, KeyNumbers::Lenient), c.lenient) << '"' << c.text << '"';
  }
}

// The number is read leniently from the text after the last full stop, or from the whole text if
// there is none, and then reduced by one: "a.b.3" gives 2 and "5" gives 4. Only 1 to 255 count;
// anything else gives 0, so 0 can mean either combiner 1 or an unusable prefix.
TEST(KeyNumbers, CombinerNumberOfPrefix) {
  struct Case {
    std::string_view prefix;
    std::uint32_t number;
  };
  const Case cases[] = {
      {"cmb.1", 0}, {"cmb.3", 2},    {"cmb.4", 3},   {"cmb.0", 0},     {"cmb.x", 0},   {"cmb.-1", 0},
      {"cmb.+4", 3}, {"cmb.04", 3},  {"cmb.255", 254}, {"cmb.256", 0}, {"cmb.", 0},    {"cmb", 0},
      {"5", 4},     {"", 0},         {"a.b.3", 2},   {"cmb.3.x", 0},   {"cmb.18446744073709551617", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(combiner_number_of_prefix(c.prefix), c.number) << c.prefix;
}

// A short table with some settings of each family and not others; a leading
// row keeps every bound slot away from 0.
class ModKeysTest : public ::testing::Test {
 protected:
  // The defaults that the tests compare are exact in binary, so they survive the conversion from
  // double to float and can be checked with plain equality. They also differ from the fallbacks
  // checked here, as with 0.125 against 0.01 for an envelope's a, so a wrong source shows up in
  // the literal.
  ModKeysTest() {
    add("lay.vol", 0.9);
    add("env.3.a", 0.125);
    add("env.3.s", 0.625);
    add("a.aenv.a", 0.0625);
    add("b.aenv.s", 0.375);
    add("lfo.2.rate", 5.5);
    add("lfo.2.trig", 2.0);
    add("rnd.1.steps", 16.0);
    add("cmb.3.amt", 0.25);
    // A default of zero is still a row: this key must bind with 0, not take the 1.0 that a missing
    // amount gets.
    add("mod.1.amount", 0.0);
    add("mod.64.amount", -0.5);
    add("mac.m3", 0.75);
  }

  // Appends one row; the fixed range of -100 to 100 is wide enough to hold each default used by
  // the fixture.
  void add(std::string_view key, double default_value) {
    ParamRow row = make_param_row(key, key, RowKind::Continuous, ValueDisplay::Number);
    row.min = -100.0;
    row.max = 100.0;
    row.default_value = default_value;
    rows.push_back(std::move(row));
  }
  // The key must name a row already added, since the lookup result is dereferenced without a
  // check.
  std::uint16_t slot_of(std::string_view key) const { return *RowTableView(rows).find(key); }

  std::vector<ParamRow> rows;
};

// One expected binding. The literal is the row's default when the key has a row and the fallback
// when it has none, in which case the slot is kNoSlot.
struct BindCase {
  std::string what;
  BoundValue got;
  float literal;
  std::uint16_t slot;
};

// Non-fatal checks let one run report each wrong binding, labelled by its key.
void expect_bindings(const std::vector<BindCase>& cases) {
  for (const BindCase& c : cases) {
    EXPECT_EQ(c.got.literal, c.literal) << c.what;
    EXPECT_EQ(c.got.slot, c.slot) << c.what;
  }
}

// Fallbacks apply setting by setting, not to a whole envelope: env.3 has rows for a and s only, so
// its d still comes out as 0.5 with no slot.
TEST_F(ModKeysTest, EnvelopesBindRowsOrTakeTheirKindsFallbacks) {
  const RowTableView table(rows);
  const EnvKeys env1 = read_env_keys(table, "env.1");
  const EnvKeys env3 = read_env_keys(table, "env.3");
  const EnvKeys amp_a = read_amp_env_keys(table, 0);
  const EnvKeys amp_b = read_amp_env_keys(table, 1);
  // Layers past 1 alternate between the two amp envelopes: 2 reads the a.aenv keys again and 3 the
  // b.aenv keys.
  const EnvKeys amp_a2 = read_amp_env_keys(table, 2);
  const EnvKeys amp_b3 = read_amp_env_keys(table, 3);
  // No rows at all: a prefix of at least four characters ending in "aenv"
  // is an amp envelope, anything else a mod envelope.
  const EnvKeys bare_amp = read_env_keys(table, "aenv");
  // This prefix is shorter than the suffix "aenv" itself, so it takes the mod envelope's 0.01 and
  // 0 rather than 0.002 and 0.8.
  const EnvKeys env_suffix = read_env_keys(table, "env");
  expect_bindings({
      {"env.1.a", env1.a, 0.01f, kNoSlot},
      {"env.1.d", env1.d, 0.5f, kNoSlot},
      {"env.1.s", env1.s, 0.0f, kNoSlot},
      {"env.1.r", env1.r, 0.3f, kNoSlot},
      {"env.1.curve", env1.curve, 0.0f, kNoSlot},
      {"env.3.a", env3.a, 0.125f, slot_of("env.3.a")},
      {"env.3.d", env3.d, 0.5f, kNoSlot},
      {"env.3.s", env3.s, 0.625f, slot_of("env.3.s")},
      {"a.aenv.a", amp_a.a, 0.0625f, slot_of("a.aenv.a")},
      {"a.aenv.d", amp_a.d, 0.3f, kNoSlot},
      {"a.aenv.s", amp_a.s, 0.8f, kNoSlot},
      {"a.aenv.r", amp_a.r, 0.25f, kNoSlot},
      {"a.aenv.curve", amp_a.curve, 0.0f, kNoSlot},
      {"b.aenv.a", amp_b.a, 0.002f, kNoSlot},
      {"b.aenv.s", amp_b.s, 0.375f, slot_of("b.aenv.s")},
      {"layer 2 is a", amp_a2.a, 0.0625f, slot_of("a.aenv.a")},
      {"layer 3 is b", amp_b3.s, 0.375f, slot_of("b.aenv.s")},
      {"aenv.a", bare_amp.a, 0.002f, kNoSlot},
      {"aenv.s", bare_amp.s, 0.8f, kNoSlot},
      {"env.a", env_suffix.a, 0.01f, kNoSlot},
      {"env.s", env_suffix.s, 0.0f, kNoSlot},
  });
}

TEST_F(ModKeysTest, OtherFamiliesBindRowsOrFallBack) {
  const RowTableView table(rows);
  const LfoKeys lfo2 = read_lfo_keys(table, "lfo.2");
  const LfoKeys lfo5 = read_lfo_keys(table, "lfo.5");
  const RandomKeys rnd1 = read_random_keys(table, "rnd.1");
  const CombinerKeys cmb3 = read_combiner_keys(table, "cmb.3");
  const CombinerKeys cmb4 = read_combiner_keys(table, "cmb.4");
  // Keys count from one and the arrays from zero, so mod.64.amount is depths[63] and mac.m3 is
  // macros[2].
  const auto depths = read_route_amount_keys(table);
  const auto macros = read_macro_keys(table);
  expect_bindings({
      {"lfo.5.rate", lfo5.rate, 2.0f, kNoSlot},
      {"lfo.5.sync", lfo5.sync, 0.0f, kNoSlot},
      {"lfo.5.div", lfo5.div, 4.0f, kNoSlot},
      {"lfo.5.shape", lfo5.shape, 0.0f, kNoSlot},
      {"lfo.5.mode", lfo5.mode, 0.0f, kNoSlot},
      {"lfo.5.poly", lfo5.poly, 0.0f, kNoSlot},
      {"lfo.5.trig", lfo5.trig, 1.0f, kNoSlot},
      {"lfo.5.phase", lfo5.phase, 0.0f, kNoSlot},
      {"lfo.5.fade", lfo5.fade, 0.0f, kNoSlot},
      {"lfo.5.smooth", lfo5.smooth, 0.0f, kNoSlot},
      {"lfo.2.rate", lfo2.rate, 5.5f, slot_of("lfo.2.rate")},
      {"lfo.2.trig", lfo2.trig, 2.0f, slot_of("lfo.2.trig")},
      {"lfo.2.div", lfo2.div, 4.0f, kNoSlot},
      {"rnd.1.type", rnd1.type, 0.0f, kNoSlot},
      {"rnd.1.rate", rnd1.rate, 4.0f, kNoSlot},
      {"rnd.1.steps", rnd1.steps, 16.0f, slot_of("rnd.1.steps")},
      {"rnd.1.chance", rnd1.chance, 0.5f, kNoSlot},
      {"rnd.1.smooth", rnd1.smooth, 0.0f, kNoSlot},
      {"cmb.3.op", cmb3.op, 1.0f, kNoSlot},
      {"cmb.3.amt", cmb3.amt, 0.25f, slot_of("cmb.3.amt")},
      {"cmb.3.srca", cmb3.srca, 0.0f, kNoSlot},
      {"cmb.3.srcb", cmb3.srcb, 0.0f, kNoSlot},
      {"cmb.4.amt", cmb4.amt, 0.5f, kNoSlot},
      {"mod.1.amount", depths[0], 0.0f, slot_of("mod.1.amount")},
      {"mod.7.amount", depths[6], 1.0f, kNoSlot},
      {"mod.64.amount", depths[63], -0.5f, slot_of("mod.64.amount")},
      {"mac.m1", macros[0], 0.5f, kNoSlot},
      {"mac.m3", macros[2], 0.75f, slot_of("mac.m3")},
      {"mac.m8", macros[7], 0.5f, kNoSlot},
  });
  // The number comes from the prefix alone, so cmb.4 gets 3 although the table has no row for it.
  EXPECT_EQ(cmb3.number, 2u);
  EXPECT_EQ(cmb4.number, 3u);
}

TEST_F(ModKeysTest, ResolveBindsTheRowWhateverTheFallbackAndStrictNamesTheMissingKey) {
  const RowTableView table(rows);
  // The fallback of 99 matches no default in the table, so seeing it in the literal proves that no
  // row was used.
  const BoundValue bound = resolve_key(table, "env.3", "a", 99.0f);
  EXPECT_EQ(bound.slot, slot_of("env.3.a"));
  EXPECT_EQ(bound.literal, 0.125f);
  EXPECT_EQ(resolve_key(table, "env.3", "d", 99.0f).literal, 99.0f);

  const auto strict_found = resolve_key_strict(table, "env.3", "s");
  // Fatal, because the lines below dereference the result.
  ASSERT_TRUE(strict_found.has_value());
  EXPECT_EQ(strict_found->slot, slot_of("env.3.s"));
  EXPECT_EQ(strict_found->literal, 0.625f);
  const auto strict_missing = resolve_key_strict(table, "env.3", "d");
  ASSERT_FALSE(strict_missing.has_value());
  // The error carries the full joined key, not just the setting.
  EXPECT_EQ(strict_missing.error(), "env.3.d");
  // The key is the prefix, one full stop and the setting, nothing trimmed.
  EXPECT_FALSE(resolve_key_strict(table, "env.3.", "a").has_value());
  // The split point doesn't matter: "env" with "3.a" joins to env.3.a, which has a row, while
  // "env.3." with "a" above joins to env.3..a, which has none.
  EXPECT_TRUE(resolve_key_strict(table, "env", "3.a").has_value());
}

// Every key the plan binds names a row of the process-wide table, and the
// binding carries that row's default.
TEST(ModKeysProcessTable, EveryBoundKeyHasItsRow) {
  const ParamTableView& table = param_table_view();
  // Pairs the key spelled out here with the value its reader returned. Comparing the two at the
  // end catches a reader that fills one field from another setting's row, which a check for a
  // missing slot would let through.
  std::vector<std::pair<std::string, BoundValue>> bound;
  const auto add_env = [&](const std::string& prefix, const EnvKeys& k) {
    // The first element spells out its type, which fixes the list's element type and lets the rest
    // be bare braces.
    for (const auto& [name, value] : {std::pair{"a", k.a}, {"d", k.d}, {"s", k.s}, {"r", k.r}, {"curve", k.curve}}) {
      bound.emplace_back(prefix + "." + name, value);
    }
  };
  add_env("a.aenv", read_amp_env_keys(table, 0));
  add_env("b.aenv", read_amp_env_keys(table, 1));
  for (int n = 1; n <= 4; ++n) add_env("env." + std::to_string(n), read_env_keys(table, "env." + std::to_string(n)));
  for (int n = 1; n <= 8; ++n) {
    const std::string p = "lfo." + std::to_string(n);
    const LfoKeys k = read_lfo_keys(table, p);
    for (const auto& [name, value] :
         {std::pair{"rate", k.rate}, {"sync", k.sync}, {"div", k.div}, {"shape", k.shape}, {"mode", k.mode},
          {"poly", k.poly}, {"trig", k.trig}, {"phase", k.phase}, {"fade", k.fade}, {"smooth", k.smooth}}) {
      bound.emplace_back(p + "." + name, value);
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string p = "rnd." + std::to_string(n);
    const RandomKeys k = read_random_keys(table, p);
    for (const auto& [name, value] : {std::pair{"type", k.type}, {"rate", k.rate}, {"steps", k.steps},
                                      {"chance", k.chance}, {"smooth", k.smooth}}) {
      bound.emplace_back(p + "." + name, value);
    }
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string p = "cmb." + std::to_string(n);
    const CombinerKeys k = read_combiner_keys(table, p);
    EXPECT_EQ(k.number, static_cast<std::uint32_t>(n - 1));
    for (const auto& [name, value] : {std::pair{"op", k.op}, {"amt", k.amt}, {"srca", k.srca}, {"srcb", k.srcb}}) {
      bound.emplace_back(p + "." + name, value);
    }
  }
  const auto macros = read_macro_keys(table);
  for (std::size_t n = 0; n < macros.size(); ++n) bound.emplace_back("mac.m" + std::to_string(n + 1), macros[n]);
  for (const auto& [prefix, setting, fallback] :
       {std::tuple{"xy", "x", 0.5f}, {"xy", "y", 0.5f}, {"xy", "mode", 0.0f}, {"qc", "tone", 0.0f},
        {"qc", "length", 1.0f}, {"qc", "motion", 0.0f}, {"qc", "space", 1.0f}}) {
    // The prefix is a plain character pointer here, so it must become a string before the full
    // stop can be appended.
    bound.emplace_back(std::string(prefix) + "." + setting, resolve_key(table, prefix, setting, fallback));
  }
  // Taken before the depths are appended, so that the two groups can be counted apart: 30
  // envelope, 80 lfo, 20 rnd, 16 cmb, 8 macro and 7 xy and qc keys make 161.
  const std::size_t modulator_keys = bound.size();
  const auto depths = read_route_amount_keys(table);
  for (std::size_t n = 0; n < depths.size(); ++n) bound.emplace_back("mod." + std::to_string(n + 1) + ".amount", depths[n]);

  // The plan resolves 161 modulator keys, then 64 depths.
  EXPECT_EQ(modulator_keys, 161u);
  EXPECT_EQ(bound.size(), 161u + 64u);
  for (const auto& [key, value] : bound) {
    // Fatal, so that kNoSlot is never used to index the table in the checks below.
    ASSERT_NE(value.slot, kNoSlot) << key << " has no row";
    EXPECT_EQ(table.key(value.slot), key);
    EXPECT_EQ(value.literal, table.default_value(value.slot)) << key;
  }
}

}  // namespace
}  // namespace pellam
