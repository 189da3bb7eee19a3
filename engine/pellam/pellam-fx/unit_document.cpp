/*
 * Turns the listed rows of one effect unit into a JSON settings document, reading every value from
 * the bank at the moment of the call. The place name is cut into a stem and its trailing digits;
 * the stem prefixes each parameter key, while stem and digits together form the display name.
 * Nothing is kept between calls.
 */
#include "engine/pellam/pellam-fx/unit_document.h"

#include <cmath>
#include <utility>

namespace pellam {

namespace {

// (stem, ordinal digits): `delay2` gives ("delay", "2").
std::pair<std::string_view, std::string_view> split_place(std::string_view place) {
  // Scans from the back, so only the last run of digits is cut off. Both views point into the
  // caller's text and must not outlive it.
  std::size_t end = place.size();
  while (end > 0 && place[end - 1] >= '0' && place[end - 1] <= '9') --end;
  return {place.substr(0, end), place.substr(end)};
}

}  // namespace

nlohmann::json write_unit_document(std::string_view product, std::string_view place,
                                   std::span<const UnitRowEntry> rows, const BankView& bank) {
  const std::string_view stem = split_place(place).first;
  // Keyed by stem, not place, so the documents of eq1 and eq2 line up.
  nlohmann::json params = nlohmann::json::object();
  for (const UnitRowEntry& row : rows) {
    std::string key;
    key.reserve(stem.size() + 1 + row.name.size());
    key.append(stem).append(".").append(row.name);
    const double value = row.ref.read(bank);
    // Two rows with the same name share one key, and the later row's value stays.
    params[key] = std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
  }
  nlohmann::json document = nlohmann::json::object();
  document["format"] = "velmor.state";
  document["schema"] = 1u;
  document["kind"] = "preset";
  document["product"] = std::string(product);
  document["name"] = unit_display_name(place);
  document["params"] = std::move(params);
  return document;
}

std::string unit_document_name(std::string_view shown, std::string_view place) {
  const std::string_view digits = split_place(place).second;
  std::string name;
  name.reserve(shown.size() + 1 + digits.size());
  name.append(shown).append(" ").append(digits);
  return name;
}

std::string unit_display_name(std::string_view place) {
  const std::string_view stem = split_place(place).first;
  std::string_view shown = stem;
  // The comparison is exact and case-sensitive; an unmatched stem falls through unchanged.
  if (stem == "verb") shown = "Reverb";
  if (stem == "util") shown = "Utility";
  if (stem == "delay") shown = "Delay";
  return unit_document_name(shown, place);
}

}  // namespace pellam
