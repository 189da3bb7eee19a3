// One instance's process call as a host makes it: 48 kHz, 256-frame stereo
// blocks, with 0, 1 or 16 notes held, with and without host automation of
// eight parameters in every block.
//
// Counters: cpu_per_audio_s is the CPU seconds spent per second of audio
// rendered (1 would be all of one core in real time); allocs_per_block and
// frees_per_block count the heap calls made inside process (operator new
// and delete; the instance is linked into this program).

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "tools/vst3-host/host_objects.h"

namespace {

thread_local bool t_counting = false;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};

}  // namespace

void* operator new(std::size_t size) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (t_counting && p != nullptr) g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

constexpr double kRate = 48000.0;
constexpr std::int32_t kFrames = 256;
constexpr std::array<vst::ParamID, 8> kAutomated = {3, 16, 30, 45, 60, 77, 101, 120};

// Arguments: the notes held, and whether eight parameters move every block.
void BM_Process(benchmark::State& state) {
  const auto held = static_cast<std::int16_t>(state.range(0));
  const bool automate = state.range(1) != 0;
  host::vst3::Vst3Component component(norb44::definition());
  vst::ProcessSetup setup{0, vst::kSample32, kFrames, kRate};
  component.setup_processing(&setup);
  component.set_active(true);
  std::vector<float> left(kFrames), right(kFrames);
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  vst::ProcessContext context{};
  context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
  context.sample_rate = kRate;
  context.tempo = 120.0;
  vst3host::EventList events;
  vst3host::ParameterChanges changes;
  for (const vst::ParamID id : kAutomated) changes.queue(id).points().reserve(1);
  vst::ProcessData data{};
  data.symbolic_sample_size = vst::kSample32;
  data.num_samples = kFrames;
  data.num_outputs = 1;
  data.outputs = &bus;
  data.input_events = events.get();
  data.process_context = &context;

  // The held notes start in the first block and are never released.
  for (std::int16_t k = 0; k < held; ++k) {
    vst::Event on{};
    on.type = vst::kNoteOnEvent;
    on.sample_offset = k * 8;
    on.note_on = {0, static_cast<std::int16_t>(40 + k), 0.0f, 0.8f, 0, -1};
    events.events().push_back(on);
  }
  component.process(&data);
  events.events().clear();
  data.input_parameter_changes = automate ? changes.get() : nullptr;

  const std::uint64_t allocations = g_allocations.load();
  const std::uint64_t frees = g_frees.load();
  std::uint64_t block = 0;
  for (auto _ : state) {
    // The host's filling of its queues is timed too: a few stores, next to
    // nothing beside the block.
    if (automate) {
      for (std::size_t i = 0; i < kAutomated.size(); ++i) {
        auto& points = changes.queue(kAutomated[i]).points();
        points.clear();
        points.push_back({0, 0.5 + 0.4 * std::sin(0.05 * static_cast<double>(block) + static_cast<double>(i))});
      }
    }
    t_counting = true;
    component.process(&data);
    t_counting = false;
    benchmark::DoNotOptimize(left.data());
    context.project_time_samples += kFrames;
    context.project_time_music += kFrames / kRate * 2.0;
    ++block;
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(blocks * kFrames / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_block"] = static_cast<double>(g_allocations.load() - allocations) / blocks;
  state.counters["frees_per_block"] = static_cast<double>(g_frees.load() - frees) / blocks;
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_Process)
    ->ArgNames({"held", "automated"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({0, 1})
    ->Args({16, 1});

}  // namespace
