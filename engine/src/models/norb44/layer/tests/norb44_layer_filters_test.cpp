/*
 * Exercises the path that filter settings take from the parameter table to the DSP core. Binding
 * turns a table and a layer number into row references, resolution reads a bank of values through
 * those references into plain filter parameters, and a last step copies these into the block the
 * core takes. The tests feed banks that hold table defaults with a few keys changed, and a table
 * view that hides rows so that the fallbacks show. Expected numbers pin down the ranges, the
 * rounding, and how key tracking and drift combine.
 */
#include "engine/src/models/norb44/layer/norb44_layer_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

const float kLayerFiltersNaN = std::numeric_limits<float>::quiet_NaN();
const float kLayerFiltersInf = std::numeric_limits<float>::infinity();

// The process-wide table with some keys taken out, as a table that lacks
// those rows.
class LayerFiltersHidingTable final : public pellam::ParamTableView {
 public:
  explicit LayerFiltersHidingTable(std::set<std::string> hidden) : hidden_(std::move(hidden)) {}

  std::size_t len() const override { return real().len(); }
  std::optional<std::uint16_t> find(std::string_view name) const override {
    // A hidden key looks absent to a lookup, while the slot numbers of the other rows stay those
    // of the real table. A bank laid out for the full table therefore still fits the rows that are
    // found.
    if (hide_all_ || hidden_.contains(std::string(name))) return std::nullopt;
    return real().find(name);
  }
  std::string_view key(std::uint16_t i) const override { return real().key(i); }
  std::pair<float, float> range(std::uint16_t i) const override { return real().range(i); }
  float default_value(std::uint16_t i) const override { return real().default_value(i); }
  pellam::ParamLaw law(std::uint16_t i) const override { return real().law(i); }
  std::uint16_t flags(std::uint16_t i) const override { return real().flags(i); }
  std::uint8_t blend(std::uint16_t i) const override { return real().blend(i); }
  std::uint16_t choice_count(std::uint16_t i) const override { return real().choice_count(i); }

  // Hides rows through the flag, not through a list of keys, so a lookup of any key fails although
  // len() still reports the real table's count.
  static LayerFiltersHidingTable empty() {
    LayerFiltersHidingTable table({});
    table.hide_all_ = true;
    return table;
  }

 private:
  static const pellam::ParamTableView& real() { return pellam::param_table_view(); }
  std::set<std::string> hidden_;
  bool hide_all_ = false;
};

// A bank of the table's defaults, with values set by key.
struct LayerFiltersBank {
  // Holds one value per slot in table order, so that a slot found by key indexes straight into the
  // values.
  LayerFiltersBank() {
    const pellam::ParamTableView& table = pellam::param_table_view();
    values.resize(table.len());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = table.default_value(static_cast<std::uint16_t>(i));
  }
  void set(const std::string& key, float value) {
    const std::optional<std::uint16_t> slot = pellam::param_table_view().find(key);
    // A fatal assertion returns from this helper but not from the calling test. An unknown key
    // thus records a failure, leaves the bank unchanged and lets the test run on.
    ASSERT_TRUE(slot.has_value()) << key;
    values[*slot] = value;
  }
  // The layer part stays empty, so resolution has no overrides to prefer over the bank's values.
  pellam::BankView view() const { return pellam::BankView{.bank = values, .layer = {}}; }

  std::vector<float> values;
};

// Pairs each reference with its key less the layer prefix, so that one list serves both "a." and
// "b." rows. The pointers aim into the rows passed in, which must outlive the returned list; a
// temporary would leave them dangling.
std::vector<std::pair<const pellam::ParamRef*, std::string>> layer_filters_refs(const FilterRows& rows) {
  std::vector<std::pair<const pellam::ParamRef*, std::string>> refs;
  const char* names[] = {"on", "type", "cut", "res", "drive", "var", "key", "fm", "pan", "lvl"};
  for (int n = 1; n <= 2; ++n) {
    const FilterUnitRows& unit = n == 1 ? rows.f1 : rows.f2;
    // This order must match the names above, because the shared index i is what joins a field to
    // its key. With n = 2 and i = 2, unit.cut is paired with "f2.cut".
    const pellam::ParamRef* fields[] = {&unit.on,  &unit.type, &unit.cut, &unit.res, &unit.drive,
                                        &unit.var, &unit.key,  &unit.fm,  &unit.pan, &unit.lvl};
    for (std::size_t i = 0; i < 10; ++i) refs.emplace_back(fields[i], "f" + std::to_string(n) + "." + names[i]);
  }
  refs.emplace_back(&rows.blend, "flt.blend");
  refs.emplace_back(&rows.drive, "drv.amt");
  refs.emplace_back(&rows.hp, "hp.cut");
  refs.emplace_back(&rows.fb_amt, "fb.amt");
  refs.emplace_back(&rows.fb_tone, "fb.tone");
  refs.emplace_back(&rows.ana_amt, "ana.amt");
  refs.emplace_back(&rows.onset, "ana.onset");
  refs.emplace_back(&rows.s1_engine, "s1.engine");
  return refs;
}

TEST(Norb44LayerFilters, BindsEveryRowOfEachLayerWithItsDefault) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  for (const std::uint8_t layer : {std::uint8_t{0}, std::uint8_t{1}}) {
    const FilterRows rows = bind_filter_rows(table, layer);
    EXPECT_EQ(rows.layer, layer);
    const std::string prefix = layer == 0 ? "a." : "b.";
    for (const auto& [ref, name] : layer_filters_refs(rows)) {
      // The next two checks use the slot as a table index, so a reference that fell back to a
      // literal has to end the test here.
      ASSERT_EQ(ref->tag, pellam::RefTag::Slot) << prefix << name;
      EXPECT_EQ(table.key(ref->slot), prefix + name);
      // A bound reference carries the table's default as its literal as well, besides its slot.
      EXPECT_EQ(ref->literal, table.default_value(ref->slot)) << prefix << name;
    }
  }
}

TEST(Norb44LayerFilters, MissingRowsReadTheirFallbacks) {
  const LayerFiltersHidingTable table = LayerFiltersHidingTable::empty();
  const FilterRows rows = bind_filter_rows(table, 1);
  EXPECT_EQ(rows.layer, 1);
  for (const auto& [ref, name] : layer_filters_refs(rows)) {
    EXPECT_EQ(ref->tag, pellam::RefTag::Literal) << name;
    // Two rows don't fall back to zero: the drift amount, so that drift still acts, and the source
    // 1 engine, where zero would mean off and silence the filter FM.
    const float fallback = name == "ana.amt" ? 0.2f : name == "s1.engine" ? 1.0f : 0.0f;
    EXPECT_EQ(ref->literal, fallback) << name;
  }

  // With nothing bound every field takes the low end of its range, filter
  // levels of 0 dB pass at unity, and both filters are off.
  const LayerFiltersBank bank;
  // The bank holds a full set of defaults, but with literal references none of them is used. The
  // 20 Hz cutoffs are the fallback of 0 raised to the bottom of the range.
  const FilterParams p = resolve_filters_at_reference(rows, bank.view(), 48000.0f, 1, 1);
  EXPECT_EQ(p.f1.cutoff, 20.0f);
  EXPECT_EQ(p.f2.cutoff, 20.0f);
  EXPECT_EQ(p.type1, 0);
  EXPECT_FALSE(p.on1);
  EXPECT_FALSE(p.on2);
  EXPECT_EQ(p.gain1, 1.0f);
  EXPECT_EQ(p.gain2, 1.0f);
  EXPECT_EQ(p.onset, 0);
  // The drift amount's fallback weighs a per-voice drift of 2 by 0.2.
  EXPECT_FLOAT_EQ(resolve_filters(rows, bank.view(), 48000.0f, 1, 1, 60.0f, std::array<float, 2>{2.0f, 2.0f}).f2.cutoff,
                  24.0f);
}

TEST(Norb44LayerFilters, AMissingSourceEngineRowKeepsFilterFmOn) {
  // With the engine row hidden, its fallback of 1 counts as on and the bank's 0 goes unread, so
  // 0.5 becomes 0.5 * 4 = 2 octaves. With the FM row hidden, the amount itself falls back to 0,
  // and the bound engine row is off as well.
  const std::pair<const char*, float> cases[] = {{"a.s1.engine", 2.0f}, {"a.f1.fm", 0.0f}};
  LayerFiltersBank bank;
  bank.set("a.f1.fm", 0.5f);
  bank.set("a.s1.engine", 0.0f);
  for (const auto& [hidden, fm1] : cases) {
    const LayerFiltersHidingTable table({hidden});
    const FilterRows rows = bind_filter_rows(table, 0);
    EXPECT_EQ(resolve_filters_at_reference(rows, bank.view(), 48000.0f, 1, 1).fm1, fm1) << hidden;
  }
}

TEST(Norb44LayerFilters, ResolvesEachFieldWithinItsRange) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, float>> set;  // layer A keys
    std::uint32_t oversampling;
    std::uint8_t quality;
    std::function<void(const FilterParams&)> check;
  };
  // The render check captures this by reference, so it has to stay alive until the loop at the end
  // has run that check.
  const float render_tolerance = 0.0000001f;
  const Case cases[] = {
      {"Draft config", {}, 1, 0,
       [](const FilterParams& p) {
         // The config members are, in order, the solver flag, the iteration limit and the
         // tolerance, as the block test below maps them. Quality 0 switches the solver off.
         EXPECT_EQ(p.f1.config, (FilterConfig{0, 0, 0.0f}));
         EXPECT_EQ(p.f2.config, (FilterConfig{0, 0, 0.0f}));
         EXPECT_EQ(p.f1.quality, 0u);
       }},
      {"Standard config", {}, 1, 1,
       [](const FilterParams& p) { EXPECT_EQ(p.f2.config, (FilterConfig{1, 2, 0.0001f})); }},
      {"Render config", {}, 1, 2,
       [&](const FilterParams& p) {
         // The higher quality keeps the solver on but raises the iteration limit from 2 to 12 and
         // tightens the tolerance.
         EXPECT_EQ(p.f1.config, (FilterConfig{1, 12, render_tolerance}));
         EXPECT_EQ(p.f2.quality, 2u);
       }},
      {"FM silent while source 1 is off", {{"a.s1.engine", 0.0f}, {"a.f1.fm", 0.5f}, {"a.f2.fm", -1.0f}}, 1, 1,
       [](const FilterParams& p) {
         // Both amounts are non-zero in the bank, so these zeros can come only from the source 1
         // engine being off.
         EXPECT_EQ(p.fm1, 0.0f);
         EXPECT_EQ(p.fm2, 0.0f);
       }},
      {"FM in octaves with source 1 on", {{"a.s1.engine", 3.0f}, {"a.f1.fm", 0.5f}, {"a.f2.fm", -3.0f}}, 1, 1,
       [](const FilterParams& p) {
         // The amount is held to -1..1 and then scaled to 4 octaves: 0.5 gives 2, while -3 is
         // first held to -1 and gives -4.
         EXPECT_EQ(p.fm1, 2.0f);
         EXPECT_EQ(p.fm2, -4.0f);
       }},
      {"levels", {{"a.f1.lvl", -144.0f}, {"a.f2.lvl", 10.0f}}, 1, 1,
       [](const FilterParams& p) {
         // The bottom level is exact silence, not merely a small gain. At the other end 10 dB is
         // held to 6 dB, which is 10^(6/20), about 1.9953.
         EXPECT_EQ(p.gain1, 0.0f);
         EXPECT_EQ(p.gain2, pellam::db_to_gain(6.0f));
         EXPECT_NEAR(p.gain2, 1.9953f, 1e-4f);
       }},
      {"unity level and the silence edge", {{"a.f1.lvl", 0.0f}, {"a.f2.lvl", -143.9f}}, 1, 1,
       [](const FilterParams& p) {
         // The plain decibel formula would turn -143.9 dB into roughly 6.4e-8. The exact zero
         // shows that silence already holds slightly above -144 dB, while 0 dB gives exactly 1.
         EXPECT_EQ(p.gain1, 1.0f);
         EXPECT_EQ(p.gain2, 0.0f);
       }},
      {"cutoff limits", {{"a.f1.cut", 5.0f}, {"a.f2.cut", 30000.0f}}, 1, 1,
       [](const FilterParams& p) {
         EXPECT_EQ(p.f1.cutoff, 20.0f);
         EXPECT_EQ(p.f2.cutoff, 20000.0f);
       }},
      {"oversampling above 4", {}, 8, 1,
       [](const FilterParams& p) {
         // The factor is held to 4 before the rate is worked out, so both units run at 44100 * 4 =
         // 176400 Hz rather than at eight times the host rate.
         EXPECT_EQ(p.oversampling, 4u);
         EXPECT_EQ(p.f1.rate, 176400.0f);
         EXPECT_EQ(p.f2.rate, 176400.0f);
       }},
      {"oversampling 0", {}, 0, 1,
       [](const FilterParams& p) {
         // A factor of 0 is raised to 1; otherwise the filter rate would come out as 0 Hz.
         EXPECT_EQ(p.oversampling, 1u);
         EXPECT_EQ(p.f1.rate, 44100.0f);
       }},
      {"types", {{"a.f1.type", 25.0f}, {"a.f2.type", 12.4f}}, 1, 1,
       [](const FilterParams& p) {
         // A type past the end is held to 17, and a fractional one becomes a whole number: 12.4
         // selects 12.
         EXPECT_EQ(p.type1, 17);
         EXPECT_EQ(p.type2, 12);
       }},
      {"on switches", {{"a.f1.on", 0.49f}, {"a.f2.on", 0.5f}}, 1, 1,
       [](const FilterParams& p) {
         // The switch turns on at 0.5 itself, so 0.49 and 0.5 lie on either side of the edge.
         EXPECT_FALSE(p.on1);
         EXPECT_TRUE(p.on2);
       }},
      {"unit ranges",
       {{"a.f1.res", 1.5f}, {"a.f1.drive", -0.5f}, {"a.f1.var", 0.25f}, {"a.f2.res", kLayerFiltersNaN},
        {"a.f1.pan", -3.0f}, {"a.f2.pan", 0.5f}},
       1, 1,
       [](const FilterParams& p) {
         // Values outside the range go to the nearer end. NaN needs care of its own, since
         // std::clamp would hand it on; here a NaN resonance becomes the low end, 0.
         EXPECT_EQ(p.f1.res, 1.0f);
         EXPECT_EQ(p.f1.drive, 0.0f);
         EXPECT_EQ(p.f1.var, 0.25f);
         EXPECT_EQ(p.f2.res, 0.0f);
         EXPECT_EQ(p.pan1, -1.0f);
         EXPECT_EQ(p.pan2, 0.5f);
       }},
      {"shared stages",
       {{"a.drv.amt", 30.0f}, {"a.hp.cut", 5000.0f}, {"a.fb.amt", 2.0f}, {"a.fb.tone", -2.0f},
        {"a.flt.blend", 0.75f}, {"a.ana.onset", 9.0f}},
       1, 1,
       [](const FilterParams& p) {
         // The shared stages have their own limits: 30 is held to 24, 5000 to 2000, 2 to 1, -2 to
         // -1, and an onset of 9 to 3. The blend of 0.75 lies inside its range and passes
         // unchanged.
         EXPECT_EQ(p.core_drive, 24.0f);
         EXPECT_EQ(p.hp_cut, 2000.0f);
         EXPECT_EQ(p.fb_amt, 1.0f);
         EXPECT_EQ(p.fb_tone, -1.0f);
         EXPECT_EQ(p.blend, 0.75f);
         EXPECT_EQ(p.onset, 3);
       }},
      {"per-voice fields start cleared", {{"a.ana.onset", 2.0f}}, 2, 1,
       [](const FilterParams& p) {
         // Resolution leaves the left and right offsets at zero and both stereo flags off. Whoever
         // wants them for a voice has to set them afterwards.
         EXPECT_EQ(p.cut_left, 0.0f);
         EXPECT_EQ(p.cut_right, 0.0f);
         EXPECT_EQ(p.res_left, 0.0f);
         EXPECT_EQ(p.res_right, 0.0f);
         EXPECT_FALSE(p.stereo);
         EXPECT_FALSE(p.channel_pan);
         EXPECT_EQ(p.onset, 2);
       }},
  };
  // Binding depends on the table and the layer but not on the bank, so one set of rows serves all
  // the cases.
  const FilterRows rows = bind_filter_rows(pellam::param_table_view(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bank for each case keeps the keys set by one case from leaking into the next.
    LayerFiltersBank bank;
    for (const auto& [key, value] : c.set) bank.set(key, value);
    c.check(resolve_filters_at_reference(rows, bank.view(), 44100.0f, c.oversampling, c.quality));
  }
}

TEST(Norb44LayerFilters, LayerBReadsItsOwnRowsOnly) {
  LayerFiltersBank bank;
  // The two layers hold different values for the same rows, so reading the wrong prefix would show
  // up as 300 Hz or type 3.
  bank.set("a.f1.cut", 300.0f);
  bank.set("b.f1.cut", 5000.0f);
  bank.set("a.f2.type", 3.0f);
  bank.set("b.f2.type", 9.0f);
  const FilterParams b = resolve_filters_at_reference(bind_filter_rows(pellam::param_table_view(), 1), bank.view(),
                                                      48000.0f, 1, 1);
  EXPECT_EQ(b.f1.cutoff, 5000.0f);
  EXPECT_EQ(b.type2, 9);
}

// Pins the formula cutoff * 2^(key * (note - 60) / 12) * (1 + amount * (drift - 1)). Key tracking
// is held to at most 2 and the drift amount to 0..1 before they are used.
TEST(Norb44LayerFilters, CutoffFollowsKeyAndDrift) {
  struct Case {
    const char* name;
    float key;
    float note;
    std::optional<std::array<float, 2>> drift;
    float amount;
    // Counts from 0 and picks both the filter's rows and its element of the drift pair.
    std::size_t filter;
    float expected;
  };
  const std::array<float, 2> drift{1.1f, 0.8f};
  // Worked cases: key 2 at note 54 gives 2^(2 * -6 / 12) = 1/2, so 1000 becomes 500. Drift 1.1 at
  // amount 0.5 gives 1000 * 1.05 = 1050. Key 2 at note 96 gives 2^6, so 64000 Hz stands although
  // the row stops at 20000. Inputs that aren't finite yield 20000 instead of spreading into the
  // filter.
  const Case cases[] = {
      {"no tracking", 0.0f, 96.0f, std::nullopt, 0.0f, 0, 1000.0f},
      {"octave up", 1.0f, 72.0f, std::nullopt, 0.0f, 0, 2000.0f},
      {"double tracking, octave down", 2.0f, 54.0f, std::nullopt, 0.0f, 0, 500.0f},
      {"tracking held to 2", 5.0f, 66.0f, std::nullopt, 0.0f, 0, 2000.0f},
      {"half drift, filter 1", 0.0f, 60.0f, drift, 0.5f, 0, 1050.0f},
      {"full drift, filter 2", 0.0f, 60.0f, drift, 1.0f, 1, 800.0f},
      {"amount held to 1", 0.0f, 60.0f, drift, 4.0f, 1, 800.0f},
      {"negative amount is none", 0.0f, 60.0f, drift, -1.0f, 0, 1000.0f},
      {"NaN key gives the open cutoff", kLayerFiltersNaN, 60.0f, std::nullopt, 0.0f, 0, 20000.0f},
      {"NaN note gives the open cutoff", 1.0f, kLayerFiltersNaN, std::nullopt, 0.0f, 1, 20000.0f},
      {"infinite drift gives the open cutoff", 0.0f, 60.0f, std::array<float, 2>{kLayerFiltersInf, 1.0f}, 1.0f, 0,
       20000.0f},
      // The row is held to its range before tracking, not after.
      {"tracked past the row's top", 2.0f, 96.0f, std::nullopt, 0.0f, 1, 64000.0f},
  };
  const FilterRows rows = bind_filter_rows(pellam::param_table_view(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerFiltersBank bank;
    // Both filters get the same cutoff and key, so in the drift cases the drift element is the one
    // thing that tells them apart.
    for (const char* unit : {"a.f1.", "a.f2."}) {
      bank.set(std::string(unit) + "cut", 1000.0f);
      bank.set(std::string(unit) + "key", c.key);
    }
    // The tolerance is relative because the expected values span 500 to 64000 Hz: it allows 0.005
    // Hz at the bottom and 0.64 Hz at the top.
    EXPECT_NEAR(filter_cutoff(rows, bank.view(), c.filter, c.note, c.drift, c.amount), c.expected,
                c.expected * 1e-5f);
  }
}

TEST(Norb44LayerFilters, ResolutionHandsTheNoteAndTheDriftAmountOn) {
  LayerFiltersBank bank;
  bank.set("a.f1.cut", 1000.0f);
  bank.set("a.f1.key", 1.0f);
  bank.set("a.f2.cut", 1000.0f);
  bank.set("a.f2.key", 0.0f);
  bank.set("a.ana.amt", 0.5f);
  const FilterRows rows = bind_filter_rows(pellam::param_table_view(), 0);
  // Each filter isolates one effect. Filter 1 tracks the key with a drift of 1, so note 72 doubles
  // it to 2000. Filter 2 ignores the key, and drift 1.2 at the bank's amount of 0.5 gives 1000 *
  // 1.1 = 1100.
  const FilterParams p = resolve_filters(rows, bank.view(), 48000.0f, 1, 1, 72.0f, std::array<float, 2>{1.0f, 1.2f});
  EXPECT_NEAR(p.f1.cutoff, 2000.0f, 0.02f);
  EXPECT_NEAR(p.f2.cutoff, 1100.0f, 0.01f);
  // The reference note with no drift leaves the row's own cutoff.
  EXPECT_EQ(resolve_filters_at_reference(rows, bank.view(), 48000.0f, 1, 1).f1.cutoff, 1000.0f);
}

TEST(Norb44LayerFilters, ResolutionAllocatesNothing) {
  const FilterRows rows = bind_filter_rows(pellam::param_table_view(), 0);
  const LayerFiltersBank bank;
  FilterParams p;
  {
    // The rows, the bank and the result object exist before counting starts, so the count covers
    // resolving and block building, not the set-up.
    const engine::test::CountedHeapCalls heap;
    p = resolve_filters(rows, bank.view(), 48000.0f, 2, 2, 64.0f, std::array<float, 2>{1.01f, 0.99f});
    pellam::VoiceFilterBlock block = filter_block(p);
    EXPECT_EQ(heap.calls(), 0u);
    EXPECT_EQ(block.oversampling, 2u);
  }
}

TEST(Norb44LayerFilters, BlockCarriesEveryFieldToTheCore) {
  // Numeric fields that come in pairs get different values, apart from the shared rate, so a swap
  // of left and right or of filter 1 and 2 fails the comparison. The per-voice fields are filled
  // by hand because resolution leaves them cleared.
  FilterParams p;
  p.f1 = FilterUnitParams{.config = {1, 12, 1e-7f}, .rate = 96000.0f, .cutoff = 440.0f, .res = 0.3f, .drive = 0.4f,
                          .var = 0.5f, .quality = 2};
  p.f2 = FilterUnitParams{.config = {0, 0, 0.0f}, .rate = 96000.0f, .cutoff = 880.0f, .res = 0.6f, .drive = 0.7f,
                          .var = 0.8f, .quality = 0};
  p.oversampling = 2;
  p.core_drive = 12.0f;
  p.hp_cut = 150.0f;
  p.fb_amt = 0.25f;
  p.fb_tone = -0.5f;
  p.blend = 0.9f;
  p.pan1 = -0.1f;
  p.pan2 = 0.2f;
  p.gain1 = 0.5f;
  p.gain2 = 1.5f;
  p.fm1 = 1.0f;
  p.fm2 = -2.0f;
  p.cut_left = 0.01f;
  p.cut_right = -0.02f;
  p.res_left = 0.03f;
  p.res_right = -0.04f;
  p.on1 = true;
  p.on2 = false;
  p.type1 = 16;
  p.type2 = 11;
  p.stereo = true;
  p.channel_pan = true;

  const pellam::VoiceFilterBlock b = filter_block(p);
  // Maps a unit's fields to the core's names: the config flag becomes solver_on and its steps
  // become max_iterations. Both filters go through the same comparison.
  const auto expect_settings = [](const pellam::FilterSettings& s, const FilterUnitParams& u) {
    EXPECT_EQ(s.solver_on, u.config.flag);
    EXPECT_EQ(s.max_iterations, u.config.steps);
    EXPECT_EQ(s.tolerance, u.config.tolerance);
    EXPECT_EQ(s.sample_rate, u.rate);
    EXPECT_EQ(s.cutoff, u.cutoff);
    EXPECT_EQ(s.resonance, u.res);
    EXPECT_EQ(s.drive, u.drive);
    EXPECT_EQ(s.variant, u.var);
  };
  expect_settings(b.filter1, p.f1);
  expect_settings(b.filter2, p.f2);
  EXPECT_EQ(b.oversampling, 2u);
  const std::pair<float, float> floats[] = {
      {b.core_drive, p.core_drive}, {b.hp_cut, p.hp_cut},       {b.fb_amt, p.fb_amt},       {b.fb_tone, p.fb_tone},
      {b.blend, p.blend},           {b.pan1, p.pan1},           {b.pan2, p.pan2},           {b.gain1, p.gain1},
      {b.gain2, p.gain2},           {b.fm1, p.fm1},             {b.fm2, p.fm2},             {b.cut_left, p.cut_left},
      {b.cut_right, p.cut_right},   {b.res_left, p.res_left},   {b.res_right, p.res_right},
  };
  // The index is printed because a bare pair of floats wouldn't tell which field went wrong.
  for (std::size_t i = 0; i < std::size(floats); ++i) EXPECT_EQ(floats[i].first, floats[i].second) << i;
  EXPECT_TRUE(b.on1);
  EXPECT_FALSE(b.on2);
  EXPECT_EQ(b.type1, 16);
  EXPECT_EQ(b.type2, 11);
  EXPECT_TRUE(b.stereo);
  EXPECT_TRUE(b.channel_pan);
}

}  // namespace
}  // namespace engine
