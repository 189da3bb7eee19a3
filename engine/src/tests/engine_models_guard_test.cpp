// The real-time guard over every model of the catalogue: each test design
// is built as the module builds its own, prepared, and played on the value
// path the audio object uses (`bind_value` once, `set_value` in the block),
// counting the heap calls and blocking locks of everything the audio thread
// calls. Work the host side does between blocks (the journal's drain) is not
// counted, as it runs beside the audio thread.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/engine.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

constexpr std::size_t kGuardFrames = 256;
constexpr int kGuardWarmUpBlocks = 8;
// Keys held from the first block; kits strike their drums on these too.
constexpr std::array<double, 6> kGuardKeys = {36.0, 38.0, 42.0, 48.0, 55.0, 60.0};

struct GuardTally {
  std::size_t heap = 0;
  std::size_t locks = 0;
  int blocks_with_any = 0;
  int first_block = -1;
};

// One model's engine with every control bound, its keys held and warmed up.
struct GuardRig {
  GuardRig(std::string_view model, EngineDesign design, double at_rate = 48000.0)
      : engine(std::move(design)), rate(at_rate) {
    engine.prepare(rate);
    drain = engine.journal_drain();
    for (const Control& control : engine.design().controls) {
      handles.push_back(engine.bind_value(control.name));
      controls.push_back(&control);
    }
    // The design's own sequencer runs too, so that what it reads is guarded.
    if (engine.has_sequencer()) {
      EXPECT_TRUE(engine.start_sequencer(rate).has_value()) << model;
    }
    for (const double key : kGuardKeys) play(key, true);
    for (int n = 0; n < kGuardWarmUpBlocks; ++n) render();
    drain();
  }

  void render() { engine.render(left, right); }

  // A key as the audio object plays it: the note, and its typed command
  // for the journal.
  void play(double key, bool on) {
    const auto note = static_cast<std::uint8_t>(key);
    if (on) {
      (void)engine.note_on(key, rate, false);
      (void)engine.apply_command(NoteOn{note, 0.8}, "guard");
    } else {
      engine.note_off(key);
      (void)engine.apply_command(NoteOff{note}, "guard");
    }
  }

  // The control's value at `share` of its range (a range that is not
  // finite reads the share itself).
  double at(std::size_t c, double share) const {
    const double lo = controls[c]->min;
    const double hi = controls[c]->max;
    return std::isfinite(lo) && std::isfinite(hi) ? lo + (hi - lo) * share : share;
  }

  // `blocks` blocks, each after `block(n)` set what moves; a note starts
  // and an earlier one ends in every block, as a player's hands do.
  GuardTally run(int blocks, const std::function<void(int)>& block) {
    GuardTally tally;
    for (int n = 0; n < blocks; ++n) {
      std::size_t heap_calls = 0;
      std::size_t lock_calls = 0;
      {
        const test::CountedLockCalls locks;
        const test::CountedHeapCalls heap;
        block(n);
        play(64.0 + n % 12, true);
        if (n > 0) play(64.0 + (n - 1) % 12, false);
        render();
        heap_calls = heap.calls();
        lock_calls = locks.calls();
      }
      if (heap_calls + lock_calls > 0) {
        if (tally.first_block < 0) tally.first_block = n;
        ++tally.blocks_with_any;
      }
      tally.heap += heap_calls;
      tally.locks += lock_calls;
      drain();
    }
    return tally;
  }

  Engine engine;
  double rate;
  std::function<void()> drain;
  std::vector<std::size_t> handles;
  std::vector<const Control*> controls;
  std::vector<float> left = std::vector<float>(kGuardFrames);
  std::vector<float> right = std::vector<float>(kGuardFrames);
};

std::string guard_described(const GuardTally& t) {
  return std::to_string(t.heap) + " heap calls, " + std::to_string(t.locks) + " blocking locks in " +
         std::to_string(t.blocks_with_any) + " blocks, the first block " + std::to_string(t.first_block);
}

// The modular family has no fixture of its own (its design needs a modules
// document beside the netlist and the manual): the render tool's design
// file plays it.
constexpr std::string_view kModularDesign = "two_panel";

EngineDesign guarded_two_panel_design() {
  const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  const std::filesystem::path file = root.parent_path() / "tools" / "engine-render" / "designs" / "two_panel.json";
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  const nlohmann::json texts = nlohmann::json::parse(in, nullptr, false);
  EXPECT_TRUE(texts.is_object()) << file;
  if (!texts.is_object()) return EngineDesign{};
  auto design = Engine::design_from_documents(texts.at("netlist").dump(), texts.at("manual").dump(),
                                              texts.at("modules").dump());
  EXPECT_TRUE(design.has_value()) << (design ? "" : design.error());
  if (!design) return EngineDesign{};
  EXPECT_TRUE(design->modules && design->modules->kind == "modular");
  return std::move(*design);
}

std::vector<std::string> guarded_designs() {
  std::vector<std::string> names = test::design_fixture_names();
  names.emplace_back(kModularDesign);
  return names;
}

class EveryModel : public ::testing::TestWithParam<std::string> {
 protected:
  EngineDesign design() const {
    if (GetParam() == kModularDesign) return guarded_two_panel_design();
    return test::instantiate_fixture(test::read_design_fixture(GetParam()));
  }
};

// Every control moves for the first time inside a counted block, one more
// each block, while the ones moved before keep moving, so that the last
// blocks move all of them at once.
TEST_P(EveryModel, EveryControlsFirstMoveAllocatesNothing) {
  GuardRig rig(GetParam(), design());
  const std::size_t count = rig.handles.size();
  const GuardTally tally = rig.run(static_cast<int>(count) + 8, [&](int n) {
    const std::size_t moved = std::min(count, static_cast<std::size_t>(n) + 1);
    for (std::size_t c = 0; c < moved; ++c) {
      const double share = c == static_cast<std::size_t>(n)
                               ? 1.0
                               : 0.5 + 0.45 * std::sin(0.07 * n + static_cast<double>(c));
      rig.engine.set_value(rig.handles[c], rig.at(c, share), "guard");
    }
  });
  const std::string first = tally.first_block >= 0 && static_cast<std::size_t>(tally.first_block) < count
                                ? std::string(rig.controls[static_cast<std::size_t>(tally.first_block)]->name)
                                : std::string();
  EXPECT_EQ(tally.heap + tally.locks, 0U) << GetParam() << ": " << guard_described(tally) << " (" << first << ")";
}

// Every control (each switch, mode and knob) to the top of its range in
// even blocks and the bottom in odd ones, all at once.
TEST_P(EveryModel, EverySwitchToggledEveryBlockAllocatesNothing) {
  GuardRig rig(GetParam(), design());
  const GuardTally tally = rig.run(48, [&](int n) {
    for (std::size_t c = 0; c < rig.handles.size(); ++c) {
      rig.engine.set_value(rig.handles[c], rig.at(c, n % 2 == 0 ? 1.0 : 0.0), "guard");
    }
  });
  EXPECT_EQ(tally.heap + tally.locks, 0U) << GetParam() << ": " << guard_described(tally);
}

// Every control creeping by a hair for three blocks, then jumping across
// its range, a level resting at 0 for a block in each round: what a block
// skips while a value holds or barely moves (a silent send left unmixed, a
// slow cutoff's coefficients on a line between knots) is switched on and
// off from one block to the next, in both directions.
TEST_P(EveryModel, EveryControlCreepingAndJumpingAllocatesNothing) {
  GuardRig rig(GetParam(), design());
  const GuardTally tally = rig.run(48, [&](int n) {
    const double base = (n / 4) % 2 == 0 ? 0.0 : 0.6;
    const double share = base + 1e-5 * static_cast<double>(n % 4);
    for (std::size_t c = 0; c < rig.handles.size(); ++c) {
      rig.engine.set_value(rig.handles[c], rig.at(c, share), "guard");
    }
  });
  EXPECT_EQ(tally.heap + tally.locks, 0U) << GetParam() << ": " << guard_described(tally);
}

// Prepared at 44.1 kHz, then notes that bring other rates: higher ones a
// model sizes for at prepare, and a lower one.
TEST_P(EveryModel, NotesAtAnotherRateThanPreparedAllocateNothing) {
  GuardRig rig(GetParam(), design(), 44100.0);
  for (const double rate : {96000.0, 192000.0, 22050.0, 44100.0}) {
    SCOPED_TRACE(rate);
    rig.rate = rate;
    const GuardTally tally = rig.run(12, [&](int n) {
      if (n == 0) rig.engine.all_notes_off();
      if (n == 1) {
        for (const double key : kGuardKeys) rig.play(key, true);
      }
    });
    EXPECT_EQ(tally.heap + tally.locks, 0U) << GetParam() << ": " << guard_described(tally);
  }
}

// A value set on the audio thread's path is heard at once and as the
// document's path gives it: the model reads nothing the slot path leaves
// behind in the document.
TEST_P(EveryModel, AValueSetOnTheSlotPathSoundsAsTheDocumentPathsValue) {
  GuardRig slot_path(GetParam(), design());
  GuardRig document_path(GetParam(), design());
  ASSERT_EQ(slot_path.handles.size(), document_path.handles.size());
  for (std::size_t c = 0; c < slot_path.handles.size(); ++c) {
    const double value = slot_path.at(c, c % 2 == 0 ? 0.8 : 0.2);
    slot_path.engine.set_value(slot_path.handles[c], value, "guard");
    (void)document_path.engine.apply_command(PanelSet{document_path.controls[c]->name, value}, "guard");
    slot_path.render();
    document_path.render();
    ASSERT_EQ(slot_path.left, document_path.left) << GetParam() << ": " << slot_path.controls[c]->name;
    ASSERT_EQ(slot_path.right, document_path.right) << GetParam() << ": " << slot_path.controls[c]->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryModel, ::testing::ValuesIn(guarded_designs()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

}  // namespace
}  // namespace engine
