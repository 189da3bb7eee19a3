#include "engine/src/builtins/builtin_manual_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_controls.h"
#include "engine/src/documents/manual_model.h"

namespace engine {
namespace {

const ManualModel& model() {
  static const ManualModel kModel = [] {
    auto read = read_manual_model(builtin_manual_model_text());
    EXPECT_TRUE(read.has_value());
    return read.has_value() ? *read : ManualModel{};
  }();
  return kModel;
}

std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

TEST(BuiltinManualModel, ReadsWithTheStatedCounts) {
  const ManualModel& m = model();
  EXPECT_EQ(m.instrument.name, "Velmor Norb44");
  EXPECT_EQ(m.instrument.manual, "Velmor Norb44 design specification");
  ASSERT_TRUE(m.instrument.source.has_value());
  EXPECT_EQ(m.instrument.source->at("note").get<std::string>().size(), 172U);
  EXPECT_EQ(m.blocks.size(), 36U);
  EXPECT_TRUE(m.components.empty());
  EXPECT_TRUE(m.nets.empty());
  EXPECT_TRUE(m.power.empty());
  EXPECT_EQ(m.values.size(), 1401U);
  EXPECT_EQ(m.behaviours.size(), 13U);
  std::size_t parameters = 0;
  for (const ModelBehaviour& b : m.behaviours) parameters += b.parameters.size();
  EXPECT_EQ(parameters, 30U);
  EXPECT_EQ(m.unknowns.size(), 5U);
  EXPECT_TRUE(m.disputes.empty());
  EXPECT_FALSE(m.notes.has_value());
}

TEST(BuiltinManualModel, IsPrettyAsciiWithoutTrailingLineFeed) {
  const std::string_view text = builtin_manual_model_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(count_of(text, "\\u00b0"), 16U);
  EXPECT_EQ(count_of(text, "\\"), 16U);  // no other escape
  EXPECT_EQ(count_of(text, "\"control\": "), 1399U);
  EXPECT_TRUE(text.starts_with("{\n \"instrument\": {\n  \"name\": \"Velmor Norb44\",\n"));
  EXPECT_TRUE(text.ends_with("\n ],\n \"disputes\": []\n}"));
  EXPECT_NE(text.find("   \"pages\": [\n    1,\n    5,\n    6\n   ],\n"), std::string_view::npos);
  // The layout is exactly a one-blank pretty print in document key order, so
  // re-printing the parsed text must give it back byte for byte.
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed.dump(1, ' ', true), text);
}

TEST(BuiltinManualModel, HoldsEveryBlockTheStagesLookFor) {
  std::set<std::string> ids;
  for (const ModelBlock& b : model().blocks) {
    ids.insert(b.id);
    EXPECT_EQ(b.status, "stated");
    EXPECT_TRUE(b.aliases.empty());
    EXPECT_FALSE(b.pages.empty());
  }
  for (std::string_view id : {"voice-pool",    "filter-right",       "mode-router",
                              "osc-1",         "filter-left",        "filter-envelope",
                              "lfo",           "pellam-sources",     "pellam-sub-noise",
                              "pellam-core",   "pellam-filters",     "pellam-modulators",
                              "pellam-matrix", "pellam-performance", "pellam-voices",
                              "pellam-racks",  "pellam-effects",     "pellam-arp",
                              "console",       "distortion",         "spring-tank",
                              "delay",         "master-filter-left", "master-filter-right"}) {
    EXPECT_TRUE(ids.contains(std::string(id))) << id;
  }
}

TEST(BuiltinManualModel, ValuesFollowTheControlTable) {
  const auto& values = model().values;
  ASSERT_EQ(values.size(), 1401U);
  const auto rows = norb44_rows();
  for (std::size_t i = 0; i + 1 < kNorb44RowCount; ++i) {
    EXPECT_EQ(values[i].status, "stated");
    EXPECT_EQ(values[i].pages.size(), 1U) << rows[i].name;
  }
  std::set<std::string> names;
  for (const ModelValue& v : values) EXPECT_TRUE(names.insert(v.name).second) << v.name;

  struct Case {
    std::size_t position;  // 1-based
    std::string_view name;
    std::string_view value;
    std::string_view unit;
    std::string_view applies_to;
    std::uint32_t page;
  };
  const Case cases[] = {
      {1, "OSC1 WAVE (part A)", "SAW / PULSE / SQUARE / TRIANGLE / SINE / NOISE / SUPERSAW", "",
       "OSC 1", 6},
      {2, "OSC1 COARSE (part A)", "-24 to 24 st", "st", "OSC 1", 6},
      {15, "FILTER TYPE (part A)", "21 stops: LP, BP, HP ... Resonator", "", "FILTER LEFT", 6},
      {17, "CUTOFF (part A)", "20 to 20000 Hz", "Hz", "FILTER LEFT", 6},
      {45, "OSC1 WAVE (part B)", "SAW / PULSE / SQUARE / TRIANGLE / SINE / NOISE / SUPERSAW", "",
       "OSC 1", 6},
      {101, "MASTER FILTER ENV RELEASE", "0.001 to 10 s", "s", "MASTER FILTER ENVELOPE", 8},
      {115, "OUTPUT QUALITY", "Draft / Standard / Render", "", "PELLAM CORE", 6},
      {1399, "B SAMPLE 3 SPECTRAL MORPH (part B)", "0.0 to 1.0 %", "%", "PANEL", 6},
      {1400, "voices", "16", "voices", "VOICE POOL", 1},
      {1401, "supersaw saws", "12", "saws", "OSC 1", 2},
  };
  for (const Case& c : cases) {
    const ModelValue& v = values[c.position - 1];
    if (!c.name.empty()) {
      EXPECT_EQ(v.name, c.name) << c.position;
      EXPECT_EQ(v.value, c.value) << c.position;
      EXPECT_EQ(v.unit, c.unit) << c.position;
    }
    EXPECT_EQ(v.applies_to, c.applies_to) << c.position;
    EXPECT_EQ(v.pages, PageList{c.page}) << c.position;
  }
}

// The voice's own rows (1 to 115) write whole bounds bare; the Pellam
// table's rows write every bound as that table does, a float with a point.
TEST(BuiltinManualModel, RangesKeepTheFormOfTheTableTheyComeFrom) {
  const auto rows = norb44_rows();
  const auto& values = model().values;
  std::size_t pellam_ranges = 0;
  for (std::size_t i = 0; i + 1 < kNorb44RowCount; ++i) {
    if (rows[i].unit == "positions") continue;
    const std::string& text = values[i].value;
    const std::size_t to = text.find(" to ");
    ASSERT_NE(to, std::string::npos) << rows[i].name;
    const std::string low = text.substr(0, to);
    const std::string high = text.substr(to + 4, text.find(' ', to + 4) - (to + 4));
    if (i < 115) {
      EXPECT_FALSE(low.ends_with(".0") || high.ends_with(".0")) << rows[i].name << ": " << text;
    } else {
      ++pellam_ranges;
      EXPECT_NE(low.find('.'), std::string::npos) << rows[i].name << ": " << text;
      EXPECT_NE(high.find('.'), std::string::npos) << rows[i].name << ": " << text;
    }
  }
  EXPECT_GT(pellam_ranges, 0U);
  EXPECT_EQ(values[1].value, "-24 to 24 st");
}

TEST(BuiltinManualModel, NamedRowsReadAsWritten) {
  std::map<std::string, const ModelValue*> by_name;
  for (const ModelValue& v : model().values) by_name[v.name] = &v;
  struct Case {
    std::string_view name;
    std::string_view value;
    std::string_view applies_to;
    std::uint32_t page;
  };
  const Case cases[] = {
      {"ROUTE 31 SOURCE", "56 stops: None, Amp A, Amp B ... Note random", "PELLAM MATRIX", 7},
      {"LFO 8 SCOPE", "Per voice / Global", "PELLAM MODULATORS", 7},
  };
  for (const Case& c : cases) {
    const auto it = by_name.find(std::string(c.name));
    ASSERT_NE(it, by_name.end()) << c.name;
    EXPECT_EQ(it->second->value, c.value);
    EXPECT_EQ(it->second->applies_to, c.applies_to);
    EXPECT_EQ(it->second->pages, PageList{c.page});
  }
}

TEST(BuiltinManualModel, ValuesPerBlockMatchTheDocument) {
  std::map<std::string, std::size_t> counts;
  for (const ModelValue& v : model().values) ++counts[v.applies_to.value_or("")];
  const std::map<std::string, std::size_t> expected{
      {"OSC 1", 13},
      {"OSC 2", 10},
      {"MIXER", 6},
      {"FILTER LEFT", 14},
      {"FILTER RIGHT", 6},
      {"FILTER ENVELOPE", 8},
      {"AMP ENVELOPE", 8},
      {"LFO", 10},
      {"PART A", 2},
      {"STRIP A", 5},
      {"PART B", 2},
      {"STRIP B", 5},
      {"MODE ROUTER", 2},
      {"OUTPUT", 2},
      {"VOICE POOL", 2},
      {"MASTER FILTER LEFT", 4},
      {"MASTER FILTER ENVELOPE", 5},
      {"MASTER FILTER LFO", 3},
      {"DISTORTION", 3},
      {"SPRING TANK", 3},
      {"DELAY", 3},
      {"PELLAM CORE", 15},
      {"PELLAM SOURCES", 228},
      {"PELLAM SUB NOISE", 18},
      {"PELLAM FILTERS", 28},
      {"PANEL", 96},
      {"PELLAM MODULATORS", 136},
      {"PELLAM MATRIX", 256},
      {"PELLAM PERFORMANCE", 15},
      {"PELLAM VOICES", 20},
      {"PELLAM RACKS", 19},
      {"PELLAM EFFECTS", 436},
      {"PELLAM ARP", 18},
  };
  EXPECT_EQ(counts, expected);
}

TEST(BuiltinManualModel, ValueKindsHaveTheStatedCounts) {
  std::size_t named = 0;
  std::size_t stops = 0;
  std::size_t ranges = 0;
  std::size_t empty_units = 0;
  const auto rows = norb44_rows();
  const auto& values = model().values;
  for (std::size_t i = 0; i + 1 < kNorb44RowCount; ++i) {
    if (rows[i].unit != "positions") {
      ++ranges;
    } else if (values[i].value.find(" stops: ") != std::string::npos) {
      ++stops;
    } else {
      ++named;
    }
  }
  for (const ModelValue& v : values) empty_units += v.unit.value_or("x").empty() ? 1 : 0;
  EXPECT_EQ(named, 382U);
  EXPECT_EQ(stops, 170U);
  EXPECT_EQ(ranges, 847U);
  EXPECT_EQ(empty_units, 927U);
}

// The record a start uses is built without the text; the text stays the
// document, so the record must be what reading the text makes of it. Each
// list is compared entry by entry so that a stray field names its row.
template <class Entry>
void expect_same_entries(const std::vector<Entry>& built, const std::vector<Entry>& read,
                         std::string_view list) {
  ASSERT_EQ(built.size(), read.size()) << list;
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_TRUE(built[i] == read[i]) << list << " " << i;
}

TEST(BuiltinManualModel, BuiltRecordEqualsTheReadText) {
  const ManualModel& built = builtin_manual_model();
  const ManualModel& read = model();
  EXPECT_EQ(built.instrument.name, read.instrument.name);
  EXPECT_EQ(built.instrument.manual, read.instrument.manual);
  EXPECT_EQ(built.instrument.source, read.instrument.source);
  expect_same_entries(built.blocks, read.blocks, "blocks");
  expect_same_entries(built.components, read.components, "components");
  expect_same_entries(built.nets, read.nets, "nets");
  expect_same_entries(built.behaviours, read.behaviours, "behaviours");
  expect_same_entries(built.power, read.power, "power");
  expect_same_entries(built.values, read.values, "values");
  expect_same_entries(built.disputes, read.disputes, "disputes");
  expect_same_entries(built.unknowns, read.unknowns, "unknowns");
  EXPECT_EQ(built.notes, read.notes);
  EXPECT_TRUE(built == read);
  // One record for the process, as the text is one text.
  EXPECT_EQ(&builtin_manual_model(), &built);
}

}  // namespace
}  // namespace engine
