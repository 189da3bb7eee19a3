/*
 * Checks which voices each list pass keeps and which it hands to release, both in list order, and
 * that the passes do so without touching the heap. Small builders make voices that differ only in
 * the fields a rule reads, each carrying a tag. A table of cases then runs one pass apiece and
 * compares the surviving and released tags with two expected lists. The last test runs three
 * passes in a row over voices that own memory.
 */
#include "engine/src/models/modular/voice/modular_voice_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kModularNaN = std::numeric_limits<double>::quiet_NaN();

// Patches the rule reads the two-panel wiring of: EG1 as module 0 and,
// in the second, EG2 as module 1; one names neither, one has no wiring.
struct ModularListPatches {
  PatchPrototype eg1_only;
  PatchPrototype both;
  PatchPrototype neither;
  PatchPrototype unwired;
  ModularListPatches() {
    // emplace() must come first: roles starts out empty, and only an engaged one counts as wiring.
    eg1_only.roles.emplace().role[static_cast<std::size_t>(Ms20Role::Eg1)] = 0;
    both.roles.emplace().role[static_cast<std::size_t>(Ms20Role::Eg1)] = 0;
    both.roles->role[static_cast<std::size_t>(Ms20Role::Eg2)] = 1;
    // Engaged but with no role set, so the rule's loop finds no generator to ask; unwired keeps
    // roles empty, which takes the other branch and lets the peak alone keep a voice.
    neither.roles.emplace();
  }
};

// Voices hold plain pointers into this object, so it is static: the addresses stay valid for as
// long as any test's voices exist.
const ModularListPatches& modular_list_patches() {
  static const ModularListPatches patches;
  return patches;
}

// The voices are told apart by a tag in a field no rule reads.
int modular_tag(const ModularVoice& voice) { return static_cast<int>(voice.clip_count); }

std::vector<int> modular_tags(const std::vector<ModularVoice>& voices) {
  std::vector<int> out;
  for (const ModularVoice& voice : voices) out.push_back(modular_tag(voice));
  return out;
}

ModularVoice modular_listed(int id, bool transport, bool gate, double note = 60.0) {
  ModularVoice voice;
  voice.clip_count = static_cast<std::uint64_t>(id);
  voice.transport_voice = transport;
  voice.gate = gate;
  voice.note = note;
  // With no wiring behind it, a voice from here depends on its flags, peak and age until a caller
  // sets another patch.
  voice.patch = &modular_list_patches().unwired;
  return voice;
}

// The same unit serves as EG1 and EG2, since the rule finds a generator by the module index in the
// patch's roles and not by the name given here.
ModuleDsp modular_eg(std::uint8_t stage, double trigger) {
  Ms20State state = ms20_state_new("ms20-eg1", "eg1", 60.0);
  state.stage = stage;
  state.previous_trigger = trigger;
  return state;
}

// A released key voice with a peak of 0.5 whose wiring names EG1 (module
// 0) and, when `eg2` is given, EG2 (module 1).
ModularVoice modular_wired(int id, std::uint64_t age, ModuleDsp eg1, std::optional<ModuleDsp> eg2 = std::nullopt) {
  ModularVoice voice = modular_listed(id, false, false);
  voice.level = 0.5;
  voice.sample_count = age;
  // Order matters: the patches name EG1 as module 0 and EG2 as module 1, so EG1 is pushed first.
  voice.dsp.push_back(std::move(eg1));
  if (eg2) voice.dsp.push_back(std::move(*eg2));
  // Moving the value out of eg2 leaves the optional engaged, so this test still tells whether a
  // second generator was given.
  voice.patch = eg2 ? &modular_list_patches().both : &modular_list_patches().eg1_only;
  return voice;
}

ModularVoice modular_aged(int id, double peak, std::uint64_t age, const PatchPrototype& patch) {
  ModularVoice voice = modular_listed(id, false, false);
  voice.level = peak;
  voice.sample_count = age;
  voice.patch = &patch;
  return voice;
}

// Takes the list by value so that a case can hand over temporaries; survivors are returned and
// released tags are appended through the pointer.
template <class Rule>
std::vector<int> modular_survivors(std::vector<ModularVoice> voices, Rule rule, std::vector<int>* released) {
  // The tag is read inside the callback, while the voice is still whole; nothing keeps the
  // reference afterwards.
  rule(voices, [released](ModularVoice& gone) { released->push_back(modular_tag(gone)); });
  return modular_tags(voices);
}

TEST(ModularVoiceLists, EachKeepRuleAtItsBoundariesReleasingInListOrder) {
  const ModularListPatches& patches = modular_list_patches();
  struct Case {
    const char* what;
    std::function<std::vector<int>(std::vector<int>*)> run;
    std::vector<int> kept;
    std::vector<int> released;
  };
  const Case cases[] = {
      {"an empty list",
       [](std::vector<int>* r) {
         // The generic lambda is needed because a function template's name cannot itself be passed
         // as the rule.
         return modular_survivors({}, [](auto& v, auto release) { modular_voices_prune(v, release); }, r);
       },
       {},
       {}},
      {"prune: patch voice, EG gate 0.5 at ages 4095 and 4096, gate 0.6 and NaN, EG2, other units",
       [&patches](std::vector<int>* r) {
         std::vector<ModularVoice> v;
         ModularVoice patch = modular_listed(1, true, false);
         // Peak and age both fail their tests here, which leaves the transport flag as the one
         // reason to stay.
         patch.level = 0.0;
         patch.sample_count = 441000;  // ten seconds old and silent
         v.push_back(std::move(patch));
         // Voices 2 and 3 have a finished EG1 (stage 0, gate exactly 0.5), so age decides: 4095 <
         // 4096 stays, 4096 < 4096 is false and goes.
         v.push_back(modular_wired(2, 4095, modular_eg(0, 0.5)));
         v.push_back(modular_wired(3, 4096, modular_eg(0, 0.5)));
         v.push_back(modular_wired(4, 5000, modular_eg(0, 0.6)));
         v.push_back(modular_wired(5, 5000, modular_eg(0, kModularNaN)));
         v.push_back(modular_wired(6, 5000, modular_eg(0, 0.0), modular_eg(6, 0.0)));  // EG2 releasing
         v.push_back(modular_wired(7, 5000, modular_eg(0, 0.0), modular_eg(0, 0.0)));  // both finished
         v.push_back(modular_wired(8, 5000, ms20_state_new("ms20-vco", "vco1", 60.0)));  // another unit runs
         v.push_back(modular_wired(9, 5000, GenericDsp{}));  // not a two-panel unit: runs
         v.push_back(modular_aged(10, 0.5, 4096, patches.neither));  // names neither: finished
         v.push_back(modular_aged(11, 0.5, 1000000, patches.unwired));  // no wiring: the peak decides
         // A peak of 1e-4 does not count as above the silence level, and a NaN peak fails the
         // comparison too; both voices fall through to the age test and go at 4096.
         v.push_back(modular_aged(12, 1e-4, 4096, patches.unwired));
         v.push_back(modular_aged(13, kModularNaN, 4096, patches.unwired));
         // Silent and old, so only the key being down keeps this one.
         ModularVoice key = modular_listed(14, false, true);
         key.level = 0.0;
         key.sample_count = 1000000;
         v.push_back(std::move(key));
         return modular_survivors(std::move(v), [](auto& l, auto release) { modular_voices_prune(l, release); }, r);
       },
       {1, 2, 4, 5, 6, 8, 9, 11, 14},
       {3, 7, 10, 12, 13}},
      {"keep patch",
       [](std::vector<int>* r) {
         std::vector<ModularVoice> v;
         v.push_back(modular_listed(1, false, true));
         v.push_back(modular_listed(2, true, false));
         v.push_back(modular_listed(3, false, true));
         return modular_survivors(std::move(v), [](auto& l, auto release) { modular_voices_keep_patch(l, release); }, r);
       },
       {2},
       {1, 3}},
      {"keep patch without a patch voice",
       [](std::vector<int>* r) {
         std::vector<ModularVoice> v;
         v.push_back(modular_listed(1, false, true));
         return modular_survivors(std::move(v), [](auto& l, auto release) { modular_voices_keep_patch(l, release); }, r);
       },
       {},
       {1}},
      {"keep held",
       [](std::vector<int>* r) {
         std::vector<ModularVoice> v;
         // A released key is the one kind this pass drops; the patch voice stays although its gate
         // is low.
         v.push_back(modular_listed(1, false, false));
         v.push_back(modular_listed(2, true, false));
         v.push_back(modular_listed(3, false, true));
         return modular_survivors(std::move(v), [](auto& l, auto release) { modular_voices_keep_held(l, release); }, r);
       },
       {2, 3},
       {1}},
      {"drop note passes the patch voice and a NaN note by",
       [](std::vector<int>* r) {
         std::vector<ModularVoice> v;
         // Voice 1 has the dropped note but is the patch voice. Voice 4 stays because NaN != 60.0
         // is true. Voices 2 and 5 both go, so the gate plays no part.
         v.push_back(modular_listed(1, true, false, 60.0));
         v.push_back(modular_listed(2, false, true, 60.0));
         v.push_back(modular_listed(3, false, true, 62.0));
         v.push_back(modular_listed(4, false, true, kModularNaN));
         v.push_back(modular_listed(5, false, false, 60.0));
         return modular_survivors(
             std::move(v), [](auto& l, auto release) { modular_voices_drop_note(l, 60.0, release); }, r);
       },
       {1, 3, 4},
       {2, 5}},
  };
  for (const Case& c : cases) {
    std::vector<int> released;
    // This line has to run before the next one, as calling run is what fills released.
    EXPECT_EQ(c.run(&released), c.kept) << c.what;
    EXPECT_EQ(released, c.released) << c.what;
  }
}

TEST(ModularVoiceLists, APassMovesVoicesWithoutAllocatingOrFreeing) {
  std::vector<ModularVoice> voices;
  for (int id = 0; id < 16; ++id) {
    // Even tags are past the minimum age with a finished EG1, so the prune takes those eight; odd
    // tags, at age 10, are left for the later passes.
    ModularVoice voice = modular_wired(id, id % 2 == 0 ? 5000 : 10, modular_eg(0, 0.2));
    voice.outputs.assign(32, 0.0);  // memory the pass must not free
    voices.push_back(std::move(voice));
  }
  std::vector<ModularVoice> pool;
  // Reserved before counting starts, so that push_back in the release callback has room for all 16
  // voices and cannot allocate.
  pool.reserve(16);
  const auto to_pool = [&pool](ModularVoice& gone) { pool.push_back(std::move(gone)); };
  {
    const test::CountedHeapCalls counted;
    modular_voices_prune(voices, to_pool);
    // No voice plays 61 (all have the default 60), so this pass walks the eight left and releases
    // none; the next one, finding no patch voice, releases them all.
    modular_voices_drop_note(voices, 61.0, to_pool);
    modular_voices_keep_patch(voices, to_pool);
    EXPECT_EQ(counted.calls(), 0U);
  }
  EXPECT_TRUE(voices.empty());
  ASSERT_EQ(pool.size(), 16U);
  // Each buffer reached the pool along with its voice, so the moves carried it over at full
  // length.
  for (const ModularVoice& voice : pool) EXPECT_EQ(voice.outputs.size(), 32U);
}

}  // namespace
}  // namespace engine
