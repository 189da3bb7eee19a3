/*
 * Checks which voices each removal pass keeps, that the passes preserve order, and that they leave
 * the heap alone when given somewhere to put what they remove. A pass edits the caller's vector in
 * place; a removed voice that owns memory can be moved into a RetiredVoices sink, which frees it
 * later on drain. The tests tag the voices, run a pass and compare the tags left. The last two
 * tests cover index lists built from counts and from named switches.
 */
#include "engine/src/voices/voice_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Minimal records on the fields the models' keep-rules read.
struct OctetListPatch {
  double amp_level = 0.0;
};
// The unique_ptr makes this record move-only, so the lists of it are filled with push_back and
// handed over with std::move; a braced list would need copies.
struct OctetListVoice {
  int id = 0;
  bool gate = false;
  std::uint64_t sample_counter = 0;
  std::unique_ptr<OctetListPatch> octet_state;
};
struct Norb44Envelope {
  std::uint8_t stage = 0;
  double level = 0.0;
};
struct Norb44Voice {
  int id = 0;
  bool gate = false;
  Norb44Envelope amp_env;
};

// The voices are told apart by a tag in a field the rule under test does
// not read.
int tag(const GenericVoice& voice) { return static_cast<int>(voice.seed); }
// For a GenericVoice the plain overload above is the better match, so this template serves the
// records that have an id.
template <class Voice>
int tag(const Voice& voice) {
  return voice.id;
}
template <class Voice>
std::vector<int> tags(const std::vector<Voice>& voices) {
  std::vector<int> out;
  for (const Voice& voice : voices) out.push_back(tag(voice));
  return out;
}

GenericVoice generic(int id, bool gate, double amp, double mod = 0.0, bool on_mod = false,
                     double note = 60.0) {
  GenericVoice voice;
  voice.seed = static_cast<std::uint32_t>(id);
  voice.gate = gate;
  voice.amp_env.level = amp;
  voice.mod_env.level = mod;
  voice.amp_on_mod_env = on_mod;
  voice.note = note;
  return voice;
}

// Without an amplitude the state pointer stays null, a case the prune rule has to accept.
OctetListVoice octet(int id, bool gate, std::uint64_t age, std::optional<double> amplitude) {
  OctetListVoice voice{id, gate, age, nullptr};
  if (amplitude) voice.octet_state = std::make_unique<OctetListPatch>(OctetListPatch{*amplitude});
  return voice;
}

// The list is taken by value, so the rule edits this copy and the tags are read from what it
// leaves.
template <class Voice, class Rule>
std::vector<int> survivors(std::vector<Voice> voices, Rule rule) {
  rule(voices);
  return tags(voices);
}

TEST(VoiceLists, EachKeepRuleAtItsBoundaries) {
  struct Case {
    const char* what;
    std::function<std::vector<int>()> run;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"an empty list stays empty",
       [] { return survivors(std::vector<GenericVoice>{}, [](auto& v) { generic_voices_prune(v); }); },
       {}},
      {"generic: gate, threshold exactly and just above, NaN, envelope 2 driving",
       [] {
         // An ungated voice stays only while its level is above 1e-4. A level exactly there goes,
         // and so does NaN, as no comparison with it is true.
         std::vector<GenericVoice> v;
         v.push_back(generic(1, false, 1e-4));
         v.push_back(generic(2, false, 1.00001e-4));
         v.push_back(generic(3, false, kNaN));
         v.push_back(generic(4, true, 0.0));
         v.push_back(generic(5, false, 0.0, 0.5, true));  // envelope 1 silent, 2 sounding
         // The flag picks which envelope is tested: voice 5 stays on its second envelope's 0.5,
         // while voice 6 goes despite 0.9 on its first.
         v.push_back(generic(6, false, 0.9, 1e-4, true));
         v.push_back(generic(7, false, 0.9, 0.0, false));
         return survivors(std::move(v), [](auto& l) { generic_voices_prune(l); });
       },
       {2, 4, 5, 7}},
      {"generic: keep gated",
       [] {
         std::vector<GenericVoice> v;
         // All four are sounding, so only the gate can separate them.
         for (int id = 1; id <= 4; ++id) v.push_back(generic(id, id % 2 == 1, 1.0));
         return survivors(std::move(v), [](auto& l) { generic_voices_keep_gated(l); });
       },
       {1, 3}},
      {"generic: drop note, a NaN note kept",
       [] {
         std::vector<GenericVoice> v;
         v.push_back(generic(1, true, 1.0, 0.0, false, 60.0));
         v.push_back(generic(2, true, 1.0, 0.0, false, 61.0));
         v.push_back(generic(3, true, 1.0, 0.0, false, kNaN));
         // The gate plays no part here: voices 1 and 4 both go because their note is 60.
         v.push_back(generic(4, false, 0.0, 0.0, false, 60.0));
         return survivors(std::move(v), [](auto& l) { generic_voices_drop_note(l, 60.0); });
       },
       {2, 3}},
      {"octet: age 63 and 64, amplitude at and above the threshold, NaN",
       [] {
         std::vector<OctetListVoice> v;
         // Below an age of 64 samples a voice is kept whatever its level; from 64 on, an ungated
         // voice needs a state with an amplitude above 1e-4, and a null state counts as silent.
         v.push_back(octet(1, false, 63, std::nullopt));
         v.push_back(octet(2, false, 64, std::nullopt));
         v.push_back(octet(3, false, 64, 1e-4));
         v.push_back(octet(4, false, 64, 2e-4));
         v.push_back(octet(5, false, 1000, kNaN));
         v.push_back(octet(6, true, 1000, 0.0));
         return survivors(std::move(v), [](auto& l) { octet_voices_prune(l); });
       },
       {1, 4, 6}},
      {"norb44: release below, at and NaN; attack at 0; idle; gated idle",
       [] {
         // Unlike the generic rule, this one drops a releasing voice only when its level is below
         // 1e-4, so a level exactly there and a NaN both stay. Stages 1 and 2 stay even at level
         // 0, and stage 0 goes even at 0.5 unless gated.
         std::vector<Norb44Voice> v = {
             {1, false, {3, 0.00009}}, {2, false, {1, 0.0}},  {3, false, {3, kNaN}},
             {4, false, {3, 1e-4}},    {5, false, {0, 0.5}},  {6, true, {0, 0.0}},
             {7, false, {2, 0.0}},
         };
         return survivors(std::move(v), [](auto& l) { norb44_voices_prune(l); });
       },
       {2, 3, 4, 6, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.kept) << c.what;
}

TEST(VoiceLists, PassesAllocateAndFreeNothingAndRetiredVoicesAreFreedOnDrain) {
  // Room for 64 is more than the 16 voices removed below, so none has to be freed during the
  // counted passes.
  RetiredVoices<GenericVoice> retired(64);
  std::vector<GenericVoice> voices;
  voices.reserve(16);
  for (int id = 0; id < 16; ++id) {
    GenericVoice voice = generic(id, id % 4 == 0, 0.0);
    voice.wave.emplace();  // owned memory the removal must not free here
    voices.push_back(std::move(voice));
  }
  std::vector<Norb44Voice> norb44(16, Norb44Voice{0, false, {3, 1e-5}});
  const std::vector<std::string> names = {"sw1", "sw3"};
  const std::vector<double> values = {1.0, 1.0};
  {
    const test::CountedHeapCalls counted;
    // Twelve ungated voices go here; the four gated ones go in the next call, since their note is
    // 60.
    generic_voices_prune(voices, &retired);
    generic_voices_drop_note(voices, 60.0, &retired);
    norb44_voices_prune(norb44);
    const SwitchOffSteps off = ms20_switch_off_steps(8, names, values);
    // Eight steps less the two whose switches, sw1 and sw3, are at 1.
    EXPECT_EQ(off.count, 6U);
    EXPECT_EQ(counted.calls(), 0U);
  }
  EXPECT_TRUE(voices.empty());
  EXPECT_TRUE(norb44.empty());
  // Counting starts again only now, so the calls seen are those made by the drain.
  const test::CountedHeapCalls drained;
  retired.drain();
  EXPECT_GE(drained.calls(), 16U);  // the sixteen delay lines
}

TEST(VoiceLists, AFullRetirementSinkFreesInPlaceAndKeepsTheOrder) {
  // Four voices are removed but the sink holds two, so the other two are freed during the pass.
  RetiredVoices<GenericVoice> retired(2);
  std::vector<GenericVoice> voices;
  for (int id = 0; id < 6; ++id) voices.push_back(generic(id, id >= 4, 0.0));
  generic_voices_prune(voices, &retired);
  EXPECT_EQ(tags(voices), (std::vector<int>{4, 5}));
}

TEST(ModularFreeSlots, ListsTheUnfedModulesInRange) {
  const std::vector<std::uint64_t> counts = {0, 2, 0, 1};
  EXPECT_EQ(modular_free_slots(counts, 0, counts.size()), (std::vector<std::size_t>{0, 2}));
  // The range is half open and the results index the whole list: of entries 1 and 2, only 2 has a
  // count of zero.
  EXPECT_EQ(modular_free_slots(counts, 1, 3), (std::vector<std::size_t>{2}));
  // An end past the list is cut to its size.
  EXPECT_EQ(modular_free_slots(counts, 0, 99), (std::vector<std::size_t>{0, 2}));
  const std::vector<std::uint64_t> fed = {1, 3};
  const std::vector<std::size_t> none = modular_free_slots(fed, 0, fed.size());
  EXPECT_TRUE(none.empty());
  // With nothing to list, no memory is taken at all.
  EXPECT_EQ(none.capacity(), 0U);
  EXPECT_GE(modular_free_slots(counts, 0, 1).capacity(), 4U);
}

TEST(Ms20SwitchOffSteps, StepsWhoseSwitchIsAbsentOrLow) {
  const auto steps = [](std::uint64_t count, std::vector<std::string> names,
                        std::vector<double> values) {
    const SwitchOffSteps off = ms20_switch_off_steps(count, names, values);
    return std::vector<int>(off.view().begin(), off.view().end());
  };
  // Switch names count from 1 and steps from 0, so sw2 governs step 1. A value of 0.2 is low,
  // which leaves step 3 in the list.
  EXPECT_EQ(steps(5, {"sw2", "sw4"}, {1.0, 0.2}), (std::vector<int>{0, 2, 3, 4}));
  // A count of 12 is cut to 8 steps.
  EXPECT_EQ(steps(12, {"sw2", "sw4"}, {1.0, 0.2}), (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
  // Exactly 0.5 is on and 0.49 is off; NaN counts as on, because only a value that compares below
  // 0.5 is low.
  EXPECT_EQ(steps(3, {"sw1", "sw2", "sw3"}, {0.5, kNaN, 0.49}), (std::vector<int>{2}));
  // The first entry of a name decides.
  EXPECT_EQ(steps(2, {"sw1", "sw1", "sw2"}, {1.0, 0.0, 1.0}), (std::vector<int>{}));
  EXPECT_EQ(steps(0, {}, {}), (std::vector<int>{}));
}

}  // namespace
}  // namespace engine
