// The circuit character of the built-in design, worked out beside the audio
// thread, given a vintage (so the parts age) and a history of panel sets and
// notes. BM_CharacterRecompute/n: one recompute from the running tallies
// after n applied commands, as the drain does when a command arrives.
// BM_CharacterFromHistory/n: the character walked out of the history
// itself (sort, replay and count), the cost the tallies replace; a history
// never holds more than the 4,000 entries it is folded at.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/character/character_board.h"
#include "engine/src/character/component_roles.h"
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

}  // namespace
