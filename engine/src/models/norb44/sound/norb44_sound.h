#pragma once
// What the Norb44 voice plays a Sound from, read once from the document off
// the audio thread: its patterns, curves and scale, and the materials it
// assigns. One immutable record, shared: the audio thread only swaps whole
// records and hands the one it let go back to be freed elsewhere.

#include <memory>

#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/sound/norb44_doc.h"

namespace engine {

struct PreparedSound {
  PatternSetup patterns;
  MaterialSlot materials;
};

using PreparedSoundRef = std::shared_ptr<const PreparedSound>;

}  // namespace engine
