// The real-time guard: in steady state a process call allocates nothing,
// frees nothing and waits on no lock. This program replaces the global
// allocation functions and the blocking mutex and rwlock entries with
// counting ones; they count only on the thread while it is inside process
// (a flag this program sets around the call), so what the host side does
// between blocks is free to allocate and lock.
//
// TRELK_GUARD_TRACE=N prints the call stack of the first N allocations,
// frees and locks counted, for finding where they come from. The module
// exports only its entry points, so its frames show as offsets:
// `addr2line -f -C -e <module .so> <offset>` names them; the in-process
// cases show the names directly.

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <new>
#include <string>
#include <string_view>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/models/norb44/layer/norb44_material.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "host/param_desc.h"
#include "host/plugin_audio.h"
#include "host/plugin_state.h"
#include "host/sample_library.h"
#include "host/tests/test_state_ext.h"
#include "host/vrel_socket.h"
#include "host/vst3_component.h"
#include "plugins/plinthwork-norb44/builtin_documents.h"
#include "plugins/plinthwork-norb44/definition.h"
#include "platform/platform.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"
#include "plugins/plinthwork-norb44/tests/dense_automation.h"
#include "plugins/plinthwork-norb44/tests/forwarding_engine.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/tests/socket_editor.h"
#include "tools/vst3-host/tests/test_module.h"
#include "tools/vst3-host/vst3_ref.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* ptr, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* ptr);
}

namespace guard {

enum class What { Allocation, Free, Lock };

// Set only around a process call, on the thread making it.
thread_local bool t_inside_process = false;
// Set while this thread is counting, so that tracing does not count itself.
thread_local bool t_busy = false;
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_locks{0};
std::atomic<int> g_traces_left{0};

void note(What what) {
  if (!t_inside_process || t_busy) return;
  t_busy = true;
  switch (what) {
    case What::Allocation:
      g_allocations.fetch_add(1, std::memory_order_relaxed);
      break;
    case What::Free:
      g_frees.fetch_add(1, std::memory_order_relaxed);
      break;
    case What::Lock:
      g_locks.fetch_add(1, std::memory_order_relaxed);
      break;
  }
  if (g_traces_left.load(std::memory_order_relaxed) > 0 && g_traces_left.fetch_sub(1) > 0) {
    static constexpr const char* kNames[] = {"allocation", "free", "blocking lock"};
    const char* name = kNames[static_cast<int>(what)];
    (void)!write(STDERR_FILENO, "---- ", 5);
    (void)!write(STDERR_FILENO, name, std::strlen(name));
    (void)!write(STDERR_FILENO, " inside process:\n", 17);
    std::array<void*, 48> frames{};
    const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
    backtrace_symbols_fd(frames.data(), depth, STDERR_FILENO);
  }
  t_busy = false;
}

struct Counts {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  std::uint64_t locks = 0;
  bool operator==(const Counts&) const = default;
  friend void PrintTo(const Counts& c, std::ostream* out) {
    *out << c.allocations << " allocations, " << c.frees << " frees, " << c.locks << " blocking locks";
  }
};

Counts now() { return {g_allocations.load(), g_frees.load(), g_locks.load()}; }

Counts since(const Counts& start) {
  const Counts n = now();
  return {n.allocations - start.allocations, n.frees - start.frees, n.locks - start.locks};
}

// The process call, counted.
template <class Call>
void inside_process(Call&& call) {
  t_inside_process = true;
  call();
  t_inside_process = false;
}

using MutexLock = int (*)(pthread_mutex_t*);
using RwLock = int (*)(pthread_rwlock_t*);
MutexLock real_mutex_lock = nullptr;
RwLock real_rdlock = nullptr;
RwLock real_wrlock = nullptr;

// Resolved before anything is counted: dlsym may itself allocate or lock.
[[maybe_unused]] const bool g_resolved = [] {
  real_mutex_lock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  real_rdlock = reinterpret_cast<RwLock>(dlsym(RTLD_NEXT, "pthread_rwlock_rdlock"));
  real_wrlock = reinterpret_cast<RwLock>(dlsym(RTLD_NEXT, "pthread_rwlock_wrlock"));
  // backtrace loads its unwinder on first use, which allocates.
  std::array<void*, 4> frames{};
  (void)backtrace(frames.data(), static_cast<int>(frames.size()));
  if (const char* trace = std::getenv("TRELK_GUARD_TRACE")) g_traces_left = std::atoi(trace);
  return true;
}();

}  // namespace guard

// ---- the counting replacements --------------------------------------------------

extern "C" {

void* malloc(std::size_t size) {
  guard::note(guard::What::Allocation);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  guard::note(guard::What::Allocation);
  return __libc_calloc(count, size);
}

void* realloc(void* ptr, std::size_t size) {
  guard::note(guard::What::Allocation);
  return __libc_realloc(ptr, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  guard::note(guard::What::Allocation);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  guard::note(guard::What::Allocation);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  guard::note(guard::What::Allocation);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void free(void* ptr) {
  if (ptr != nullptr) guard::note(guard::What::Free);
  __libc_free(ptr);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  guard::note(guard::What::Lock);
  return guard::real_mutex_lock(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  guard::note(guard::What::Lock);
  return guard::real_rdlock(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  guard::note(guard::What::Lock);
  return guard::real_wrlock(lock);
}

}  // extern "C"

// operator new and delete go through malloc and free above.
void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t align) {
  void* p = nullptr;
  if (posix_memalign(&p, std::max(static_cast<std::size_t>(align), sizeof(void*)), size == 0 ? 1 : size) != 0) {
    throw std::bad_alloc();
  }
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace vst3host;

constexpr double kRate = 48000.0;
constexpr std::int32_t kFrames = 256;
constexpr int kWarmUpBlocks = 200;
constexpr int kCountedBlocks = 400;
constexpr int kHeldNotes = 16;
// Automated every block, spread over the table.
constexpr std::array<vst::ParamID, 8> kAutomated = {3, 16, 30, 45, 60, 77, 101, 120};

// The class id, in the platform's layout as the module reports it.
constexpr vst::Tuid kClassId = vst::make_tuid(0x5A3C9E17, 0x84B24F6D, 0xA1C7D3E9, 0x2F60B845);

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

// What the host hands process, refilled between blocks (the host side may
// allocate; its lists are sized before counting starts).
struct HostBlock {
  explicit HostBlock(std::int32_t block_frames = kFrames, double block_rate = kRate)
      : frames(block_frames), rate(block_rate) {
    events.events().reserve(64);
    for (const vst::ParamID id : kAutomated) changes.queue(id).points().reserve(4);
    data.symbolic_sample_size = vst::kSample32;
    data.num_samples = frames;
    data.num_outputs = 1;
    data.outputs = &bus;
    data.input_events = events.get();
    data.input_parameter_changes = changes.get();
    data.process_context = &context;
    context.state = vst::kPlaying | vst::kTempoValid | vst::kProjectTimeMusicValid;
    context.sample_rate = rate;
    context.tempo = 120.0;
  }

  // The one change of id in the blocks from now on: value from the block's
  // first frame.
  void set_point(vst::ParamID id, double value) {
    auto& points = changes.queue(id).points();
    points.clear();
    points.push_back({0, value});
  }

  // Block n's notes: the held ones start in block 0, spread over its first
  // half; from then on a note starts and an earlier one ends each block.
  void play_notes(int n) {
    events.events().clear();
    if (n == 0) {
      for (std::int16_t k = 0; k < kHeldNotes; ++k) {
        events.events().push_back(note(true, 40 + k, k * frames / (2 * kHeldNotes)));
      }
    } else {
      events.events().push_back(note(true, static_cast<std::int16_t>(80 + n % 16), std::min(17, frames - 1)));
      if (n > 1) events.events().push_back(note(false, static_cast<std::int16_t>(80 + (n - 1) % 16), 5));
    }
  }

  // Block n: its notes, and every automated parameter moves.
  void prepare(int n) {
    play_notes(n);
    for (std::size_t i = 0; i < kAutomated.size(); ++i) {
      auto& points = changes.queue(kAutomated[i]).points();
      points.clear();
      points.push_back({0, 0.5 + 0.4 * std::sin(0.05 * n + static_cast<double>(i))});
    }
  }

  void advance() {
    context.project_time_samples += frames;
    context.project_time_music += frames / rate * 2.0;
  }

  std::int32_t frames;
  double rate;
  std::vector<float> left = std::vector<float>(static_cast<std::size_t>(frames));
  std::vector<float> right = std::vector<float>(static_cast<std::size_t>(frames));
  std::array<void*, 2> channels{left.data(), right.data()};
  vst::AudioBusBuffers bus{2, 0, channels.data()};
  EventList events;
  ParameterChanges changes;
  vst::ProcessContext context{};
  vst::ProcessData data{};
};

// Runs the blocks, the host-side work between them, and reports per block.
struct BlockRun {
  std::vector<guard::Counts> per_block;

  guard::Counts total() const {
    guard::Counts sum;
    for (const guard::Counts& c : per_block) {
      sum.allocations += c.allocations;
      sum.frees += c.frees;
      sum.locks += c.locks;
    }
    return sum;
  }

  std::string breakdown() const {
    std::string text;
    int blocks_with_any = 0;
    for (std::size_t b = 0; b < per_block.size(); ++b) {
      const guard::Counts& c = per_block[b];
      if (c == guard::Counts{}) continue;
      if (++blocks_with_any <= 12) {
        text += "  block " + std::to_string(b) + ": " + std::to_string(c.allocations) + " allocations, " +
                std::to_string(c.frees) + " frees, " + std::to_string(c.locks) + " blocking locks\n";
      }
    }
    const guard::Counts sum = total();
    text += "  " + std::to_string(blocks_with_any) + " of " + std::to_string(per_block.size()) +
            " blocks counted something; in all " + std::to_string(sum.allocations) + " allocations, " +
            std::to_string(sum.frees) + " frees, " + std::to_string(sum.locks) +
            " blocking locks (TRELK_GUARD_TRACE=N shows where the first N come from)\n";
    return text;
  }
};

// Warm-up blocks, then the counted ones; `between(n)` is the host side's
// work before counted block n.
BlockRun run_blocks(HostBlock& host, const std::function<void()>& process, const std::function<void(int)>& between) {
  for (int n = 0; n < kWarmUpBlocks; ++n) {
    host.prepare(n);
    process();
    host.advance();
  }
  BlockRun run;
  run.per_block.reserve(kCountedBlocks);
  for (int n = 0; n < kCountedBlocks; ++n) {
    host.prepare(kWarmUpBlocks + n);
    between(n);
    const guard::Counts start = guard::now();
    guard::inside_process(process);
    run.per_block.push_back(guard::since(start));
    host.advance();
  }
  return run;
}

// One instance of the built module beside the host's application object.
// `open_instance` creates and initialises it; `start_processing` sets it up
// at the guard's rate and block size and turns processing on.
struct ModuleInstance {
  FactoryRef factory;
  Ref<vst::IComponentVtbl> component;
  Ref<vst::IAudioProcessorVtbl> processor;
  Ref<vst::IEditControllerVtbl> controller;
  HostApplication app;
};

void open_instance(ModuleInstance& instance) {
  ASSERT_TRUE(vst3host::testing::loaded().module.has_value()) << vst3host::testing::loaded().module.error();
  instance.factory = vst3host::testing::loaded().module->factory();
  ASSERT_TRUE(instance.factory);
  instance.component = create_instance<vst::IComponentVtbl>(instance.factory, kClassId, vst::kIComponentIid);
  ASSERT_TRUE(instance.component);
  instance.processor = query<vst::IAudioProcessorVtbl>(instance.component.get(), vst::kIAudioProcessorIid);
  instance.controller = query<vst::IEditControllerVtbl>(instance.component.get(), vst::kIEditControllerIid);
  ASSERT_TRUE(instance.processor);
  ASSERT_TRUE(instance.controller);
  ASSERT_EQ(instance.component.ops().initialize(instance.component.get(), instance.app.get()), vst::kResultOk);
}

void start_processing(const ModuleInstance& instance, std::int32_t frames = kFrames, double rate = kRate) {
  vst::ProcessSetup setup{0, vst::kSample32, frames, rate};
  ASSERT_EQ(instance.processor.ops().setup_processing(instance.processor.get(), &setup), vst::kResultOk);
  ASSERT_EQ(instance.component.ops().set_active(instance.component.get(), 1), vst::kResultOk);
  ASSERT_EQ(instance.processor.ops().set_processing(instance.processor.get(), 1), vst::kResultOk);
}

void stop_processing(const ModuleInstance& instance) {
  ASSERT_EQ(instance.processor.ops().set_processing(instance.processor.get(), 0), vst::kResultOk);
  ASSERT_EQ(instance.component.ops().set_active(instance.component.get(), 0), vst::kResultOk);
  ASSERT_EQ(instance.component.ops().terminate(instance.component.get()), vst::kResultOk);
}

TEST(RealtimeGuard, TheBuiltModuleProcessesWithoutAllocatingOrWaiting) {
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  const auto& [factory, component, processor, controller, app] = instance;
  ASSERT_NO_FATAL_FAILURE(start_processing(instance));

  // The state to load from the host side halfway: the same instance with
  // eight parameters moved.
  for (const vst::ParamID id : kAutomated) controller.ops().set_param_normalized(controller.get(), id, 0.25);
  MemoryStream saved;
  ASSERT_EQ(component.ops().get_state(component.get(), saved.get()), vst::kResultOk);

  HostBlock host;
  vst::tresult answer = vst::kResultOk;
  const BlockRun run = run_blocks(
      host, [&] { answer = processor.ops().process(processor.get(), &host.data); },
      [&](int n) {
        if (n == kCountedBlocks / 2) {
          MemoryStream stream(saved.bytes());
          EXPECT_EQ(component.ops().set_state(component.get(), stream.get()), vst::kResultOk);
        }
        // The host reads the values back between blocks, as hosts do.
        (void)controller.ops().get_param_normalized(controller.get(), kAutomated[n % kAutomated.size()]);
      });
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

using vst3host::testing::SocketEditor;

// This process's instance of the host's among those the module's socket
// lists: each test's instance is released at its terminate.
std::string module_instance_id(SocketEditor& editor) {
  const auto listed = editor.call("plugin.instances", nlohmann::json::object());
  if (!listed.contains("result")) return {};
  std::string id;
  for (const auto& entry : listed["result"]["instances"]) {
    const auto hello = editor.call("plugin.hello", {{"instance", entry["instance"]}});
    if (hello["result"]["host"] == "trelk-vst3-host") id = entry["instance"].get<std::string>();
  }
  return id;
}

// What the editor sends before block n: a drag of the key to the value,
// then a note on or off.
std::vector<std::pair<std::string, nlohmann::json>> editor_block_calls(const std::string& id, const std::string& key,
                                                                       double value, int n) {
  return {{"plugin.param-begin", {{"instance", id}, {"key", key}}},
          {"plugin.param-set", {{"instance", id}, {"key", key}, {"value", value}}},
          {"plugin.param-end", {{"instance", id}, {"key", key}}},
          {"plugin.note", {{"instance", id}, {"note", 48 + n % 24}, {"on", n % 2 == 0}, {"velocity", 90}}}};
}

TEST(RealtimeGuard, TheModuleProcessesWithoutAllocatingOrWaitingWhileAnEditorDragsAndPlaysEveryBlock) {
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  const auto& [factory, component, processor, controller, app] = instance;
  ASSERT_NO_FATAL_FAILURE(start_processing(instance));

  SocketEditor editor;
  ASSERT_TRUE(editor.connect(*vst3host::testing::loaded().module));
  const std::string id = module_instance_id(editor);
  ASSERT_FALSE(id.empty());
  const auto hello = editor.call("plugin.hello", {{"instance", id}})["result"];
  std::string key;
  double low = 0.0;
  double high = 1.0;
  for (const auto& row : hello["params"]) {
    if (row.value("kind", std::string()) == "continuous" && row.value("max", 0.0) > row.value("min", 0.0)) {
      key = row["key"].get<std::string>();
      low = row["min"].get<double>();
      high = row["max"].get<double>();
      break;
    }
  }
  ASSERT_FALSE(key.empty());

  HostBlock host;
  vst::tresult answer = vst::kResultOk;
  std::size_t refused = 0;
  const BlockRun run = run_blocks(
      host, [&] { answer = processor.ops().process(processor.get(), &host.data); },
      [&](int n) {
        const double value = low + (high - low) * (0.5 + 0.4 * std::sin(0.07 * n));
        for (auto& [method, params] : editor_block_calls(id, key, value, n)) {
          if (editor.call(method, std::move(params)).contains("error")) ++refused;
        }
      });
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

// The shipped module's full path: part A's pattern player on, Mono with a
// glide, set by the host as parameter changes from the first block on.
TEST(RealtimeGuard, TheModulesPatternMonoAndGlideProcessWithoutAllocatingOrWaiting) {
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  const auto& [factory, component, processor, controller, app] = instance;
  ASSERT_NO_FATAL_FAILURE(start_processing(instance));

  // Voice Mode (Mono at the middle of three positions), Glide Time, Part A
  // Pattern On.
  constexpr std::array<std::pair<vst::ParamID, double>, 3> kFullPath{{{106, 0.5}, {107, 0.3}, {108, 1.0}}};
  HostBlock host;
  const auto set_full_path = [&] {
    for (const auto& [id, value] : kFullPath) host.set_point(id, value);
  };
  set_full_path();
  vst::tresult answer = vst::kResultOk;
  const BlockRun run = run_blocks(
      host, [&] { answer = processor.ops().process(processor.get(), &host.data); }, [&](int) { set_full_path(); });
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

// ---- the full path switched on and off every block ----
// Voice Mode (Poly and Mono) and Part A Pattern On moved by the host in
// every counted block, alone and together: each change hands the voice
// from the plain path to the full one or back, faster than the worker
// beside the audio thread runs.
TEST(RealtimeGuard, TheModulesFullPathSwitchedEveryBlockProcessesWithoutAllocatingOrWaiting) {
  constexpr vst::ParamID kVoiceMode = 106;  // Mono at the middle of three positions
  constexpr vst::ParamID kPatternOn = 108;
  struct Toggle {
    vst::ParamID id;
    double on;
  };
  const std::vector<std::vector<Toggle>> cases = {
      {{kVoiceMode, 0.5}}, {{kPatternOn, 1.0}}, {{kVoiceMode, 0.5}, {kPatternOn, 1.0}}};
  for (const std::vector<Toggle>& toggles : cases) {
    SCOPED_TRACE(toggles.size() == 2 ? "both" : toggles.front().id == kVoiceMode ? "voice mode" : "pattern on");
    ModuleInstance instance;
    ASSERT_NO_FATAL_FAILURE(open_instance(instance));
    ASSERT_NO_FATAL_FAILURE(start_processing(instance));
    const auto& [factory, component, processor, controller, app] = instance;

    HostBlock host;
    // On in every warm-up block, where each parameter is touched first;
    // then on in even counted blocks and off in odd ones.
    const auto set_toggles = [&](bool on) {
      for (const Toggle& toggle : toggles) host.set_point(toggle.id, on ? toggle.on : 0.0);
    };
    set_toggles(true);
    vst::tresult answer = vst::kResultOk;
    const BlockRun run = run_blocks(
        host, [&] { answer = processor.ops().process(processor.get(), &host.data); },
        [&](int n) { set_toggles(n % 2 == 0); });
    EXPECT_EQ(answer, vst::kResultOk);
    EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

    ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
  }
}
// ---- end of the full path switched every block ----

// What a block skips while a value rests or barely moves, switched from one
// block to the next: both parts' filters swept by a long envelope attack,
// so that their coefficients lie on lines between knots, part B's attack
// cut to nothing in odd blocks (its sweeps jump); all six sends at 0.5 in
// even blocks and at 0 in odd ones, left unmixed there; part A's cutoff
// jumping between two places.
TEST(RealtimeGuard, TheModulesSlowAndFastSweepsAndSilentSendsSwitchedEveryBlockProcessWithoutAllocatingOrWaiting) {
  constexpr vst::ParamID kCutoffA = 16;
  constexpr std::array<vst::ParamID, 2> kEnvAmounts = {18, 58};
  constexpr vst::ParamID kAttackA = 20;
  constexpr vst::ParamID kAttackB = 60;
  constexpr std::array<vst::ParamID, 6> kSends = {37, 38, 39, 77, 78, 79};
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  ASSERT_NO_FATAL_FAILURE(start_processing(instance));
  const auto& [factory, component, processor, controller, app] = instance;

  HostBlock host;
  // Even blocks (and every warm-up block): the long attacks and the sends
  // up; odd blocks: part B's attack short and the sends down.
  const auto set_block = [&](bool even) {
    for (const vst::ParamID id : kEnvAmounts) host.set_point(id, 1.0);
    host.set_point(kAttackA, 1.0);
    host.set_point(kAttackB, even ? 1.0 : 0.0);
    for (const vst::ParamID id : kSends) host.set_point(id, even ? 0.5 : 0.0);
    host.set_point(kCutoffA, even ? 0.3 : 0.7);
  };
  set_block(true);
  vst::tresult answer = vst::kResultOk;
  const BlockRun run = run_blocks(
      host, [&] { answer = processor.ops().process(processor.get(), &host.data); },
      [&](int n) { set_block(n % 2 == 0); });
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

// Stands in for the instrument's audio object: what it does not do is left
// out, so that what remains is the shell's and the host side's own.
class SilentAudio final : public host::PluginAudio {
 public:
  void set_sample_rate(double) override {}
  void reset() override {}
  void apply_patch_matrix(const host::PatchMatrix&) override {}
  void take_sound_document(std::shared_ptr<const nlohmann::json>) override {}
  void process(const host::AudioContext&, const host::AudioBlock& block) override {
    std::fill(block.output_left.begin(), block.output_left.end(), 0.0f);
    std::fill(block.output_right.begin(), block.output_right.end(), 0.0f);
  }
  void set_aux_output_mask(std::uint32_t) override {}
  void render_aux_outputs(std::span<float* const>) override {}
};

// The editor's notes reach an instance only through its control socket,
// which the module starts for an editor; the instance is driven in this
// process instead, where the editor's queue is at hand, together with a
// preset loaded from the host side.
// `documents`, when given, are the Sound documents applied instead of the
// two marks; `between(n)` runs on the host side before counted block n;
// `before_initialize` gets the instance before the host initialises it.
BlockRun run_in_process(const host::ProductDescriptor& descriptor, std::uint64_t& shell_locks,
                        bool skip_documents = false, const std::vector<nlohmann::json>& documents = {},
                        const std::function<void(int)>& between = {},
                        const std::function<void(host::vst3::Vst3Component&)>& before_initialize = {}) {
  host::vst3::Vst3Component component(descriptor);
  if (before_initialize) before_initialize(component);
  HostApplication app;
  EXPECT_EQ(component.initialize(app.get()), vst::kResultOk);
  vst::ProcessSetup setup{0, vst::kSample32, kFrames, kRate};
  EXPECT_EQ(component.setup_processing(&setup), vst::kResultOk);
  EXPECT_EQ(component.set_active(true), vst::kResultOk);
  const std::string preset = component.engine->presets().front().name;

  HostBlock host;
  const std::uint64_t locks_before = common::audio_thread_blocking_locks();
  BlockRun run = run_blocks(
      host, [&] { component.process(&host.data); },
      [&](int n) {
        // An editor note on and off in every block, as a click on its keys.
        EXPECT_TRUE(component.engine->send_note(static_cast<std::uint8_t>(60 + n % 12), n % 2 == 0, 100));
        if (n == kCountedBlocks / 2) {
          EXPECT_TRUE(component.engine->load_preset(preset));
        }
        // Two Sound documents between two blocks: the audio side takes the
        // newer, and the older must not be freed there.
        if (n == kCountedBlocks / 4 && !skip_documents) {
          if (documents.empty()) {
            for (const int mark : {1, 2}) {
              EXPECT_TRUE(component.engine->apply_doc({}, nlohmann::json{{"guard", mark}}, "edit", host::Source::Ui));
            }
          }
          for (const nlohmann::json& document : documents) {
            EXPECT_TRUE(component.engine->apply_doc({}, document, "edit", host::Source::Ui));
          }
        }
        if (between) between(n);
        (void)component.engine->param_value(kAutomated[n % kAutomated.size()]);
      });
  // The shell's own count of blocking locks on a thread marked as audio.
  shell_locks = common::audio_thread_blocking_locks() - locks_before;
  EXPECT_EQ(component.set_active(false), vst::kResultOk);
  EXPECT_EQ(component.terminate(), vst::kResultOk);
  return run;
}

TEST(RealtimeGuard, AnInstanceWithEditorNotesAndAPresetLoadProcessesWithoutAllocatingOrWaiting) {
  std::uint64_t shell_locks = 0;
  const BlockRun run = run_in_process(norb44::definition(), shell_locks, true);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();
  EXPECT_EQ(shell_locks, 0u);
}

TEST(RealtimeGuard, TheShellAndTheHostSideAloneProcessWithoutAllocatingOrWaiting) {
  host::ProductDescriptor descriptor = norb44::definition();
  descriptor.processor = [](double) -> std::unique_ptr<host::PluginAudio> { return std::make_unique<SilentAudio>(); };
  std::uint64_t shell_locks = 0;
  const BlockRun run = run_in_process(descriptor, shell_locks);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();
  EXPECT_EQ(shell_locks, 0u);
}

// The same run for an instance whose engine has the test state-extension
// hook (no product of this build installs one), so that the hooked
// dispatcher serves the connected editor, which drags a parameter and plays
// a note before every block.
TEST(RealtimeGuard, AHookedInstanceServingAnEditorsGesturesAndNotesProcessesWithoutAllocatingOrWaiting) {
  SocketEditor editor;
  std::string id;
  std::string key;
  double low = 0.0;
  double high = 1.0;
  std::size_t refused = 0;
  std::size_t hooked_answers = 0;
  const auto before_initialize = [&](host::vst3::Vst3Component& component) {
    (void)host::testing::install_test_state_ext(*component.engine);
    id = component.engine->instance_id();
    for (const host::ParamDesc& row : component.engine->rows()) {
      if (row.kind == host::ParamKind::Continuous && row.max > row.min) {
        key = row.key;
        low = row.min;
        high = row.max;
        break;
      }
    }
    const host::VrelSocket* socket = host::start_vrel_socket();
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(editor.connect(socket->port, socket->token));
  };
  const auto between = [&](int n) {
    const double value = low + (high - low) * (0.5 + 0.4 * std::sin(0.07 * n));
    for (auto& [method, params] : editor_block_calls(id, key, value, n)) {
      const nlohmann::json reply = editor.call(method, std::move(params));
      if (reply.contains("error")) ++refused;
      // The hooked param-end answers seq and revision; the general one only ok.
      if (method == "plugin.param-end" && reply["result"].contains("revision")) ++hooked_answers;
    }
  };
  std::uint64_t shell_locks = 0;
  const BlockRun run = run_in_process(norb44::definition(), shell_locks, true, {}, between, before_initialize);
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(hooked_answers, static_cast<std::size_t>(kCountedBlocks));
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();
  EXPECT_EQ(shell_locks, 0u);
}

// A rescan holds the instance's sample library lock for the whole scan and
// save; the audio side takes none of the library's locks, so the blocks go
// on meanwhile. Rescans of a tree of a few thousand recordings run back to
// back on another thread for the whole run.
TEST(RealtimeGuard, AnInstanceRescanningALargeSampleFolderProcessesWithoutAllocatingOrWaiting) {
  constexpr int kFolders = 40;
  constexpr int kFilesPerFolder = 100;
  engine::material_test::TempFolder store;
  engine::material_test::TempFolder tree;
  for (int f = 0; f < kFolders; ++f) {
    const std::filesystem::path folder = tree / ("take " + std::to_string(f));
    std::filesystem::create_directories(folder);
    // The scan reads the listing alone; the files' bytes do not matter.
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder / ("hit " + std::to_string(i) + ".wav")) << i;
  }
  engine::material_test::ScopedEnv app_data("APPDATA", platform::path_to_utf8(store.path()));

  std::shared_ptr<host::HostEngine> instance;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> rescans{0};
  std::thread scanner;
  int blocks_during_a_scan = 0;
  const auto before_initialize = [&](host::vst3::Vst3Component& component) {
    instance = component.engine;
    host::SampleLibrary& samples = instance->sample_library();
    const nlohmann::json opened = host::open_samples_folder(samples, tree.path(), {});
    ASSERT_EQ(opened["count"], kFolders * kFilesPerFolder);
    scanner = std::thread([&samples, &stop, &rescans] {
      while (!stop.load()) {
        if (host::rescan_library(samples, {})) rescans.fetch_add(1);
      }
    });
  };
  const auto between = [&](int) {
    if (!instance->sample_library().library().try_lock()) ++blocks_during_a_scan;
  };
  std::uint64_t shell_locks = 0;
  const BlockRun run = run_in_process(norb44::definition(), shell_locks, true, {}, between, before_initialize);
  stop.store(true);
  if (scanner.joinable()) scanner.join();
  EXPECT_GT(rescans.load(), 0u);
  EXPECT_GT(blocks_during_a_scan, 0);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();
  EXPECT_EQ(shell_locks, 0u);
}

// The module's engine with its "sound" feature on, so that Sound documents
// reach the materials thread.
class SoundOnEngine final : public norb44::test::ForwardingEngine {
 public:
  SoundOnEngine() : ForwardingEngine(shipped_engine()) {}
  bool feature_enabled(std::string_view name) const override {
    return name == "sound" || inner().feature_enabled(name);
  }

 private:
  static std::unique_ptr<norb44::EnginePort> shipped_engine() {
    std::optional<std::string_view> modules;
    const std::string_view text = norb44::design_modules_text();
    if (text.find_first_not_of(" \t\r\n") != std::string_view::npos && text.find("null") != 0) modules = text;
    auto built = engine::Engine::from_documents(engine::builtin_netlist_text(), engine::builtin_manual_model_text(),
                                                modules);
    if (!built) throw std::runtime_error(built.error());
    return std::make_unique<norb44::EngineAdapter>(std::move(*built));
  }
};

TEST(RealtimeGuard, AnInstanceReloadingASoundsMaterialsProcessesWithoutAllocatingOrWaiting) {
  // Three seconds each, so that the reload spans many blocks.
  const engine::material_test::ThreeMaterialSound sound(3 * 48000);
  const auto reloaded = [&] {
    const engine::MaterialStatusMap registry = engine::material_status_snapshot();
    return registry.contains(sound.present) && registry.contains(sound.moved) && registry.contains(sound.gone);
  };
  int blocks_while_reloading = 0;

  host::ProductDescriptor descriptor = norb44::definition();
  descriptor.processor = [](double rate) -> std::unique_ptr<host::PluginAudio> {
    return std::make_unique<norb44::PluginAudio>(std::make_unique<SoundOnEngine>(), rate);
  };
  std::uint64_t shell_locks = 0;
  const BlockRun run = run_in_process(descriptor, shell_locks, false, {sound.document}, [&](int) {
    // Slow the blocks down until the materials thread is done, so that they
    // run beside its work.
    if (!reloaded()) {
      ++blocks_while_reloading;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();
  EXPECT_EQ(shell_locks, 0u);
  EXPECT_TRUE(reloaded());
  EXPECT_GT(blocks_while_reloading, 0);
}

// ---- first moves ----------------------------------------------------------------
// A control the host has never moved before is stored for the first time,
// which must reach the engine's value as it reaches a moved one: every
// automatable parameter gets its first move inside a counted block, one
// new parameter per block, while every parameter moved before goes on
// moving, so that late blocks move all of them at once.

TEST(RealtimeGuard, EveryParametersFirstMoveProcessesWithoutAllocatingOrWaiting) {
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  const auto& [factory, component, processor, controller, app] = instance;

  // Each automatable parameter with a value away from the one it holds.
  struct Move {
    vst::ParamID id = 0;
    double first = 0.0;
  };
  std::vector<Move> moves;
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  for (std::int32_t index = 0; index < count; ++index) {
    vst::ParameterInfo info{};
    ASSERT_EQ(controller.ops().get_parameter_info(controller.get(), index, &info), vst::kResultOk);
    if ((info.flags & vst::kCanAutomate) == 0) continue;
    const double at = controller.ops().get_param_normalized(controller.get(), info.id);
    moves.push_back({info.id, at < 0.5 ? 1.0 : 0.0});
  }
  ASSERT_GT(moves.size(), 100u);
  ASSERT_LT(moves.size(), static_cast<std::size_t>(kCountedBlocks));

  ASSERT_NO_FATAL_FAILURE(start_processing(instance));

  HostBlock host;
  // Block n's notes as the other runs play them, and no parameter moved.
  const auto notes_only = [&](int n) {
    host.prepare(n);
    host.changes.clear();
  };
  vst::tresult answer = vst::kResultOk;
  const auto process = [&] { answer = processor.ops().process(processor.get(), &host.data); };
  for (int n = 0; n < kWarmUpBlocks; ++n) {
    notes_only(n);
    process();
    host.advance();
  }
  BlockRun run;
  run.per_block.reserve(kCountedBlocks);
  constexpr auto kBlockPeriod = std::chrono::microseconds(static_cast<long>(kFrames * 1e6 / kRate));
  auto due = std::chrono::steady_clock::now();
  for (int n = 0; n < kCountedBlocks; ++n) {
    notes_only(kWarmUpBlocks + n);
    // Parameter n for the first time, the ones before it again.
    const std::size_t moved = std::min(moves.size(), static_cast<std::size_t>(n) + 1);
    for (std::size_t k = 0; k < moved; ++k) {
      const double value = k == static_cast<std::size_t>(n) ? moves[k].first
                                                             : 0.5 + 0.45 * std::sin(0.07 * n + static_cast<double>(k));
      host.changes.queue(moves[k].id).points().push_back({0, value});
    }
    const guard::Counts start = guard::now();
    guard::inside_process(process);
    run.per_block.push_back(guard::since(start));
    host.advance();
    // At the audio rate, as a host plays: the late blocks move every
    // parameter, hundreds of journal records a block, and called back to
    // back on a loaded machine they fill the journal before its worker
    // runs, when the audio thread drains it itself (the stalled drain's
    // last resort, which locks).
    std::this_thread::sleep_until(due += kBlockPeriod);
  }
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

// ---- dense host automation ----
// Every automatable parameter moved in every block, through the normalised
// interface, with 16 keys held, rendered back to back as a host bouncing a
// track does: each block hands the engine's journal a record per parameter,
// and at the small block sizes they come faster than the worker beside the
// audio thread folds them in, so its ring fills (the plug-in's own tests
// starve the worker to fill it at every size). The audio thread must still
// neither allocate nor wait, and what the host sent last must be what the
// instance keeps: its saved state and the editor's plugin.state hold each
// parameter at the plain value of the last finite value sent, clamped into
// range.

using norb44::testing::DenseAutomation;
using norb44::testing::DenseCase;

class RealtimeGuardDense : public ::testing::TestWithParam<DenseCase> {};

TEST_P(RealtimeGuardDense, EveryParameterMovedEveryBlockProcessesWithoutAllocatingOrWaitingAndTheLastValuesAreKept) {
  const auto [frames, rate] = GetParam();
  ModuleInstance instance;
  ASSERT_NO_FATAL_FAILURE(open_instance(instance));
  const auto& [factory, component, processor, controller, app] = instance;

  std::vector<vst::ParamID> ids;
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  for (std::int32_t index = 0; index < count; ++index) {
    vst::ParameterInfo info{};
    ASSERT_EQ(controller.ops().get_parameter_info(controller.get(), index, &info), vst::kResultOk);
    if ((info.flags & vst::kCanAutomate) != 0) ids.push_back(info.id);
  }
  ASSERT_GT(ids.size() * norb44::testing::kDenseBlocks, 4 * engine::kTypedJournalCapacity);

  ASSERT_NO_FATAL_FAILURE(start_processing(instance, frames, rate));
  HostBlock host(frames, rate);
  for (const vst::ParamID id : ids) host.changes.queue(id).points().reserve(4);
  DenseAutomation automation(ids.size(), static_cast<std::uint32_t>(frames * 100000 + static_cast<int>(rate)));
  const auto prepare = [&](int n, bool last) {
    host.play_notes(n);
    const std::vector<double>& values = automation.next_block(last);
    for (std::size_t k = 0; k < ids.size(); ++k) host.set_point(ids[k], values[k]);
  };

  vst::tresult answer = vst::kResultOk;
  const auto process = [&] { answer = processor.ops().process(processor.get(), &host.data); };
  for (int n = 0; n < norb44::testing::kDenseWarmUpBlocks; ++n) {
    prepare(n, false);
    process();
    host.advance();
  }
  BlockRun run;
  run.per_block.reserve(norb44::testing::kDenseBlocks);
  for (int n = 0; n < norb44::testing::kDenseBlocks; ++n) {
    prepare(norb44::testing::kDenseWarmUpBlocks + n, n + 1 == norb44::testing::kDenseBlocks);
    const guard::Counts start = guard::now();
    guard::inside_process(process);
    run.per_block.push_back(guard::since(start));
    host.advance();
  }
  EXPECT_EQ(answer, vst::kResultOk);
  EXPECT_EQ(run.total(), guard::Counts{}) << run.breakdown();

  // Off the audio thread, as a host saves, and as an editor reads.
  const std::span<const host::ParamDesc> rows = norb44::params();
  const auto expect_last_values = [&](const std::map<std::string, double>& params, std::string_view where) {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      ASSERT_LT(ids[k], rows.size());
      const host::ParamDesc& row = rows[ids[k]];
      const auto kept = params.find(row.key);
      ASSERT_NE(kept, params.end()) << where << ": " << row.key;
      if (row.key == norb44::definition().voices_report_key) {
        // A report, not a setting: it reads the voices sounding, whatever
        // the host sent into it.
        EXPECT_TRUE(kept->second >= row.min && kept->second <= row.max) << where << ": " << kept->second;
        continue;
      }
      EXPECT_EQ(kept->second, host::param_from_normalized(rows, ids[k], automation.last_finite(k)))
          << where << ": " << row.key << ", last finite value sent " << automation.last_finite(k);
    }
  };
  MemoryStream saved;
  ASSERT_EQ(component.ops().get_state(component.get(), saved.get()), vst::kResultOk);
  const auto state = host::PluginState::from_json_text(saved.bytes());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  expect_last_values(state->params, "saved state");

  SocketEditor editor;
  ASSERT_TRUE(editor.connect(*vst3host::testing::loaded().module));
  const std::string id = module_instance_id(editor);
  ASSERT_FALSE(id.empty());
  const nlohmann::json read = editor.call("plugin.state", {{"instance", id}});
  ASSERT_TRUE(read.contains("result")) << read.dump();
  const auto shown = host::PluginState::from_json_value(read["result"]["state"]);
  ASSERT_TRUE(shown.has_value()) << shown.error().message;
  expect_last_values(shown->params, "plugin.state");

  ASSERT_NO_FATAL_FAILURE(stop_processing(instance));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, RealtimeGuardDense, norb44::testing::dense_cases(),
                         norb44::testing::dense_case_name);

TEST(RealtimeGuard, TheCountersSeeWhatTheyCount) {
  std::mutex mutex;
  void* (*volatile allocate)(std::size_t) = &std::malloc;
  const guard::Counts start = guard::now();
  guard::inside_process([&] {
    void* p = allocate(64);
    std::free(p);
    const std::lock_guard<std::mutex> lock(mutex);
  });
  EXPECT_EQ(guard::since(start), (guard::Counts{1, 1, 1}));
  // Outside process nothing is counted.
  std::free(allocate(64));
  { const std::lock_guard<std::mutex> lock(mutex); }
  EXPECT_EQ(guard::since(start), (guard::Counts{1, 1, 1}));
}

}  // namespace
