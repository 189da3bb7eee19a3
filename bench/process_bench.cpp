// One instance's process call as a host makes it: 48 kHz, 256-frame stereo
// blocks, with and without notes, so that later voices have a baseline.

#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "tools/vst3-host/host_objects.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::int32_t kFrames = 256;

void process_blocks(benchmark::State& state, bool with_notes) {
  host::vst3::Vst3Component component(norb44::definition());
  vst::ProcessSetup setup{0, vst::kSample32, kFrames, kRate};
  component.setup_processing(&setup);
  std::vector<float> left(kFrames), right(kFrames);
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  vst::ProcessContext context{};
  context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
  context.sample_rate = kRate;
  context.tempo = 120.0;
  vst3host::EventList events;
  if (with_notes) {
    for (std::int16_t i = 0; i < 4; ++i) {
      vst::Event on{};
      on.type = vst::kNoteOnEvent;
      on.sample_offset = i * 64;
      on.note_on = {0, static_cast<std::int16_t>(60 + i), 0.0f, 0.8f, 0, -1};
      vst::Event off = on;
      off.type = vst::kNoteOffEvent;
      off.note_off = {0, static_cast<std::int16_t>(60 + i), 0.0f, -1, 0.0f};
      events.events().push_back(on);
      events.events().push_back(off);
    }
  }
  vst::ProcessData data{};
  data.symbolic_sample_size = vst::kSample32;
  data.num_samples = kFrames;
  data.num_outputs = 1;
  data.outputs = &bus;
  data.input_events = events.get();
  data.process_context = &context;
  for (auto _ : state) {
    component.process(&data);
    benchmark::DoNotOptimize(left.data());
    context.project_time_samples += kFrames;
    context.project_time_music += kFrames / kRate * 2.0;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ProcessSilentBlock(benchmark::State& state) { process_blocks(state, false); }
void BM_ProcessBlockWithNotes(benchmark::State& state) { process_blocks(state, true); }

BENCHMARK(BM_ProcessSilentBlock);
BENCHMARK(BM_ProcessBlockWithNotes);

}  // namespace
