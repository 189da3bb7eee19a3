#pragma once
// What the tests of the section commands (layer.copy, layer.init,
// section.paste) share: a row run through its round trip and redone, so a
// case can look at every part of the document after it; and documents whose
// route slots are filled to a given number.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/route_slots.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::section_cases {

struct Redone {
  bool ok = false;
  nlohmann::json payload;
  WorkingDoc doc;  // the document after redo
  std::string sentence;
};

// roundtrip::check_row of the named row, then its redo on a copy of doc.
inline Redone redone(std::string_view name, const WorkingDoc& doc, const nlohmann::json& params) {
  const ParamTableView& view = param_table_view();
  const CommandRow* row = find_sound_command(sound_command_table(), name);
  EXPECT_NE(row, nullptr) << name;
  if (row == nullptr) return {};
  const CommandResult<nlohmann::json> payload = roundtrip::check_row(*row, doc, params, view);
  EXPECT_TRUE(payload.has_value()) << params.dump() << ": " << payload.error().text();
  if (!payload) return {};
  Redone out{true, *payload, doc, row->describe(*payload, view)};
  EXPECT_TRUE(row->redo(out.doc, *payload, view).has_value());
  return out;
}

// Slots 1..used hold routes from "lfo.1"; the first `into` of them point at
// `dst`, the others at the global "xy.x".
inline WorkingDoc doc_with_routes(std::uint8_t used, std::uint8_t into, std::string_view dst) {
  WorkingDoc doc;
  std::vector<nlohmann::json> rows;
  for (std::uint8_t slot = 1; slot <= used; ++slot) {
    rows.push_back({{"slot", slot}, {"src", "lfo.1"}, {"dst", slot <= into ? std::string(dst) : "xy.x"}});
  }
  set_doc_routes(doc, std::move(rows));
  return doc;
}

// The route row of the slot, or null.
inline nlohmann::json route_in_slot(const WorkingDoc& doc, std::uint8_t slot) {
  const auto routes = doc.sections.find("routes");
  if (routes == doc.sections.end() || !routes->second.is_array()) return nullptr;
  for (const nlohmann::json& row : routes->second) {
    if (route_row_slot(row) == slot) return row;
  }
  return nullptr;
}

}  // namespace pellam::section_cases
