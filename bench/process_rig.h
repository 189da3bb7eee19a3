#pragma once
// One instance of the module linked into the benchmark program, set up as a
// host sets it up (48 kHz, 256-frame stereo 32-bit blocks, a transport
// playing at 120 bpm), and the process data that hands its events and
// parameter changes to the instance block after block.

#include <array>
#include <cstdint>
#include <vector>

#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "tools/vst3-host/host_objects.h"

namespace bench {

inline constexpr double kRigRate = 48000.0;
inline constexpr std::int32_t kRigFrames = 256;

struct ProcessRig {
  ProcessRig() {
    vst::ProcessSetup setup{0, vst::kSample32, kRigFrames, kRigRate};
    component.setup_processing(&setup);
    component.set_active(true);
    context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
    context.sample_rate = kRigRate;
    context.tempo = 120.0;
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = kRigFrames;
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

  void process() { component.process(&data); }

  // The transport moves on by one block.
  void advance() {
    context.project_time_samples += kRigFrames;
    context.project_time_music += kRigFrames / kRigRate * context.tempo / 60.0;
  }

  host::vst3::Vst3Component component{norb44::definition()};
  std::vector<float> left = std::vector<float>(kRigFrames);
  std::vector<float> right = std::vector<float>(kRigFrames);
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  vst::ProcessContext context{};
  vst3host::EventList events;
  vst3host::ParameterChanges changes;
  vst::ProcessData data{};
};

}  // namespace bench
