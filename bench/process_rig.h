#pragma once
// One instance of the module linked into the benchmark program, set up as a
// host sets it up (48 kHz, 256-frame stereo 32-bit blocks unless told
// otherwise, a transport playing at 120 bpm), and the process data that
// hands its events and parameter changes to the instance block after block.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/param_desc.h"
#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/params.h"
#include "tools/vst3-host/host_objects.h"

namespace bench {

inline constexpr double kRigRate = 48000.0;
inline constexpr std::int32_t kRigFrames = 256;

// The module's parameter of `key`; a key the module lacks ends the program.
inline vst::ParamID rig_param_id(std::string_view key) {
  const host::ParamDesc* row = host::find_param_row(norb44::params(), key);
  if (row == nullptr) {
    std::fprintf(stderr, "the module has no parameter %.*s\n", static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return row->id;
}

struct ProcessRig {
  // The component keeps `descriptor` by reference: it must outlive the rig.
  explicit ProcessRig(const host::ProductDescriptor& descriptor = norb44::definition(), double sample_rate = kRigRate,
                      std::int32_t block_frames = kRigFrames)
      : component(descriptor), rate(sample_rate), frames(block_frames) {
    vst::ProcessSetup setup{0, vst::kSample32, frames, rate};
    component.setup_processing(&setup);
    component.set_active(true);
    context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
    context.sample_rate = rate;
    context.tempo = 120.0;
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = frames;
    data.num_outputs = 1;
    data.outputs = &bus;
    data.input_events = events.get();
    data.process_context = &context;
  }
  ProcessRig(const ProcessRig&) = delete;
  ProcessRig& operator=(const ProcessRig&) = delete;

  // A note-on in the next block's events (velocity 0 to 1).
  void note_on(std::int32_t offset, std::int16_t pitch, float velocity) {
    vst::Event on{};
    on.type = vst::kNoteOnEvent;
    on.sample_offset = offset;
    on.note_on = {0, pitch, 0.0f, velocity, 0, -1};
    events.events().push_back(on);
  }

  // The reference's held notes, as its bench holds them: `keys` keys at
  // 36 + floor(41 k / keys), velocity 100/127, in the next block.
  void hold_reference_notes(int keys) {
    for (int k = 0; k < keys; ++k) note_on(0, static_cast<std::int16_t>(36 + 41 * k / keys), 100.0f / 127.0f);
  }

  void process() { component.process(&data); }

  // The transport moves on by one block.
  void advance() {
    context.project_time_samples += frames;
    context.project_time_music += frames / rate * context.tempo / 60.0;
  }

  host::vst3::Vst3Component component;
  double rate;
  std::int32_t frames;
  std::vector<float> left = std::vector<float>(static_cast<std::size_t>(frames));
  std::vector<float> right = std::vector<float>(static_cast<std::size_t>(frames));
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  vst::ProcessContext context{};
  vst3host::EventList events;
  vst3host::ParameterChanges changes;
  vst::ProcessData data{};
};

}  // namespace bench
