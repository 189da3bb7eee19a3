/*
 * Tests preset loads, cable edits and document applies, with their undo, on a HostEngine built
 * over a product of four parameters and four jacks, and then the cable and preset reducers on a
 * bare VrelStore. The engine tests make a change through a public operation and compare up to
 * three views of it: the current state, the edits sent to the host notifier, and what
 * audio_context hands to the next block. The fixture takes the engine's first matrix away, so a
 * matrix seen later comes from the test's own cable changes. The reducer tests send hand-built
 * JSON payloads and read the store's state after apply and undo.
 */
#include "host/host_engine.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/host_reducers.h"
#include "host/tests/test_rows.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;

using host::testing::make_row;

// One output and three inputs, like the instrument; four parameters.
struct JackProduct {
  // The params callback captures this and returns a view of rows. A copied product would therefore
  // still show the rows of the object it was copied from, and the product has to live as long as
  // its descriptor is used.
  JackProduct() {
    // The ids 0 to 3 are what value(0) and HostEdit::id mean in the tests. The three numbers are
    // lowest, highest and default, so cutoff starts at 1000 and gain at 0 in a range of -60 to 6.
    rows = {make_row(0, "cutoff", 20.0, 20000.0, 1000.0), make_row(1, "mode", 0.0, 2.0, 0.0, ParamKind::Choice),
            make_row(2, "on", 0.0, 1.0, 1.0, ParamKind::Toggle), make_row(3, "gain", -60.0, 6.0, 0.0)};
    descriptor.id = "jack-product";
    descriptor.outputs = {"norb44:out"};
    // The position in this list is the jack's index in the patch matrix: note is 0, voct 1 and
    // gate 2. Reordering it breaks the tests that look at single matrix elements.
    descriptor.inputs = {"norb44:note", "norb44:voct", "norb44:gate"};
    descriptor.params = [this] { return std::span<const ParamDesc>(rows); };
    descriptor.default_cables = [] { return std::vector<Cable>{}; };
    descriptor.presets = [] { return std::vector<Preset>{{"As exported", {}, std::vector<Cable>{}}}; };
  }
  std::vector<ParamDesc> rows;
  ProductDescriptor descriptor;
};

// Each entry is one case of a load. The first Bright has a key without a row and no cable list,
// which keeps the cables; Patched has a gain above its range and a cable to no jack; Unpatched has
// an empty list, which removes the cables. The second Bright repeats the name, so a cutoff of 100
// after a load would show that the wrong entry was picked.
std::vector<Preset> test_presets() {
  return {
      {"Bright", {{"cutoff", 8000.0}, {"unknown", 3.0}}, std::nullopt},
      {"Patched", {{"gain", 99.0}}, std::vector<Cable>{{"norb44:out", "norb44:gate", 5}, {"norb44:out", "nowhere", 1}}},
      {"Unpatched", {}, std::vector<Cable>{}},
      {"Bright", {{"cutoff", 100.0}}, std::nullopt},
  };
}

// Builds the whole text the engine returns when a reducer refuses a command, so a test states just
// the type and the reason. Both are put in as they are, without escaping.
std::string refused(std::string_view type, std::string_view reason) {
  return "rejected: ReducerRefused { type_: CommandType(\"" + std::string(type) + "\"), reason: \"" +
         std::string(reason) + "\" }";
}

class HostEnginePresetsTest : public ::testing::Test {
 protected:
  HostEnginePresetsTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, test_presets())) {
    // Edits are stored in the order the engine sends them. Setup steps land here too, so a test
    // that counts edits clears the vector first.
    engine_->set_host_notifier([this](const HostEdit& edit) { edits_.push_back(edit); });
    // The first matrix of a new engine is not what these tests look at.
    (void)engine_->audio_context({});
  }

  // Returns a copy, so a list kept from before an undo still holds the old cables when it is
  // compared later.
  std::vector<Cable> cables() { return engine_->current_state().cables; }

  // Declared before engine_, because the engine is built from its descriptor.
  JackProduct product_;
  std::shared_ptr<HostEngine> engine_;
  std::vector<HostEdit> edits_;
};

// The setup leaves cutoff at 1000 and moves mode, gain and on off their defaults. Loading Bright
// then gives 8000, 0, 0 and 1, so all four values change, which the host edit count below depends
// on.
TEST_F(HostEnginePresetsTest, LoadGivesUnnamedParametersDefaultsAndUndoRestoresEverything) {
  ASSERT_TRUE(engine_->set_param("mode", 2.0, Source::Ui));
  ASSERT_TRUE(engine_->set_param("gain", -12.0, Source::Ui));
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:note", 3, Source::Ui));
  // Gives ext some content, so the later comparison shows that the load kept it and not just that
  // two empty maps are equal.
  ASSERT_TRUE(engine_->apply_doc({}, json{{"routes", json::array({1})}}, "doc", Source::Preset));
  // A value the host moved is live, not committed; the load must record it.
  ASSERT_TRUE(engine_->set_param("on", 0.0, Source::Host));
  // This snapshot holds the live 0 of the on switch. The undo has to come back to it although no
  // command had set it.
  const PluginState before = engine_->current_state();
  const std::uint64_t undo_before = engine_->history().undo;
  edits_.clear();

  const auto seq = engine_->load_preset("Bright");
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(*seq, engine_->revision());
  const PluginState loaded = engine_->current_state();
  // Only cutoff is named by the preset; the other three are row defaults. The maps are compared
  // whole, so the preset's key without a row would fail the test if it got into the state.
  const std::map<std::string, double> expected = {{"cutoff", 8000.0}, {"gain", 0.0}, {"mode", 0.0}, {"on", 1.0}};
  EXPECT_EQ(loaded.params, expected);
  EXPECT_EQ(loaded.preset, "Bright");
  // No cable list in the preset: the cable stays; and ext is untouched.
  EXPECT_EQ(loaded.cables, before.cables);
  EXPECT_EQ(loaded.ext, before.ext);
  EXPECT_EQ(engine_->param_values()->value(0), 8000.0);
  // A load is one undo step, however many values it moves.
  EXPECT_EQ(engine_->history().undo, undo_before + 1);

  // One begin, perform and end for each parameter the load moved: all four.
  ASSERT_EQ(edits_.size(), 12u);
  // The edits come in groups of three in id order: id 2 has its begin at index 6, its perform at 7
  // and its end at 8.
  for (std::uint32_t id = 0; id < 4; ++id) {
    EXPECT_EQ(edits_[3 * id].kind, HostEditKind::Begin);
    EXPECT_EQ(edits_[3 * id + 1].kind, HostEditKind::Perform);
    EXPECT_EQ(edits_[3 * id + 2].kind, HostEditKind::End);
    EXPECT_EQ(edits_[3 * id + 1].id, id);
  }
  // Index 1 is cutoff's perform edit. The host gets values scaled to 0..1, here 7980 / 19980,
  // about 0.399.
  EXPECT_DOUBLE_EQ(edits_[1].value, (8000.0 - 20.0) / (20000.0 - 20.0));

  ASSERT_TRUE(engine_->undo());
  // Compares the whole state, so the preset name has to come back along with the values, the
  // cables and ext.
  EXPECT_EQ(engine_->current_state(), before);
  ASSERT_TRUE(engine_->redo());
  EXPECT_EQ(engine_->current_state(), loaded);
}

// Names are matched byte for byte: another case, a trailing blank and an empty name are refused.
// The undo count of 1 at the end belongs to the good load, so the refused ones left no step
// behind.
TEST_F(HostEnginePresetsTest, LoadFindsTheFirstPresetOfTheExactName) {
  ASSERT_TRUE(engine_->load_preset("Bright"));
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 8000.0);
  for (const char* name : {"bright", "Bright ", ""}) {
    const auto refused_load = engine_->load_preset(name);
    ASSERT_FALSE(refused_load);
    EXPECT_EQ(refused_load.error(), std::string("no preset named ") + name);
  }
  EXPECT_EQ(engine_->history().undo, 1u);
}

// Goes through the three forms of a preset's cable list. Patched replaces the cable to note with
// its own, Bright has no list and leaves that cable alone, and Unpatched has an empty list and
// clears it.
TEST_F(HostEnginePresetsTest, LoadSetsReplacesOrKeepsCables) {
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:note", 0, Source::Ui));
  ASSERT_TRUE(engine_->load_preset("Patched"));
  // The unknown jack is dropped; the gain is clamped.
  EXPECT_EQ(cables(), (std::vector<Cable>{{"norb44:out", "norb44:gate", 5}}));
  EXPECT_EQ(engine_->current_state().params.at("gain"), 6.0);
  ASSERT_TRUE(engine_->load_preset("Bright"));
  EXPECT_EQ(cables().size(), 1u);
  ASSERT_TRUE(engine_->load_preset("Unpatched"));
  EXPECT_TRUE(cables().empty());
}

TEST_F(HostEnginePresetsTest, CableRefusalTexts) {
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:gate", 1, Source::Ui));
  const std::uint64_t undo_before = engine_->history().undo;
  // The three operations run in order while this array is filled, before the loop starts, so the
  // checks after the loop see what all of them left. The two refused connects carry the reducer's
  // wrapper text; the disconnect's answer is plain.
  const struct {
    std::expected<std::uint64_t, std::string> result;
    std::string error;
  } cases[] = {
      {engine_->connect_cable("norb44:out", "norb44:gate", 9, Source::Ui),
       refused("cable.connect", "norb44:out -> norb44:gate is already patched")},
      {engine_->connect_cable("norb44:gate", "norb44:out", 0, Source::Ui),
       refused("cable.connect", "no such jacks: norb44:gate -> norb44:out")},
      {engine_->disconnect_cable("norb44:out", "norb44:voct", Source::Ui), "norb44:out -> norb44:voct is not patched"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error(), c.error);
  }
  // The tag is still 1: the refused connect with tag 9 did not retag the existing cable.
  EXPECT_EQ(cables(), (std::vector<Cable>{{"norb44:out", "norb44:gate", 1}}));
  EXPECT_EQ(engine_->history().undo, undo_before);
}

// Takes out the middle one of three cables. The lists are compared in order, so putting the cable
// back at the end, or without its tag 2, would fail.
TEST_F(HostEnginePresetsTest, UndoOfADisconnectPutsTheCableBackInItsPlaceWithItsTag) {
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:note", 1, Source::Ui));
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:voct", 2, Source::Ui));
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:gate", 3, Source::Ui));
  const std::vector<Cable> three = cables();
  ASSERT_TRUE(engine_->disconnect_cable("norb44:out", "norb44:voct", Source::Ui));
  EXPECT_EQ(cables().size(), 2u);
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(cables(), three);
  // The second undo goes on to the connect of gate, which leaves note and voct.
  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(cables().size(), 2u);
}

// Each element stands for one input, and its lowest bit for the product's single output. Cables to
// note and gate therefore set elements 0 and 2 to 1 and leave voct's element 1 at 0.
TEST_F(HostEnginePresetsTest, PatchMatrixBitsFollowTheCables) {
  EXPECT_EQ(engine_->patch_matrix(), PatchMatrix{});
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:note", 0, Source::Ui));
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:gate", 0, Source::Ui));
  PatchMatrix expected{};
  expected[0] = 1;
  expected[2] = 1;
  EXPECT_EQ(engine_->patch_matrix(), expected);
}

TEST_F(HostEnginePresetsTest, ACableChangeReachesTheAudioSideOnceAndOnlyTheNewest) {
  TransportSnapshot transport;
  transport.tempo = 128.0;
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:gate", 0, Source::Ui));
  // Taking a context also takes the waiting matrix, so each call here stands for one audio block.
  AudioContext first = engine_->audio_context(transport);
  ASSERT_TRUE(first.new_matrix);
  EXPECT_EQ((*first.new_matrix)[2], 1u);
  EXPECT_FALSE(first.new_document);
  EXPECT_EQ(first.transport.tempo, 128.0);
  ASSERT_TRUE(first.values);
  EXPECT_EQ(first.values->value(0), 1000.0);
  // The feedback handle is the engine itself.
  ASSERT_EQ(first.feedback.get(), static_cast<HostFeedback*>(engine_.get()));
  first.feedback->set_voices(2);
  // The stored number is the count plus one: 2 voices read as 3. That leaves 0 to mean that no
  // count has come yet.
  EXPECT_EQ(engine_->voices_reported(), 3u);

  EXPECT_FALSE(engine_->audio_context(transport).new_matrix);

  // Two changes between blocks: only the second arrives.
  ASSERT_TRUE(engine_->connect_cable("norb44:out", "norb44:note", 0, Source::Ui));
  ASSERT_TRUE(engine_->disconnect_cable("norb44:out", "norb44:gate", Source::Ui));
  const AudioContext next = engine_->audio_context(transport);
  ASSERT_TRUE(next.new_matrix);
  PatchMatrix expected{};
  expected[0] = 1;
  // The matrix is a complete picture and not a difference. It has the new cable to note and no
  // longer the one to gate, so skipping the state in between loses nothing.
  EXPECT_EQ(*next.new_matrix, expected);

  // A parameter change sends neither a matrix nor a document.
  ASSERT_TRUE(engine_->set_param("cutoff", 300.0, Source::Ui));
  const AudioContext quiet = engine_->audio_context(transport);
  EXPECT_FALSE(quiet.new_matrix);
  EXPECT_FALSE(quiet.new_document);
  EXPECT_EQ(quiet.values->value(0), 300.0);
}

TEST_F(HostEnginePresetsTest, DocApplySetsValuesAndDocumentAndUndoRestoresBoth) {
  ASSERT_TRUE(engine_->set_param("gain", -6.0, Source::Ui));
  edits_.clear();
  const json doc = {{"routes", json::array({{{"slot", 1}}})}};
  const auto seq = engine_->apply_doc({{"cutoff", 50000.0}, {"gain", -3.0}}, doc, "brighter", Source::Ui);
  ASSERT_TRUE(seq) << seq.error();
  EXPECT_EQ(*seq, engine_->revision());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 20000.0);
  EXPECT_EQ(engine_->doc_json(), doc);

  const vrel::CommittedEntry last = engine_->applied_commands().back();
  EXPECT_EQ(last.entry.type_, "doc.apply");
  // The command keeps the values as asked, 50000 for cutoff, while the state holds the clamped
  // 20000. prev and prevDoc are what the undo below puts back; a null prevDoc means there was no
  // document before.
  EXPECT_EQ(last.entry.payload, (json{{"set", {{"cutoff", 50000.0}, {"gain", -3.0}}},
                                      {"prev", {{"cutoff", 1000.0}, {"gain", -6.0}}},
                                      {"doc", doc},
                                      {"prevDoc", nullptr},
                                      {"label", "brighter"}}));

  // The editor's change reaches the host as one perform edit per key, with
  // the clamped value.
  ASSERT_EQ(edits_.size(), 2u);
  EXPECT_EQ(edits_[0].kind, HostEditKind::Perform);
  EXPECT_EQ(edits_[0].id, 0u);
  EXPECT_EQ(edits_[0].value, 1.0);
  EXPECT_EQ(edits_[1].id, 3u);

  const AudioContext with_doc = engine_->audio_context({});
  ASSERT_TRUE(with_doc.new_document);
  // The optional tells whether a change is waiting, and the pointer in it leads to the document. A
  // removal is thus a filled optional with a null document, which differs from an empty one that
  // means no change.
  EXPECT_EQ(**with_doc.new_document, doc);

  ASSERT_TRUE(engine_->undo());
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
  EXPECT_EQ(engine_->current_state().params.at("gain"), -6.0);
  EXPECT_EQ(engine_->doc_json(), nullptr);
  // The undo takes the key out of ext again and does not leave it there with a null value.
  EXPECT_FALSE(engine_->current_state().ext.contains("doc"));

  // The removal reaches the audio side once, as a null document.
  const AudioContext removed = engine_->audio_context({});
  ASSERT_TRUE(removed.new_document);
  EXPECT_TRUE((*removed.new_document)->is_null());
  EXPECT_FALSE(engine_->audio_context({}).new_document);
  ASSERT_TRUE(engine_->set_param("cutoff", 200.0, Source::Ui));
  EXPECT_FALSE(engine_->audio_context({}).new_document);
}

// The source decides whether the host is told: with Source::Ui the test above gets one perform
// edit per key, while here cutoff moves from 1000 to 500 without one. Unlike a preset load, the
// second apply leaves parameters it does not name at their current values.
TEST_F(HostEnginePresetsTest, DocApplyFromElsewhereTellsTheHostNothing) {
  ASSERT_TRUE(engine_->apply_doc({{"cutoff", 500.0}}, nullptr, "", Source::Preset));
  EXPECT_TRUE(edits_.empty());
  // An empty set only replaces the document.
  ASSERT_TRUE(engine_->apply_doc({}, json{{"v", 1}}, "", Source::Preset));
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 500.0);
  EXPECT_EQ(engine_->doc_json(), (json{{"v", 1}}));
}

// One key is valid and the other is not. The valid one must not be applied either, and the
// document, the history and the host have to stay as they were.
TEST_F(HostEnginePresetsTest, DocApplyWithAnUnknownKeyChangesNothing) {
  const std::size_t length = engine_->history_length();
  const auto result = engine_->apply_doc({{"cutoff", 500.0}, {"zzz", 1.0}}, json{{"v", 1}}, "", Source::Ui);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unknown param zzz");
  EXPECT_EQ(engine_->history_length(), length);
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 1000.0);
  EXPECT_EQ(engine_->doc_json(), nullptr);
  EXPECT_TRUE(edits_.empty());
}

// An audio object built after the document reached the previous one gets
// nothing from the channel; it must be handed the current document.
TEST_F(HostEnginePresetsTest, ANewAudioObjectCanBeGivenTheCurrentDocument) {
  // sound_document is empty while there is no document. Reading it does not use it up, unlike the
  // hand-over through audio_context.
  EXPECT_FALSE(engine_->sound_document());
  const json doc = {{"routes", json::array()}};
  ASSERT_TRUE(engine_->apply_doc({}, doc, "", Source::Ui));
  ASSERT_TRUE(engine_->audio_context({}).new_document);
  // The shell now builds a new audio object.
  EXPECT_FALSE(engine_->audio_context({}).new_document);
  const auto current = engine_->sound_document();
  ASSERT_TRUE(current);
  EXPECT_EQ(**current, doc);

  ASSERT_TRUE(engine_->apply_doc({}, nullptr, "", Source::Ui));
  // Applying a null document removes it, and the read is empty again, not a pointer to a null
  // value.
  EXPECT_FALSE(engine_->sound_document());
}

TEST_F(HostEnginePresetsTest, RecentValuesStartAtARisingZeroCrossing) {
  // Before the first push the reader gets as many zeros as it asked for, not a shorter frame.
  EXPECT_EQ(engine_->recent_values(600), std::vector<float>(600, 0.0f));
  EXPECT_TRUE(engine_->recent_values(0).empty());

  // 4096 + 100 samples wrap the ring; the latest 2048 are 10 negatives, then
  // a ramp from 0.
  std::vector<float> samples(4096 + 100 - 2048, 0.5f);
  // 2148 samples of 0.5, these 10 and the 2038 of the ramp make 4196 in all. The step from -1 to
  // the ramp's first sample is the crossing, so a sample of exactly 0 counts as risen.
  for (int i = 0; i < 10; ++i) samples.push_back(-1.0f);
  for (int i = 0; i < 2038; ++i) samples.push_back(static_cast<float>(i));
  engine_->push_recent(samples);
  const std::vector<float> frame = engine_->recent_values(600);
  ASSERT_EQ(frame.size(), 600u);
  EXPECT_EQ(frame.front(), 0.0f);
  EXPECT_EQ(frame.back(), 599.0f);
  // The window holds 2048 samples, and starting after the 10 negative ones leaves 2038, however
  // many are asked for.
  EXPECT_EQ(engine_->recent_values(5000).size(), 2038u);

  // A crossing only in the second half does not count: the frame starts at
  // the oldest sample.
  std::vector<float> late(2048, -1.0f);
  // Index 1500 lies past the middle of the window at 1024. Starting there would leave just 548
  // samples.
  late[1500] = 1.0f;
  engine_->push_recent(late);
  const std::vector<float> whole = engine_->recent_values(5000);
  ASSERT_EQ(whole.size(), 2048u);
  EXPECT_EQ(whole[1500], 1.0f);
}

// The reducers themselves, driven through a store the way the engine drives
// them, for payloads the engine's own operations never build.
class CableReducersTest : public ::testing::Test {
 protected:
  // The first flag makes a command type undoable.
  // UndoneDisconnectGoesToItsIndexOrLastAndNeverTwice later switches it off for cable.connect.
  CableReducersTest() : store_(PluginState{}, nullptr) {
    for (const char* type : {"cable.connect", "cable.disconnect", "preset.name"}) {
      store_.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{type}, true, false});
    }
    register_host_reducers(store_, product_.descriptor);
  }

  // Sends one entry through the store and returns the reducer's bare reason when it is rejected,
  // without the wrapper text of the engine. std::get throws if the store rejects for another
  // cause, so such a case cannot pass as a refusal by a reducer.
  std::expected<void, std::string> apply(const char* type, json payload) {
    vrel::JournalEntry entry;
    entry.type_ = type;
    entry.payload = std::move(payload);
    auto outcome = store_.apply(std::move(entry));
    if (auto* rejected = std::get_if<vrel::Rejected>(&outcome)) {
      return std::unexpected(std::get<vrel::ReducerRefused>(rejected->error).reason);
    }
    return {};
  }

  std::expected<void, std::string> undo() {
    auto undone = store_.undo();
    if (!undone) return std::unexpected(undone.error().detail);
    return {};
  }

  JackProduct product_;
  vrel::VrelStore<PluginState> store_;
};

// Whole numbers above 255 are stored as 255. Negative numbers, fractions and strings become 0, and
// so does 3.0, because nlohmann::json holds it as a floating-point number.
TEST_F(CableReducersTest, TheTagIsCappedOrZeroNeverRefused) {
  const struct {
    json c;
    std::uint8_t stored;
  } cases[] = {{300, 255}, {255, 255}, {7, 7}, {-1, 0}, {2.5, 0}, {3.0, 0}, {"4", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c.dump());
    json payload = {{"from", "norb44:out"}, {"to", "norb44:gate"}};
    // The null row stands for a payload without the key.
    if (!c.c.is_null()) payload["c"] = c.c;
    ASSERT_TRUE(apply("cable.connect", payload));
    EXPECT_EQ(store_.state().cables.at(0).c, c.stored);
    // Clears the pair for the next row, since connecting an already patched pair is refused.
    ASSERT_TRUE(apply("cable.disconnect", payload));
  }
}

// A field of the wrong type gets the same text as a missing one. The disconnect names jacks the
// product does not have, yet the answer is about the missing cable.
TEST_F(CableReducersTest, PayloadRefusals) {
  EXPECT_EQ(error_of(apply("cable.connect", json{{"to", "norb44:gate"}})), "cable needs from");
  EXPECT_EQ(error_of(apply("cable.connect", json{{"from", "norb44:out"}, {"to", 1}})), "cable needs to");
  EXPECT_EQ(error_of(apply("cable.disconnect", json{{"from", "a"}, {"to", "b"}})), "a -> b is not patched");
  EXPECT_EQ(error_of(apply("preset.name", json{{"prev", "x"}})), "preset.name needs name");
}

// note and voct stay patched while a third cable is removed and brought back in each round. The
// index in the disconnect's payload says where the undo inserts it: 0, 1 and 2 are taken as given,
// while 99, -1, 0.5 and null put it last, at position 2.
TEST_F(CableReducersTest, UndoneDisconnectGoesToItsIndexOrLastAndNeverTwice) {
  ASSERT_TRUE(apply("cable.connect", json{{"from", "norb44:out"}, {"to", "norb44:note"}}));
  ASSERT_TRUE(apply("cable.connect", json{{"from", "norb44:out"}, {"to", "norb44:voct"}}));
  const struct {
    json index;
    std::size_t position;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {99, 2}, {-1, 2}, {0.5, 2}, {nullptr, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.dump());
    json payload = {{"from", "norb44:out"}, {"to", "norb44:gate"}, {"c", 6}};
    ASSERT_TRUE(apply("cable.connect", payload));
    payload["index"] = c.index;
    ASSERT_TRUE(apply("cable.disconnect", payload));
    ASSERT_TRUE(undo());
    ASSERT_EQ(store_.state().cables.size(), 3u);
    EXPECT_EQ(store_.state().cables.at(c.position), (Cable{"norb44:out", "norb44:gate", 6}));
    // Removes the third cable again, so the next round starts from the same two.
    ASSERT_TRUE(apply("cable.disconnect", payload));
  }

  // Undoing a disconnect when the pair has been patched again since leaves
  // the new cable alone.
  const json payload = {{"from", "norb44:out"}, {"to", "norb44:note"}, {"c", 0}, {"index", 0}};
  ASSERT_TRUE(apply("cable.disconnect", payload));
  // With its first flag off, the next connect is not an undo step. The undo after it therefore
  // reaches back to the disconnect.
  store_.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{"cable.connect"}, false, false});
  ASSERT_TRUE(apply("cable.connect", json{{"from", "norb44:out"}, {"to", "norb44:note"}, {"c", 9}}));
  ASSERT_TRUE(undo());
  // The undo succeeds without adding anything: note keeps its new tag 9 at the end of the list,
  // and the old cable with tag 0 does not return to index 0.
  EXPECT_EQ(store_.state().cables,
            (std::vector<Cable>{{"norb44:out", "norb44:voct", 0}, {"norb44:out", "norb44:note", 9}}));
}

TEST_F(CableReducersTest, PresetNameAndItsUndo) {
  // prev is the name that the undo has to put back.
  ASSERT_TRUE(apply("preset.name", json{{"name", "Mine"}, {"prev", "Init"}}));
  EXPECT_EQ(store_.state().preset, "Mine");
  ASSERT_TRUE(undo());
  EXPECT_EQ(store_.state().preset, "Init");
}

// A caller reads a snapshot, works out a new document and hands the snapshot's commits back to
// apply_doc_at, which applies it if nothing was committed in between.
TEST_F(HostEnginePresetsTest, DocSnapshotAndItsConditionalApply) {
  ASSERT_TRUE(engine_->apply_doc({}, json{{"v", 1}}, "first", Source::Ui));
  const HostEngine::DocSnapshot before = engine_->doc_snapshot();
  EXPECT_EQ(before.doc, (json{{"v", 1}}));
  EXPECT_EQ(before.state, engine_->state_json());

  // Each change of the committed state makes the snapshot stale: a command,
  // an undo, a redo. A value held live in a gesture does not.
  ASSERT_TRUE(engine_->begin_param_gesture("gain"));
  ASSERT_TRUE(engine_->set_param("gain", -6.0, Source::Ui));
  EXPECT_EQ(engine_->doc_snapshot().commits, before.commits);
  ASSERT_TRUE(engine_->end_param_gesture("gain"));
  const std::uint64_t after_set = engine_->doc_snapshot().commits;
  EXPECT_GT(after_set, before.commits);
  // An undo raises the count as well and does not return it to the earlier number. Otherwise a
  // snapshot taken before the undone command would pass as current again.
  ASSERT_TRUE(engine_->undo());
  const std::uint64_t after_undo = engine_->doc_snapshot().commits;
  EXPECT_GT(after_undo, after_set);
  ASSERT_TRUE(engine_->redo());
  EXPECT_GT(engine_->doc_snapshot().commits, after_undo);

  const std::uint64_t seq = engine_->revision();
  const std::size_t rows = engine_->history_length();
  const auto stale = engine_->apply_doc_at(before.commits, {{"cutoff", 500.0}}, json{{"v", 2}}, "late", Source::Ui);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().conflict);
  EXPECT_EQ(engine_->doc_json(), (json{{"v", 1}}));
  EXPECT_EQ(engine_->revision(), seq);
  EXPECT_EQ(engine_->history_length(), rows);

  const auto current = engine_->doc_snapshot();
  const auto refused = engine_->apply_doc_at(current.commits, {{"zzz", 1.0}}, json{{"v", 2}}, "", Source::Ui);
  ASSERT_FALSE(refused);
  // conflict tells the two failures apart: a stale count can be cured by a new snapshot, an
  // unknown key cannot.
  EXPECT_FALSE(refused.error().conflict);
  EXPECT_EQ(refused.error().message, "unknown param zzz");

  const auto fresh = engine_->apply_doc_at(current.commits, {{"cutoff", 500.0}}, json{{"v", 2}}, "now", Source::Ui);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(*fresh, engine_->revision());
  EXPECT_EQ(engine_->doc_json(), (json{{"v", 2}}));
  EXPECT_EQ(engine_->current_state().params.at("cutoff"), 500.0);
}

}  // namespace
}  // namespace host
