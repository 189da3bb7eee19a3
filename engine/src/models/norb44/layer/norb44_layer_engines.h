#pragma once
// How a Pellam layer builds the engine of each of its sources, and the chain
// through which the sources, the sub and the noise hear one another within a
// sub-block. Building an engine allocates its state; the chain and the cross
// views allocate nothing.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace engine {

// The layer's decoded materials, as the Sound assigns them to the layer's
// targets ("a.s1".."a.s3", "a.hm1.b".."a.hm3.b", "a.noi"); an empty
// reference is a slot with none.
struct LayerMaterials {
  std::array<pellam::MaterialRef, 3> sources;
  std::array<pellam::MaterialRef, 3> spectra_b;  // the harmonic sources' spectrum B
  pellam::MaterialRef noise;

  // What a source's engine of kind `code` is built with: its own material
  // for the sample and table kinds (1..4), its spectrum B for the harmonic
  // kind (5), none otherwise.
  pellam::MaterialRef for_engine(std::uint8_t code, std::uint8_t source) const;
};

// The drawn data a layer starts with until a Sound reaches its voice: one
// empty record for the process, made on first use (call it off the audio
// thread first).
const pellam::CurveSet& empty_curve_set();
pellam::CurveSetRef empty_curve_set_ref();

// The build argument the layer hands every engine.
inline constexpr std::uint32_t kLayerBuildArg = 1;

// The limits the layer puts on an engine of kind `code`: a grain pool of 64
// for the granular kind only.
pellam::EngineCaps engine_caps(std::uint8_t code);

// The engine of kind `code` (0 analogue .. 6 modal); any other code gives a
// silent engine whose kind answers that code, so a source asking for it
// again is not rebuilt. A material the kind does not keep is released here.
std::unique_ptr<pellam::SoundEngine> make_sound_engine(std::uint8_t code, float sample_rate, std::uint32_t build_arg,
                                                       const pellam::EngineCaps& caps, pellam::MaterialRef material,
                                                       const pellam::CurveSet& tables, std::uint8_t layer,
                                                       std::uint8_t source);

// The modal kind's entry: the material and tables are not read, and the
// material reference is released.
std::unique_ptr<pellam::SoundEngine> make_modal_engine(float sample_rate, std::uint32_t build_arg,
                                                       const pellam::EngineCaps& caps, pellam::MaterialRef material,
                                                       const pellam::CurveSet& tables, std::uint8_t layer,
                                                       std::uint8_t source);

// A source's engine as the layer builds it: the kind's caps, build argument
// 1, the layer's material for that kind and source, at the base rate.
std::unique_ptr<pellam::SoundEngine> build_source_engine(std::uint8_t code, float base_rate,
                                                         const LayerMaterials& materials,
                                                         const pellam::CurveSet& tables, std::uint8_t layer,
                                                         std::uint8_t source);

inline constexpr std::size_t kChainSamples = 16;

// One signal's last sub-block at the base rate; length 0 is absent.
struct ChainEntry {
  std::array<float, kChainSamples> samples{};
  std::uint8_t length = 0;

  std::optional<std::span<const float>> view() const;
};

// What the units of one layer voice last rendered, for the engines and
// shapes that listen to another unit.
struct Chain {
  // Kinds of store and clear.
  static constexpr std::uint8_t kSub = 0;
  static constexpr std::uint8_t kNoise = 1;
  static constexpr std::uint8_t kSource = 2;

  // 0 sub, 1 noise, 2..4 sources 1..3.
  std::array<ChainEntry, 5> current{};
  // Read for the sources that have not rendered yet in the sub-block; only
  // ever cleared, so those reads hear nothing.
  std::array<ChainEntry, 5> second{};

  // The entry of a kind: source 0 and 1 select entries 2 and 3, 2 and above
  // entry 4.
  static std::size_t entry(std::uint8_t kind, std::uint8_t source);
  // Keeps the first 16 samples at most.
  void store(std::uint8_t kind, std::uint8_t source, std::span<const float> samples);
  // Empties the entry in both sets.
  void clear(std::uint8_t kind, std::uint8_t source);
};

// What one source hears of the chain.
struct CrossView {
  std::optional<std::span<const float>> sub;
  std::optional<std::span<const float>> noise;
  std::optional<std::span<const float>> s1;
  std::optional<std::span<const float>> s2;
  std::optional<std::span<const float>> s3;

  // By a shape's or exciter's input code: 0 S1, 1 S2, 2 S3, 3 Sub, 4 Noise;
  // nothing for any other code.
  std::optional<std::span<const float>> pick(std::uint8_t which) const;
};

// Sources before `source` are heard as they rendered in this sub-block;
// `source` itself and later ones are not heard.
CrossView cross_view(const Chain& chain, std::uint8_t source);

}  // namespace engine
