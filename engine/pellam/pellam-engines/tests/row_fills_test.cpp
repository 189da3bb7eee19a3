// Every source's per-block fill, handed a bank shorter than the table (a
// bank refilled for another table, or not yet filled): each read past its end
// counts as unset, exactly as a NaN in the bank does, so the fill gives its
// neutral values and never reads past the bank.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_params.h"
#include "engine/pellam/pellam-engines/harmonic_rows.h"
#include "engine/pellam/pellam-engines/modal_params.h"
#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

// The two views are built from the two vectors, so the vectors have to stay declared above them:
// members are initialised in declaration order.
struct RowFillBanks {
  std::vector<float> nan_bank = std::vector<float>(param_table_view().len(), std::numeric_limits<float>::quiet_NaN());
  // Three finite values: slots 0 to 2 read as 0.25 and slot 3 onwards lies past the end. 0.25
  // differs from NaN on purpose, so a bound row among the first three slots would count as set in
  // this bank and as unset in the other.
  std::vector<float> short_bank = std::vector<float>(3, 0.25f);
  BankView unset{nan_bank, {}};
  BankView past_end{short_bank, {}};
};

// NaN compares unequal to itself, so two NaN results need their own branch to count as the same.
// The comparison is by value, which also makes 0.0 and -0.0 equal.
bool same_value(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(RowFills, ABankShorterThanTheTableReadsAsUnset) {
  const ParamTableView& table = param_table_view();
  const RowFillBanks banks;

  // The bound rows are dereferenced below, so a failed bind has to end the test here; an EXPECT
  // would go on to read an empty optional.
  const auto unison_rows = bind_unison_rows(table, 1, 2);
  ASSERT_TRUE(unison_rows.has_value());
  const UnisonSettings u_unset = fill_unison_settings(*unison_rows, banks.unset, 0);
  const UnisonSettings u_past = fill_unison_settings(*unison_rows, banks.past_end, 0);
  for (const auto& [a, b] : {std::pair{u_unset.detune, u_past.detune}, std::pair{u_unset.spread, u_past.spread},
                             std::pair{u_unset.width, u_past.width}, std::pair{u_unset.level_mod, u_past.level_mod}}) {
    EXPECT_TRUE(same_value(a, b)) << a << " " << b;
    // Two NaN results would satisfy same_value, so this separate check is what shows that the
    // unset marker was replaced by a usable number.
    EXPECT_TRUE(std::isfinite(b));
  }
  EXPECT_EQ(u_unset.count, u_past.count);
  EXPECT_EQ(u_unset.mode, u_past.mode);

  const auto sample_rows = bind_sample_rows(table, 0, 1);
  ASSERT_TRUE(sample_rows.has_value());
  // Each call takes the unison results of its own bank, so a difference in the unison fill would
  // also show up here. The checks on count above only record a failure and let the test go on.
  const SampleExtras s_unset = resolve_sample_extras(*sample_rows, banks.unset, u_unset.count, u_unset.width, u_unset.width_mod);
  const SampleExtras s_past = resolve_sample_extras(*sample_rows, banks.past_end, u_past.count, u_past.width, u_past.width_mod);
  for (const auto& [a, b] : {std::pair{s_unset.start, s_past.start}, std::pair{s_unset.end, s_past.end},
                             std::pair{s_unset.pos, s_past.pos}, std::pair{s_unset.scan, s_past.scan},
                             std::pair{s_unset.gsize, s_past.gsize}, std::pair{s_unset.a4, s_past.a4}}) {
    EXPECT_TRUE(same_value(a, b)) << a << " " << b;
    EXPECT_TRUE(std::isfinite(b));
  }
  EXPECT_EQ(s_unset.mode, s_past.mode);
  EXPECT_EQ(s_unset.glimit, s_past.glimit);

  const auto harmonic_rows = bind_harmonic_rows(table, 0, 3);
  ASSERT_TRUE(harmonic_rows.has_value());
  // Fed from the matching unison fill, as the sample rows are, so both columns stay separate from
  // bank to result.
  const HarmonicExtras h_unset = resolve_harmonic_extras(*harmonic_rows, banks.unset, u_unset.count, u_unset.width, u_unset.width_mod);
  const HarmonicExtras h_past = resolve_harmonic_extras(*harmonic_rows, banks.past_end, u_past.count, u_past.width, u_past.width_mod);
  for (const auto& [a, b] : {std::pair{h_unset.tilt, h_past.tilt}, std::pair{h_unset.morph, h_past.morph},
                             std::pair{h_unset.parity, h_past.parity}, std::pair{h_unset.a4, h_past.a4}}) {
    EXPECT_TRUE(same_value(a, b)) << a << " " << b;
    EXPECT_TRUE(std::isfinite(b));
  }
  EXPECT_EQ(h_unset.limit, h_past.limit);
  EXPECT_EQ(h_unset.quality, h_past.quality);

  const auto modal_rows = bind_modal_rows(table, 1, 1);
  ASSERT_TRUE(modal_rows.has_value());
  // The unison arguments are the same literals in both calls, which leaves the bank as the one
  // thing that can make the results differ.
  const ModalExtras m_unset = resolve_modal_extras(*modal_rows, banks.unset, 2, 0.5f, -0.5f);
  const ModalExtras m_past = resolve_modal_extras(*modal_rows, banks.past_end, 2, 0.5f, -0.5f);
  for (const auto& [a, b] : {std::pair{m_unset.decay, m_past.decay}, std::pair{m_unset.bright, m_past.bright},
                             std::pair{m_unset.damp, m_past.damp}, std::pair{m_unset.a4, m_past.a4}}) {
    // Only agreement is asked of these fields; unlike the unison, sample and harmonic loops, this
    // one would accept NaN on both sides.
    EXPECT_TRUE(same_value(a, b)) << a << " " << b;
  }
  EXPECT_EQ(m_unset.modes, m_past.modes);
  EXPECT_EQ(m_unset.body, m_past.body);

  const auto analogue_rows = bind_analogue_rows(table, 0, 2);
  ASSERT_TRUE(analogue_rows.has_value());
  // Apart from the bank, both calls get identical arguments, so a mismatch points at how an unset
  // row is read.
  const AnalogueParams a_unset = resolve_source_params(*analogue_rows, banks.unset, {}, 1, 0.0f, 0.0f);
  const AnalogueParams a_past = resolve_source_params(*analogue_rows, banks.past_end, {}, 1, 0.0f, 0.0f);
  for (const auto& [a, b] : {std::pair{a_unset.wave, a_past.wave}, std::pair{a_unset.pw, a_past.pw},
                             std::pair{a_unset.mdetune, a_past.mdetune}, std::pair{a_unset.a4, a_past.a4}}) {
    EXPECT_TRUE(same_value(a, b)) << a << " " << b;
  }
  EXPECT_EQ(a_unset.model, a_past.model);
  EXPECT_EQ(a_unset.quality, a_past.quality);
}

}  // namespace
}  // namespace pellam
