/*
 * Checks how a parameter's value is looked up in a bank of floats with a layer of overrides above
 * it, where NaN in a layer means unset. A bound value without a slot gives its literal; with one,
 * the voice and sound lists are tried first, then the view's layer, then its bank. A slot that
 * none of them holds reads as NaN, and the whole-number read turns that into 0.
 */
#include "engine/pellam/pellam-params/param_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pellam {
namespace {

// NaN is unequal even to itself, so the tests look for it with std::isnan and not with EXPECT_EQ.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

class ParamBankTest : public ::testing::Test {
 protected:
  // Each entry is 10 plus its slot, so a result shows which slot it came from and that it came
  // from the bank.
  std::vector<float> bank = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};
  // Shorter than the bank: slots 4 and 5 lie past its end.
  std::vector<float> layer = {kFloatNaN, 0.0f, -kFloatInf, 0.25f};

  // Made anew on each call. Tests that change bank or layer do so first and take the view
  // afterwards.
  BankView view() const { return {bank, layer}; }
};

TEST_F(ParamBankTest, LayerWinsUnlessUnsetOrPastItsEnd) {
  const BankView v = view();
  EXPECT_EQ(bank_read(v, 0), 10.0f);  // NaN falls through
  EXPECT_EQ(bank_read(v, 1), 0.0f);   // zero is a value
  EXPECT_EQ(bank_read(v, 2), -kFloatInf);  // so is an infinity
  EXPECT_EQ(bank_read(v, 3), 0.25f);
  EXPECT_EQ(bank_read(v, 4), 14.0f);
  EXPECT_EQ(bank_read(v, 5), 15.0f);
}

TEST_F(ParamBankTest, EmptyLayerReadsTheBank) {
  const BankView v{bank, {}};
  for (std::uint16_t slot = 0; slot < bank.size(); ++slot) EXPECT_EQ(bank_read(v, slot), bank[slot]) << slot;
}

// The bank is the last place looked at, and a NaN found there is not replaced by a default.
TEST_F(ParamBankTest, NaNInTheBankIsPassedOn) {
  bank[4] = kFloatNaN;
  EXPECT_TRUE(std::isnan(bank_read(view(), 4)));
}

// A bank shorter than the table its slots were bound against: the read past
// its end gives no value instead of memory beyond the bank, and a layer that
// holds the slot still wins.
TEST_F(ParamBankTest, SlotPastTheBankReadsAsUnset) {
  const std::vector<float> short_bank = {10.0f, 11.0f};
  const std::vector<float> long_layer = {kFloatNaN, kFloatNaN, kFloatNaN, 0.75f};
  EXPECT_TRUE(std::isnan(bank_read(BankView{short_bank, {}}, 2)));
  // The layer holds slot 2 but leaves it unset, and the bank ends at slot 1, so both steps miss.
  EXPECT_TRUE(std::isnan(bank_read(BankView{short_bank, long_layer}, 2)));
  EXPECT_TRUE(std::isnan(bank_read(BankView{{}, {}}, 0)));
  EXPECT_TRUE(std::isnan(bank_read(BankView{short_bank, {}}, 0xFFFF)));
  EXPECT_EQ(bank_read(BankView{short_bank, long_layer}, 3), 0.75f);
  EXPECT_EQ(bank_read_whole(BankView{short_bank, {}}, 9), 0u);
  EXPECT_TRUE(std::isnan((ParamRef{RefTag::Slot, 7, 0.5f}.read(BankView{short_bank, {}}))));
  // The 0.5 stored beside the slot is no fallback: once a slot is bound, only the lists count.
  EXPECT_TRUE(std::isnan(bound_read({0.5f, 7}, {}, {}, BankView{short_bank, {}})));
}

TEST_F(ParamBankTest, ParamRefReadsItsLiteralOrItsSlot) {
  layer[0] = 99.0f;
  const ParamRef literal{RefTag::Literal, 0, 0.5f};
  EXPECT_EQ(literal.read(view()), 0.5f);  // the layer's value at slot 0 is never looked at

  // Slot 0 now reads 99, so the 0 expected here shows that a default ParamRef is a literal and not
  // a reference to slot 0.
  const ParamRef unbound{};
  EXPECT_EQ(unbound.read(view()), 0.0f);

  EXPECT_EQ((ParamRef{RefTag::Slot, 0, 0.5f}.read(view())), 99.0f);
  EXPECT_EQ((ParamRef{RefTag::Slot, 5, 0.5f}.read(view())), 15.0f);
}

// Slot 1 is unset in voice and gives 2 from sound; slot 2 is unset in both and gives 3 from the
// layer. Slot 3 lies past the end of voice and sound and is unset in the layer, so the bank's 13
// is left.
TEST_F(ParamBankTest, BoundValueTakesTheFirstLayerThatHoldsTheSlot) {
  const std::vector<float> voice = {1.0f, kFloatNaN, kFloatNaN};
  const std::vector<float> sound = {2.0f, 2.0f, kFloatNaN};
  layer = {3.0f, 3.0f, 3.0f, kFloatNaN};
  const BankView v = view();

  EXPECT_EQ(bound_read({7.0f, kNoSlot}, voice, sound, v), 7.0f);
  EXPECT_EQ(bound_read({7.0f, 0}, voice, sound, v), 1.0f);
  EXPECT_EQ(bound_read({7.0f, 1}, voice, sound, v), 2.0f);
  EXPECT_EQ(bound_read({7.0f, 2}, voice, sound, v), 3.0f);
  EXPECT_EQ(bound_read({7.0f, 3}, voice, sound, v), 13.0f);
  EXPECT_EQ(bound_read({7.0f, 5}, {}, {}, BankView{bank, {}}), 15.0f);
}

TEST_F(ParamBankTest, LiteralBoundValueIgnoresEveryLayer) {
  std::vector<float> full(bank.size(), 5.0f);
  const BankView v{full, full};
  EXPECT_EQ(bound_read({0.75f, kNoSlot}, full, full, v), 0.75f);
}

// Converting a NaN or an out-of-range float to an unsigned integer is undefined in C++, so these
// inputs need settled results: NaN and negatives give 0, and 1e10, above 4294967295, gives the
// largest value.
TEST(ParamBankWhole, RoundsHalvesAwayAndFloorsAtZero) {
  const struct {
    float value;
    std::uint32_t want;
  } cases[] = {
      {2.5f, 3},   {2.49f, 2},
      {0.5f, 1},   {-0.4f, 0},
      {-3.0f, 0},  {kFloatNaN, 0},
      {-kFloatInf, 0},  {kFloatInf, std::numeric_limits<std::uint32_t>::max()},
      {31.0f, 31}, {1e10f, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_from_value(c.value), c.want) << c.value;

  const std::vector<float> bank = {0.0f, 2.5f};
  const std::vector<float> layer = {-1.0f};
  const BankView v{bank, layer};
  EXPECT_EQ(bank_read_whole(v, 0), 0u);
  // Slot 1 lies past the one-entry layer, so the bank's 2.5 is read and rounded to 3.
  EXPECT_EQ(bank_read_whole(v, 1), 3u);
}

}  // namespace
}  // namespace pellam
