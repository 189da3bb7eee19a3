#pragma once
// The audio object's "norb44-materials" thread and the one-slot channel the
// audio thread hands it Sound documents through. Offering never waits: the
// audio thread tries the channel's lock once and finds it busy or full, or
// the document is taken.

#include <condition_variable>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace norb44 {

using SoundDocument = std::shared_ptr<const nlohmann::json>;

class MaterialChannel {
 public:
  enum class Offer { Accepted, Full, Closed };

  // Accepted takes the document; otherwise it is left with the caller.
  Offer offer(SoundDocument& document);
  // Waits for the next document; null once the sender has gone and nothing
  // is left.
  SoundDocument receive();
  void close_sender();
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  SoundDocument slot_;
  bool sender_open_ = true;
  bool receiver_open_ = true;
};

// Makes the document's materials available to the voice. The material
// cache comes with the materials subsystem; until then nothing is loaded.
void preload_sound_materials(const nlohmann::json& document);

// Each document in turn to preload_sound_materials, until the sender goes.
void materials_thread_loop(MaterialChannel& channel);

// Starts the detached "norb44-materials" thread on a new channel; none when
// the thread cannot be started.
std::shared_ptr<MaterialChannel> start_material_thread();

}  // namespace norb44
