#pragma once
// The keys a Sound uses to name where a material goes: a source slot of
// layer A or B, a Harmonic source's spectrum B, a layer's noise or a
// convolution unit. Keys are compared byte for byte; anything that does not
// fit the grammar is no target, and the caller decides what to say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellam {

enum class MaterialTargetKind : std::uint8_t { SourceSlot, SpectrumB, Noise, Convolution };
enum class SoundLayer : std::uint8_t { A, B };

struct MaterialTarget {
  MaterialTargetKind kind = MaterialTargetKind::SourceSlot;
  std::optional<SoundLayer> layer;    // none for a convolution unit
  std::optional<std::uint32_t> index;  // slot 1..3, or unit 1..2; none for noise
  friend bool operator==(const MaterialTarget&, const MaterialTarget&) = default;
};

// Decimal digits without sign or leading zero, worth 1 to `maximum`.
std::optional<std::uint32_t> parse_index(std::string_view text, std::uint32_t maximum);

// "conv1", "a.s2", "b.noi", "a.hm3.b" and their kin; none for every other key.
std::optional<MaterialTarget> parse_material_target(std::string_view key);

// The words for a target in sentences ("S1", "Layer B Harmonic 2 spectrum B",
// "Convolve 1"); a key that is no target is its own label.
std::string material_target_label(std::string_view key);

}  // namespace pellam
