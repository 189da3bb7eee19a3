#include "engine/src/controls/manual_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/src/controls/control_rows.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (lower_ascii(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Where the lower-case `needle` first occurs in `text` with ASCII case
// folded; npos when it does not.
std::size_t find_folded(std::string_view text, std::string_view lower_needle) {
  if (lower_needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + lower_needle.size() <= text.size(); ++at) {
    if (starts_with_folded(text.substr(at), lower_needle)) return at;
  }
  return std::string_view::npos;
}

// A run of digits with at most one point, at least one digit. The
// conversion refuses what a double cannot hold, and the manual's texts are
// read as the size they state: beyond the largest double that is infinite,
// below the smallest it is nothing.
std::optional<double> read_decimal(std::string_view run) {
  double value = 0.0;
  const char* first = run.data();
  const char* last = run.data() + run.size();
  // "5." is five, which the conversion reads only up to the point.
  if (run.size() > 1 && run.back() == '.') --last;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const std::string_view whole = run.substr(0, run.find('.'));
    const bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

bool is_finite_pair(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

std::optional<double> first_number(std::string_view text) {
  std::size_t digit = 0;
  while (digit < text.size() && !is_digit(text[digit])) ++digit;
  if (digit == text.size()) return std::nullopt;
  std::size_t start = digit;
  double sign = 1.0;
  if (digit > 0 && text[digit - 1] == '.') {
    start = digit - 1;
  } else if (digit > 0 && (text[digit - 1] == '-' || text[digit - 1] == '+')) {
    sign = text[digit - 1] == '-' ? -1.0 : 1.0;
  }
  bool point = start < digit;
  std::size_t end = digit;
  while (end < text.size()) {
    if (is_digit(text[end])) {
      ++end;
    } else if (text[end] == '.' && !point) {
      point = true;
      ++end;
    } else {
      break;
    }
  }
  const auto value = read_decimal(text.substr(start, end - start));
  if (!value) return std::nullopt;
  return sign * *value;
}

std::optional<std::pair<double, double>> parse_range(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kSeparators = {" to ", " - ", " .. ",
                                                                   "\u2026"};
  for (const std::string_view separator : kSeparators) {
    const std::size_t at = find_folded(text, separator);
    if (at == std::string_view::npos) continue;
    const auto a = first_number(text.substr(0, at));
    const auto b = first_number(text.substr(at + separator.size()));
    if (!a || !b) return std::nullopt;
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
  }
  return std::nullopt;
}

std::optional<double> time_in_seconds(double value, std::optional<std::string_view> unit) {
  if (!unit) return std::nullopt;
  if (starts_with_folded(*unit, "ms")) return value / 1000.0;
  if (starts_with_folded(*unit, "s") || find_folded(*unit, "sec") != std::string_view::npos) {
    return value;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> parse_times(std::string_view text) {
  std::optional<std::pair<double, double>> found;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool starts =
        is_digit(text[i]) || (text[i] == '.' && i + 1 < text.size() && is_digit(text[i + 1]));
    if (!starts) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view run = text.substr(i, end - i);
    i = end;
    // Two points ("1.2.3", "5..") make no number at all.
    if (std::ranges::count(run, '.') > 1) continue;
    const auto value = read_decimal(run);
    if (!value) continue;
    std::size_t after = end;
    while (after < text.size() && text[after] == ' ') ++after;
    const std::string_view rest = text.substr(after);
    std::optional<std::string_view> unit;
    if (starts_with_folded(rest, "ms")) {
      unit = "ms";
    } else if (starts_with_folded(rest, "sec") ||
               (starts_with_folded(rest, "s") && (rest.size() == 1 || !is_letter(rest[1])))) {
      unit = "s";
    }
    if (!unit) continue;
    const double seconds = *time_in_seconds(*value, unit);
    if (!found) {
      found = std::pair{seconds, seconds};
    } else {
      found->first = std::min(found->first, seconds);
      found->second = std::max(found->second, seconds);
    }
  }
  return found;
}

std::optional<StatedQuantity> stated_quantity(std::string_view text, QuantityKind kind) {
  const auto number = first_number(text);
  if (!number) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text);
  std::size_t at = 0;
  while (at < trimmed.size() && !is_digit(trimmed[at])) ++at;
  while (at < trimmed.size() && (is_digit(trimmed[at]) || trimmed[at] == '.')) ++at;
  const std::string unit = ascii_lower(trim_white_space(trimmed.substr(at)));
  if (unit.empty()) return StatedQuantity{*number, std::nullopt};
  struct Unit {
    QuantityKind kind;
    std::string_view text;
    double factor;
  };
  static constexpr Unit kUnits[] = {
      {QuantityKind::Frequency, "hz", 1.0},   {QuantityKind::Frequency, "khz", 1000.0},
      {QuantityKind::Time, "s", 1.0},         {QuantityKind::Time, "sec", 1.0},
      {QuantityKind::Time, "ms", 0.001},      {QuantityKind::Time, "msec", 0.001},
      {QuantityKind::Percent, "%", 0.01},
  };
  for (const Unit& u : kUnits) {
    if (u.kind == kind && u.text == unit) return StatedQuantity{*number, u.factor};
  }
  return std::nullopt;
}

std::optional<StatedRange> stated_tilde_range(std::span<const StatedFigure> figures,
                                              std::span<const std::string_view> names,
                                              QuantityKind kind) {
  const std::vector<std::string> names_slugs = figure_key_slugs(names);
  for (const StatedFigure& figure : figures) {
    if (!figure_matches_slugs(names_slugs, figure)) continue;
    const std::string_view value = figure.value;
    const std::size_t at = value.find('~');
    if (at == std::string_view::npos) continue;
    const auto left = stated_quantity(value.substr(0, at), kind);
    const auto right = stated_quantity(value.substr(at + 1), kind);
    if (!left || !right || (!left->factor && !right->factor)) continue;
    // A side without a unit takes the other side's. A percentage is divided
    // by 100, which gives the figure as written (95% is 0.95), where times
    // 0.01 would not (0.9500000000000001).
    const auto scaled = [kind](double figure_value, double factor) {
      return kind == QuantityKind::Percent ? figure_value / 100.0 : figure_value * factor;
    };
    const double a = scaled(left->value, left->factor ? *left->factor : *right->factor);
    const double b = scaled(right->value, right->factor ? *right->factor : *left->factor);
    // A control cannot span an infinite range; such a figure states none.
    if (!is_finite_pair(a, b)) continue;
    return StatedRange{figure.pages, manual_citation(figure), std::min(a, b), std::max(a, b)};
  }
  return std::nullopt;
}

std::optional<FigureNumber> first_behaviour_number(FigureRefs& rest) {
  while (!rest.empty()) {
    const StatedFigure& figure = *rest.front();
    rest = rest.subspan(1);
    if (const auto number = first_number(figure.value)) {
      return FigureNumber{figure.pages, *number, manual_citation(figure)};
    }
  }
  return std::nullopt;
}

namespace {

// The object's member "pages", when it is an array: each element that is a
// whole number from 0 to 2^32 - 1, in order. A number written with a
// fraction or an exponent reads as a float and is no page, however whole its
// value; a page beyond 32 bits is no page of the manual, and cutting it down
// would cite another page.
void append_json_pages(const nlohmann::json& object, PageList& out) {
  const auto pages = object.find("pages");
  if (pages == object.end() || !pages->is_array()) return;
  for (const nlohmann::json& page : *pages) {
    if (!page.is_number_integer()) continue;
    if (!page.is_number_unsigned() && page.get<std::int64_t>() < 0) continue;
    const auto number = page.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) continue;
    out.push_back(static_cast<std::uint32_t>(number));
  }
}

}  // namespace

std::optional<BlockRef> manual_block_named(std::span<const nlohmann::json> blocks,
                                           std::string_view name) {
  const std::string wanted = ascii_lower(name);
  for (const nlohmann::json& block : blocks) {
    if (!block.is_object()) continue;
    const auto block_name = block.find("name");
    if (block_name == block.end() || !block_name->is_string()) continue;
    const std::string& text = block_name->get_ref<const std::string&>();
    if (ascii_lower(text).find(wanted) == std::string::npos) continue;
    BlockRef found{text, {}};
    append_json_pages(block, found.pages);
    return found;
  }
  return std::nullopt;
}

std::string stated_list(std::span<const std::string_view> names) {
  std::string out = "positions (";
  const std::vector<std::string> options = numbered_options(names);
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) out += "; ";
    out += options[i];
  }
  return out + ")";
}

const StatedFigure* stated_span_text(std::span<const StatedFigure> figures, std::string_view name) {
  const std::string key = slugify(name);
  const auto found = std::ranges::find_if(figures, [&](const StatedFigure& figure) {
    return slugify(figure.name).find(key) != std::string::npos;
  });
  return found == figures.end() ? nullptr : &*found;
}

std::string join_range_data(std::span<const std::uint32_t> pages) { return page_list_text(pages); }

StageFigure stage_default_note(std::span<const ModelValue> values, std::string_view name,
                               double default_value, double scale) {
  const auto record = std::ranges::find(values, name, &ModelValue::name);
  if (record != values.end()) {
    if (const auto number = first_number(record->value)) {
      return StageFigure{record->value, record->pages, "manual model", *number * scale};
    }
  }
  return StageFigure{{},
                     {},
                     "the engine's own: the model states no \"" + std::string(name) + "\"",
                     default_value};
}

std::string slug_string(std::string_view text) { return slugify(text); }

// ---- page phrases and the collectors of stage texts -----------------------

namespace {

std::string joined_pages(std::span<const std::uint32_t> pages, std::size_t count, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += std::to_string(pages[i]);
  }
  return out;
}

const ModelBlock* first_block_of_id(const ManualModel& manual, std::string_view id) {
  for (const ModelBlock& block : manual.blocks) {
    if (block.id == id) return &block;
  }
  return nullptr;
}

// The string member `name` of every object of the array.
std::vector<std::string> member_strings(const nlohmann::json& values, std::string_view name) {
  std::vector<std::string> out;
  if (!values.is_array()) return out;
  for (const nlohmann::json& value : values) {
    if (!value.is_object()) continue;
    const auto member = value.find(name);
    if (member != value.end() && member->is_string()) out.push_back(member->get<std::string>());
  }
  return out;
}

}  // namespace

std::string pages_phrase(const ModelBlock* block) {
  if (block == nullptr) return "no page";
  return pages_phrase(std::span<const std::uint32_t>(block->pages));
}

std::string pages_phrase(std::span<const std::uint32_t> pages) {
  if (pages.empty()) return "no page";
  if (pages.size() == 1) return "page " + std::to_string(pages[0]);
  return "pages " + joined_pages(pages, pages.size() - 1, ", ") + " and " + std::to_string(pages.back());
}

std::string block_pages_phrase(const ManualModel& manual, std::string_view id) {
  return pages_phrase(first_block_of_id(manual, id));
}

std::string block_page_list(const ModelBlock* block) {
  if (block == nullptr || block->pages.empty()) return "no page";
  const PageList& pages = block->pages;
  return (pages.size() == 1 ? "page " : "pages ") + joined_pages(pages, pages.size(), ", ");
}

std::vector<std::string> stage_readings(const nlohmann::json& values) { return member_strings(values, "reading"); }

std::vector<std::string> value_strings(const nlohmann::json& values) { return member_strings(values, "value"); }

std::vector<std::string> stage_values(const nlohmann::json& values) {
  std::vector<std::string> out;
  if (!values.is_array()) return out;
  for (const nlohmann::json& value : values) {
    // A number written with a fraction or an exponent reads as a float,
    // however whole its value.
    if (value.is_number_unsigned()) {
      out.push_back(std::to_string(value.get<std::uint64_t>()));
    } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
      out.push_back(std::to_string(value.get<std::int64_t>()));
    }
  }
  return out;
}

PageList collect_json_pages(std::span<const nlohmann::json> values) {
  PageList out;
  for (const nlohmann::json& value : values) {
    if (value.is_object()) append_json_pages(value, out);
  }
  return out;
}

}  // namespace engine
