#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_read.h"

namespace pellam::roundtrip {
namespace {

using nlohmann::json;

constexpr std::string_view kNames[] = {"", "Init", "Glass Pad", "B\xc3\xa4r \xe2\x98\x83", "quote \" and \\"};
constexpr std::string_view kParamKeys[] = {"a.f1.cut", "a.lay.on", "b.lay.on", "mod.1.amount", "mod.7.amount",
                                           "out.vol",  "xy.x",     "zz.unknown", "a.s1.engine", "tun.a4"};
constexpr double kParamValues[] = {0.0, -0.0, 1.0, 0.5, -3.25, 440.0, 1e300, 5e-324, 127.0};
// Sections compared member by member, and sections compared whole.
constexpr std::string_view kKeyedSections[] = {"alg", "meta", "steps", "curves", "assign", "macros"};
constexpr std::string_view kWholeSections[] = {"base", "locks", "maps", "materials", "seed", "unknown", "x.extra"};
constexpr std::string_view kMembers[] = {"a.s1", "a.s2", "b.noi", "lfo.1", "mod.3", "tips", "", "z"};
constexpr std::string_view kSources[] = {"lfo.1", "env.2", "vel", "mac.m1"};
constexpr std::string_view kTargets[] = {"a.f1.cut", "b.amp.vol", "a.s2.pitch"};

template <class T, std::size_t N>
const T& pick(std::mt19937_64& engine, const T (&items)[N]) {
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(engine)];
}

bool chance(std::mt19937_64& engine, double p) { return std::bernoulli_distribution(p)(engine); }

int below(std::mt19937_64& engine, int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }

// 1 and 1.0 both, so that a record that took them for equal would lose a
// change.
json one_of_a_kind(std::mt19937_64& engine) { return chance(engine, 0.5) ? json(1) : json(1.0); }

// A value of any shape; null only below the top, where it is a value like
// any other and not the mark of an absent section or member.
json any_value(std::mt19937_64& engine, int depth) {
  const int kind = below(engine, depth > 0 ? 7 : 5);
  switch (kind) {
    case 0:
      return one_of_a_kind(engine);
    case 1:
      return json(std::uniform_int_distribution<int>(-5, 500)(engine));
    case 2:
      return json(std::string(pick(engine, kNames)));
    case 3:
      return json(chance(engine, 0.5));
    case 4:
      return json(pick(engine, kParamValues));
    case 5: {
      json array = json::array();
      for (int i = below(engine, 4); i > 0; --i) array.push_back(chance(engine, 0.2) ? json(nullptr) : any_value(engine, depth - 1));
      return array;
    }
    default: {
      json object = json::object();
      for (int i = below(engine, 4); i > 0; --i) object[std::string(pick(engine, kMembers))] = any_value(engine, depth - 1);
      return object;
    }
  }
}

json keyed_section(std::mt19937_64& engine, std::string_view name) {
  // "meta" is sometimes no object, which the record then takes whole.
  if (name == "meta" && chance(engine, 0.15)) return json("not an object");
  json object = json::object();
  const int count = 1 + below(engine, 4);
  for (int i = 0; i < count; ++i) object[std::string(pick(engine, kMembers))] = any_value(engine, 2);
  return object;
}

json route_row(std::mt19937_64& engine, int slot) {
  json row = json::object();
  // A slot written 3.0 is slot 3.
  row["slot"] = chance(engine, 0.2) ? json(static_cast<double>(slot)) : json(slot);
  row["src"] = std::string(pick(engine, kSources));
  row["dst"] = std::string(pick(engine, kTargets));
  row["pol"] = one_of_a_kind(engine);
  if (chance(engine, 0.3)) row["mute"] = chance(engine, 0.5);
  if (chance(engine, 0.3)) row["smooth"] = pick(engine, kParamValues);
  return row;
}

using RouteMap = std::map<int, json>;

RouteMap routes_of(const WorkingDoc& doc) {
  RouteMap rows;
  const auto routes = doc.sections.find("routes");
  if (routes == doc.sections.end()) return rows;
  for (const json& row : routes->second) {
    const json& slot = row.at("slot");
    rows.emplace(slot.is_number_integer() ? slot.get<int>() : static_cast<int>(slot.get<double>()), row);
  }
  return rows;
}

void store_routes(WorkingDoc& doc, const RouteMap& rows) {
  if (rows.empty()) {
    doc.sections.erase("routes");
    return;
  }
  json array = json::array();
  for (const auto& [slot, row] : rows) array.push_back(row);
  doc.sections["routes"] = std::move(array);
}

int free_slot(std::mt19937_64& engine, const RouteMap& rows) {
  for (;;) {
    const int slot = 1 + below(engine, 64);
    if (!rows.contains(slot)) return slot;
  }
}

json other_doc(std::mt19937_64& engine) {
  return json{{"format", "velmor.state"}, {"name", std::string(pick(engine, kNames))}, {"params", any_value(engine, 2)}};
}

void vary_params(std::mt19937_64& engine, WorkingDoc& doc) {
  for (auto& [key, value] : doc.params) {
    switch (below(engine, 8)) {
      case 0:
        value = pick(engine, kParamValues);
        break;
      case 1:
        if (value == 0.0) value = -value;
        break;
      case 2:
        value = chance(engine, 0.5) ? std::numeric_limits<double>::quiet_NaN()
                                    : std::numeric_limits<double>::infinity();
        break;
      default:
        // Set to what it was: no change at all.
        value = double{value};
        break;
    }
  }
  for (auto it = doc.params.begin(); it != doc.params.end();) {
    it = chance(engine, 0.1) ? doc.params.erase(it) : std::next(it);
  }
  if (chance(engine, 0.4)) doc.params[std::string(pick(engine, kParamKeys))] = pick(engine, kParamValues);
}

void vary_routes(std::mt19937_64& engine, WorkingDoc& doc) {
  RouteMap rows = routes_of(doc);
  if (!rows.empty() && chance(engine, 0.4)) {
    // A row moved to another slot.
    auto moved = std::next(rows.begin(), below(engine, static_cast<int>(rows.size())));
    json row = moved->second;
    rows.erase(moved);
    const int slot = free_slot(engine, rows);
    row["slot"] = slot;
    rows.emplace(slot, std::move(row));
  }
  if (!rows.empty() && chance(engine, 0.4)) {
    // Only 1 against 1.0, or another member.
    json& row = std::next(rows.begin(), below(engine, static_cast<int>(rows.size())))->second;
    if (chance(engine, 0.5)) {
      row["pol"] = row["pol"].is_number_integer() ? json(1.0) : json(1);
    } else {
      row["dst"] = std::string(pick(engine, kTargets));
    }
  }
  if (!rows.empty() && chance(engine, 0.2)) rows.erase(std::next(rows.begin(), below(engine, static_cast<int>(rows.size()))));
  if (chance(engine, 0.3)) {
    const int slot = free_slot(engine, rows);
    rows.emplace(slot, route_row(engine, slot));
  }
  store_routes(doc, rows);
}

void vary_sections(std::mt19937_64& engine, WorkingDoc& doc) {
  for (std::string_view name : kKeyedSections) {
    const std::string key(name);
    auto found = doc.sections.find(key);
    if (found == doc.sections.end()) {
      if (chance(engine, 0.2)) doc.sections[key] = keyed_section(engine, name);
      continue;
    }
    if (chance(engine, 0.1)) {
      doc.sections.erase(found);
      continue;
    }
    if (chance(engine, 0.1)) {
      found->second = keyed_section(engine, name);
      continue;
    }
    if (!found->second.is_object()) continue;
    json& object = found->second;
    if (chance(engine, 0.4)) object[std::string(pick(engine, kMembers))] = any_value(engine, 2);
    if (object.size() > 1 && chance(engine, 0.3)) object.erase(object.begin());
    if (chance(engine, 0.3) && !object.empty()) {
      json& first = object.begin().value();
      first = first.is_number_integer() ? json(1.0) : (first.is_number_float() ? json(1) : first);
    }
  }
  for (std::string_view name : kWholeSections) {
    const std::string key(name);
    if (!chance(engine, 0.25)) continue;
    if (doc.sections.contains(key) && chance(engine, 0.5)) {
      doc.sections.erase(key);
    } else {
      doc.sections[key] = name == "seed" ? one_of_a_kind(engine) : any_value(engine, 2);
    }
  }
  if (chance(engine, 0.3)) {
    if (doc.sections.contains("other")) {
      doc.sections.erase("other");
    } else {
      doc.sections["other"] = other_doc(engine);
    }
  }
}

}  // namespace

DocGenerator::DocGenerator(std::uint64_t seed) : engine_(seed) {}

WorkingDoc DocGenerator::next() {
  WorkingDoc doc;
  doc.name = std::string(pick(engine_, kNames));
  for (int i = below(engine_, 7); i > 0; --i) doc.params[std::string(pick(engine_, kParamKeys))] = pick(engine_, kParamValues);
  RouteMap rows;
  for (int i = below(engine_, 5); i > 0; --i) {
    const int slot = free_slot(engine_, rows);
    rows.emplace(slot, route_row(engine_, slot));
  }
  store_routes(doc, rows);
  for (std::string_view name : kKeyedSections) {
    if (chance(engine_, 0.5)) doc.sections[std::string(name)] = keyed_section(engine_, name);
  }
  for (std::string_view name : kWholeSections) {
    if (chance(engine_, 0.3)) doc.sections[std::string(name)] = name == "seed" ? one_of_a_kind(engine_) : any_value(engine_, 2);
  }
  if (chance(engine_, 0.5)) doc.sections["other"] = other_doc(engine_);
  return doc;
}

WorkingDoc DocGenerator::vary(const WorkingDoc& doc) {
  WorkingDoc out = doc;
  if (chance(engine_, 0.2)) out.name = std::string(pick(engine_, kNames));
  vary_params(engine_, out);
  vary_routes(engine_, out);
  vary_sections(engine_, out);
  return out;
}

nlohmann::json json_from_text(std::string_view text) {
  auto node = common::parse_json(text);
  if (!node) {
    ADD_FAILURE() << "not JSON: " << text;
    return nullptr;
  }
  return common::node_to_json(*node);
}

WorkingDoc doc_from_text(std::string_view text) {
  const json value = json_from_text(text);
  WorkingDoc doc;
  if (!value.is_object()) return doc;
  if (auto name = value.find("name"); name != value.end()) doc.name = name->get<std::string>();
  if (auto params = value.find("params"); params != value.end()) {
    for (const auto& [key, number] : params->items()) doc.params[key] = number.get<double>();
  }
  if (auto sections = value.find("sections"); sections != value.end()) {
    for (const auto& [key, section] : sections->items()) doc.sections[key] = section;
  }
  return doc;
}

WorkingDoc normal_form(WorkingDoc doc) {
  std::erase_if(doc.params, [](const auto& entry) { return !std::isfinite(entry.second); });
  return doc;
}

CommandResult<nlohmann::json> check_row(const CommandRow& row, const WorkingDoc& doc, const nlohmann::json& params,
                                        const ParamTableView& view) {
  SCOPED_TRACE(std::string(row.name));
  const std::string before = working_doc_text(doc);
  CommandResult<nlohmann::json> payload = row.apply(doc, params, view);
  EXPECT_EQ(working_doc_text(doc), before) << "apply changed the document";
  if (!payload) return payload;

  WorkingDoc first = doc;
  const CommandResult<void> redone = row.redo(first, *payload, view);
  WorkingDoc second = doc;
  const CommandResult<void> again = row.redo(second, *payload, view);
  EXPECT_EQ(redone.has_value(), again.has_value());
  EXPECT_EQ(working_doc_text(first), working_doc_text(second)) << "one payload redone twice gave two documents";
  if (redone) {
    const CommandResult<void> undone = row.undo(first, *payload, view);
    EXPECT_TRUE(undone.has_value()) << undone.error().text();
    EXPECT_EQ(working_doc_text(first), before) << "undo after redo did not give the document back";
  } else {
    EXPECT_EQ(working_doc_text(first), before) << "a failed redo left a trace: " << redone.error().text();
  }
  std::string sentence;
  EXPECT_NO_THROW(sentence = row.describe(*payload, view));
  EXPECT_FALSE(sentence.empty()) << "describe gave no sentence";
  return payload;
}

}  // namespace pellam::roundtrip
