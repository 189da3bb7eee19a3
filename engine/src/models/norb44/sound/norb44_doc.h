#pragma once
// Reading a Sound document into what the Norb44 voice plays from: the
// document brought to the current engine numbering, its drawn curves,
// envelopes and spectra, the eight stored step patterns of each layer and
// the Custom scale. Every reader is lenient and cannot fail: a damaged
// section, entry or element leaves its default. Runs off the audio thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-core/curve_point.h"
#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-play/step_pattern.h"

namespace engine {

// ---- revision upgrade -----------------------------------------------------------------

// The revision a current document carries in "norb44v" (an unsigned JSON
// integer; 2.0 written as a float does not count).
inline constexpr std::uint64_t kSoundDocRevision = 2;

// A copy of `document` with the engine choices of its six source slots in
// the current numbering and "norb44v" set to 2. A current document, and any
// value that is not an object, comes back as it is. The members "steps",
// "curves", "assign" and "materials" are never touched.
nlohmann::json upgrade_sound_doc(const nlohmann::json& document);

// Renumbers every engine-choice member ("a.s1.engine" ... "b.s3.engine")
// anywhere inside `value`, in place. Walks with its own stack, so a value
// nested arbitrarily deep cannot exhaust the thread's stack.
void engine_number_upgrade(nlohmann::json& value);

// ---- the layers' mixers ---------------------------------------------------------------

// What a Sound's layer mixer does to its layer's output: the layer's switch,
// level and pan and the Sound's volume as two channel gains. A Sound that
// holds none of them leaves the layer as the voice's own controls make it.
struct LayerMix {
  float left = 1.0f;
  float right = 1.0f;
};

// The rows the mixers read, in this order, and their values (none: not
// held, standing at unity).
inline constexpr std::array<std::string_view, 7> kLayerMixKeys{"a.lay.on", "a.lay.vol", "a.lay.pan", "b.lay.on",
                                                               "b.lay.vol", "b.lay.pan", "out.vol"};
using LayerMixValues = std::array<std::optional<float>, kLayerMixKeys.size()>;

// Both layers' mixers from those values, each already within its row.
std::array<LayerMix, 2> layer_mix_of(const LayerMixValues& values);

// The mixers of layer A and B from the document's "params" ("a.lay.on",
// "a.lay.vol", "a.lay.pan", layer B's and "out.vol"): each value held to its row; a
// key the document lacks, or holds as no finite number, stands at unity
// (on, 0 dB, centre).
std::array<LayerMix, 2> layer_mix_from_doc(const nlohmann::json& document);

// ---- pattern and curve set-up ---------------------------------------------------------

struct PatternSetup {
  // The whole upgraded document, held by the voice from now on (the XY
  // morph reads its Variations).
  std::shared_ptr<const nlohmann::json> doc;
  pellam::CurveSetRef curves;
  pellam::StepPatternSet patterns_a{};  // "a.pat"
  pellam::StepPatternSet patterns_b{};  // "b.pat"
  // Bit i (0..11) set when pitch class i is in the scale; 0 for none.
  std::uint16_t scale_mask = 0;
  bool has_curves = false;
};

PatternSetup pattern_setup_from_doc(const nlohmann::json& document);

// The drawn data under "curves": point curves ("pts"), envelopes ("st",
// "pk", "sus", "loop") and spectra ("a"), by member name.
pellam::CurveSet read_doc_curves(const nlohmann::json& curves);
// [x, y] or [x, y, bend] as (t, l, c).
std::optional<pellam::CurvePoint> read_curve_point(const nlohmann::json& element);
// {"t", "l", "c"} as (t, l, c).
std::optional<pellam::CurvePoint> read_envelope_stage(const nlohmann::json& element);
// Every finite number of the array, in order.
std::vector<float> read_spectrum_levels(const nlohmann::json& levels);

// The eight stored patterns of `owner` ("a.pat" or "b.pat") under "steps",
// each clamped; slots that are absent or not a non-empty object stay at the
// default pattern.
pellam::StepPatternSet read_step_patterns(const nlohmann::json& steps, std::string_view owner);

// The scale mask of a "scale" value: twelve booleans, or pitch-class
// numbers 0..11.
std::uint16_t read_scale_mask(const nlohmann::json& scale);

}  // namespace engine
