/*
 * Checks the two steps that turn parameter rows into one record for the harmonic engine: binding
 * looks the rows up by key and yields their slots, and resolving reads a bank through those slots.
 * A slot in a bound record is therefore also the index at which the tests write values into a
 * bank. Binding gives a full set of slots or nothing, while resolving still gives a record within
 * its ranges when the bank holds NaN or values far outside them.
 */
#include "engine/pellam/pellam-engines/harmonic_rows.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-engines/tests/past_end_table.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

TEST(HarmonicRows, BindFindsTheSourcesRowsAndRefusesMissingOrPastTheTable) {
  const ParamTableView& table = param_table_view();
  const std::optional<HarmonicRows> rows = bind_harmonic_rows(table, true, 3);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(table.key(rows->limit), "b.hm3.limit");
  EXPECT_EQ(table.key(rows->parity), "b.hm3.parity");
  EXPECT_EQ(table.key(rows->a4), "tun.a4");
  EXPECT_EQ(table.key(rows->quality), "out.quality");
  EXPECT_EQ(rows->limit_min, 8.0f);
  EXPECT_EQ(rows->limit_max, 512.0f);
  EXPECT_EQ(table.key(bind_harmonic_rows(table, false, 1)->tilt), "a.hm1.tilt");

  EXPECT_FALSE(bind_harmonic_rows(table, false, 0).has_value());
  EXPECT_FALSE(bind_harmonic_rows(table, false, 4).has_value());
  // One bad row is enough to refuse the whole bind, whether it belongs to the source's own set or,
  // like tun.a4 and out.quality, is shared between sets.
  for (const char* bad : {"a.hm2.parity", "tun.a4", "out.quality"}) {
    EXPECT_FALSE(bind_harmonic_rows(test::PatchedTable::with_key_past_end(bad), false, 2).has_value()) << bad;
  }
  // The same broken hm2 row does not stop set 1 from binding, because a row of another set does
  // not count.
  EXPECT_TRUE(bind_harmonic_rows(test::PatchedTable::with_key_past_end("a.hm2.parity"), false, 1).has_value());
}

TEST(HarmonicRows, FillRoundsClampsAndGivesNeutralValuesForNaN) {
  const ParamTableView& table = param_table_view();
  const std::optional<HarmonicRows> rows = bind_harmonic_rows(table, false, 2);
  ASSERT_TRUE(rows.has_value());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float limit, tilt, morph, parity, a4, quality;
    HarmonicExtras want;
  };
  // The ranges that show here are limit 8 to 512, tilt -12 to 12, morph 0 to 1, parity -1 to 1, a4
  // 300 to 600 and quality 0 to 2. A tilt of 20 thus comes out as 12 and a quality of 5 as 2.
  const Case cases[] = {
      {"in range", 100.0f, -3.5f, 0.25f, -0.5f, 442.0f, 1.0f,
       {.tilt = -3.5f, .morph = 0.25f, .parity = -0.5f, .a4 = 442.0f, .limit = 100, .quality = 1}},
      {"halves round away from zero", 63.5f, 0, 0, 0, 440.0f, 1.5f, {.limit = 64, .quality = 2}},
      {"held to the ranges", 7.0f, 20.0f, -0.2f, 1.5f, 700.0f, 5.0f,
       {.tilt = 12.0f, .morph = 0.0f, .parity = 1.0f, .a4 = 600.0f, .limit = 8, .quality = 2}},
      {"and the other ends", 1e9f, -inf, inf, -inf, 100.0f, -1.0f,
       {.tilt = -12.0f, .morph = 1.0f, .parity = -1.0f, .a4 = 300.0f, .limit = 512, .quality = 0}},
      {"NaN is the record's neutral setting", nan, nan, nan, nan, nan, nan, HarmonicExtras{}},
  };
  std::vector<float> bank(table.len(), 0.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All six slots are rewritten per case, so the shared bank carries nothing over from the case
    // before.
    bank[rows->limit] = c.limit;
    bank[rows->tilt] = c.tilt;
    bank[rows->morph] = c.morph;
    bank[rows->parity] = c.parity;
    bank[rows->a4] = c.a4;
    bank[rows->quality] = c.quality;
    const HarmonicExtras got = resolve_harmonic_extras(*rows, BankView{bank, {}}, 1, 0.0f, 0.0f);
    EXPECT_EQ(got.limit, c.want.limit);
    EXPECT_EQ(got.tilt, c.want.tilt);
    EXPECT_EQ(got.morph, c.want.morph);
    EXPECT_EQ(got.parity, c.want.parity);
    EXPECT_EQ(got.a4, c.want.a4);
    EXPECT_EQ(got.quality, c.want.quality);
  }
}

TEST(HarmonicRows, TheLimitIsRoundedThenHeldLowerBoundFirst) {
  struct Case {
    float min, max, limit;
    std::uint16_t want;
  };
  // Worked through, 8.4 rounds to 8, is lifted to the bound 8.5 and then cut back to 8. With ends
  // 100 and 50, a 10 is first raised to 100 and then lowered to 50; std::clamp does not allow such
  // crossed ends. 7e5 lies below 1e6 but does not fit sixteen bits, so it ends at 65535, and -3
  // ends at 0.
  const Case cases[] = {
      {8.0f, 512.0f, 7.6f, 8},     {8.0f, 512.0f, 8.4f, 8},   {8.0f, 512.0f, 511.5f, 512},
      {8.5f, 512.0f, 8.4f, 8},     // the bound itself is cut to a whole count
      {100.0f, 50.0f, 10.0f, 50},  // crossed ends: the upper one wins
      {100.0f, 50.0f, 200.0f, 50}, {100.0f, 50.0f, 70.0f, 50},
      {-5.0f, 1e6f, -3.0f, 0},     {-5.0f, 1e6f, 7e5f, 65535},
  };
  for (const Case& c : cases) {
    // Building the record by hand skips the bind and lets the ends be crossed. The other fields
    // share slot 1, so a bank of two values is enough.
    const HarmonicRows rows{.limit_min = c.min, .limit_max = c.max, .limit = 0, .tilt = 1, .morph = 1, .parity = 1,
                            .a4 = 1, .quality = 1};
    const std::vector<float> bank{c.limit, 0.0f};
    EXPECT_EQ(resolve_harmonic_extras(rows, BankView{bank, {}}, 1, 0.0f, 0.0f).limit, c.want)
        << c.min << " " << c.max << " " << c.limit;
  }
}

TEST(HarmonicRows, OverridesWinAndTheSourceGivesCountAndWidths) {
  const ParamTableView& table = param_table_view();
  const std::optional<HarmonicRows> rows = bind_harmonic_rows(table, false, 1);
  ASSERT_TRUE(rows.has_value());
  std::vector<float> bank(table.len(), 0.0f);
  for (std::uint16_t slot = 0; slot < table.len(); ++slot) bank[slot] = table.default_value(slot);
  // NaN in the layer means no override, so the bank's values stand everywhere except at tilt.
  std::vector<float> layer(table.len(), std::numeric_limits<float>::quiet_NaN());
  layer[rows->tilt] = 6.0f;
  struct Case {
    std::uint8_t unison;
    float width, width_offset;
    float spread1, spread2;
    std::uint8_t count;
  };
  // The width becomes spread1, held to 0..1, and its offset becomes spread2, where -3 gives -1 and
  // NaN gives 0. A unison of 0 counts as 1, and 12 passes through unchanged.
  const Case cases[] = {
      {4, 0.25f, 0.5f, 0.25f, 0.5f, 4},
      {0, 2.0f, -3.0f, 1.0f, -1.0f, 1},
      {12, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 12},
  };
  for (const Case& c : cases) {
    const HarmonicExtras got = resolve_harmonic_extras(*rows, BankView{bank, layer}, c.unison, c.width, c.width_offset);
    EXPECT_EQ(got.tilt, 6.0f);
    EXPECT_EQ(got.limit, 64);  // the row's default
    EXPECT_EQ(got.a4, 440.0f);
    EXPECT_EQ(got.quality, 1);
    EXPECT_EQ(got.spread1, c.spread1);
    EXPECT_EQ(got.spread2, c.spread2);
    EXPECT_EQ(got.unison, c.count);
  }
}

}  // namespace
}  // namespace pellam
