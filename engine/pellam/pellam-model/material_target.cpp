#include "engine/pellam/pellam-model/material_target.h"

#include <array>
#include <cstddef>

namespace pellam {
namespace {

std::optional<SoundLayer> layer_word(std::string_view part) {
  if (part == "a") return SoundLayer::A;
  if (part == "b") return SoundLayer::B;
  return std::nullopt;
}

// `word` followed by an index text, nothing after it.
std::optional<std::uint32_t> word_and_index(std::string_view part, std::string_view word, std::uint32_t maximum) {
  if (!part.starts_with(word)) return std::nullopt;
  return parse_index(part.substr(word.size()), maximum);
}

// Up to three dot-separated parts; empty parts count. More than three is
// no target of any form.
struct TargetParts {
  std::array<std::string_view, 3> part{};
  std::size_t count = 0;
};

std::optional<TargetParts> split_target_key(std::string_view key) {
  TargetParts parts;
  for (;;) {
    if (parts.count == parts.part.size()) return std::nullopt;
    const std::size_t dot = key.find('.');
    parts.part[parts.count++] = key.substr(0, dot);
    if (dot == std::string_view::npos) return parts;
    key.remove_prefix(dot + 1);
  }
}

}  // namespace

std::optional<std::uint32_t> parse_index(std::string_view text, std::uint32_t maximum) {
  if (text.empty()) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF'FFFFull) return std::nullopt;
  }
  if (value < 1 || value > maximum) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<MaterialTarget> parse_material_target(std::string_view key) {
  const std::optional<TargetParts> parts = split_target_key(key);
  if (!parts) return std::nullopt;
  const auto& part = parts->part;
  switch (parts->count) {
    case 1:
      if (const auto unit = word_and_index(part[0], "conv", 2)) {
        return MaterialTarget{MaterialTargetKind::Convolution, std::nullopt, unit};
      }
      return std::nullopt;
    case 2: {
      const auto layer = layer_word(part[0]);
      if (!layer) return std::nullopt;
      if (part[1] == "noi") return MaterialTarget{MaterialTargetKind::Noise, layer, std::nullopt};
      if (part[1].size() == 2 && part[1][0] == 's') {
        if (const auto slot = parse_index(part[1].substr(1), 3)) {
          return MaterialTarget{MaterialTargetKind::SourceSlot, layer, slot};
        }
      }
      return std::nullopt;
    }
    case 3: {
      const auto layer = layer_word(part[0]);
      const auto slot = word_and_index(part[1], "hm", 3);
      if (!layer || !slot || part[2] != "b") return std::nullopt;
      return MaterialTarget{MaterialTargetKind::SpectrumB, layer, slot};
    }
    default:
      return std::nullopt;
  }
}

std::string material_target_label(std::string_view key) {
  const std::optional<MaterialTarget> target = parse_material_target(key);
  if (!target) return std::string(key);
  const std::string prefix = target->layer == SoundLayer::B ? "Layer B " : "";
  const std::string number = target->index ? std::to_string(*target->index) : std::string();
  switch (target->kind) {
    case MaterialTargetKind::SourceSlot:
      return prefix + "S" + number;
    case MaterialTargetKind::SpectrumB:
      return prefix + "Harmonic " + number + " spectrum B";
    case MaterialTargetKind::Noise:
      return prefix + "Noise";
    case MaterialTargetKind::Convolution:
      return "Convolve " + number;
  }
  return std::string(key);
}

}  // namespace pellam
