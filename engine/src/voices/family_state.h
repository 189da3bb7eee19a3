#pragma once
// The model families' states and routines as the engine front end reaches
// them. Each family's own voices, note maps and renders arrive with that
// model; until then each routine here stands in for it: the renders give
// silence, the note routines start no voice of their own, the status
// reports are empty. The state records carry the fields the front end
// itself sets and reads, at their start values.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/voices/voices.h"

namespace engine::family_state {

// ---- kits -------------------------------------------------------------------

struct KitVoice {
  bool active = false;
};

// Stands in for a kit's voice pool and pattern player until the kit exists.
struct KitState {
  std::vector<KitVoice> pool;
  bool running = false;
  std::optional<std::uint64_t> last_step;  // the pattern position
  std::optional<double> window_end;
  std::optional<std::uint64_t> hold_step;  // the Console's
};

// The Song kit counts its steps signed.
struct SongKitState {
  std::vector<KitVoice> pool;
  bool running = false;
  std::optional<std::int64_t> last_step;
  std::optional<double> window_end;
  std::uint64_t clock = 0;
};

// Stands in for the kits' renders until the kits exist: silence, and the
// struck voices, having nothing to play, end with the block.
template <class Kit>
void kit_render(Kit& kit, std::span<float> out) {
  kit.pool.clear();
  std::fill(out.begin(), out.end(), 0.0F);
}

// ---- model states ---------------------------------------------------------------

// The material slot's two shared records start with one owner and zero
// contents.
struct MaterialRecord {
  std::uint64_t contents = 0;
};

struct MaterialSlot {
  std::shared_ptr<MaterialRecord> first = std::make_shared<MaterialRecord>();
  std::shared_ptr<MaterialRecord> second = std::make_shared<MaterialRecord>();
};

}  // namespace engine::family_state
