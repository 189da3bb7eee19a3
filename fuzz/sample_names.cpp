// Sample names are file names, which on Linux may hold any bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-material/sample_names.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"

namespace fuzz_sample_names {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = fuzz::text_of(data, size);
  const pellam::NameTags tags = pellam::sample_name_tags(name);
  fuzz::require(!tags.has_note || tags.note <= 127, "a note is 0..127");
  switch (tags.layer_kind) {
    case pellam::LayerKind::Numbered:
      fuzz::require(tags.layer_value >= 1 && tags.layer_value <= 16, "a numbered layer is 1..16");
      break;
    case pellam::LayerKind::Dynamic: fuzz::require(tags.layer_value <= 7, "a dynamic mark is 0..7"); break;
    case pellam::LayerKind::None: fuzz::require(tags.layer_value == 0, "no layer has value 0"); break;
    default: fuzz::require(false, "a layer kind is one of three");
  }

  // The same bytes as roots: any floats, NaN and infinities included.
  std::vector<float> roots(size / sizeof(float));
  if (!roots.empty()) std::memcpy(roots.data(), data, roots.size() * sizeof(float));
  const auto ranges = pellam::key_ranges_for_roots(roots);
  fuzz::require(ranges.size() == roots.size(), "one range per root");
  for (const pellam::KeyRange& range : ranges) {
    fuzz::require(range.first <= 127 && range.second <= 127, "ranges hold notes");
  }
  // Sorted roots share the keyboard without gaps or overlaps.
  std::vector<float> sorted;
  for (const float root : roots) {
    if (root == root) sorted.push_back(root);
  }
  std::sort(sorted.begin(), sorted.end());
  const auto sorted_ranges = pellam::key_ranges_for_roots(sorted);
  int next = 0;
  for (std::size_t j = 0; j < sorted_ranges.size(); ++j) {
    const bool repeat = j > 0 && sorted_ranges[j] == sorted_ranges[j - 1];
    if (repeat) continue;
    fuzz::require(sorted_ranges[j].first == next && sorted_ranges[j].first <= sorted_ranges[j].second,
                  "ascending roots cover the keys in order");
    next = sorted_ranges[j].second + 1;
  }
  fuzz::require(sorted_ranges.empty() || next == 128, "ascending roots cover every key");
  return 0;
}

[[maybe_unused]] const bool added = fuzz::add_target({"sample_names", test_one_input, nullptr});

}  // namespace fuzz_sample_names
