// The modulation passes per audio second at 48 kHz: the sound-wide pass and
// sixteen voice passes every 16 samples, the way the chunk render calls them,
// with voices released and restarted as they go. Counters are CPU seconds per
// audio second of the calling thread.
//
// pass_bench_no_routes: the empty route set. pass_bench_routes64: 64 routes
// of mixed scope over the process-wide table (per-voice envelopes, LFOs and
// random sources, Global LFOs and macros into layer rows, sound-wide rows,
// sample-accurate rows and drawn points). pass_bench_depth_moves: the same
// with one route depth changed in the bank every period.
// pass_bench_worker_recompile: the same with a worker compiling the set
// again and the audio side installing it once per audio second, the old set
// going back to the worker to be dropped there (the worker's compile is not
// in the figure: it runs on its own thread).
//
// pass_bench_split: the same passes as pass_bench_routes64 with the compiled
// evaluation order cut down, timed on the thread's CPU clock each audio
// second: no steps at all (what every pass costs anyway), the source steps
// only, sources and routes without targets, and the whole order. The
// differences are the sources', the routes' and the targets' shares; the
// routes still accumulate in the second cut, so nothing is evaluated twice.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/row_mod_info.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace {

constexpr float kPassBenchRate = 48000.0f;
constexpr std::size_t kPassBenchVoices = 16;
constexpr std::size_t kPassBenchPeriodsPerSecond = 48000 / pellam::kControlPeriod;
constexpr double kPassBenchTempo = 128.0;
// Audio seconds each figure is taken over.
constexpr benchmark::IterationCount kPassBenchSeconds = 6;

using PassBenchRoutes = std::unique_ptr<pellam::CompiledRoutes>;

// Rows of the table that a route may move, by what they are.
struct PassBenchRows {
  std::vector<std::string> layer;
  std::vector<std::string> sound;
  std::vector<std::string> sample_accurate;
};

PassBenchRows pass_bench_rows(const pellam::ParamTableView& table) {
  using namespace pellam::param_flags;
  PassBenchRows rows;
  for (std::uint16_t row = 0; row < table.len(); ++row) {
    const std::uint16_t flags = table.flags(row);
    if ((flags & kVoiceSetup) != 0) continue;
    const std::string key(table.key(row));
    const pellam::RowOwner owner = pellam::classify_row_key(key).owner;
    if ((flags & kLevelPitch) != 0) {
      rows.sample_accurate.push_back(key);
    } else if ((flags & (kChoiceRow | kToggleRow)) != 0) {
      continue;
    } else if (owner == pellam::RowOwner::Layer) {
      rows.layer.push_back(key);
    } else if (owner == pellam::RowOwner::Sound) {
      rows.sound.push_back(key);
    }
  }
  return rows;
}

// Every eighth route of a kind, spread over its list.
const std::string& pass_bench_pick(const std::vector<std::string>& list, std::size_t n) {
  return list[(n * 53) % list.size()];
}

// 64 routes of every scope, an eighth of them of each kind below; an
// envelope into a sound-wide row reaches it from the focus voice, a period
// late. Some are bipolar, gated by a via, morphed, smoothed, or bent by a
// drawn curve.
// `variant` changes the last route's curve, so a recompile is a new route.
std::vector<pellam::SoundRoute> pass_bench_routes(const PassBenchRows& rows, int variant) {
  // Sources by n % 8, taken in turn: into layer rows a per-voice envelope,
  // LFO and random source, a Global LFO and a macro; then into sound-wide
  // rows, sample-accurate rows and drawn points.
  static const std::array<std::vector<const char*>, 8> kSources = {{
      {"a.aenv", "env.1", "env.2", "env.3"},
      {"lfo.1", "lfo.2", "lfo.3"},
      {"rnd.1", "rnd.2", "rnd.3"},
      {"lfo.5", "lfo.6"},
      {"mac.m1", "mac.m2", "mac.m3", "mac.m4"},
      {"env.1", "lfo.5", "mac.m2"},
      {"lfo.1", "env.2", "lfo.3", "a.aenv"},
      {"mac.m3", "rnd.2", "lfo.2", "rnd.3"},
  }};
  static constexpr std::array<const char*, 8> kPoints = {"lfo.1.pt2y", "lfo.2.pt3x",  "lfo.3.pt4y", "env.1.st2l",
                                                         "env.2.st1t", "a.aenv.st2l", "lfo.1.pt5x", "env.3.st3l"};
  std::vector<pellam::SoundRoute> routes(pellam::kMaxRoutes);
  for (std::size_t n = 0; n < routes.size(); ++n) {
    pellam::SoundRoute& route = routes[n];
    route.slot = static_cast<std::uint8_t>(n + 1);
    const std::size_t turn = n / 8;
    const std::vector<const char*>& sources = kSources[n % 8];
    route.src = sources[turn % sources.size()];
    switch (n % 8) {
      case 5:
        route.dst = pass_bench_pick(rows.sound, n);
        break;
      case 6:
        route.dst = pass_bench_pick(rows.sample_accurate, n);
        break;
      case 7:
        route.dst = kPoints[turn];
        break;
      default:
        route.dst = pass_bench_pick(rows.layer, n);
        break;
    }
    route.pol = n % 3 == 0 ? 1 : 0;
    route.curve = static_cast<std::uint8_t>(n % 7);
    if (n % 5 == 0) route.via = "mac.m5";
    if (n % 11 == 0) {
      route.mode = 1;
      route.srcB = "lfo.4";
      route.via = "mac.m6";
    }
    if (n % 7 == 3) route.smooth = {0.02f, 0.05f};
    if (n % 13 == 6) route.curve = pellam::kRouteCurveDrawn;
  }
  if (variant % 2 != 0) routes.back().curve = pellam::kRouteCurveS;
  return routes;
}

// Drawn shapes for the modulators whose points the routes move, and the
// drawn route curves.
pellam::CurveSet pass_bench_curves() {
  pellam::CurveSet curves;
  std::vector<pellam::CurvePoint> cycle;
  for (int i = 0; i < 12; ++i) {
    cycle.push_back({static_cast<float>(i) / 12.0f, (i % 3 == 0) ? 0.9f : -0.3f + 0.05f * static_cast<float>(i),
                     (i % 2) ? 0.3f : 0.0f});
  }
  for (const char* lfo : {"lfo.1", "lfo.2", "lfo.3"}) curves.points[lfo] = cycle;
  std::vector<pellam::CurvePoint> bend;
  for (int i = 0; i <= 8; ++i) {
    const float x = static_cast<float>(i) / 8.0f;
    bend.push_back({x, x * x, 0.0f});
  }
  for (std::size_t slot = 7; slot <= pellam::kMaxRoutes; slot += 13)
    curves.points["mod." + std::to_string(slot)] = bend;
  pellam::DocEnvelope envelope;
  envelope.stages = {{0.005f, 1.0f, 0.0f}, {0.15f, 0.7f, -0.4f}, {0.3f, 0.5f, 0.0f}, {0.4f, 0.0f, 0.5f}};
  envelope.peak = 0;
  envelope.sustain = 2;
  for (const char* key : {"a.aenv", "env.1", "env.2", "env.3"}) curves.envelopes[key] = envelope;
  return curves;
}

PassBenchRoutes pass_bench_compile(const PassBenchRows& rows, const pellam::CurveSet& curves, int variant) {
  auto compiled = pellam::compile_mod_plan(pass_bench_routes(rows, variant), pellam::param_table_view(), curves);
  return compiled ? std::move(*compiled) : nullptr;
}

// The compiled set with only the evaluation steps `keep` accepts.
template <class Keep>
PassBenchRoutes pass_bench_cut(const pellam::CompiledRoutes& whole, Keep keep) {
  auto cut = std::make_unique<pellam::CompiledRoutes>(whole);
  std::erase_if(cut->order, [&](const pellam::EvalStep& step) { return !keep(step.kind); });
  return cut;
}

// One Sound's plan, bank and sixteen voices, run period by period.
class PassBenchRig {
 public:
  PassBenchRig() : table_(pellam::param_table_view()), plan_(pellam::build_mod_plan(table_, kPassBenchRate, 7)) {
    base_.resize(table_.len());
    for (std::uint16_t row = 0; row < table_.len(); ++row) base_[row] = table_.default_value(row);
    for (int k = 1; k <= 8; ++k) set("mac.m" + std::to_string(k), 0.15f + 0.1f * static_cast<float>(k));
    set("lfo.5.poly", 1.0f);
    set("lfo.6.poly", 1.0f);
    set("lfo.2.rate", 5.5f);
    for (const char* env : {"env.1", "env.2", "env.3"}) set(std::string(env) + ".s", 0.6f);
    for (std::size_t slot = 1; slot <= pellam::kMaxRoutes; ++slot) {
      const auto row = table_.find("mod." + std::to_string(slot) + ".amount");
      if (!row) continue;
      depth_rows_.push_back(*row);
      base_[*row] = (slot % 2 == 0 ? -1.0f : 1.0f) * (0.1f + 0.01f * static_cast<float>(slot % 20));
    }
    layers_.reserve(kPassBenchVoices);
    for (std::size_t v = 0; v < kPassBenchVoices; ++v) {
      layers_.emplace_back(table_.len());
      voices_[v].base = base_;
      voices_[v].velocity = 0.4f + 0.03f * static_cast<float>(v);
      voices_[v].note = 40.0f + 2.0f * static_cast<float>(v);
      start(v);
    }
    global_.tempo = kPassBenchTempo;
    global_.transport_valid = true;
    global_.playing = true;
    global_.base = base_;
    global_.perf[0] = 0.8f;  // velocity
    global_.perf[3] = 0.4f;  // mod wheel
  }

  bool ready() const { return ok_ && plan_.compiled != nullptr; }
  void set_depth_moves(bool on) { depth_moves_ = on; }

  PassBenchRoutes install(PassBenchRoutes next) { return plan_.install(std::move(next)); }

  // One audio second of control periods.
  void run_second() {
    for (std::size_t p = 0; p < kPassBenchPeriodsPerSecond; ++p) run_period();
  }

  void run_period() {
    const std::uint64_t position = period_ * pellam::kControlPeriod;
    if (depth_moves_ && !depth_rows_.empty()) {
      const float swing = static_cast<float>(period_ % 200) / 100.0f - 1.0f;
      base_[depth_rows_[period_ % depth_rows_.size()]] = 0.5f * swing;
    }
    const double beats = static_cast<double>(position) / kPassBenchRate * kPassBenchTempo / 60.0;
    global_.position_beats = beats;
    global_.bar_start_beats = std::floor(beats / 4.0) * 4.0;
    global_.lane_a = static_cast<float>((period_ / 375) % 4) * 0.25f;
    plan_.eval_global(position, global_);
    for (std::size_t v = 0; v < kPassBenchVoices; ++v) plan_.eval_voice(position, contexts_[v], voices_[v], layers_[v]);
    benchmark::DoNotOptimize(layers_.back().values.data());
    benchmark::DoNotOptimize(plan_.layer.values.data());
    // A voice lets go every 20 ms and starts a new note 10 ms later.
    if (period_ % 60 == 0) plan_.release_note(contexts_[(period_ / 60) % kPassBenchVoices], 0.5f);
    if (period_ % 60 == 30) start((period_ / 60) % kPassBenchVoices);
    ++period_;
  }

 private:
  void set(const std::string& key, float value) {
    if (const auto row = table_.find(key)) {
      base_[*row] = value;
    } else {
      ok_ = false;
    }
  }

  void start(std::size_t v) {
    pellam::NoteStart note;
    note.velocity = voices_[v].velocity;
    note.note = voices_[v].note;
    note.note_id = ++note_id_;
    note.voice_index = static_cast<std::uint8_t>(v);
    note.part = static_cast<std::uint8_t>(v % 2);
    plan_.begin_note(contexts_[v], note);
  }

  const pellam::ParamTableView& table_;
  pellam::ModPlan plan_;
  std::vector<float> base_;
  std::vector<std::uint16_t> depth_rows_;
  std::array<pellam::VoiceModContext, kPassBenchVoices> contexts_{};
  std::array<pellam::VoiceBlockInput, kPassBenchVoices> voices_{};
  std::vector<pellam::BankLayer> layers_;
  pellam::GlobalBlockInput global_;
  std::uint64_t period_ = 0;
  std::uint32_t note_id_ = 0;
  bool depth_moves_ = false;
  bool ok_ = true;
};

void pass_bench_per_audio_second(benchmark::State& state) {
  state.counters["cpu_s_per_audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A rig with the 64-route set installed, or null when the table refused it.
std::unique_ptr<PassBenchRig> pass_bench_routed_rig(benchmark::State& state) {
  const PassBenchRows rows = pass_bench_rows(pellam::param_table_view());
  auto rig = std::make_unique<PassBenchRig>();
  PassBenchRoutes routes = pass_bench_compile(rows, pass_bench_curves(), 0);
  if (!routes || !rig->ready()) {
    state.SkipWithError("the bench Sound or its route set was refused");
    return nullptr;
  }
  state.counters["routes"] = static_cast<double>(routes->route_count);
  state.counters["targets"] = static_cast<double>(routes->targets.size());
  rig->install(std::move(routes));
  return rig;
}

void pass_bench_no_routes(benchmark::State& state) {
  auto rig = std::make_unique<PassBenchRig>();
  if (!rig->ready()) {
    state.SkipWithError("the bench Sound's rows are missing");
    return;
  }
  for (auto _ : state) rig->run_second();
  pass_bench_per_audio_second(state);
}
BENCHMARK(pass_bench_no_routes)->Unit(benchmark::kMillisecond)->Iterations(kPassBenchSeconds);

void pass_bench_routes64(benchmark::State& state) {
  auto rig = pass_bench_routed_rig(state);
  if (!rig) return;
  for (auto _ : state) rig->run_second();
  pass_bench_per_audio_second(state);
}
BENCHMARK(pass_bench_routes64)->Unit(benchmark::kMillisecond)->Iterations(kPassBenchSeconds);

void pass_bench_depth_moves(benchmark::State& state) {
  auto rig = pass_bench_routed_rig(state);
  if (!rig) return;
  rig->set_depth_moves(true);
  for (auto _ : state) rig->run_second();
  pass_bench_per_audio_second(state);
}
BENCHMARK(pass_bench_depth_moves)->Unit(benchmark::kMillisecond)->Iterations(kPassBenchSeconds);

void pass_bench_worker_recompile(benchmark::State& state) {
  auto rig = pass_bench_routed_rig(state);
  if (!rig) return;
  const PassBenchRows rows = pass_bench_rows(pellam::param_table_view());
  const pellam::CurveSet curves = pass_bench_curves();
  common::BoundedChannel<PassBenchRoutes> to_audio(2);
  common::BoundedChannel<PassBenchRoutes> to_worker(2);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> dropped{0};

  // One compile in flight: the next is made once the audio side has handed
  // back the set it replaced, which is dropped here.
  std::thread worker([&] {
    for (int variant = 1; !stop.load(std::memory_order_relaxed); ++variant) {
      PassBenchRoutes next = pass_bench_compile(rows, curves, variant);
      while (!to_audio.try_send(std::move(next))) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (;;) {
        if (auto old = to_worker.try_recv()) {
          old->reset();
          dropped.fetch_add(1, std::memory_order_relaxed);
          break;
        }
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });

  // The first compile is ready before the clock starts, so every audio
  // second installs one.
  PassBenchRoutes pending;
  while (!pending) {
    if (auto got = to_audio.try_recv()) {
      pending = std::move(*got);
      if (!pending) break;  // refused
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::uint64_t installs = 0;
  for (auto _ : state) {
    if (!pending) {
      if (auto got = to_audio.try_recv()) pending = std::move(*got);
    }
    if (pending) {
      PassBenchRoutes old = rig->install(std::move(pending));
      // Room is certain: the worker waits for this set before compiling.
      to_worker.try_send(std::move(old));
      ++installs;
    }
    rig->run_second();
  }
  stop = true;
  worker.join();
  pass_bench_per_audio_second(state);
  state.counters["installs"] = static_cast<double>(installs);
  state.counters["dropped_on_worker"] = static_cast<double>(dropped.load());
}
BENCHMARK(pass_bench_worker_recompile)->Unit(benchmark::kMillisecond)->Iterations(kPassBenchSeconds);

double pass_bench_thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void pass_bench_split(benchmark::State& state) {
  const PassBenchRows rows = pass_bench_rows(pellam::param_table_view());
  PassBenchRoutes whole = pass_bench_compile(rows, pass_bench_curves(), 0);
  if (!whole) {
    state.SkipWithError("the bench route set was refused");
    return;
  }
  using pellam::EvalKind;
  std::array<PassBenchRoutes, 4> sets = {
      pass_bench_cut(*whole, [](EvalKind) { return false; }),
      pass_bench_cut(*whole, [](EvalKind kind) { return kind == EvalKind::Source; }),
      pass_bench_cut(*whole, [](EvalKind kind) { return kind != EvalKind::Target; }),
      std::move(whole),
  };
  std::array<std::unique_ptr<PassBenchRig>, 4> rigs;
  for (std::size_t i = 0; i < rigs.size(); ++i) {
    rigs[i] = std::make_unique<PassBenchRig>();
    if (!rigs[i]->ready()) {
      state.SkipWithError("the bench Sound's rows are missing");
      return;
    }
    rigs[i]->install(std::move(sets[i]));
  }
  std::array<double, 4> seconds{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < rigs.size(); ++i) {
      const double begin = pass_bench_thread_seconds();
      rigs[i]->run_second();
      seconds[i] += pass_bench_thread_seconds() - begin;
    }
  }
  // Each iteration is one audio second of every cut.
  const auto per_second = [](double value) { return benchmark::Counter(value, benchmark::Counter::kAvgIterations); };
  state.counters["fixed"] = per_second(seconds[0]);
  state.counters["sources"] = per_second(seconds[1] - seconds[0]);
  state.counters["routes"] = per_second(seconds[2] - seconds[1]);
  state.counters["targets"] = per_second(seconds[3] - seconds[2]);
  state.counters["whole"] = per_second(seconds[3]);
}
BENCHMARK(pass_bench_split)->Unit(benchmark::kMillisecond)->Iterations(kPassBenchSeconds);

}  // namespace
