#pragma once
// The modular model's work beside the audio thread: when a command changes
// the cords in real time, the new patch and its voice pool are built here
// and handed to the audio thread, which takes them between blocks; the
// patch and pool they replace come back here to be freed, with the voices
// the list let go. The audio side never allocates, frees or locks here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/core/hand_over.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/voice/modular_render.h"
#include "engine/src/voices/voice_lists.h"

namespace engine {

// A patch with the idle voices made of it and the render scratch it needs.
struct ModularPool {
  std::shared_ptr<const PatchPrototype> patch;
  std::vector<ModularVoice> voices;
  ModularScratch scratch;
};

// The patch of `cords` and a pool of `voices` voices of it at `rate`, with
// room for twice as many to come back. Allocates.
std::unique_ptr<ModularPool> modular_pool_build(const EngineDesign& design, std::span<const PatchCord> cords,
                                                const TrimmedSlots& values, std::size_t voices, double rate);
// A pool of `voices` voices of `patch` into `pool` (allocates).
void modular_pool_fill(ModularPool& pool, std::size_t voices, double rate, const TrimmedSlots& values);

class ModularWorkshop final : public ModelWorker {
 public:
  // Keeps its own copy of the design (the worker may outlive the engine)
  // and room for a request like `values`. Allocates: at setup.
  ModularWorkshop(const EngineDesign& design, const TrimmedSlots& values);

  void set_offline(bool offline) override { offline_.store(offline, std::memory_order_release); }
  bool offline() const { return offline_.load(std::memory_order_acquire); }

  // ---- worker (the engine's drain thread) ----
  // Frees what came back and builds the patch and pool of a posted request.
  void run() override;

  // ---- audio thread ----
  // Asks for the patch of the design's cords, with a pool of `voices`
  // voices at `rate`, in place of a request the worker has not begun to
  // read. False while the worker reads an older one: the caller asks again
  // later. Copies into storage kept from earlier
  // requests, so it allocates only for cords longer or more than before.
  bool post(const EngineDesign& design, const TrimmedSlots& values, std::size_t voices, double rate);
  // A built patch and pool, or null.
  std::unique_ptr<ModularPool> take() { return result_.take(); }
  // A patch and pool no longer played, to be freed here (a full ring frees
  // it in place).
  void retire(std::unique_ptr<ModularPool> pool) { retired_pools_.give(std::move(pool)); }
  // Where the voices the list lets go are freed.
  RetiredVoices<ModularVoice>& retired_voices() { return retired_voices_; }

  // For tests: a request posted that the worker has not answered.
  bool pending() const { return request_state_.load(std::memory_order_acquire) != kRequestEmpty; }

 private:
  struct Request {
    std::vector<PatchCord> cords;
    TrimmedSlots values;
    std::size_t voices = 0;
    double rate = 44100.0;
  };
  enum : std::uint8_t { kRequestEmpty = 0, kRequestFull = 1, kRequestReading = 2 };

  EngineDesign design_;
  std::atomic<bool> offline_{true};
  std::atomic<std::uint8_t> request_state_{kRequestEmpty};
  Request request_;
  SpareSlot<ModularPool> result_;
  RetireSlot<ModularPool> retired_pools_;
  RetiredVoices<ModularVoice> retired_voices_{kRetiredVoiceCapacity};
};

}  // namespace engine
