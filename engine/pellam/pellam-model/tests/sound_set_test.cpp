/*
 * Tests the sound.set command, which edits one member of a Sound: curves, steps, seed, tuning,
 * scale, macros or meta. Most cases are table rows of JSON text, parsed into a document and
 * parameters and then compared with an expected section, error text or sentence. An edit that
 * passes yields a row: its what object is the source of the sentence, and its redo applies the
 * edit to a document. The later tests cover the routes dropped when a drawing gets shorter, and
 * the size limit, which has both a cheap estimate from above and an exact saved size. Table cases
 * share no changing state, as a document that a case changes is its own copy.
 */
#include "engine/pellam/pellam-model/sound_set.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/command_params.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The row the command table holds for sound.set, for the test that needs its redo and not only the
// result of sound_set_apply. The row has to be in the table, since the function returns a
// reference to it.
const CommandRow& sound_set_row() {
  const CommandRow* row = find_sound_command(sound_command_table(), "sound.set");
  EXPECT_NE(row, nullptr);
  return *row;
}

// A lane of 32 steps is long to write out: "GATE" and "BADGATE" stand for
// a gate lane and for one whose fourth step is out of range.
std::string expand_lanes(std::string text) {
  // Steps alternate 0 and 1, except that the step at index bad_step is 9. lane(3) gives
  // [0,1,0,9,0,1,...], which the refusal table expects to see reported as step 4, because the
  // message counts from 1. lane(-1) matches no index, so its lane has no bad step.
  auto lane = [](int bad_step) {
    std::string out = "[";
    for (int i = 0; i < 32; ++i) out += (i ? "," : "") + std::to_string(i == bad_step ? 9 : i % 2);
    return out + "]";
  };
  // BADGATE has to be replaced before GATE, because GATE is also the tail of BADGATE. In the other
  // order a bad lane would turn into the letters BAD followed by a good lane, which is no longer
  // JSON.
  for (const auto& [word, steps] : {std::pair{"BADGATE", lane(3)}, std::pair{"GATE", lane(-1)}}) {
    // The search starts again from the front after each replacement. It still ends, because the
    // inserted text holds only digits, commas and brackets and so never contains the word again.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word)) {
      text.replace(at, std::string_view(word).size(), steps);
    }
  }
  return text;
}

// Every member sound.set edits is here, with something in it to change or
// remove.
const char* const kSoundFull =
    R"({"name":"Pad","params":{"a.f1.cut":880.0,"a.pat.slot":2.6,"b.lay.on":0.0},"sections":{)"
    R"("curves":{"env.1":{"pk":0,"st":[{"l":1.0,"t":0.1}]},"lfo.2":{"pts":[[0.0,0.0],[0.5,1.0]]}},)"
    R"("macros":{"mac.m3":"Wobble"},"meta":{"author":"Ann","clip":{"bars":1,"notes":[]}},)"
    R"("scale":[0,3,7],"seed":7,"steps":{"a.pat":{"slots":[{},{}]},"b.pat":{"slots":[]}},)"
    R"("tuning":{"name":"Just","tun":"x"}}})";

// Nothing but a name and a seed.
const char* const kSoundBare = R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":{"seed":7}})";

// One edit that must succeed. doc, params and want are JSON texts that may use the GATE word;
// section and sentence are used as they stand. sentence is the full text expected for the edit,
// including any spaces that come from the value.
struct SoundSetCase {
  const char* what;
  const char* doc;
  const char* params;
  const char* section;  // the section to look at after redo
  const char* want;     // its value then; null: absent
  const char* sentence;
};

// Several rows turn on how a lane finds its slot. With no slot given, the playing slot is rounded
// and kept within 1 to 8: 2.6 becomes 3, which is index 2, so a stored list of two slots grows by
// one. A playing slot of 9 becomes 8, with seven empty slots made before it. An explicit slot is
// not adjusted like this: 5.0 passes as a whole number, but the refusal table turns down 9, 0 and
// 1.5. Other rows show that a section left empty by a removal disappears, while an empty scale
// stays as [].
const SoundSetCase kSoundSetEdits[] = {
    {"an LFO shape is set", kSoundBare, R"({"member":"curves","owner":"lfo.2","value":{"pts":[[0,0],[0.5,1],[0.9,0]]}})",
     "curves", R"({"lfo.2":{"pts":[[0,0],[0.5,1],[0.9,0]]}})", "LFO 2 shape edited"},
    {"an LFO shape is reset", kSoundFull, R"({"member":"curves","owner":"lfo.2","value":null})", "curves",
     R"({"env.1":{"pk":0,"st":[{"l":1.0,"t":0.1}]}})", "LFO 2 shape reset"},
    {"an envelope is reset, other params ignored", kSoundFull,
     R"({"member":"curves","owner":"env.1","value":null,"ignored":1})", "curves",
     R"({"lfo.2":{"pts":[[0.0,0.0],[0.5,1.0]]}})", "Mod 1 stages reset"},
    {"removing the last drawing removes curves", R"({"name":"Pad","sections":{"curves":{"a.hm1":{"a":[1]}}}})", R"({"member":"curves","owner":"a.hm1","value":null})",
     "curves", nullptr, "Layer A Harmonic 1 spectrum reset"},
    {"an envelope is edited", kSoundFull,
     R"({"member":"curves","owner":"a.aenv","value":{"pk":1,"st":[{"l":0.5,"t":0},{"l":1,"t":2,"c":-1}]}})",
     "curves",
     R"({"a.aenv":{"pk":1,"st":[{"l":0.5,"t":0},{"l":1,"t":2,"c":-1}]},"env.1":{"pk":0,"st":[{"l":1.0,"t":0.1}]},)"
     R"("lfo.2":{"pts":[[0.0,0.0],[0.5,1.0]]}})",
     "Amp A stages edited"},
    {"a spectrum is a curve in the sentence", kSoundBare, R"({"member":"curves","owner":"a.hm1","value":{"a":[1,0.5]}})",
     "curves", R"({"a.hm1":{"a":[1,0.5]}})", "Layer A Harmonic 1 spectrum edited"},
    {"a filter curve", kSoundBare, R"({"member":"curves","owner":"a.f1","value":{"pts":[[0,0],[1,1]]}})", "curves",
     R"({"a.f1":{"pts":[[0,0],[1,1]]}})", "Layer A Filter 1 curve edited"},
    {"a whole Pattern is stored", kSoundBare, R"({"member":"steps","owner":"b.pat","value":{"slots":[{"gate":GATE}]}})",
     "steps", R"({"b.pat":{"slots":[{"gate":GATE}]}})", "Layer B Pattern edited"},
    {"a stored Pattern is cleared", kSoundFull, R"({"member":"steps","owner":"b.pat","value":null})", "steps",
     R"({"a.pat":{"slots":[{},{}]}})", "Layer B Pattern cleared"},
    {"a lane goes to the slot named", kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","slot":1,"value":GATE})",
     "steps", R"({"a.pat":{"slots":[{"gate":GATE},{}]},"b.pat":{"slots":[]}})", "Layer A Pattern gate lane applied"},
    {"a lane without a slot goes to the playing one, 2.6 rounded", kSoundFull,
     R"({"member":"steps","owner":"a.pat","lane":"gate","value":GATE})", "steps",
     R"({"a.pat":{"slots":[{},{},{"gate":GATE}]},"b.pat":{"slots":[]}})", "Layer A Pattern gate lane applied"},
    {"a null slot is no slot, and no playing slot is slot 1", kSoundBare,
     R"({"member":"steps","owner":"a.pat","lane":"gate","slot":null,"value":GATE})", "steps",
     R"({"a.pat":{"slots":[{"gate":GATE}]}})", "Layer A Pattern gate lane applied"},
    {"a playing slot of 0 is slot 1", R"({"name":"Pad","params":{"a.pat.slot":0.0},"sections":{}})",
     R"({"member":"steps","owner":"a.pat","lane":"gate","value":GATE})", "steps",
     R"({"a.pat":{"slots":[{"gate":GATE}]}})", "Layer A Pattern gate lane applied"},
    {"a playing slot of 1.5 rounds away from zero, and 9 is kept to 8",
     R"({"name":"Pad","params":{"a.pat.slot":1.5,"b.pat.slot":9.0},"sections":{"steps":{"b.pat":{"slots":[]}}}})",
     R"({"member":"steps","owner":"a.pat","lane":"gate","value":GATE})", "steps",
     R"({"a.pat":{"slots":[{},{"gate":GATE}]},"b.pat":{"slots":[]}})", "Layer A Pattern gate lane applied"},
    {"the B Pattern follows its own playing slot",
     R"({"name":"Pad","params":{"a.pat.slot":1.0,"b.pat.slot":9.0},"sections":{}})",
     R"({"member":"steps","owner":"b.pat","lane":"gate","value":GATE})", "steps",
     R"({"b.pat":{"slots":[{},{},{},{},{},{},{},{"gate":GATE}]}})", "Layer B Pattern gate lane applied"},
    {"slots up to the one written are made empty", kSoundFull,
     R"({"member":"steps","owner":"a.pat","lane":"gate","slot":5.0,"value":GATE})", "steps",
     R"({"a.pat":{"slots":[{},{},{},{},{"gate":GATE}]},"b.pat":{"slots":[]}})", "Layer A Pattern gate lane applied"},
    {"the seed", kSoundFull, R"({"member":"seed","value":999999})", "seed", "999999", "Seed 999999"},
    {"the seed as a whole float", kSoundFull, R"({"member":"seed","value":12.0})", "seed", "12", "Seed 12"},
    {"a tuning is loaded", kSoundBare, R"({"member":"tuning","value":{"name":"Pelog","scl":"s","kbm":"k"}})", "tuning",
     R"({"kbm":"k","name":"Pelog","scl":"s"})", "Loaded tuning Pelog"},
    {"the tuning is cleared", kSoundFull, R"({"member":"tuning","value":null})", "tuning", nullptr, "Cleared tuning"},
    {"a scale is stored in order, each note once", kSoundBare, R"({"member":"scale","value":[11,0,4]})", "scale",
     "[0,4,11]", "Custom scale set"},
    {"an empty scale is stored", kSoundFull, R"({"member":"scale","value":[]})", "scale", "[]", "Custom scale set"},
    {"the scale is cleared", kSoundFull, R"({"member":"scale","value":null})", "scale", nullptr, "Custom scale cleared"},
    {"clearing a scale that is not there", kSoundBare, R"({"member":"scale","value":null})", "scale", nullptr,
     "Custom scale cleared"},
    {"a macro is named", kSoundFull, R"({"member":"macros","owner":"mac.m1","value":" Drive "})", "macros",
     R"({"mac.m1":" Drive ","mac.m3":"Wobble"})", "Macro 1 named  Drive "},
    {"an XY axis is named", kSoundBare, R"({"member":"macros","owner":"xy.x","value":"Tone"})", "macros",
     R"({"xy.x":"Tone"})", "XY X named Tone"},
    {"the last macro name is cleared", kSoundFull, R"({"member":"macros","owner":"mac.m3","value":null})", "macros",
     nullptr, "Macro 3 name cleared"},
    {"clearing a name that is not there", kSoundBare, R"({"member":"macros","owner":"xy.y","value":null})", "macros",
     nullptr, "XY Y name cleared"},
    {"the whole meta is replaced", kSoundFull, R"({"member":"meta","value":{"description":"warm"}})", "meta",
     R"({"description":"warm"})", "Sound details edited"},
    {"the whole meta is emptied", kSoundFull, R"({"member":"meta","value":null})", "meta", nullptr,
     "Sound details edited"},
    {"an empty meta object removes meta", kSoundFull, R"({"member":"meta","value":{}})", "meta", nullptr,
     "Sound details edited"},
    {"an owner that is no text is no owner", kSoundFull, R"({"member":"meta","owner":5,"value":{"author":"Bo"}})", "meta",
     R"({"author":"Bo"})", "Sound details edited"},
    {"a meta field is set", kSoundFull, R"({"member":"meta","owner":"author","value":"Cy"})", "meta",
     R"({"author":"Cy","clip":{"bars":1,"notes":[]}})", "Sound author edited"},
    {"a field name of 64 bytes", kSoundBare,
     R"({"member":"meta","owner":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","value":1})", "meta",
     R"({"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":1})",
     "Sound aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa edited"},
    {"the preview clip is set", kSoundBare, R"({"member":"meta","owner":"clip","value":{"bars":2,"notes":[]}})", "meta",
     R"({"clip":{"bars":2,"notes":[]}})", "Preview clip set"},
    {"the preview clip is cleared", kSoundFull, R"({"member":"meta","owner":"clip","value":null})", "meta",
     R"({"author":"Ann"})", "Preview clip cleared"},
    {"removing a field that is not there", kSoundBare, R"({"member":"meta","owner":"usage","value":null})", "meta",
     nullptr, "Sound usage edited"},
};

class SoundSetEdit : public testing::TestWithParam<SoundSetCase> {};

// Runs once per row of kSoundSetEdits. The document, the parameters and the expected value all go
// through expand_lanes, so that a lane sent as GATE is compared with the same 32 steps. Texts
// without the word pass through unchanged.
TEST_P(SoundSetEdit, EditsTheMemberAndReplaysBothWays) {
  const SoundSetCase& c = GetParam();
  // A null want has to be caught before expand_lanes, because a std::string cannot be built from a
  // null pointer. It becomes an empty optional, meaning that the section must be absent, which
  // differs from a section holding JSON null.
  const std::optional<json> want = c.want ? std::optional(json_from_text(expand_lanes(c.want))) : std::nullopt;
  row_cases::expect_edit("sound.set", doc_from_text(expand_lanes(c.doc)), json_from_text(expand_lanes(c.params)), c.section, want,
                         c.sentence, param_table_view());
}

// Takes its cases from the array itself, so a row added to kSoundSetEdits becomes a test with no
// further change here.
INSTANTIATE_TEST_SUITE_P(Members, SoundSetEdit, testing::ValuesIn(kSoundSetEdits));

// Pins down the what object that sound_set_apply puts in its row. The sentence is built from this
// object without the document, so a field missing here would be missing from the sentence too.
TEST(SoundSet, TheWhatObjectRecordsTheEdit) {
  const ParamTableView& view = param_table_view();
  struct Case {
    const char* doc;
    const char* params;
    const char* what;
  };
  // The fields depend on the member. Seed and a loaded tuning carry a detail, and a cleared tuning
  // has none. Curves, steps and macros carry a readable name, curves add a kind, and steps have a
  // lane that is null when the whole Pattern is edited. An owner sent with the seed is recorded
  // although the seed needs none. The row on kSoundBare, where b.lay.on is 1, expects layered
  // true; the rows on kSoundFull, where it is 0, expect false.
  const Case cases[] = {
      {kSoundFull, R"({"member":"seed","owner":"x","value":5})",
       R"({"detail":5,"layered":false,"member":"seed","owner":"x","removed_routes":0,"reset":false})"},
      {kSoundBare, R"({"member":"tuning","value":{"name":"Pelog","tun":"t"}})",
       R"({"detail":"Pelog","layered":true,"member":"tuning","owner":null,"removed_routes":0,"reset":false})"},
      {kSoundFull, R"({"member":"tuning","value":null})",
       R"({"layered":false,"member":"tuning","owner":null,"removed_routes":0,"reset":true})"},
      {kSoundFull, R"({"member":"curves","owner":"a.hm2","value":{"a":[0]}})",
       R"({"kind":"curve","layered":false,"member":"curves","name":"Layer A Harmonic 2 spectrum","owner":"a.hm2",)"
       R"("removed_routes":0,"reset":false})"},
      {kSoundFull, R"({"member":"steps","owner":"a.pat","value":null})",
       R"({"lane":null,"layered":false,"member":"steps","name":"Layer A Pattern","owner":"a.pat",)"
       R"("removed_routes":0,"reset":true})"},
      {kSoundFull, R"({"member":"macros","owner":"mac.m3","value":null})",
       R"({"layered":false,"member":"macros","name":"Macro 3","owner":"mac.m3","removed_routes":0,"reset":true})"},
  };
  for (const Case& c : cases) {
    const CommandResult<json> row = sound_set_apply(doc_from_text(c.doc), json_from_text(c.params), view);
    // This has to be an ASSERT, because the next line reads through row, which holds no value
    // after a refusal.
    ASSERT_TRUE(row.has_value()) << c.params << ": " << row.error().text();
    EXPECT_TRUE(json_identical(row->at("what"), json_from_text(c.what))) << c.params << ": " << row->at("what");
  }
}

// An LFO 2 of five points and an envelope of six stages, with routes to
// points and stages of both, their amounts changed, a drawn route curve and
// set-aside route members for some slots.
const char* const kSoundRouted =
    R"({"name":"Pad","params":{"mod.2.amount":0.1,"mod.3.amount":0.5,"mod.4.amount":0.2,"mod.5.amount":0.3,)"
    R"("mod.6.amount":0.4,"mod.7.amount":-0.25,"mod.9.amount":0.6},"sections":{)"
    R"("curves":{"env.1":{"pk":0,"st":[{"l":1,"t":0},{"l":1,"t":0},{"l":1,"t":0},{"l":1,"t":0},{"l":1,"t":0},)"
    R"({"l":1,"t":0}]},"lfo.2":{"pts":[[0,0],[0.2,0],[0.4,0],[0.6,0],[0.8,0]]},"mod.3":{"pts":[[0,0],[1,1]]},)"
    R"("mod.5":{"pts":[[0,1],[1,0]]}},)"
    R"("routes":[{"dst":"env.1.st4t","slot":2,"src":"lfo.1"},{"dst":"lfo.2.pt4x","slot":3,"src":"lfo.1"},)"
    R"({"dst":"env.1.st5l","slot":4,"src":"lfo.1"},{"dst":"lfo.2.pt3y","slot":5,"src":"lfo.1"},)"
    R"({"dst":"env.1.st6t","slot":6,"src":"lfo.1"},{"dst":"lfo.2.pt5y","slot":7,"src":"lfo.1"},)"
    R"({"dst":"lfo.1.pt5x","slot":9,"src":"lfo.2"}],)"
    R"("unknown":{"route_fields":{"3":{"x":1},"5":{"x":2}}}}})";

// When a curve or envelope loses points or stages, routes aimed at them must go too, together with
// their amounts and whatever is stored beside them. Only the destination of a route counts: slot 9
// has lfo.2 as its source but points at lfo.1, so it survives in all the cases.
TEST(SoundSet, ADrawingCutShortTakesTheRoutesToWhatIsGone) {
  const ParamTableView& view = param_table_view();
  struct Case {
    const char* params;
    // Slots of the routes left after the edit, in their stored order, since the vectors are
    // compared element by element.
    std::vector<int> kept_slots;
    std::vector<int> reset_slots;  // amounts back at their default
    int removed;
    const char* sentence;
  };
  // The drawing starts with LFO 2 at five points. Cut to three, it loses pt4x in slot 3 and pt5y
  // in slot 7 but keeps pt3y in slot 5; a reset takes slot 5 as well. Growing to six points
  // removes nothing, and the sentence then says nothing of routes. A reset envelope still keeps
  // the route to st4t in slot 2 and loses st5l and st6t, while an envelope of five stages loses
  // only st6t in slot 6.
  const Case cases[] = {
      {R"({"member":"curves","owner":"lfo.2","value":{"pts":[[0,0],[0.5,1],[0.9,0]]}})", {2, 4, 5, 6, 9}, {3, 7}, 2,
       "LFO 2 shape edited and 2 routes"},
      {R"({"member":"curves","owner":"lfo.2","value":null})", {2, 4, 6, 9}, {3, 5, 7}, 3,
       "LFO 2 shape reset and 3 routes"},
      {R"({"member":"curves","owner":"lfo.2","value":{"pts":[[0,0],[0.1,0],[0.2,0],[0.3,0],[0.4,0],[0.5,0]]}})",
       {2, 3, 4, 5, 6, 7, 9}, {}, 0, "LFO 2 shape edited"},
      {R"({"member":"curves","owner":"env.1","value":null})", {2, 3, 5, 7, 9}, {4, 6}, 2,
       "Mod 1 stages reset and 2 routes"},
      {R"({"member":"curves","owner":"env.1","value":{"pk":0,"st":[{"l":1,"t":0},{"l":1,"t":0},{"l":1,"t":0},)"
       R"({"l":1,"t":0},{"l":1,"t":0}]}})",
       {2, 3, 4, 5, 7, 9}, {6}, 1, "Mod 1 stages edited and 1 route"},
  };
  const WorkingDoc doc = doc_from_text(kSoundRouted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The row returned here is used twice below: sound_set_describe turns it into the sentence,
    // and redo applies it to a document.
    const CommandResult<json> row = roundtrip::check_row(sound_set_row(), doc, json_from_text(c.params), view);
    ASSERT_TRUE(row.has_value()) << row.error().text();
    EXPECT_EQ(row->at("what").at("removed_routes"), c.removed);
    EXPECT_EQ(sound_set_describe(*row), c.sentence);
    // The redo works on a copy, because doc is shared by the cases and each of them has to start
    // from all seven routes.
    WorkingDoc after = doc;
    ASSERT_TRUE(sound_set_row().redo(after, *row, view).has_value());
    std::vector<int> slots;
    // at() throws when the section is missing. That cannot trip a correct result here, because the
    // expected list of every case still contains slot 9 and so the routes section remains.
    for (const json& route : after.sections.at("routes")) slots.push_back(route.at("slot").get<int>());
    EXPECT_EQ(slots, c.kept_slots);
    // Containers that the removal empties go with it.
    const auto kept_beside = [&after](int slot) {
      const std::string number = std::to_string(slot);
      // The lookup gives an optional because route_fields may be gone altogether. It holds entries
      // for slots 3 and 5 only, so resetting LFO 2, which removes both routes, empties it. The
      // presence check must therefore come before contains.
      const std::optional<json> fields = section_member(after, "unknown", "route_fields");
      return std::pair{section_member(after, "curves", "mod." + number).has_value(),
                       fields.has_value() && fields->contains(number)};
    };
    for (const int slot : c.reset_slots) {
      const std::string key = "mod." + std::to_string(slot) + ".amount";
      // The amount must still be in params with the value 0, as at() would throw for an erased
      // key. In slot 7, for instance, -0.25 becomes 0.
      EXPECT_EQ(after.params.at(key), 0.0) << key;
      EXPECT_EQ(kept_beside(slot), std::pair(false, false)) << slot;
    }
    // A kept route keeps its amount and what was kept beside it.
    EXPECT_EQ(after.params.at("mod.9.amount"), 0.6);
    // Slot 5 has an amount, a drawn curve and a route_fields entry, so it shows whether a kept
    // route loses anything. Its route goes only in the case that resets LFO 2, and there the loop
    // above has already checked that all three were cleared.
    if (std::find(c.kept_slots.begin(), c.kept_slots.end(), 5) != c.kept_slots.end()) {
      EXPECT_EQ(after.params.at("mod.5.amount"), 0.3);
      EXPECT_EQ(kept_beside(5), std::pair(true, true));
    }
  }
}

// Calls prune_curve_routes directly, without a command around it. The number passed is how many
// points or stages remain, and the result is how many routes were removed.
TEST(SoundSet, PruningOnlyCountsRoutesOfTheOwnerAndKind) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = doc_from_text(kSoundRouted);
  // A stage count says nothing of points, and another LFO's points are not
  // this one's.
  EXPECT_EQ(prune_curve_routes(doc, "lfo.2", DrawnPart::kStage, 0, view), 0u);
  // With 0 points remaining, any route to a point of lfo.3 would go, but the routes in this
  // document point only at env.1, lfo.1 and lfo.2. The count must be 0.
  EXPECT_EQ(prune_curve_routes(doc, "lfo.3", DrawnPart::kPoint, 0, view), 0u);
  // Comparing the whole text with a freshly parsed document shows that the two calls above changed
  // nothing at all, not only that they returned 0.
  EXPECT_EQ(working_doc_text(doc), working_doc_text(doc_from_text(kSoundRouted)));
  // With four points remaining, the route to lfo.1.pt5x in slot 9 points past the end and is
  // removed. That leaves six of the seven routes.
  EXPECT_EQ(prune_curve_routes(doc, "lfo.1", DrawnPart::kPoint, 4, view), 1u);
  EXPECT_EQ(doc.sections.at("routes").size(), 6u);
}

// Edits that must be refused, with the full error text. A missing value is an error, while an
// explicit null asks for a removal. Removing something absent depends on the member: a curve, a
// Pattern or a tuning answers not-found, but the edit table accepts it for a scale, a Macro name
// or a meta field. A lane edit builds on the stored Pattern, so a malformed one is refused and not
// overwritten. A Macro name of spaces alone is refused, though an accepted name keeps its outer
// spaces. "seventeen letters" has 17 characters, one more than allowed.
const row_cases::Refusal kSoundSetRefusals[] = {
    {kSoundFull, "[]", "invalid params (-32602): the parameters are an object"},
    {kSoundFull, R"({"value":1})", "invalid params (-32602): member is required (text)"},
    {kSoundFull, R"({"member":3,"value":1})", "invalid params (-32602): member is required (text)"},
    {kSoundFull, R"({"member":"seed"})", "invalid params (-32602): value is required (null removes)"},
    {kSoundFull, R"({"member":"tips","value":1})",
     "invalid params (-32602): member is curves, steps, seed, tuning, scale, macros or meta, not tips"},
    {kSoundFull, R"({"member":"curves","value":null})", "invalid params (-32602): owner is required for curves"},
    {kSoundFull, R"({"member":"curves","owner":"lfo.9","value":null})", "not-found (-32023): lfo.9 is not a curve"},
    {kSoundFull, R"({"member":"curves","owner":"a.f1","value":null})",
     "not-found (-32023): Layer A Filter 1 curve owns no drawn curve"},
    {kSoundFull, R"({"member":"curves","owner":"lfo.1","value":{"pts":[[0,0]]}})",
     "invalid params (-32602): a curve holds 2 to 64 points, not 1"},
    {kSoundFull, R"({"member":"curves","owner":"env.2","value":{"st":[]}})",
     "invalid params (-32602): an envelope holds 1 to 32 stages, not 0"},
    {kSoundFull, R"({"member":"curves","owner":"b.hm3","value":{"a":[2]}})",
     "invalid params (-32602): a partial level is 0 to 1"},
    {kSoundFull, R"({"member":"steps","value":null})", "invalid params (-32602): owner is required for steps"},
    {kSoundFull, R"({"member":"steps","owner":"c.pat","value":null})", "not-found (-32023): c.pat owns no Pattern"},
    {kSoundBare, R"({"member":"steps","owner":"a.pat","value":null})",
     "not-found (-32023): Layer A Pattern holds no stored steps"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","value":{"slots":[],"x":1}})",
     "invalid params (-32602): a Pattern holds slots and nothing else"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","value":BADGATE})",
     "invalid params (-32602): gate step 4 is out of range"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"wobble","value":GATE})",
     "invalid params (-32602): wobble is not a Pattern lane"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","slot":"2","value":GATE})",
     "invalid params (-32602): slot is a number"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","slot":9,"value":GATE})",
     "invalid params (-32602): slot is 1 to 8"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","slot":0,"value":GATE})",
     "invalid params (-32602): slot is 1 to 8"},
    {kSoundFull, R"({"member":"steps","owner":"a.pat","lane":"gate","slot":1.5,"value":GATE})",
     "invalid params (-32602): slot is 1 to 8"},
    {R"({"name":"Pad","sections":{"steps":{"a.pat":{"slots":3}}}})",
     R"({"member":"steps","owner":"a.pat","lane":"gate","value":GATE})",
     "invalid params (-32602): the stored Pattern is malformed"},
    {R"({"name":"Pad","sections":{"steps":{"a.pat":[]}}})",
     R"({"member":"steps","owner":"a.pat","lane":"gate","value":GATE})",
     "invalid params (-32602): the stored Pattern is malformed"},
    {R"({"name":"Pad","sections":{"steps":{"a.pat":{"slots":[7]}}}})",
     R"({"member":"steps","owner":"a.pat","lane":"gate","slot":1,"value":GATE})",
     "invalid params (-32602): the stored Pattern is malformed"},
    {kSoundFull, R"({"member":"seed","value":null})", "invalid params (-32602): the Seed is a whole number from 0 to 999999"},
    {kSoundFull, R"({"member":"seed","value":1000000})",
     "invalid params (-32602): the Seed is a whole number from 0 to 999999"},
    {kSoundFull, R"({"member":"seed","value":-1})", "invalid params (-32602): the Seed is a whole number from 0 to 999999"},
    {kSoundFull, R"({"member":"seed","value":1.5})", "invalid params (-32602): the Seed is a whole number from 0 to 999999"},
    {kSoundBare, R"({"member":"tuning","value":null})", "not-found (-32023): no tuning is loaded"},
    {kSoundBare, R"({"member":"tuning","value":[]})", "invalid params (-32602): a tuning is an object"},
    {kSoundBare, R"({"member":"tuning","value":{"name":"J","scl":"s"}})",
     "invalid params (-32602): a tuning is {name, scl, kbm} or {name, tun}"},
    {kSoundBare, R"({"member":"scale","value":12})", "invalid params (-32602): a scale is a list of semitones"},
    {kSoundBare, R"({"member":"scale","value":[12]})", "invalid params (-32602): a scale is distinct semitones from 0 to 11"},
    {kSoundBare, R"({"member":"macros","value":"x"})", "invalid params (-32602): owner is required for macros"},
    {kSoundBare, R"({"member":"macros","owner":"mac.m9","value":"x"})",
     "not-found (-32023): mac.m9 is not a Macro or an XY axis"},
    {kSoundBare, R"({"member":"macros","owner":"xy.x","value":"  "})",
     "invalid params (-32602): a Macro name is 1 to 16 characters"},
    {kSoundBare, R"({"member":"macros","owner":"xy.x","value":"seventeen letters"})",
     "invalid params (-32602): a Macro name is 1 to 16 characters"},
    {kSoundFull, R"({"member":"meta","value":3})", "invalid params (-32602): meta is an object"},
    {kSoundFull, R"({"member":"meta","owner":"tips","value":[]})", "invalid params (-32602): Tips are set with tip.set"},
    {kSoundFull, R"({"member":"meta","owner":"tips","value":null})", "invalid params (-32602): Tips are set with tip.set"},
    {kSoundFull, R"({"member":"meta","owner":"","value":1})", "not-found (-32023):  is not a field of meta"},
    {kSoundFull, R"({"member":"meta","owner":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","value":1})",
     "not-found (-32023): aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa is not a field of meta"},
    {kSoundFull, R"({"member":"meta","owner":"clip","value":{"bars":9,"notes":[]}})",
     "invalid params (-32602): a clip is 1 to 8 bars"},
    {kSoundFull, R"({"member":"meta","value":{"tags":[1]}})", "invalid params (-32602): tags is a list of words"},
};

class SoundSetRefusal : public testing::TestWithParam<row_cases::Refusal> {};

// Runs once per refusal row. The lanes are expanded here as well, because several rows need a
// well-formed GATE so that the fault reported is the slot, the lane name or the stored Pattern,
// and not the value.
TEST_P(SoundSetRefusal, NamesTheFaultAndLeavesTheDocumentAlone) {
  const row_cases::Refusal& c = GetParam();
  row_cases::expect_refusal("sound.set", doc_from_text(expand_lanes(c.doc)), json_from_text(expand_lanes(c.params)), c.error,
                            param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Table, SoundSetRefusal, testing::ValuesIn(kSoundSetRefusals));

// Feeds sound_set_describe hand-made what objects, many with fields missing or of the wrong kind.
// It must still return a sentence in these cases, since no document is at hand to fill the gaps.
TEST(SoundSet, SentencesReadOnlyTheWhatObject) {
  struct Case {
    const char* what;
    const char* sentence;
  };
  // A seed detail of -3 is left out, giving "Seed " with nothing after it, while 4.0 reads as 4.
  // Steps without a name fall back to the owner, a.pat. An empty owner counts as none, so meta
  // reads as a whole edit. The kind lfo supplies the word shape, and without a kind the sentence
  // is just the name and the verb. One removed route is written in the singular and zero adds
  // nothing. An unknown or absent member gives "Sound edited".
  const Case cases[] = {
      {R"({"member":"seed","detail":-3})", "Seed "},
      {R"({"member":"seed","detail":4.0})", "Seed 4"},
      {R"({"member":"meta","owner":""})", "Sound details edited"},
      {R"({"member":"meta","owner":"clip"})", "Preview clip set"},
      {R"({"member":"steps","owner":"a.pat","reset":true})", "a.pat cleared"},
      {R"({"member":"steps","name":"P","lane":"vel"})", "P vel lane applied"},
      {R"({"member":"curves","name":"LFO 1","kind":"lfo","removed_routes":1})", "LFO 1 shape edited and 1 route"},
      {R"({"member":"curves","name":"X","reset":true,"removed_routes":0})", "X reset"},
      {R"({"member":"tuning","detail":null})", "Loaded tuning "},
      {R"({"member":"macros","name":"Macro 2","detail":"Air"})", "Macro 2 named Air"},
      {R"({"member":"alg"})", "Sound edited"},
      {"{}", "Sound edited"},
      {"null", "Sound edited"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sound_set_describe(json{{"what", json_from_text(c.what)}}), c.sentence) << c.what;
  }
  // Here the row itself is not an object, so there is no what to look up, and the general sentence
  // is still expected.
  EXPECT_EQ(sound_set_describe(json::array()), "Sound edited");
}

// The expected numbers are exact, so a change to the way the estimate is reckoned has to be
// matched here. It may be larger than the real text, but it must not be smaller.
TEST(SoundSetSize, TheEstimateIsAnUpperBoundOfEachValuesText) {
  struct Case {
    const char* value;
    std::size_t estimate;
  };
  const Case cases[] = {
      {"null", 4},   {"true", 5},          {"-1.5e300", 25},   {"18446744073709551615", 25}, {R"("ab")", 14},
      {"[]", 2},     {"[1,null]", 2 + 26 + 5}, {"{}", 2},     {R"({"ab":1})", 2 + 25 + 12 + 4},
      {R"({"k":{"é":""}})", 2 + (2 + 2 + 12 + 4) + 6 + 4},
  };
  for (const Case& c : cases) EXPECT_EQ(json_size_estimate(json_from_text(c.value)), c.estimate) << c.value;
}

TEST(SoundSetSize, OnlyTheSavedMembersAndParametersCount) {
  WorkingDoc doc;
  // 40 bytes a parameter and 512 to spare: 6540 values stay within
  // 262,144 bytes, 6541 do not.
  for (int i = 0; i < 6540; ++i) doc.params["p" + std::to_string(i)] = 0.0;
  // 6540 × 40 + 512 is 262,112, which is 32 bytes under the limit. One more parameter makes
  // 262,152 and crosses it, so the pair of checks fixes both the cost per parameter and the spare
  // amount.
  EXPECT_FALSE(may_exceed_size_limit(doc));
  doc.params["one.more"] = 0.0;
  EXPECT_TRUE(may_exceed_size_limit(doc));

  // The estimate is 2 + 6 × 50,000, although the text itself is only 50,002 bytes. That puts one
  // such value over the limit by itself, so a single section is enough to show whether it is
  // counted.
  const json big(std::string(50000, 'x'));  // 300,002 bytes estimated
  for (const char* name : {"alg", "seed", "meta", "steps", "scale", "routes", "curves", "assign", "macros", "tuning",
                           "corners", "unknown", "materials", "variations"}) {
    // A new document for each name keeps the sections apart. If they piled up in one document, a
    // name that is not counted would go unnoticed behind an earlier one.
    WorkingDoc one;
    one.sections[name] = big;
    EXPECT_TRUE(may_exceed_size_limit(one)) << name;
  }
  // The reverse check: a long name and three sections that are not in the list above. Counting
  // even one of these sections would push the estimate over the limit.
  WorkingDoc other;
  other.name = std::string(50000, 'x');
  other.sections["other"] = big;
  other.sections["maps"] = big;
  other.sections["locks"] = big;
  EXPECT_FALSE(may_exceed_size_limit(other));
}

// A Sound whose saved text is `bytes` long, made so by the length of one
// meta field.
WorkingDoc sound_of_size(std::size_t bytes, const ParamTableView& view) {
  WorkingDoc doc = doc_from_text(kSoundBare);
  // The field goes in empty first, so that the measured size already includes its key, quotes and
  // punctuation. After that each letter adds exactly one byte, as a plain ASCII letter needs no
  // escape.
  doc.sections["meta"] = json{{"blob", ""}};
  const std::size_t empty = saved_doc_size(doc, view);
  // bytes must be no smaller than the size of the document with the empty field, because the
  // difference is unsigned and would wrap to a huge length.
  doc.sections["meta"]["blob"] = std::string(bytes - empty, 'a');
  // Checks the helper itself, since the limit tests depend on the size being right to the byte.
  EXPECT_EQ(saved_doc_size(doc, view), bytes);
  return doc;
}

// The params of a meta field edit that takes doc to exactly `bytes`.
json field_edit_to(const WorkingDoc& doc, const char* field, std::size_t bytes, const ParamTableView& view) {
  // Measures on a copy with the field present but empty, which leaves doc as it was and counts the
  // cost of the new key. The value then fills the remaining bytes one by one, so bytes must be at
  // least the size measured here.
  WorkingDoc probe = doc;
  probe.sections["meta"][field] = "";
  const std::size_t empty = saved_doc_size(probe, view);
  return json{{"member", "meta"}, {"owner", field}, {"value", std::string(bytes - empty, 'b')}};
}

TEST(SoundSetSize, AnEditMayNotTakeTheSoundPast256KB) {
  const ParamTableView& view = param_table_view();
  const WorkingDoc near = sound_of_size(255 * 1024, view);
  // The document starts at 255 KB, under the limit, and the new field would take it to 257 KB.
  // This is the plain case of growing past the limit, far enough over for the message to give
  // sizes in KB.
  const CommandResult<json> grown = sound_set_apply(near, field_edit_to(near, "more", 257 * 1024, view), view);
  ASSERT_FALSE(grown.has_value());
  EXPECT_EQ(grown.error().text(), "limit (-32021): this edit would make the Sound 257.0 KB and a Sound is at most 256.0 KB");

  // Up to the limit exactly is allowed.
  EXPECT_TRUE(sound_set_apply(near, field_edit_to(near, "more", kSoundMaxBytes, view), view).has_value());
  // One byte over the limit. In KB both sizes would read 256.0 and the message would seem to
  // contradict itself, so it is expected in bytes: 262145 against 262144. This check reads
  // message, which lacks the kind and code that text() puts in front.
  const CommandResult<json> over = sound_set_apply(near, field_edit_to(near, "more", kSoundMaxBytes + 1, view), view);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "this edit would make the Sound 262145 bytes and a Sound is at most 262144 bytes");
}

// A document may already be over the limit before an edit. Refusing all edits would then leave no
// way to make it smaller, so what counts is whether the edit makes it larger.
TEST(SoundSetSize, ASoundAlreadyTooLargeMayBeEditedButNotGrown) {
  const ParamTableView& view = param_table_view();
  const WorkingDoc large = sound_of_size(300 * 1024, view);
  struct Case {
    json params;
    bool passes;
  };
  // The blob fills most of the 300 KB. Cutting it to 10 letters shrinks the Sound and passes, and
  // so does an equally long replacement. Adding usage with a single letter grows it and is
  // refused. The seed, scale and Macro edits pass on the same oversized document, although a new
  // scale and a new name add bytes.
  const Case cases[] = {
      {json{{"member", "meta"}, {"owner", "blob"}, {"value", std::string(10, 'c')}}, true},
      // The same length in other letters: no larger.
      {json{{"member", "meta"}, {"owner", "blob"}, {"value", std::string(large.sections.at("meta").at("blob").get_ref<const std::string&>().size(), 'c')}},
       true},
      {json{{"member", "meta"}, {"owner", "usage"}, {"value", "x"}}, false},
      // Seeds, scales and labels are never measured.
      {json{{"member", "seed"}, {"value", 3}}, true},
      {json{{"member", "scale"}, {"value", json::array({0, 1, 2})}}, true},
      {json{{"member", "macros"}, {"owner", "mac.m1"}, {"value", "Lift"}}, true},
  };
  for (const Case& c : cases) {
    const CommandResult<json> row = sound_set_apply(large, c.params, view);
    // The parameters are cut to 80 characters in a failure message, because one case carries a
    // value of about 300,000 letters.
    EXPECT_EQ(row.has_value(), c.passes) << c.params.dump().substr(0, 80);
    // The expectation above does not stop the loop, so row may hold a value even where a refusal
    // was expected. error() is read only when there is one.
    if (!c.passes && !row) {
      EXPECT_EQ(row.error().code, -32021);
    }
  }
}

}  // namespace
}  // namespace pellam
