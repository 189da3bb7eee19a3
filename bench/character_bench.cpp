// The circuit character of the built-in design, worked out beside the audio
// thread, given a vintage (so the parts age) and a history of panel sets and
// notes. BM_CharacterRecompute/n: one recompute from the running tallies
// after n applied commands, as the drain does when a command arrives.
// BM_CharacterFromHistory/n: the character walked out of the history
// itself (sort, replay and count), the cost the tallies replace; a history
// never holds more than the 4,000 entries it is folded at.
// BM_BoardRecompute/all/worn/first: the worker's recompute() and the
// audio side's take() after one control (all=0) or every control (all=1)
// was set once more, every control of the design set before; the design
// cut to its first `first` controls (0: all of them). worn=0 while the sets
// still wear the panel (counts below saturation, a fresh store every 100
// rounds); worn=1 once every moving control and the panel conductor are
// worn out, when nothing the character is made of changes any more. The
// journal is drained before each, so that the figure leaves out the
// store's own work on the records.
// BM_TallyRead/all: the part of that which copies the tallies, under the
// journal's lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/character/character_board.h"
#include "engine/src/character/component_roles.h"
#include "engine/src/commands/document_store.h"
#include "engine/src/commands/instrument_document.h"
#include "engine/src/engine.h"

namespace {

// The built-in design with `commands` applied: every other one a panel set
// of one of its first controls the store knows, the rest notes.
std::unique_ptr<engine::Engine> played_engine(std::int64_t commands) {
  auto built = engine::Engine::from_documents(engine::builtin_netlist_text(),
                                              engine::builtin_manual_model_text(), std::nullopt);
  if (!built) return nullptr;
  auto played = std::make_unique<engine::Engine>(std::move(*built));
  // Controls the store takes panel sets of.
  std::vector<const engine::Control*> controls;
  for (const engine::Control& control : played->design().controls) {
    if (controls.size() < 8 && played->document_store().find_control(control.name) != nullptr) {
      controls.push_back(&control);
    }
  }
  const std::size_t keys = controls.size();
  const std::function<void()> drain = played->journal_drain();
  (void)played->apply_command(engine::VintageSet{35.0, 400.0, "humid", 9}, "hand");
  for (std::int64_t n = 1; n < commands; ++n) {
    const auto at = static_cast<std::size_t>(n);
    const auto note = static_cast<std::uint8_t>(48 + at % 24);
    if (at % 2 == 0 && keys > 0) {
      const engine::Control& control = *controls[at / 2 % keys];
      (void)played->apply_command(engine::PanelSet{control.name, control.default_value}, "hand");
    } else if (at % 4 == 1) {
      (void)played->apply_command(engine::NoteOn{note, 1.0}, "hand");
    } else {
      (void)played->apply_command(engine::NoteOff{note}, "hand");
    }
    if (n % 4096 == 0) drain();
  }
  drain();
  return played;
}

void BM_CharacterRecompute(benchmark::State& state) {
  const auto played = played_engine(state.range(0));
  if (!played) {
    state.SkipWithError("the built-in design does not build");
    return;
  }
  const engine::DocumentStore& store = played->document_store();
  const engine::CharacterInputs inputs = engine::character_inputs(played->design(), store.domains());
  engine::TalliedJournal journal;
  engine::TallyReader reader = store.tally_reader();
  (void)reader.read(journal);
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::tallied_character(inputs, journal.tallies, journal.vintage));
  }
  state.counters["applied"] = static_cast<double>(journal.tallies.applied);
}
BENCHMARK(BM_CharacterRecompute)->Arg(4000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_CharacterFromHistory(benchmark::State& state) {
  const auto played = played_engine(state.range(0));
  if (!played) {
    state.SkipWithError("the built-in design does not build");
    return;
  }
  const engine::DocumentStore& store = played->document_store();
  const auto& history = store.vrel_store().history();
  engine::EngineDesign design = played->design();
  design.document.vintage = store.document().vintage;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::component_roles(design, store.domains(), history));
  }
  state.counters["entries"] = static_cast<double>(history.size());
}
BENCHMARK(BM_CharacterFromHistory)->Arg(3999)->Unit(benchmark::kMicrosecond);

// The built-in design's controls in a store of their own, each set once,
// under a vintage whose hours leave the panel's wear to the sets.
struct BoardRig {
  explicit BoardRig(const engine::EngineDesign& design) {
    std::vector<engine::ControlSpec> specs;
    for (const engine::Control& control : design.controls) {
      specs.push_back(engine::ControlSpec{std::string(control.name), control.min, control.max,
                                          control.default_value});
    }
    store = std::make_unique<engine::DocumentStore>(engine::DocumentStore::create(specs));
    (void)store->apply(live, engine::VintageSet{35.0, 10.0, "humid", 9}, "hand");
    for (const engine::Control& control : design.controls) {
      if (store->find_control(control.name) == nullptr) continue;
      keys.push_back(control.name);
      (void)store->apply(live, engine::PanelSet{control.name, control.default_value}, "hand");
    }
    board = engine::make_character_board(design, *store);
  }

  // Every moving control set once more.
  void move(bool all) {
    const std::size_t n = all ? keys.size() : 1;
    for (std::size_t k = 0; k < n; ++k) {
      (void)store->apply(live, engine::PanelSet{keys[k], 0.5}, "hand");
    }
  }

  std::unique_ptr<engine::DocumentStore> store;
  engine::InstrumentDocument live;
  std::vector<std::string_view> keys;
  std::shared_ptr<engine::CharacterBoard> board;
};

std::optional<engine::EngineDesign> builtin_design() {
  auto design = engine::Engine::design_from_documents(
      engine::builtin_netlist_text(), engine::builtin_manual_model_text(), std::nullopt);
  if (!design) return std::nullopt;
  return std::move(*design);
}

void BM_BoardRecompute(benchmark::State& state) {
  auto design = builtin_design();
  if (!design) {
    state.SkipWithError("the built-in design does not build");
    return;
  }
  const bool all = state.range(0) != 0;
  const bool worn = state.range(1) != 0;
  if (const auto first = static_cast<std::size_t>(state.range(2));
      first > 0 && first < design->controls.size()) {
    std::vector<engine::Control>& controls = design->controls.edit();
    controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(first), controls.end());
  }
  auto rig = std::make_unique<BoardRig>(*design);
  if (worn) {
    // Past 200 sets a control wears no further; the panel conductor's
    // health is spent after a few thousand.
    const int rounds = all ? 200 : 4000;
    for (int round = 0; round < rounds; ++round) {
      rig->move(all);
      rig->board->recompute();
      (void)rig->board->take();
    }
  }
  std::int64_t rounds = 0;
  std::int64_t published = 0;
  engine::TalliedJournal drained;
  for (auto _ : state) {
    if (!worn && ++rounds % 100 == 0) rig = std::make_unique<BoardRig>(*design);
    rig->move(all);
    // The records' way into the history is the store's cost, not the
    // character's: another reader drains them first.
    (void)rig->store->tally_reader().read(drained);
    const auto start = std::chrono::steady_clock::now();
    published += rig->board->recompute() ? 1 : 0;
    benchmark::DoNotOptimize(&rig->board->take());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  state.counters["controls"] = static_cast<double>(rig->keys.size());
  state.counters["published"] =
      benchmark::Counter(static_cast<double>(published), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BoardRecompute)
    ->ArgNames({"all", "worn", "first"})
    ->ArgsProduct({{0}, {0, 1}, {124, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// Setting every control takes the store's own work each round, which the
// manual time leaves out: a fixed count keeps the run short.
BENCHMARK(BM_BoardRecompute)
    ->ArgNames({"all", "worn", "first"})
    ->ArgsProduct({{1}, {0, 1}, {124}})
    ->Iterations(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardRecompute)
    ->ArgNames({"all", "worn", "first"})
    ->ArgsProduct({{1}, {0, 1}, {0}})
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_TallyRead(benchmark::State& state) {
  const auto design = builtin_design();
  if (!design) {
    state.SkipWithError("the built-in design does not build");
    return;
  }
  BoardRig rig(*design);
  engine::TallyReader reader = rig.store->tally_reader();
  engine::TalliedJournal journal;
  (void)reader.read(journal);
  for (auto _ : state) {
    rig.move(state.range(0) != 0);
    // The drain of the records is the store's; the copy is the read's.
    (void)rig.store->tally_reader().read(journal);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reader.read(journal));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  state.counters["keys"] = static_cast<double>(journal.tallies.panel.size());
}
BENCHMARK(BM_TallyRead)->ArgName("all")->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TallyRead)
    ->ArgName("all")
    ->Arg(1)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
