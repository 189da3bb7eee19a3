#include "engine/src/documents/stated_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace engine {

namespace {

bool stated_is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char stated_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the slug of `wanted` matches the slug of `text` from byte `from`
// on, comparing the slugs as they are read rather than building them.
bool stated_slug_matches_at(std::string_view text, std::size_t from, std::string_view wanted) {
  std::size_t at = from;
  for (char w : wanted) {
    if (!stated_is_slug_char(w)) continue;
    while (at < text.size() && !stated_is_slug_char(text[at])) ++at;
    if (at == text.size() || stated_lower(text[at]) != stated_lower(w)) return false;
    ++at;
  }
  return true;
}

// slugify(text) contains slugify(wanted); an empty slug is in every text.
bool stated_slug_contains(std::string_view text, std::string_view wanted) {
  for (std::size_t from = 0; from <= text.size(); ++from) {
    const bool starts_slug = from == text.size() || stated_is_slug_char(text[from]);
    if (starts_slug && stated_slug_matches_at(text, from, wanted)) return true;
  }
  return false;
}

// The first run of ASCII digits and points that begins with a digit; empty
// when the text has no digit.
std::string_view stated_number_run(std::string_view text) {
  const std::size_t begin = text.find_first_of("0123456789");
  if (begin == text.npos) return {};
  const std::size_t end = text.find_first_not_of("0123456789.", begin);
  return text.substr(begin, end == text.npos ? text.npos : end - begin);
}

}  // namespace

std::optional<double> stated_number_by_unit(std::span<const ModelValue> records,
                                            std::string_view unit) {
  for (const ModelValue& record : records) {
    const std::string_view record_unit = record.unit ? std::string_view(*record.unit) : "";
    if (!stated_slug_contains(record_unit, unit)) continue;
    const std::string_view run = stated_number_run(record.value);
    double number = 0.0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), number);
    // Only the whole run is a number: "1.5.2" states none. A run too long
    // for a double states none either, rather than an infinite figure.
    if (run.empty() || error != std::errc{} || end != run.data() + run.size()) continue;
    if (number > 0.0 && std::isfinite(number)) return number;
  }
  return std::nullopt;
}

}  // namespace engine
