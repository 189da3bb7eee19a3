// Dense host automation through the shell's block path with the shipped
// engine: every parameter moved in every block while the worker beside the
// audio thread is starved, so that the engine's journal fills. The blocks
// must still make no heap call (nor, where it can be counted, take a
// blocking lock), and once the worker runs again the instance keeps what
// the host sent last. Runs on Windows too, where the heap calls are
// counted the same way.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/poison_mutex.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "host/host_engine.h"
#include "host/param_desc.h"
#include "host/plugin_state.h"
#include "host/vst3_abi.h"
#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"
#include "plugins/plinthwork-norb44/tests/dense_automation.h"
#include "plugins/plinthwork-norb44/tests/forwarding_engine.h"

namespace norb44 {
namespace {

using testing::DenseAutomation;
using testing::DenseCase;

vst::tresult no_interface(void*, const std::uint8_t*, void**) noexcept { return vst::kNoInterface; }
std::uint32_t one_reference(void*) noexcept { return 1; }

// The host's events of one block, read through the binary interface (the
// table's address first, as an interface pointer points at it).
class HostEvents {
  static HostEvents& of(void* self) { return *static_cast<HostEvents*>(self); }
  static std::int32_t count(void* self) noexcept { return static_cast<std::int32_t>(of(self).events.size()); }
  static vst::tresult event(void* self, std::int32_t i, vst::Event* e) noexcept {
    *e = of(self).events[static_cast<std::size_t>(i)];
    return vst::kResultOk;
  }
  static vst::tresult add(void*, vst::Event*) noexcept { return vst::kResultFalse; }
  static constexpr vst::IEventListVtbl kVtbl{{no_interface, one_reference, one_reference}, count, event, add};
  const vst::IEventListVtbl* vtbl_ = &kVtbl;

 public:
  HostEvents() { events.reserve(64); }
  vst::IEventList* get() { return reinterpret_cast<vst::IEventList*>(this); }

  std::vector<vst::Event> events;
};

// One queue of one point per parameter, made once: a block only changes
// the points' values.
class HostChanges {
 public:
  explicit HostChanges(std::span<const vst::ParamID> ids) : queues_(ids.size()) {
    for (std::size_t k = 0; k < ids.size(); ++k) queues_[k].id = ids[k];
  }
  vst::IParameterChanges* get() { return reinterpret_cast<vst::IParameterChanges*>(this); }
  // The values of the block, one per parameter in the order given; none
  // leaves the block without changes.
  void set(std::span<const double> values) {
    used_ = values.size();
    for (std::size_t k = 0; k < used_; ++k) queues_[k].value = values[k];
  }

 private:
  struct Queue {
    static Queue& of(void* self) { return *static_cast<Queue*>(self); }
    static vst::ParamID param(void* self) noexcept { return of(self).id; }
    static std::int32_t points(void*) noexcept { return 1; }
    static vst::tresult point(void* self, std::int32_t, std::int32_t* offset, double* value) noexcept {
      *offset = 0;
      *value = of(self).value;
      return vst::kResultOk;
    }
    static vst::tresult add(void*, std::int32_t, double, std::int32_t*) noexcept { return vst::kResultFalse; }
    static constexpr vst::IParamValueQueueVtbl kVtbl{
        {no_interface, one_reference, one_reference}, param, points, point, add};
    const vst::IParamValueQueueVtbl* vtbl = &kVtbl;
    vst::ParamID id = 0;
    double value = 0.0;
  };
  static HostChanges& of(void* self) { return *static_cast<HostChanges*>(self); }
  static std::int32_t count(void* self) noexcept { return static_cast<std::int32_t>(of(self).used_); }
  static vst::IParamValueQueue* queue(void* self, std::int32_t i) noexcept {
    return reinterpret_cast<vst::IParamValueQueue*>(&of(self).queues_[static_cast<std::size_t>(i)]);
  }
  static vst::IParamValueQueue* add(void*, const vst::ParamID*, std::int32_t*) noexcept { return nullptr; }
  static constexpr vst::IParameterChangesVtbl kVtbl{{no_interface, one_reference, one_reference}, count, queue, add};
  const vst::IParameterChangesVtbl* vtbl_ = &kVtbl;
  std::vector<Queue> queues_;
  std::size_t used_ = 0;
};

// The shipped engine, whose journal drain does nothing while `starved` is
// set: the worker falls as far behind as it would on a loaded machine, or
// behind a round that waits on files, for as long as the test says.
class StarvedDrainEngine final : public test::ForwardingEngine {
 public:
  StarvedDrainEngine(std::unique_ptr<EngineAdapter> inner, std::shared_ptr<std::atomic<bool>> starved)
      : ForwardingEngine(std::move(inner)), starved_(std::move(starved)) {}

  std::function<void()> journal_drain() const override {
    return [drain = inner().journal_drain(), starved = starved_] {
      if (!starved->load()) drain();
    };
  }

 private:
  std::shared_ptr<std::atomic<bool>> starved_;
};

// An instance of the product as a host holds it, set up for the case, with
// its audio object's engine at hand.
class Instance {
 public:
  Instance(std::int32_t frames, double rate) : frames_(frames), component_(descriptor()) {
    vst::ProcessSetup setup{0, vst::kSample32, frames, rate};
    EXPECT_EQ(component_.setup_processing(&setup), vst::kResultOk);
    EXPECT_EQ(component_.set_active(true), vst::kResultOk);
    EXPECT_NE(engine_, nullptr);
    left_.resize(static_cast<std::size_t>(frames));
    right_.resize(static_cast<std::size_t>(frames));
    channels_ = {left_.data(), right_.data()};
    bus_ = {2, 0, channels_.data()};
    context_.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
    context_.sample_rate = rate;
    context_.tempo = 120.0;
    data_.symbolic_sample_size = vst::kSample32;
    data_.num_samples = frames;
    data_.num_outputs = 1;
    data_.outputs = &bus_;
    data_.process_context = &context_;
  }
  ~Instance() {
    starved_->store(false);
    (void)component_.set_active(false);
  }

  void starve(bool on) { starved_->store(on); }
  vst::tresult process(HostEvents& events, HostChanges& changes) {
    data_.input_events = events.get();
    data_.input_parameter_changes = changes.get();
    const vst::tresult answer = component_.process(&data_);
    context_.project_time_samples += frames_;
    context_.project_time_music += frames_ / context_.sample_rate * 2.0;
    return answer;
  }
  host::HostEngine& host_engine() { return *component_.engine; }
  // The controls of the engine's document, once it has taken in every
  // record sent so far: those it stores; every other one is at its default.
  std::map<std::string, double, std::less<>> controls() const { return engine_->document_store().document().controls; }
  double control(const std::string& key) const {
    const auto& stored = engine_->document_store().document().controls;
    if (const auto found = stored.find(key); found != stored.end()) return found->second;
    const engine::ControlRange* range = engine_->document_store().find_control(key);
    EXPECT_NE(range, nullptr) << key;
    return range != nullptr ? range->default_value : 0.0;
  }

 private:
  host::ProductDescriptor descriptor() {
    host::ProductDescriptor d = definition();
    d.processor = [this](double rate) -> std::unique_ptr<host::PluginAudio> {
      const auto& design = shipped_design();
      if (!design) throw std::runtime_error(design.error());
      auto built = engine::Engine::from_design(*design, rate);
      if (!built) throw std::runtime_error(built.error());
      auto adapter = std::make_unique<EngineAdapter>(std::move(*built));
      engine_ = &adapter->engine();
      return std::make_unique<PluginAudio>(std::make_unique<StarvedDrainEngine>(std::move(adapter), starved_), rate);
    };
    return d;
  }

  std::shared_ptr<std::atomic<bool>> starved_ = std::make_shared<std::atomic<bool>>(false);
  engine::Engine* engine_ = nullptr;
  std::int32_t frames_;
  host::vst3::Vst3Component component_;
  std::vector<float> left_, right_;
  std::array<void*, 2> channels_{};
  vst::AudioBusBuffers bus_{};
  vst::ProcessContext context_{};
  vst::ProcessData data_{};
};

vst::Event note(bool on, std::int16_t pitch, std::int32_t offset) {
  vst::Event e{};
  e.sample_offset = offset;
  if (on) {
    e.type = vst::kNoteOnEvent;
    e.note_on = {0, pitch, 0.0f, 0.8f, 0, -1};
  } else {
    e.type = vst::kNoteOffEvent;
    e.note_off = {0, pitch, 0.0f, -1, 0.0f};
  }
  return e;
}

// Block n's notes: 16 keys pressed in block 0 and held; from then on a note
// starts and an earlier one ends each block.
void play_notes(HostEvents& host, int n, std::int32_t frames) {
  host.events.clear();
  if (n == 0) {
    for (std::int16_t k = 0; k < 16; ++k) host.events.push_back(note(true, 40 + k, k * frames / 32));
  } else {
    host.events.push_back(note(true, static_cast<std::int16_t>(80 + n % 16), std::min(17, frames - 1)));
    if (n > 1) host.events.push_back(note(false, static_cast<std::int16_t>(80 + (n - 1) % 16), 5));
  }
}

class DenseHostAutomation : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseHostAutomation, AStarvedWorkerLeavesTheBlocksWithoutHeapCallsAndTheLastValuesAreKept) {
  const auto [frames, rate] = GetParam();
  const std::span<const host::ParamDesc> rows = params();
  std::vector<vst::ParamID> ids;
  for (const host::ParamDesc& row : rows) ids.push_back(row.id);
  ASSERT_GT(ids.size() * testing::kDenseBlocks, 4 * engine::kTypedJournalCapacity);

  Instance instance(frames, rate);
  HostEvents events;
  HostChanges changes(ids);
  DenseAutomation automation(ids.size(), static_cast<std::uint32_t>(frames * 100000 + static_cast<int>(rate)));
  const auto block = [&](int n, bool last) {
    play_notes(events, n, frames);
    changes.set(automation.next_block(last));
    return instance.process(events, changes);
  };
  for (int n = 0; n < testing::kDenseWarmUpBlocks; ++n) ASSERT_EQ(block(n, false), vst::kResultOk);

  instance.starve(true);
  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  int blocks_with_heap_calls = 0;
  const std::uint64_t shell_locks = common::audio_thread_blocking_locks();
  for (int n = 0; n < testing::kDenseBlocks; ++n) {
    play_notes(events, testing::kDenseWarmUpBlocks + n, frames);
    changes.set(automation.next_block(n + 1 == testing::kDenseBlocks));
    vst::tresult answer = vst::kResultOk;
    {
      const engine::test::CountedHeapCalls heap;
      const engine::test::CountedLockCalls waits;
      answer = instance.process(events, changes);
      heap_calls += heap.calls();
      lock_calls += waits.calls();
      if (heap.calls() > 0) ++blocks_with_heap_calls;
    }
    ASSERT_EQ(answer, vst::kResultOk);
  }
  EXPECT_EQ(heap_calls, 0u) << "in " << blocks_with_heap_calls << " of " << testing::kDenseBlocks << " blocks";
  EXPECT_EQ(lock_calls, 0u);
  EXPECT_EQ(common::audio_thread_blocking_locks(), shell_locks);
  instance.starve(false);

  // What the host saves: every parameter at the plain value of the last
  // finite value it sent.
  const host::PluginState state = instance.host_engine().current_state();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const host::ParamDesc& row = rows[ids[k]];
    const auto kept = state.params.find(row.key);
    ASSERT_NE(kept, state.params.end()) << row.key;
    EXPECT_EQ(kept->second, host::param_from_normalized(rows, ids[k], automation.last_finite(k)))
        << row.key << ", last finite value sent " << automation.last_finite(k);
  }

  // The engine's document: as an instance that was sent only those last
  // values, in one block, holds it.
  std::vector<double> last(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) last[k] = automation.last_finite(k);
  Instance told_once(frames, rate);
  events.events.clear();
  changes.set(last);
  ASSERT_EQ(told_once.process(events, changes), vst::kResultOk);
  std::map<std::string, double, std::less<>> keys = told_once.controls();
  keys.merge(instance.controls());
  for (const auto& entry : keys) {
    EXPECT_EQ(instance.control(entry.first), told_once.control(entry.first)) << entry.first;
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, DenseHostAutomation, testing::dense_cases(), testing::dense_case_name);

}  // namespace
}  // namespace norb44
