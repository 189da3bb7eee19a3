#pragma once
// What a sample file's name announces (a note, read with C3 = 60, and a
// velocity layer), and how one layer's roots share out the keyboard.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pellam {

enum class LayerKind : std::uint8_t { Numbered = 0, Dynamic = 1, None = 2 };

struct NameTags {
  bool has_note = false;
  std::uint8_t note = 0;  // when has_note
  LayerKind layer_kind = LayerKind::None;
  std::uint8_t layer_value = 0;  // 1..16 numbered, rank 0..7 dynamic, else 0
};

NameTags sample_name_tags(std::string_view name);

// A key range, both ends inclusive.
using KeyRange = std::pair<std::uint8_t, std::uint8_t>;

// One range per root (roots ascending): every key goes to the nearest
// sampled note, a key exactly halfway to the lower one.
std::vector<KeyRange> key_ranges_for_roots(std::span<const float> roots);

}  // namespace pellam
