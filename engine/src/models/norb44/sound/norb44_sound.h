#pragma once
// What the Norb44 voice plays a Sound from, read once from the document off
// the audio thread: its patterns, curves and scale, the materials it
// assigns and the XY pad's prepared morph. One immutable record, shared: the audio thread only swaps whole
// records and hands the one it let go back to be freed elsewhere.

#include <array>
#include <memory>

#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/mod/norb44_xy_morph.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"

namespace engine {

struct PreparedSound {
  PatternSetup patterns;
  MaterialSlot materials;
  Norb44XyMorphTable xy_morph;
  std::array<LayerMix, 2> layer_mix{};
};

using PreparedSoundRef = std::shared_ptr<const PreparedSound>;

}  // namespace engine
