#include "sample-library/search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>

#include "common/saturating.h"
#include "common/text.h"
#include "common/unicode.h"
#include "sample-library/kits_tags.h"
#include "sample-library/library.h"
#include "sample-library/words.h"

namespace sample_library {

namespace query {

// ---- tokens ----

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  const auto end_token = [&] {
    if (!current.empty()) tokens.push_back(std::move(current));
    current.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = common::next_code_point(text, pos);
    if (quoted) {
      if (c == U'"') {
        // The leading quote marks the token a phrase, also an empty one.
        tokens.push_back("\"" + current);
        current.clear();
        quoted = false;
      } else {
        current.append(text, at, pos - at);
      }
    } else if (common::is_unicode_white_space(c)) {
      end_token();
    } else if (c == U'"') {
      end_token();
      quoted = true;
    } else {
      current.append(text, at, pos - at);
    }
  }
  if (quoted) {
    if (!current.empty()) tokens.push_back("\"" + current);
  } else {
    end_token();
  }
  return tokens;
}

// ---- numbers ----

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number in its usual text form: an optional sign, then digits
// with an optional point and exponent ("5.", ".5" and "1e-3" included), or
// inf, infinity or nan in any case. Nothing else: no spaces, no hexadecimal
// forms, no locale's decimal point, which strtod would all take.
std::optional<double> read_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ascii_lower(text, "inf") || equals_ascii_lower(text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_lower(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

  std::size_t i = 0;
  const std::size_t int_begin = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::size_t int_digits = i - int_begin;
  std::size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t frac_begin = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    frac_digits = i - frac_begin;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exp_begin = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exp_begin) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone beyond the range of a double; the
    // place of the first significant digit and the exponent tell which end.
    std::size_t first = 0;
    while (first < mantissa_end && (text[first] == '0' || text[first] == '.')) ++first;
    // The power of ten of the first significant digit, plus one.
    std::int64_t place = first < int_digits ? static_cast<std::int64_t>(int_digits - first)
                               : -static_cast<std::int64_t>(first - int_digits - 1);
    if (mantissa_end < text.size()) {
      std::size_t e = mantissa_end + 1;
      const bool exp_negative = text[e] == '-';
      if (text[e] == '+' || text[e] == '-') ++e;
      std::int64_t exponent = 0;
      for (; e < text.size(); ++e) {
        // Far past any double: the sign of the sum is all that is wanted.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[e] - '0');
      }
      place += exp_negative ? -exponent : exponent;
    }
    value = place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

// ---- terms ----

std::string lowered(std::string_view text) { return lower_case(text); }

SearchTerm word(std::string_view token) { return {WordTerm{lowered(token)}}; }

// What a key and its value make, or none for a key that is no filter or a
// numeric key whose value is no number.
std::optional<SearchTerm> keyed_term(const std::string& key, std::string value) {
  if (key == "tag") return SearchTerm{TagTerm{std::move(value)}};
  if (key == "dir" || key == "folder") return SearchTerm{FolderTerm{std::move(value)}};
  if (key == "kit") return SearchTerm{KitTerm{std::move(value)}};
  const bool numeric = key == "len" || key == "rate" || key == "ch" || key == "channels" || key == "bits";
  if (!numeric) return std::nullopt;
  const std::optional<double> number = read_number(value);
  if (!number) return std::nullopt;
  if (key == "len") return SearchTerm{LengthTerm{LengthComparison::kAbout, *number}};
  // NaN counts as 0, as every saturating conversion here takes it.
  if (key == "rate") return SearchTerm{RateTerm{common::saturating_trunc<std::uint32_t>(*number)}};
  if (key == "bits") return SearchTerm{BitsTerm{common::saturating_trunc<std::uint16_t>(*number)}};
  return SearchTerm{ChannelsTerm{common::saturating_trunc<std::uint16_t>(*number)}};
}

std::optional<SearchTerm> length_bound_term(std::string_view token) {
  struct Prefix {
    std::string_view text;
    LengthComparison comparison;
  };
  // The longer prefixes first: "len<=2" is below 2, not "=2".
  static constexpr Prefix kPrefixes[] = {{"len<=", LengthComparison::kLess},
                                         {"len<", LengthComparison::kLess},
                                         {"len>=", LengthComparison::kGreater},
                                         {"len>", LengthComparison::kGreater}};
  for (const Prefix& prefix : kPrefixes) {
    if (!token.starts_with(prefix.text)) continue;
    const std::optional<double> number = read_number(token.substr(prefix.text.size()));
    if (!number) return std::nullopt;
    return SearchTerm{LengthTerm{prefix.comparison, *number}};
  }
  return std::nullopt;
}

SearchTerm plain_term(std::string_view token) {
  if (token.front() == '#') return {TagTerm{lowered(token.substr(1))}};
  if (token.front() == '"') return {PhraseTerm{lowered(token.substr(1))}};
  if (const std::size_t colon = token.find(':'); colon != std::string_view::npos) {
    std::optional<SearchTerm> keyed = keyed_term(lowered(token.substr(0, colon)), lowered(token.substr(colon + 1)));
    return keyed ? std::move(*keyed) : word(token);
  }
  std::optional<SearchTerm> bound = length_bound_term(token);
  return bound ? std::move(*bound) : word(token);
}

SearchTerm make_term(std::string_view token) {
  // A lone "-" is a word of its own.
  if (token.size() > 1 && token.front() == '-') {
    return {NotTerm{std::make_unique<SearchTerm>(plain_term(token.substr(1)))}};
  }
  return plain_term(token);
}

// ---- matching ----

// How far two durations may differ and still be "about" the same.
constexpr double kAboutSecs = 0.05;

bool a_word_begins_with(std::string_view text, std::string_view prefix) {
  bool found = false;
  for_each_run(text, is_alphanumeric, [&](std::string_view w) { found = found || w.starts_with(prefix); });
  return found;
}

// What the whole search shares: the ways from a sample id to the first
// entry with it and to the kits holding it, each made the first time a term
// asks for it.
class SearchIndex {
 public:
  explicit SearchIndex(const Library& library) : library_(library) {}

  const std::vector<const Entry*>& first_entries() {
    if (!first_) first_ = first_entries_by_id(library_.entries);
    return *first_;
  }

  const std::vector<std::string>& kit_names(const std::string& id) {
    if (!kits_by_sample_) {
      kits_by_sample_.emplace();
      for (const Kit& kit : library_.kits) {
        const std::string name = lowered(kit.name);
        std::vector<std::string_view> held;  // each sample once per kit
        for (const std::optional<std::string>& slot : kit.slots) {
          if (!slot || std::find(held.begin(), held.end(), *slot) != held.end()) continue;
          held.push_back(*slot);
          (*kits_by_sample_)[*slot].push_back(name);
        }
      }
    }
    static const std::vector<std::string> kNone;
    const auto it = kits_by_sample_->find(id);
    return it == kits_by_sample_->end() ? kNone : it->second;
  }

  const Library& library() const { return library_; }

 private:
  const Library& library_;
  std::optional<std::vector<const Entry*>> first_;
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> kits_by_sample_;
};

// One sample under test; its lowered texts and tags are made when a term
// first reads them, as the test stops at the first term that fails.
class Sample {
 public:
  Sample(std::size_t position, SearchIndex& index)
      : position_(position), entry_(index.library().entries[position]), index_(index) {}

  const Entry& entry() const { return entry_; }

  const std::string& name() {
    if (!name_) name_ = lowered(entry_.name);
    return *name_;
  }
  const std::string& folder() {
    if (!folder_) folder_ = lowered(entry_.folder);
    return *folder_;
  }
  const std::vector<std::string>& tags() {
    if (!tags_) tags_ = effective_tags_at(index_.library(), index_.first_entries(), position_);
    return *tags_;
  }
  const std::vector<std::string>& kit_names() { return index_.kit_names(entry_.id); }

 private:
  std::size_t position_;
  const Entry& entry_;
  SearchIndex& index_;
  std::optional<std::string> name_;
  std::optional<std::string> folder_;
  std::optional<std::vector<std::string>> tags_;
};

bool any_of_texts(const std::vector<std::string>& texts, auto predicate) {
  return std::any_of(texts.begin(), texts.end(), predicate);
}

bool matches(const SearchTerm& term, Sample& sample);

struct TermMatcher {
  Sample& sample;

  bool operator()(const WordTerm& t) const {
    return a_word_begins_with(sample.name(), t.text) || a_word_begins_with(sample.folder(), t.text) ||
           any_of_texts(sample.tags(), [&](const std::string& tag) { return tag.starts_with(t.text); });
  }
  bool operator()(const PhraseTerm& t) const {
    return sample.name().find(t.text) != std::string::npos || sample.folder().find(t.text) != std::string::npos ||
           any_of_texts(sample.tags(), [&](const std::string& tag) { return tag == t.text; });
  }
  bool operator()(const TagTerm& t) const {
    return any_of_texts(sample.tags(), [&](const std::string& tag) { return tag.starts_with(t.text); });
  }
  bool operator()(const FolderTerm& t) const { return sample.folder().find(t.text) != std::string::npos; }
  bool operator()(const KitTerm& t) const {
    return any_of_texts(sample.kit_names(), [&](const std::string& name) { return name.find(t.text) != std::string::npos; });
  }
  bool operator()(const LengthTerm& t) const {
    const Entry& e = sample.entry();
    if (!has_facts()) return false;
    switch (t.comparison) {
      case LengthComparison::kLess:
        return e.secs < t.seconds;
      case LengthComparison::kGreater:
        return e.secs > t.seconds;
      case LengthComparison::kAbout:
        return std::fabs(e.secs - t.seconds) < kAboutSecs;
    }
    return false;
  }
  // An entry without facts has no known rate, channels or bits: its zeros
  // are no value a filter can ask for ("rate:0" would match every sample
  // never read).
  bool operator()(const RateTerm& t) const { return has_facts() && sample.entry().rate == t.value; }
  bool operator()(const ChannelsTerm& t) const { return has_facts() && sample.entry().channels == t.value; }
  bool operator()(const BitsTerm& t) const { return has_facts() && sample.entry().bits == t.value; }
  bool operator()(const NotTerm& t) const { return !matches(*t.term, sample); }

  bool has_facts() const { return sample.entry().rate != 0; }
};

bool matches(const SearchTerm& term, Sample& sample) { return std::visit(TermMatcher{sample}, term.term); }

}  // namespace query

std::vector<SearchTerm> parse_sample_query(std::string_view text) {
  std::vector<SearchTerm> terms;
  for (const std::string& token : query::split_tokens(text)) terms.push_back(query::make_term(token));
  return terms;
}

std::vector<const Entry*> search_library(const Library& library, std::string_view text) {
  const std::vector<SearchTerm> terms = parse_sample_query(text);
  std::vector<const Entry*> found;
  if (terms.empty()) {
    found.reserve(library.entries.size());
    for (const Entry& e : library.entries) found.push_back(&e);
    return found;
  }
  query::SearchIndex index(library);
  for (std::size_t i = 0; i < library.entries.size(); ++i) {
    query::Sample sample(i, index);
    const bool all = std::all_of(terms.begin(), terms.end(),
                                 [&](const SearchTerm& term) { return query::matches(term, sample); });
    if (all) found.push_back(&library.entries[i]);
  }
  return found;
}

}  // namespace sample_library
