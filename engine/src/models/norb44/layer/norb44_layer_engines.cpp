/*
 * Builds the sound engine for an engine code and carries the short sample runs that a layer's
 * units hear from each other. An engine is made from its code together with the limits and the
 * material chosen for that same code. Runs are stored in a Chain under a unit's kind and source,
 * and cross_view() gathers them into a CrossView, from which pick() takes one by number. Views
 * point into the Chain's own storage, so they hold only while it lives and change when a run is
 * stored again.
 */
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"

#include <algorithm>
#include <utility>

#include "engine/pellam/pellam-engines/analogue_engine.h"
#include "engine/pellam/pellam-engines/granular_engine.h"
#include "engine/pellam/pellam-engines/harmonic_engine.h"
#include "engine/pellam/pellam-engines/modal_engine.h"
#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-engines/silent_engine.h"
#include "engine/pellam/pellam-engines/spectral_engine.h"
#include "engine/pellam/pellam-engines/wavetable_engine.h"

namespace engine {

// An index above 2 reads the last source's material. A code that is neither 1 to 4 nor Harmonic
// gets an empty reference.
pellam::MaterialRef LayerMaterials::for_engine(std::uint8_t code, std::uint8_t source_index) const {
  const std::size_t index = std::min<std::size_t>(source_index, 2);
  if (code >= 1 && code <= 4) return sources[index];
  if (code == static_cast<std::uint8_t>(pellam::EngineKind::Harmonic)) return spectra_b[index];
  return {};
}

// The reference outlives the temporary pointer it is taken from, because the static in
// empty_curve_set_ref() keeps the set alive.
const pellam::CurveSet& empty_curve_set() { return *empty_curve_set_ref(); }

pellam::CurveSetRef empty_curve_set_ref() {
  // Made by the first caller, which the language makes safe across threads; later calls only copy
  // the pointer.
  static const pellam::CurveSetRef empty = std::make_shared<const pellam::CurveSet>();
  return empty;
}

pellam::EngineCaps engine_caps(std::uint8_t code) {
  pellam::EngineCaps caps;
  // Only the granular engine is granted grains; the other limits are the same for every code.
  caps.grains = code == static_cast<std::uint8_t>(pellam::EngineKind::Granular) ? 64 : 0;
  caps.partials = 512;
  caps.modes = 128;
  caps.voices = 8;
  return caps;
}

std::unique_ptr<pellam::SoundEngine> make_modal_engine(float sample_rate, std::uint32_t build_arg,
                                                       const pellam::EngineCaps& caps, pellam::MaterialRef material,
                                                       const pellam::CurveSet& tables, std::uint8_t layer,
                                                       std::uint8_t source) {
  return std::make_unique<pellam::ModalEngine>(sample_rate, build_arg, caps, material, tables, layer, source);
}

std::unique_ptr<pellam::SoundEngine> make_sound_engine(std::uint8_t code, float sample_rate, std::uint32_t build_arg,
                                                       const pellam::EngineCaps& caps, pellam::MaterialRef material,
                                                       const pellam::CurveSet& tables, std::uint8_t layer,
                                                       std::uint8_t source) {
  using pellam::EngineKind;
  // A code that matches no case falls through to the silent engine below, so the caller gets an
  // engine for any byte and has no null to handle.
  switch (static_cast<EngineKind>(code)) {
    case EngineKind::Analogue:
      return std::make_unique<pellam::AnalogueEngine>(sample_rate, build_arg, layer, source);
    case EngineKind::Wavetable:
      return pellam::make_wavetable_engine(sample_rate, build_arg, std::move(material), layer, source);
    case EngineKind::SamplePlay:
      return std::make_unique<pellam::SamplePlayEngine>(sample_rate, build_arg, std::move(material), layer, source);
    case EngineKind::Granular:
      return std::make_unique<pellam::GranularEngine>(sample_rate, build_arg, caps, std::move(material), layer,
                                                      source);
    case EngineKind::Spectral:
      return std::make_unique<pellam::SpectralEngine>(sample_rate, build_arg, std::move(material), tables, layer,
                                                      source);
    case EngineKind::Harmonic:
      return pellam::make_harmonic_engine(sample_rate, build_arg, caps, std::move(material), tables, layer, source);
    case EngineKind::Modal:
      return make_modal_engine(sample_rate, build_arg, caps, std::move(material), tables, layer, source);
  }
  return std::make_unique<pellam::SilentEngine>(code);
}

std::unique_ptr<pellam::SoundEngine> build_source_engine(std::uint8_t code, float base_rate,
                                                         const LayerMaterials& materials,
                                                         const pellam::CurveSet& tables, std::uint8_t layer,
                                                         std::uint8_t source) {
  return make_sound_engine(code, base_rate, kLayerBuildArg, engine_caps(code), materials.for_engine(code, source),
                           tables, layer, source);
}

std::optional<std::span<const float>> ChainEntry::view() const {
  // An empty run is reported as no run at all, so a listener can tell it from a run of zeros.
  if (length == 0) return std::nullopt;
  // The length is a public field: a run never reaches past the samples.
  return std::span<const float>(samples.data(), std::min<std::size_t>(length, kChainSamples));
}

// Places are 0 for the sub, 1 for the noise and 2 to 4 for the sources, with a source above 2
// sharing place 4. `source` is ignored for sub and noise. cross_view() uses these numbers
// directly, so both must change together.
std::size_t Chain::entry(std::uint8_t kind, std::uint8_t source) {
  if (kind == kSub) return 0;
  if (kind == kNoise) return 1;
  return 2 + std::min<std::size_t>(source, 2);
}

void Chain::store(std::uint8_t kind, std::uint8_t source, std::span<const float> samples) {
  ChainEntry& e = current[entry(kind, source)];
  // A longer run is cut to kChainSamples. After a shorter one the old samples remain behind it,
  // but the length keeps them out of view; an empty run therefore acts like a clear of this entry.
  const std::size_t n = std::min(samples.size(), kChainSamples);
  std::copy_n(samples.begin(), n, e.samples.begin());
  e.length = static_cast<std::uint8_t>(n);
}

// Resetting the lengths is enough, as view() then yields nothing. Both sets are cleared because
// cross_view() reads from both.
void Chain::clear(std::uint8_t kind, std::uint8_t source) {
  const std::size_t i = entry(kind, source);
  current[i].length = 0;
  second[i].length = 0;
}

// A number above 4 picks nothing, the same answer as a unit that has no run.
std::optional<std::span<const float>> CrossView::pick(std::uint8_t which) const {
  switch (which) {
    case 0: return s1;
    case 1: return s2;
    case 2: return s3;
    case 3: return sub;
    case 4: return noise;
    default: return std::nullopt;
  }
}

CrossView cross_view(const Chain& chain, std::uint8_t source) {
  // A source hears the ones before it in this sub-block; itself and the later
  // ones would be last sub-block's output, which the layer does not offer.
  const auto heard = [&](std::uint8_t other) {
    const std::size_t i = 2 + other;
    // For source 1, source 0 comes from current[2], while sources 1 and 2 come from second[3] and
    // second[4]. Sub and noise are taken from `current` whichever source listens, so they must be
    // stored before the view is made.
    return other < source ? chain.current[i].view() : chain.second[i].view();
  };
  return CrossView{chain.current[0].view(), chain.current[1].view(), heard(0), heard(1), heard(2)};
}

}  // namespace engine
