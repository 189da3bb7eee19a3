#include "engine/pellam/pellam-model/control_keys.h"

#include <array>
#include <cstddef>

#include "engine/pellam/pellam-mod/mod_sources.h"

namespace pellam {
namespace {

// The parts of a key between its "." characters, empty ones included
// ("lfo..1" has three); only keys of two or three parts own drawn data, so
// the count goes on past three without keeping the parts.
struct KeyParts {
  std::array<std::string_view, 3> part{};
  std::size_t count = 0;
};

KeyParts split_key_parts(std::string_view key) {
  KeyParts parts;
  for (;;) {
    const std::size_t dot = key.find('.');
    if (parts.count < parts.part.size()) parts.part[parts.count] = key.substr(0, dot);
    ++parts.count;
    if (dot == std::string_view::npos) return parts;
    key.remove_prefix(dot + 1);
  }
}

// `word` then an index text and nothing after it.
bool is_word_index(std::string_view part, std::string_view word, std::uint32_t maximum) {
  return part.starts_with(word) && parse_index(part.substr(word.size()), maximum).has_value();
}

struct NumberedOwner {
  std::string_view word;
  std::uint32_t maximum;
  DrawnKind kind;
};

constexpr std::array<NumberedOwner, 4> kNumberedOwners = {{
    {"lfo", 8, DrawnKind::Lfo},
    {"env", 4, DrawnKind::Envelope},
    {"mod", 64, DrawnKind::Route},
    {"cmb", 4, DrawnKind::Combiner},
}};

std::optional<DrawnKind> two_part_owner(std::string_view first, std::string_view second) {
  for (const NumberedOwner& owner : kNumberedOwners) {
    // Such a key has no other reading: "lfo.9" is no owner of any kind.
    if (first == owner.word) {
      return parse_index(second, owner.maximum) ? std::optional(owner.kind) : std::nullopt;
    }
  }
  if (second == "aenv") return is_layer_word(first) ? std::optional(DrawnKind::Envelope) : std::nullopt;
  if (!is_layer_word(first)) return std::nullopt;
  if (is_word_index(second, "smp", 3)) return DrawnKind::SampleMask;
  if (is_word_index(second, "hm", 3)) return DrawnKind::Spectrum;
  if (second.size() == 2 && is_word_index(second, "f", 2)) return DrawnKind::Filter;
  return std::nullopt;
}

std::optional<DrawnKind> three_part_owner(std::string_view first, std::string_view second, std::string_view third) {
  if (!is_layer_word(first)) return std::nullopt;
  if (second.size() == 2 && is_word_index(second, "s", 3) && (third == "sh1" || third == "sh2")) {
    return DrawnKind::Shape;
  }
  if (second == "amp" && third == "vel") return DrawnKind::Velocity;
  return std::nullopt;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

}  // namespace

bool key_under_prefix(std::string_view key, std::string_view prefix) {
  return key.starts_with(prefix) && (key.size() == prefix.size() || key[prefix.size()] == '.');
}

bool is_layer_word(std::string_view part) { return part == "a" || part == "b"; }

std::optional<DrawnKind> parse_control_key(std::string_view key) {
  const KeyParts parts = split_key_parts(key);
  switch (parts.count) {
    case 2:
      return two_part_owner(parts.part[0], parts.part[1]);
    case 3:
      return three_part_owner(parts.part[0], parts.part[1], parts.part[2]);
    default:
      return std::nullopt;
  }
}

std::optional<PointKey> parse_point_key(std::string_view key) {
  if (!is_ascii(key)) return std::nullopt;
  const KeyParts parts = split_key_parts(key);
  if (parts.count != 3 || parts.part[2].size() < 4) return std::nullopt;
  const std::string_view field = parts.part[2];
  const bool is_point = field.starts_with("pt");
  if (!is_point && !field.starts_with("st")) return std::nullopt;
  const std::optional<std::uint32_t> index = parse_index(field.substr(2, field.size() - 3), is_point ? 64 : 32);
  if (!index) return std::nullopt;

  // The owner is the key up to its second ".", which split_key_parts found.
  const std::string_view owner = key.substr(0, parts.part[0].size() + 1 + parts.part[1].size());
  const char coordinate = field.back();
  const std::optional<DrawnKind> kind = parse_control_key(owner);
  const bool fits = is_point ? kind == DrawnKind::Lfo && (coordinate == 'x' || coordinate == 'y')
                             : kind == DrawnKind::Envelope && (coordinate == 't' || coordinate == 'l');
  if (!fits) return std::nullopt;
  return PointKey{std::string(owner), *index, is_point, coordinate};
}

bool is_mod_source(std::string_view key) { return mod_source_of_key(key).has_value(); }

std::string source_label(std::string_view key) {
  const std::optional<std::uint8_t> source = mod_source_of_key(key);
  return std::string(source ? mod_source_display_name(*source) : key);
}

bool is_macro_or_xy_key(std::string_view key) {
  if (key == "xy.x" || key == "xy.y") return true;
  return key.size() == 6 && key.starts_with("mac.m") && key[5] >= '1' && key[5] <= '8';
}

std::optional<std::uint8_t> parse_mod_amount_key(std::string_view key) {
  constexpr std::string_view kHead = "mod.";
  constexpr std::string_view kTail = ".amount";
  if (key.size() <= kHead.size() + kTail.size() || !key.starts_with(kHead) || !key.ends_with(kTail)) {
    return std::nullopt;
  }
  const std::string_view slot = key.substr(kHead.size(), key.size() - kHead.size() - kTail.size());
  // The slot must read back exactly as it prints, so "07" and "+7" are no
  // slots: one amount row has one key.
  const std::optional<std::uint32_t> index = parse_index(slot, 64);
  if (!index) return std::nullopt;
  return static_cast<std::uint8_t>(*index);
}

}  // namespace pellam
