#include "sample-library/kits_tags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "common/text.h"
#include "sample-library/library.h"
#include "sample-library/words.h"

namespace sample_library {

namespace kit_tag_rules {

// Words too common in sample names to say anything about a sample.
constexpr std::array<std::string_view, 10> kStopWords = {"wav",   "the",   "and",    "new",     "copy",
                                                         "audio", "sound", "sample", "sounds", "samples"};
constexpr std::size_t kShortestDerivedWord = 3;
constexpr double kShortBelowSecs = 0.25;
constexpr double kLongAboveSecs = 2.0;

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

void add_derived_words(std::string_view text, std::set<std::string>& out) {
  for_each_run(text, is_word_letter, [&](std::string_view word) {
    std::string lowered = lower_case(word);
    if (lowered.size() < kShortestDerivedWord || is_stop_word(lowered)) return;
    out.insert(std::move(lowered));
  });
}

// The first kit with the id; `Kits` is the list, const or not.
template <typename Kits>
auto find_kit(Kits& kits, std::string_view kit_id) -> decltype(&kits.front()) {
  const auto it = std::find_if(kits.begin(), kits.end(), [&](const Kit& k) { return k.id == kit_id; });
  return it == kits.end() ? nullptr : &*it;
}

// The number of a kit id "k" followed by decimal digits; none for any
// other id, or one too large for the counter.
std::optional<std::uint64_t> kit_number(std::string_view kit_id) {
  if (kit_id.size() < 2 || kit_id.front() != 'k') return std::nullopt;
  const std::string_view digits = kit_id.substr(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace kit_tag_rules

std::optional<std::string> normalize_tag(std::string_view text) {
  std::string_view rest = common::trim_white_space(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  const std::string lowered = lower_case(rest);

  // The lowered text is well-formed UTF-8 (ill-formed input came back as
  // U+FFFD, which is no letter), so each character is copied whole or
  // replaced whole.
  std::string tag;
  tag.reserve(lowered.size());
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t at = pos;
    const char32_t c = common::next_code_point(lowered, pos);
    if (c == U'_' || is_alphanumeric(c)) {
      tag.append(lowered, at, pos - at);
    } else {
      tag.push_back('-');
    }
  }
  const std::size_t first = tag.find_first_not_of('-');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = tag.find_last_not_of('-');
  tag = tag.substr(first, last - first + 1);
  if (tag.size() > kMaxTagBytes) return std::nullopt;
  return tag;
}

std::vector<std::string> derived_tags(const Entry& entry) {
  std::set<std::string> words;
  // The folder's pieces and the name: "/" is no letter, so the words of the
  // folder text are the words of its pieces.
  kit_tag_rules::add_derived_words(entry.folder, words);
  kit_tag_rules::add_derived_words(entry.name, words);
  if (entry.rate != 0) {
    if (entry.secs < kit_tag_rules::kShortBelowSecs) words.insert("short");
    if (entry.secs > kit_tag_rules::kLongAboveSecs) words.insert("long");
    words.insert(entry.channels == 1 ? "mono" : "stereo");
  }
  return {words.begin(), words.end()};
}

std::vector<std::string> effective_tags(const std::set<std::string>* own, const Entry* entry) {
  std::vector<std::string> derived;
  if (entry != nullptr) derived = derived_tags(*entry);
  if (own == nullptr) return derived;
  std::vector<std::string> joined;
  joined.reserve(own->size() + derived.size());
  std::set_union(own->begin(), own->end(), derived.begin(), derived.end(), std::back_inserter(joined));
  return joined;
}

std::vector<const Entry*> first_entries_by_id(const std::vector<Entry>& entries) {
  // Sorting a flat list of (id, position) keeps a large index in the cache,
  // where a hash map of its ids would chase a node per entry.
  std::vector<std::pair<std::string_view, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].id, i);
  std::sort(order.begin(), order.end());
  std::vector<const Entry*> first(entries.size(), nullptr);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool starts_run = i == 0 || order[i].first != order[i - 1].first;
    first[order[i].second] = starts_run ? &entries[order[i].second] : first[order[i - 1].second];
  }
  return first;
}

std::vector<std::string> effective_tags_at(const Library& library, const std::vector<const Entry*>& first,
                                           std::size_t index) {
  const auto own = library.tags.find(library.entries[index].id);
  return effective_tags(own == library.tags.end() ? nullptr : &own->second, first[index]);
}

std::string Library::create_kit(std::string_view name, std::uint64_t slots) {
  // A counter behind the ids in use (a library file that says "next_kit"
  // 2 beside a kit "k2") would hand out an id a kit already carries, and
  // deleting one would delete both.
  for (const Kit& k : kits) {
    if (const auto number = kit_tag_rules::kit_number(k.id); number && *number >= next_kit) {
      next_kit = *number == std::numeric_limits<std::uint64_t>::max() ? *number : *number + 1;
    }
  }
  std::string id = "k" + std::to_string(next_kit);
  ++next_kit;
  Kit kit;
  kit.id = id;
  kit.name = std::string(common::trim_white_space(name));
  if (kit.name.empty()) kit.name = "Kit " + std::to_string(kits.size() + 1);
  const std::uint64_t count = slots == 0 ? 1 : std::min(slots, kMaxKitSlots);
  kit.slots.assign(static_cast<std::size_t>(count), std::nullopt);
  kits.push_back(std::move(kit));
  return id;
}

bool Library::delete_kit(std::string_view kit_id) {
  return std::erase_if(kits, [&](const Kit& k) { return k.id == kit_id; }) > 0;
}

bool Library::rename_kit(std::string_view kit_id, std::string_view name) {
  Kit* kit = kit_tag_rules::find_kit(kits, kit_id);
  const std::string_view trimmed = common::trim_white_space(name);
  if (kit == nullptr || trimmed.empty()) return false;
  kit->name = std::string(trimmed);
  return true;
}

bool Library::set_kit_slot(std::string_view kit_id, std::uint64_t slot, std::optional<std::string_view> sample_id) {
  if (sample_id && entry(*sample_id) == nullptr) return false;
  Kit* kit = kit_tag_rules::find_kit(kits, kit_id);
  if (kit == nullptr || slot >= kit->slots.size()) return false;
  kit->slots[static_cast<std::size_t>(slot)] =
      sample_id ? std::optional<std::string>(std::string(*sample_id)) : std::nullopt;
  return true;
}

bool Library::kit_tag(std::string_view kit_id, std::string_view tag, bool on) {
  const std::optional<std::string> normal = normalize_tag(tag);
  if (!normal) return false;
  Kit* kit = kit_tag_rules::find_kit(kits, kit_id);
  if (kit == nullptr) return false;
  std::erase(kit->tags, *normal);
  if (on) {
    kit->tags.push_back(*normal);
    std::sort(kit->tags.begin(), kit->tags.end());
  }
  return true;
}

const Kit* Library::kit(std::string_view kit_id) const { return kit_tag_rules::find_kit(kits, kit_id); }

std::vector<std::string> Library::kits_using(std::string_view sample_id) const {
  std::vector<std::string> names;
  for (const Kit& k : kits) {
    const bool holds = std::any_of(k.slots.begin(), k.slots.end(),
                                   [&](const std::optional<std::string>& s) { return s && *s == sample_id; });
    if (holds) names.push_back(k.name);
  }
  return names;
}

std::uint64_t Library::add_tag(const std::vector<std::string>& sample_ids, std::string_view tag) {
  const std::optional<std::string> normal = normalize_tag(tag);
  if (!normal) return 0;
  std::uint64_t added = 0;
  for (const std::string& id : sample_ids) {
    if (entry(id) == nullptr) continue;
    if (tags[id].insert(*normal).second) ++added;
  }
  return added;
}

std::uint64_t Library::remove_tag(const std::vector<std::string>& sample_ids, std::string_view tag) {
  const std::optional<std::string> normal = normalize_tag(tag);
  if (!normal) return 0;
  std::uint64_t removed = 0;
  for (const std::string& id : sample_ids) {
    const auto it = tags.find(id);
    if (it == tags.end()) continue;
    removed += it->second.erase(*normal);
    // An empty set would stay in the library file as a sample with "[]".
    if (it->second.empty()) tags.erase(it);
  }
  return removed;
}

std::vector<std::string> Library::own_tags(std::string_view sample_id) const {
  const auto it = tags.find(std::string(sample_id));
  if (it == tags.end()) return {};
  return {it->second.begin(), it->second.end()};
}

std::vector<std::string> Library::tags_of(std::string_view sample_id) const {
  const auto it = tags.find(std::string(sample_id));
  return effective_tags(it == tags.end() ? nullptr : &it->second, entry(sample_id));
}

std::vector<TagCount> Library::tag_counts() const {
  // Each entry counts the tags of its id, whose derived half comes from the
  // first entry with that id.
  const std::vector<const Entry*> first = first_entries_by_id(entries);
  std::map<std::string, std::uint64_t, std::less<>> counts;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::string& tag : effective_tags_at(*this, first, i)) ++counts[std::move(tag)];
  }
  std::vector<TagCount> sorted(counts.begin(), counts.end());
  // Stable: among equal counts the map's bytewise order stays.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TagCount& a, const TagCount& b) { return a.second > b.second; });
  return sorted;
}

}  // namespace sample_library
