// The engine's Sound entry: a document prepared into one record off the
// audio thread, the text command with its nesting limit, and the swap the
// audio thread makes.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-model/state_param_table.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/builtins/builtin_manual_model.h"
#include "engine/src/builtins/builtin_netlist.h"
#include "engine/src/design/norb44_sound_rows.h"
#include "engine/src/engine.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "engine/src/models/norb44/norb44.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"

namespace engine {
namespace {

// The "sound" switch of the build word.
constexpr std::uint32_t kSoundSwitch = 0x400;

// The module's Norb44 engine built under the shipped word, or with "sound"
// switched on as well.
Engine norb44_engine(bool sound) {
  // Both variants read the same two documents and differ only in the build word, so a difference
  // between them comes from the switch.
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt,
                                      sound ? kShippedBuildFeatures | kSoundSwitch : kShippedBuildFeatures);
  // A failed build throws its own message, which ends the test; a fatal gtest assertion cannot be
  // used in a function that returns a value.
  if (!built) throw std::runtime_error(built.error());
  return std::move(*built);
}

// The record last handed to the voice, applied or not.
const PreparedSoundRef& held(Engine& engine) {
  // The result refers to the model's live field, so a test that wants to compare across commands
  // has to copy it first. The cast is to the outermost model and throws std::bad_cast when that is
  // not a Norb44Model.
  return dynamic_cast<Norb44Model&>(EngineTestAccess::model(engine)).state.sound_record;
}

// `levels` arrays inside one another, the outermost being level 1.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(EngineSound, ABuiltEngineHasSetTheStateTableWithThePluginsOwnRows) {
  const Engine engine = norb44_engine(false);
  const std::vector<pellam::ParamRow>* table = pellam::state_param_table();
  ASSERT_NE(table, nullptr);
  const std::vector<pellam::ParamRow>& pellam_rows = pellam::param_table();
  const std::vector<pellam::ParamRow>& own = norb44_sound_rows();
  // Without this the loop could pass with no row of the plugin's own in the table.
  ASSERT_FALSE(own.empty());
  ASSERT_EQ(table->size(), pellam_rows.size() + own.size());
  for (std::size_t i = 0; i < table->size(); ++i) {
    // The pellam rows come first and the plugin's rows follow in their own order, so index
    // pellam_rows.size() has to hold own[0].
    const std::string& want = i < pellam_rows.size() ? pellam_rows[i].key : own[i - pellam_rows.size()].key;
    ASSERT_EQ((*table)[i].key, want) << i;
  }
  // A second engine leaves the table as the first made it.
  const Engine second = norb44_engine(true);
  // The same address as before shows that the table was not rebuilt, even though the second engine
  // has another build word.
  EXPECT_EQ(pellam::state_param_table(), table);
}

TEST(EngineSound, TheCommandHandsThePreparedSoundToTheVoice) {
  Engine engine = norb44_engine(true);
  EXPECT_EQ(held(engine), nullptr);
  // The empty first slot counts, so the gate lands in patterns_b[1]. The scale notes 0 and 7
  // become bits 0 and 7 of the mask, which is 129.
  engine.sound_command(R"({"steps": {"b.pat": {"slots": [{}, {"gate": [3, 0]}]}}, "scale": [0, 7]})");
  const PreparedSoundRef first = held(engine);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->patterns.patterns_b[1].gate[0], 3);
  EXPECT_EQ(first->patterns.patterns_b[1].gate[1], 0);
  EXPECT_EQ(first->patterns.scale_mask, (1u << 0) | (1u << 7));
  EXPECT_FALSE(first->materials.assigned);

  // Text that is no JSON changes nothing; null is the Sound that clears.
  engine.sound_command(R"({"scale": [)");
  EXPECT_EQ(held(engine), first);
  // Raised between the two commands so that the check below can tell that a record is stamped with
  // the generation current when it is prepared.
  raise_material_generation();
  engine.sound_command("null");
  ASSERT_NE(held(engine), first);
  EXPECT_EQ(held(engine)->patterns.scale_mask, 0u);
  EXPECT_EQ(held(engine)->materials.generation, material_generation());
  // Even the clearing record carries a layer_a that can be dereferenced; only the materials inside
  // it are null.
  EXPECT_EQ(held(engine)->materials.layer_a->noise, nullptr);
}

TEST(EngineSound, TextNestedOneHundredAndTwentyEightLevelsIsRefused) {
  struct Case {
    std::string text;
    bool taken;
  };
  // The limit counts objects as well as arrays: 127 levels pass and 128 do not, so an object
  // around 127 arrays is refused and one around 126 is taken. The last row goes far past the
  // limit, where the text must be refused without exhausting the stack.
  const Case cases[] = {
      {nested_arrays(127), true},
      {nested_arrays(128), false},
      {R"({"variations": )" + nested_arrays(127) + "}", false},
      {R"({"variations": )" + nested_arrays(126) + "}", true},
      {nested_arrays(100000), false},
  };
  Engine engine = norb44_engine(true);
  for (const Case& c : cases) {
    // Each case starts from a freshly taken record. The copy in before keeps that record alive, so
    // a new one cannot appear at the same address and look unchanged.
    engine.sound_command("{}");
    const PreparedSoundRef before = held(engine);
    engine.sound_command(c.text);
    EXPECT_EQ(held(engine) != before, c.taken) << c.text.size();
  }
}

TEST(EngineSound, WithSoundOffOrAnotherModelNothingIsTakenOrRead) {
  const PreparedSoundRef record = Engine::prepare_sound(nlohmann::json::object());
  Engine off = norb44_engine(false);
  off.sound_command("{}");
  EXPECT_EQ(held(off), nullptr);
  // An engine that does not take the record hands back the very one it was given; one that takes
  // it returns the record it replaced.
  EXPECT_EQ(off.take_sound_record(record), record);
  EXPECT_EQ(held(off), nullptr);

  EngineDesign twin = test::design_with({"twin"});
  // Every feature bit is set, the sound switch included, so the refusal below can only come from
  // the model.
  twin.build_features = 0xFFFFFFFF;
  Engine other(std::move(twin));
  EXPECT_EQ(other.take_sound_record(record), record);
  // Nothing is compared here; the command just has to return without throwing on a model that has
  // no Sound.
  other.sound_command("{}");
}

TEST(EngineSound, TheAudioThreadSwapsRecordsWithoutAllocatingOrLocking) {
  Engine engine = norb44_engine(true);
  engine.sound_command(R"({"scale": [1]})");
  const PreparedSoundRef first = held(engine);
  PreparedSoundRef next = Engine::prepare_sound(nlohmann::json::parse(R"({"scale": [2]})"));
  // The raw pointer is read now because next is empty once it has been moved into the engine.
  const PreparedSound* next_record = next.get();
  // Declared outside the counted scope, so that letting go of the old record is not part of what
  // is measured.
  PreparedSoundRef replaced;
  std::size_t heap_calls = 0;
  std::size_t lock_calls = 0;
  const std::uint64_t locks = common::audio_thread_blocking_locks();
  {
    const common::AudioThreadScope audio;
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls waits;
    replaced = engine.take_sound_record(std::move(next));
    // The counts are copied out before the scope ends, and the assertions run after it, so gtest's
    // own allocations and locks are not counted.
    heap_calls = heap.calls();
    lock_calls = waits.calls();
  }
  EXPECT_EQ(heap_calls, 0u);
  EXPECT_EQ(lock_calls, 0u);
  EXPECT_EQ(common::audio_thread_blocking_locks(), locks);
  EXPECT_EQ(replaced, first);
  EXPECT_EQ(held(engine).get(), next_record);
}

TEST(EngineSound, AMaterialThatArrivesLaterReachesTheRefreshedRecord) {
  const pellam::MaterialRef later = material_test::new_test_material();
  const pellam::MaterialRef now = material_test::held_material(true);
  // The extra braces around each list of pairs make a JSON array of objects; a bare list of pairs
  // that start with strings becomes an object.
  const nlohmann::json document = {
      {"materials",
       {{{"id", "later"}, {"hash", later->content_hash.to_text()}}, {{"id", "now"}, {"hash", now->content_hash.to_text()}}}},
      {"assign", {{"b.s3", "later"}, {"a.hm1.b", "now"}}},
      {"steps", {{"a.pat", {{"slots", {{{"vel", {90}}}}}}}}},
      {"curves", {{"lfo.2", {{"pts", {{0, 1}, {1, 0}}}}}}}};
  const PreparedSoundRef first = Engine::prepare_sound(document);
  EXPECT_TRUE(first->materials.assigned);
  // The document names this material by hash, but it is not held yet, so its place is null while
  // assigned is already true. Names count from 1 and arrays from 0: "b.s3" is sources[2] of layer
  // b, and "a.hm1.b" is spectra_b[0] of layer a.
  EXPECT_EQ(first->materials.layer_b->sources[2], nullptr);
  EXPECT_EQ(first->materials.layer_a->spectra_b[0], now);

  // The material is held before the generation is raised, so a refresh at the new generation finds
  // it.
  material_test::hold_material(later, false);
  raise_material_generation();
  const PreparedSoundRef refreshed = Engine::refresh_sound_materials(*first);
  EXPECT_GT(refreshed->materials.generation, first->materials.generation);
  EXPECT_EQ(refreshed->materials.layer_b->sources[2], later);
  EXPECT_EQ(refreshed->materials.layer_a->spectra_b[0], now);
  // The patterns are the first record's: the same document and curves.
  EXPECT_EQ(refreshed->patterns.doc, first->patterns.doc);
  EXPECT_EQ(refreshed->patterns.curves, first->patterns.curves);
  EXPECT_EQ(refreshed->patterns.patterns_a, first->patterns.patterns_a);
  EXPECT_EQ(refreshed->patterns.patterns_a[0].vel[0], 90);
  // The first record is left as it was.
  EXPECT_EQ(first->materials.layer_b->sources[2], nullptr);
}

}  // namespace
}  // namespace engine
