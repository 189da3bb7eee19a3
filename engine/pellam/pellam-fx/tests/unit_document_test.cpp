/*
 * Tests the JSON settings document built from a unit's listed rows, and the display name made from
 * its place. DocumentRows supplies a small row table and a bank of values; each test lists some
 * rows as entries, calls write_unit_document and checks the members. The place goes in with its
 * number, as "comp2", while the keys carry only the stem, as "comp.ratio". A value comes from the
 * layer where that holds a number, otherwise from the bank, and from the entry's fallback when the
 * table has no such row.
 */
#include "engine/pellam/pellam-fx/unit_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-fx/fx_unit.h"

namespace pellam {
namespace {

constexpr float kDocNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDocInf = std::numeric_limits<float>::infinity();

ParamRow doc_row(std::string key, double default_value) {
  ParamRow row;
  row.key = std::move(key);
  // Limits far wider than the finite values used here, so a row's range has no bearing on the
  // results.
  row.min = -1e9;
  row.max = 1e9;
  row.default_value = default_value;
  return row;
}

// A small table with two compressor places' rows; the bank holds the
// defaults until a test writes its own values.
struct DocumentRows {
  // Table and bank are built from rows, so rows has to stay the first member. A slot is an index
  // into both rows and bank.
  DocumentRows()
      : rows{doc_row("comp2.thresh", -24.0), doc_row("comp2.ratio", 4.0), doc_row("comp2.band10.gain", 0.5),
             doc_row("comp2.band2.gain", -3.0), doc_row("comp2.Zed", 1.0), doc_row("comp1.thresh", -12.0)},
        table(rows),
        bank(rows.size()) {
    for (std::size_t slot = 0; slot < rows.size(); ++slot) bank[slot] = static_cast<float>(rows[slot].default_value);
  }

  UnitRowEntry entry(std::string_view place, std::string_view name, float fallback = 0.0f) const {
    return UnitRowEntry{name, bind_unit_param(table, place, name, fallback)};
  }
  // The key must be in the table, since the result of find is dereferenced unchecked.
  std::uint16_t slot(std::string_view key) const { return *table.find(key); }

  std::vector<ParamRow> rows;
  RowTableView table;
  std::vector<float> bank;
};

TEST(UnitDocument, HoldsEveryListedRowUnderTheStemWithMembersInByteOrder) {
  DocumentRows t;
  // Listed out of order on purpose. Byte order puts "Z" before the lower-case letters and "band10"
  // before "band2", because "1" sorts before "2".
  const std::vector<UnitRowEntry> entries = {t.entry("comp2", "thresh"), t.entry("comp2", "ratio"),
                                             t.entry("comp2", "band10.gain"), t.entry("comp2", "band2.gain"),
                                             t.entry("comp2", "Zed")};
  const nlohmann::json doc = write_unit_document("velmor-comp", "comp2", entries, BankView{t.bank, {}});
  EXPECT_EQ(doc.dump(),
            R"({"format":"velmor.state","kind":"preset","name":"comp 2","params":{"comp.Zed":1.0,)"
            R"("comp.band10.gain":0.5,"comp.band2.gain":-3.0,"comp.ratio":4.0,"comp.thresh":-24.0},)"
            R"("product":"velmor-comp","schema":1})");
  // A signed 1 would dump as the same text, so the number's type needs its own check.
  EXPECT_TRUE(doc["schema"].is_number_unsigned());
}

TEST(UnitDocument, ValuesAreReadThroughTheLayerAndWidened) {
  DocumentRows t;
  // NaN in the layer means no override: thresh comes from the bank as 0.3, while ratio takes 0.1
  // from the layer over the bank's 4.
  std::vector<float> layer(t.rows.size(), kDocNaN);
  layer[t.slot("comp2.ratio")] = 0.1f;
  t.bank[t.slot("comp2.thresh")] = 0.3f;
  // A row the table lacks stands at the unit's fallback.
  const std::vector<UnitRowEntry> entries = {t.entry("comp2", "thresh"), t.entry("comp2", "ratio"),
                                             t.entry("comp2", "knee", 6.0f)};
  const nlohmann::json doc = write_unit_document("velmor-comp", "comp2", entries, BankView{t.bank, layer});
  const nlohmann::json& params = doc["params"];
  // The stored double is the float widened exactly, so it equals 0.3f and not the double 0.3.
  EXPECT_EQ(params["comp.thresh"].get<double>(), static_cast<double>(0.3f));
  EXPECT_EQ(params["comp.ratio"].get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(params["comp.knee"].get<double>(), 6.0);
}

TEST(UnitDocument, NonFiniteValuesAreNullAndARepeatedKeyKeepsTheLast) {
  DocumentRows t;
  t.bank[t.slot("comp2.thresh")] = kDocNaN;
  t.bank[t.slot("comp2.ratio")] = kDocInf;
  t.bank[t.slot("comp2.Zed")] = -kDocInf;
  const std::vector<float> layer(t.rows.size(), kDocNaN);  // NaN in both layers
  const std::vector<UnitRowEntry> entries = {
      t.entry("comp2", "thresh"), t.entry("comp2", "ratio"), t.entry("comp2", "Zed"),
      // comp1's row listed under comp2's name: the same key, written last.
      UnitRowEntry{"band2.gain", bind_unit_param(t.table, "comp2", "band2.gain", 0.0f)},
      UnitRowEntry{"band2.gain", bind_unit_param(t.table, "comp1", "thresh", 0.0f)}};
  const nlohmann::json doc = write_unit_document("velmor-comp", "comp2", entries, BankView{t.bank, layer});
  const nlohmann::json& params = doc["params"];
  EXPECT_TRUE(params["comp.thresh"].is_null());
  EXPECT_TRUE(params["comp.ratio"].is_null());
  EXPECT_TRUE(params["comp.Zed"].is_null());
  // The bank's -3 for comp2 was written first and then replaced by comp1's -12, which leaves four
  // members from five entries.
  EXPECT_EQ(params["comp.band2.gain"].get<double>(), -12.0);
  EXPECT_EQ(params.size(), 4u);
}

TEST(UnitDocument, BothPlacesOfAKindShareTheirKeys) {
  DocumentRows t;
  const std::vector<UnitRowEntry> first = {t.entry("comp1", "thresh")};
  const std::vector<UnitRowEntry> second = {t.entry("comp2", "thresh")};
  const nlohmann::json a = write_unit_document("velmor-comp", "comp1", first, BankView{t.bank, {}});
  const nlohmann::json b = write_unit_document("velmor-comp", "comp2", second, BankView{t.bank, {}});
  EXPECT_EQ(a["params"].begin().key(), "comp.thresh");
  EXPECT_EQ(b["params"].begin().key(), "comp.thresh");
  EXPECT_EQ(a["params"]["comp.thresh"].get<double>(), -12.0);
  EXPECT_EQ(b["params"]["comp.thresh"].get<double>(), -24.0);

  // An empty entry list still gives an object for params, not null. A place without a number
  // leaves the space at the end of the name.
  const nlohmann::json empty = write_unit_document("velmor-verb", "verb", {}, BankView{t.bank, {}});
  EXPECT_TRUE(empty["params"].is_object());
  EXPECT_TRUE(empty["params"].empty());
  EXPECT_EQ(empty["name"], "Reverb ");
}

TEST(UnitDisplayName, NamesTheKnownStemsAndKeepsOthers) {
  // Only the last run of digits is split off: "mb12" gives 12, and "x2y3" keeps its first 2 in the
  // stem. The stem lookup minds case, so "Verb1" is not turned into Reverb.
  const struct {
    const char* place;
    const char* name;
  } cases[] = {
      {"verb2", "Reverb 2"}, {"util1", "Utility 1"}, {"delay1", "Delay 1"}, {"eq1", "eq 1"},
      {"verb", "Reverb "},   {"mb12", "mb 12"},      {"x2y3", "x2y 3"},     {"42", " 42"},
      {"", " "},             {"Verb1", "Verb 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_display_name(c.place), c.name) << c.place;
}

}  // namespace
}  // namespace pellam
