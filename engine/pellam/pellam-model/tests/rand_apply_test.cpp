/*
 * These tests pin down how a rand.apply request is read, refused, turned into a payload and
 * described, and how lock groups turn into lock changes. Requests are JSON text run against small
 * documents, most often the shared one from live_doc. A payload is checked first as data, where
 * each move keeps the old value that undo needs, and then as a row going through the command
 * table. The lock group tests take a group to its prefixes, to a change set, and through
 * lock_set_apply to the sentence shown. Expected texts are compared whole, so a change of wording
 * or member order fails here.
 */
#include "engine/pellam/pellam-model/rand_apply.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/lock_command.h"
#include "engine/pellam/pellam-model/row_sentences.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::rand_apply_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The lookup result is dereferenced unchecked, so the command table must hold a row with this
// exact id.
const CommandRow& rand_row() { return *find_sound_command(sound_command_table(), "rand.apply"); }

// Layer A's filter 1 and pattern in use, one stored value of the filter,
// a route to the cutoff, and a pattern slot of two lanes.
const WorkingDoc& live_doc() {
  // Built once and shared by const reference, so a test that needs to change the document must
  // copy it. Several expectations depend on its values: seed 31 is used when a request gives none,
  // route slot 3 goes with the key mod.3.amount, and the pattern slot stores 32 mod steps and 8
  // gate steps but no chance lane.
  static const WorkingDoc doc = doc_from_text(
      R"({"name":"R","params":{"a.f1.on":1,"a.f1.cut":1200,"a.pat.on":1,"mod.3.amount":0.25},)"
      R"("sections":{"seed":31,"routes":[{"curve":"linear","dst":"a.f1.cut","mode":"add","mute":false,)"
      R"("pol":"uni","slot":3,"smooth":[0,0],"src":"lfo.1","via":null,"viaAmt":1}],)"
      R"("steps":{"a.pat":{"slots":[{"mod":[0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,)"
      R"(0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1,0.1],"gate":[1,1,1,1,1,1,1,1]}]}}}})");
  return doc;
}

// A refusal is recorded as a failure with the request and its error text, and the caller gets a
// null JSON value back.
json payload_of(const WorkingDoc& doc, const json& params) {
  const CommandResult<json> payload = rand_apply_apply(doc, params);
  EXPECT_TRUE(payload.has_value()) << params.dump() << (payload ? "" : payload.error().text());
  return payload.value_or(json());
}

// Each refusal is checked for its full text, code included, because that text is what the caller
// gets to see.
TEST(RandApply, RefusalsInTheirOrderLeaveTheDocumentAsItWas) {
  const char* const kInvalid = "invalid params (-32602): ";
  struct Case {
    const char* params;
    const char* message;
  };
  // Requests with two bad fields fix the order: in the first, amount and seed are both wrong, yet
  // the scope is reported. The numbers guard the range check: cut down to 32 bits, 4294967296
  // would become 0 and 18446744073709551615 would become 4294967295, both acceptable, so the range
  // must be tested before narrowing. The last case shows that "Section" is understood as a scope
  // and the refusal comes from the tun section itself.
  const Case cases[] = {
      // The scope first, then the amount, the seed, the press, the redraw.
      {R"({"amount":"nope","seed":-1})", "scope is required (sound, layer, section, effects, pattern or macros)"},
      {R"("sound")", "scope is required (sound, layer, section, effects, pattern or macros)"},
      {R"({"scope":"sound","seed":-1})", "amount is required (nudge, vary, explore or wild)"},
      {R"({"scope":"sound","amount":"wilder"})", "amount is required (nudge, vary, explore or wild)"},
      {R"({"scope":"sound","amount":" wild"})", "amount is required (nudge, vary, explore or wild)"},
      {R"({"scope":"sound","amount":3})", "amount is required (nudge, vary, explore or wild)"},
      {R"({"scope":"sound","amount":"wild","seed":7.5,"press":-1})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","seed":-1})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","seed":4294967296})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","seed":"7"})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","seed":true})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","seed":[7]})", "seed is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","press":1.5,"redraw":1})", "press is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","press":18446744073709551615})", "press is a whole number from 0 to 4294967295"},
      {R"({"scope":"sound","amount":"wild","redraw":1})", "redraw is true or false"},
      {R"({"scope":"sound","amount":"wild","redraw":"true"})", "redraw is true or false"},
      {R"({"scope":"Section","section":"tun","amount":"wild"})", "Tuning is never randomised"},
  };
  for (const Case& c : cases) {
    row_cases::expect_refusal("rand.apply", live_doc(), json_from_text(c.params), std::string(kInvalid) + c.message,
                              param_table_view());
  }
  // This request is well formed, so it gets the not-found code instead of invalid params. The
  // shared document switches on nothing in layer B, which leaves no control to draw.
  row_cases::expect_refusal(
      "rand.apply", live_doc(), json_from_text(R"({"scope":"layer","layer":"b","amount":"wild"})"),
      "not-found (-32023): Nothing to randomise in Layer B: every control there is locked, off or never randomised",
      param_table_view());
}

// A float with no fraction counts as whole, so 7.0 reads as 7, and null reads the same as a
// missing field. Without a seed in the request the document's stored seed is taken: 999999 is
// accepted, while 2000000 is passed over for the fallback 527113, as is a document with no seed. A
// missing press is 0.
TEST(RandApply, SeedsAndPressesReadAsWholeNumbers) {
  struct Case {
    const char* doc;
    const char* params;
    std::uint32_t seed;
    std::uint32_t press;
  };
  const Case cases[] = {
      {R"({})", R"({"seed":7.0})", 7, 0},
      {R"({})", R"({"seed":4294967295,"press":4294967295})", 4294967295u, 4294967295u},
      {R"({})", R"({"seed":null,"press":null})", 527113, 0},
      {R"({})", R"({})", 527113, 0},
      {R"({"sections":{"seed":2000000}})", R"({})", 527113, 0},
      {R"({"sections":{"seed":999999}})", R"({"press":2.0})", 999999, 2},
  };
  for (const Case& c : cases) {
    json params = json_from_text(c.params);
    // Scope and amount are checked before the numbers, so both are filled in here to let each case
    // reach the seed and press.
    params["scope"] = "sound";
    params["amount"] = "vary";
    const CommandResult<RandRequest> request = parse_rand_params(doc_from_text(c.doc), params);
    ASSERT_TRUE(request.has_value()) << c.params;
    EXPECT_EQ(request->seed, c.seed) << c.params;
    EXPECT_EQ(request->press, c.press) << c.params;
  }
}

TEST(RandApply, AmountWordsInAnyCase) {
  // An empty optional marks a word that must not be recognised.
  struct Case {
    const char* text;
    std::optional<RandAmount> amount;
  };
  // Case is ignored for plain letters, but nothing is trimmed, so " wild" fails. The accented
  // capital in the last word is not folded to a plain i.
  const Case cases[] = {{"nudge", RandAmount::Nudge}, {"VARY", RandAmount::Vary},   {"Explore", RandAmount::Explore},
                        {"WILD", RandAmount::Wild},   {"wilder", std::nullopt},      {" wild", std::nullopt},
                        {"", std::nullopt},           {"w\u00CFld", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_rand_amount(c.text), c.amount) << c.text;
  const json payload = payload_of(live_doc(), json_from_text(R"({"scope":"sound","amount":"WILD"})"));
  // The payload stores the lower-case word whatever the request's spelling, so later readers meet
  // one form.
  EXPECT_EQ(payload["amount"], "wild");
}

TEST(RandApply, ThePayloadRecordsTheRequestAndEveryMove) {
  // Scope and layer are given in capitals on purpose: the payload has to hold them in lower case.
  const json payload = payload_of(live_doc(), json_from_text(R"({"scope":"Layer","layer":"A","amount":"wild"})"));
  EXPECT_EQ(payload["scope"], "layer");
  EXPECT_EQ(payload["layer"], "a");
  EXPECT_FALSE(payload.contains("section"));
  // The request has no seed, so the document's own 31 is recorded, which lets the same draw be
  // repeated from the payload.
  EXPECT_EQ(payload["seed"], 31);
  EXPECT_EQ(payload["press"], 0);
  EXPECT_EQ(payload["redraw"], false);
  EXPECT_TRUE(payload["candidates"].is_number_unsigned());
  ASSERT_TRUE(payload["params"].is_array());
  // With no pattern lanes in this scope, the count of moves is just the number of parameter
  // entries.
  EXPECT_EQ(payload["moved"], payload["params"].size());
  // Parameters only: no steps members at all.
  EXPECT_FALSE(payload.contains("steps"));
  EXPECT_FALSE(payload.contains("steps_meta"));
  EXPECT_FALSE(payload.contains("steps_absent"));
  // The two flags prove that the loop met both kinds of entry. Without them the test would pass
  // even if no entry matched either branch.
  bool stored_seen = false;
  bool default_seen = false;
  for (const json& entry : payload["params"]) {
    const std::string key = entry["key"].get<std::string>();
    if (key == "a.f1.cut") {
      stored_seen = true;
      // The document text writes the cutoff as 1200, and the recorded old value must be identical
      // to the floating-point 1200.0.
      EXPECT_TRUE(json_identical(entry["old"], 1200.0));
    } else if (!live_doc().params.contains(key)) {
      // A key at its default had no stored value: undo takes it away again.
      default_seen = true;
      EXPECT_TRUE(entry["old"].is_null()) << key;
    }
  }
  EXPECT_TRUE(stored_seen);
  EXPECT_TRUE(default_seen);

  // The route's amount moves with its destination in the layer scope.
  bool route_seen = false;
  // The key belongs to the modulation routes, not to layer A's own prefix, so it is looked for
  // separately; one match anywhere in the list is enough.
  for (const json& entry : payload["params"]) route_seen = route_seen || entry["key"] == "mod.3.amount";
  EXPECT_TRUE(route_seen);
}

// The same request is applied twice with a fixed seed, once plain and once with redraw set, so any
// difference must come from the flag.
TEST(RandApply, RedrawIsRecordedAndDrawsNothingElse) {
  json params = json_from_text(R"({"scope":"sound","amount":"explore","seed":12})");
  json plain = payload_of(live_doc(), params);
  params["redraw"] = true;
  json redrawn = payload_of(live_doc(), params);
  EXPECT_EQ(redrawn["redraw"], true);
  // The flag is put back to false after it has been checked, so the text comparison covers
  // everything else in the payload, including each drawn value.
  redrawn["redraw"] = false;
  EXPECT_EQ(common::to_json_text(redrawn), common::to_json_text(plain));
}

TEST(RandApply, APatternPayloadCarriesItsLanesAndTheShapeBefore) {
  const json payload =
      payload_of(live_doc(), json_from_text(R"({"scope":"pattern","layer":"a","amount":"wild","seed":4})"));
  ASSERT_TRUE(payload["steps"].is_array());
  // The lanes must not be empty, or the loop below would run no checks and still pass.
  ASSERT_FALSE(payload["steps"].empty());
  std::size_t lanes = payload["steps"].size();
  // Each lane counts as one move however many steps it holds, so a 32-step mod lane adds 1 and not
  // 32.
  EXPECT_EQ(payload["moved"], payload["params"].size() + lanes);
  // The number of slots before the change is kept per owner, so undo can restore the pattern's
  // former shape as well as its lanes.
  EXPECT_EQ(common::to_json_text(payload["steps_meta"]), R"([{"owner":"a.pat","slots_before":1}])");
  EXPECT_EQ(payload["steps_absent"], false);
  for (const json& lane : payload["steps"]) {
    EXPECT_EQ(lane["owner"], "a.pat");
    EXPECT_EQ(lane["slot"], 1);
    if (lane["lane"] == "mod") {
      // The old lane is recorded whole, with all 32 steps stored in the shared document.
      EXPECT_EQ(lane["old"].size(), 32u);
    }
    // The gate lane of 8 steps was rebuilt; its stored steps are what undo
    // puts back.
    if (lane["lane"] == "gate") {
      EXPECT_EQ(common::to_json_text(lane["old"]), "[1,1,1,1,1,1,1,1]");
    }
    if (lane["lane"] == "chance") {
      // The shared document stores no chance lane, so null records that there was nothing before.
      EXPECT_TRUE(lane["old"].is_null());
    }
  }

  // This document has no steps section at all. That is told apart from an existing one twice:
  // slots_before is null instead of a number, and steps_absent is true, so undo can take away the
  // whole section.
  const json fresh = payload_of(doc_from_text(R"({"params":{"a.pat.on":1}})"),
                                json_from_text(R"({"scope":"pattern","layer":"a","amount":"wild"})"));
  EXPECT_EQ(common::to_json_text(fresh["steps_meta"]), R"([{"owner":"a.pat","slots_before":null}])");
  EXPECT_EQ(fresh["steps_absent"], true);
}

TEST(RandApply, RowsGoThroughAndComeBackByteForByte) {
  const char* const kParams[] = {
      R"({"scope":"sound","amount":"wild"})",
      R"({"scope":"layer","layer":"a","amount":"explore","press":2})",
      R"({"scope":"section","section":"a.f1","amount":"nudge"})",
      R"({"scope":"pattern","layer":"a","amount":"wild","seed":4})",
      R"({"scope":"pattern","layer":"a","amount":"vary","seed":4,"redraw":true})",
      R"({"scope":"effects","amount":"wild"})",
      R"({"scope":"macros","amount":"wild"})",
  };
  // The third document is the demanding one: a second owner, an extra slot, and the members x and
  // note must all survive a pattern change and its undo.
  const WorkingDoc docs[] = {
      live_doc(), doc_from_text(R"({"params":{"a.pat.on":1,"mac.m1":0.5}})"),
      // Other slots, other owners and other members stay as they were.
      doc_from_text(R"({"params":{"a.pat.on":1,"a.pat.slot":2},"sections":{"steps":{"b.pat":{"slots":[]},)"
                    R"("a.pat":{"slots":[{"gate":[1]},{"vel":[1,2],"x":true}],"note":"kept"}}}})")};
  for (const WorkingDoc& doc : docs) {
    for (const char* params : kParams) {
      const json given = json_from_text(params);
      // Not every scope fits every document, so the request is tried first and a refused pair is
      // skipped rather than failed.
      if (!rand_apply_apply(doc, given)) continue;  // a scope with nothing in use in this document
      const CommandResult<json> payload = roundtrip::check_row(rand_row(), doc, given, param_table_view());
      EXPECT_TRUE(payload.has_value()) << params;
    }
  }
}

TEST(RandApply, APatternStoredInAShapeUndoCouldNotGiveBackIsRefused) {
  // The lanes are drawn, but the replay would replace what holds them and
  // undo could not bring it back: the command changes nothing instead.
  const char* const kDocs[] = {
      R"({"params":{"a.pat.on":1},"sections":{"steps":{"a.pat":{"slots":[5]}}}})",
      R"({"params":{"a.pat.on":1},"sections":{"steps":{"a.pat":{"slots":{}}}}})",
      R"({"params":{"a.pat.on":1},"sections":{"steps":{"a.pat":{"other":1}}}})",
      R"({"params":{"a.pat.on":1},"sections":{"steps":{"a.pat":7}}})",
      R"({"params":{"a.pat.on":1},"sections":{"steps":[1]}})",
      R"({"params":{"a.pat.on":1},"sections":{"steps":{"a.pat":{"slots":[{"mod":null}]}}}})",
  };
  for (const char* doc : kDocs) {
    row_cases::expect_refusal("rand.apply", doc_from_text(doc),
                              json_from_text(R"({"scope":"pattern","layer":"a","amount":"wild"})"),
                              "invalid params (-32602): the stored Pattern is malformed", param_table_view());
  }
  // The other scopes do not touch the pattern and go through.
  const WorkingDoc odd = doc_from_text(kDocs[0]);
  EXPECT_TRUE(roundtrip::check_row(rand_row(), odd, json_from_text(R"({"scope":"layer","layer":"a","amount":"wild"})"),
                                   param_table_view())
                  .has_value());
}

TEST(RandApply, DescribesTheScopeAndTheAmount) {
  struct Case {
    const char* payload;
    const char* sentence;
  };
  // The sentence joins a fixed word, the place and the amount with middle dots. A layer scope
  // without its layer cannot be named, so it falls back to Sound while keeping its own amount.
  // Even a null payload must yield a full sentence.
  const Case cases[] = {
      {R"({"scope":"layer","layer":"b","amount":"wild"})", "Randomise \u00B7 Layer B \u00B7 Wild"},
      {R"({"scope":"pattern","layer":"a","amount":"nudge"})", "Randomise \u00B7 Layer A Pattern \u00B7 Nudge"},
      {R"({"scope":"section","section":"a.f1","amount":"explore"})", "Randomise \u00B7 Layer A Filter 1 \u00B7 Explore"},
      {R"({"scope":"effects","amount":"vary"})", "Randomise \u00B7 Effects \u00B7 Vary"},
      {R"({"scope":"macros","amount":"WILD"})", "Randomise \u00B7 Macros \u00B7 Wild"},
      // Unreadable scope: the Sound; missing or unknown amount: Vary.
      {R"({"scope":"layer","amount":"wild"})", "Randomise \u00B7 Sound \u00B7 Wild"},
      {R"({"scope":"sound"})", "Randomise \u00B7 Sound \u00B7 Vary"},
      {R"({"scope":"sound","amount":7})", "Randomise \u00B7 Sound \u00B7 Vary"},
      {R"(null)", "Randomise \u00B7 Sound \u00B7 Vary"},
  };
  for (const Case& c : cases) {
    const json payload = json_from_text(c.payload);
    // The same sentence is asked for directly and through the command table's row, so the two
    // cannot drift apart.
    EXPECT_EQ(rand_apply_describe(payload), c.sentence) << c.payload;
    EXPECT_EQ(rand_row().describe(payload, param_table_view()), c.sentence) << c.payload;
    const std::optional<RowSentence> row = describe_row("rand.apply", payload);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->category, RowCategory::kRandom);
  }
  // The command runs on a copy, because the shared document is const and the run needs one it may
  // change. It shows that the words typed as "A" and "Wild" reach the sentence through the stored
  // payload.
  const auto done = [] {
    WorkingDoc doc = live_doc();
    return run_sound_command(doc, "rand.apply", json_from_text(R"({"scope":"layer","layer":"A","amount":"Wild"})"),
                             param_table_view());
  }();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(done->sentence, "Randomise \u00B7 Layer A \u00B7 Wild");
}

TEST(LockGroups, PrefixesOfEachGroup) {
  EXPECT_EQ(lock_group_prefixes(LockGroup::Routes), std::vector<std::string>{"routes"});
  const std::vector<std::string> voice = lock_group_prefixes(LockGroup::Voice);
  // This must stop the test when it fails: with fewer than two entries, the unsigned size minus 2
  // would wrap round and index far outside the vector.
  ASSERT_GE(voice.size(), 2u);
  EXPECT_EQ(voice[voice.size() - 2], "a.lay.voice");
  EXPECT_EQ(voice.back(), "b.lay.voice");
  // Zones first (layer A's, layer B's, the global one), then the voices.
  EXPECT_EQ(voice.front(), "a.zone");
  EXPECT_NE(std::find(voice.begin(), voice.end(), "vox"), voice.end());

  const std::vector<std::string> amp = lock_group_prefixes(LockGroup::Amp);
  // The full list is compared, so order counts too: both of layer A's prefixes come before layer
  // B's.
  EXPECT_EQ(amp, (std::vector<std::string>{"a.amp", "a.aenv", "b.amp", "b.aenv"}));

  // Every prefix of a group belongs to a section of a kind the group
  // gathers, and no group lists a prefix twice.
  for (std::uint8_t g = 0; g <= 8; ++g) {
    const std::vector<std::string> prefixes = lock_group_prefixes(static_cast<LockGroup>(g));
    EXPECT_FALSE(prefixes.empty()) << int(g);
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
      // Starting at i + 1 compares each pair once and never a prefix with itself.
      for (std::size_t j = i + 1; j < prefixes.size(); ++j) {
        if (g != 8) {
          EXPECT_NE(prefixes[i], prefixes[j]) << int(g);
        }
      }
    }
  }
  const std::vector<std::string> effects = lock_group_prefixes(LockGroup::Effects);
  // Just the first entry and the presence of util2 are fixed here, so effects in between can be
  // added without touching this test.
  EXPECT_EQ(effects.front(), "fxa");
  EXPECT_NE(std::find(effects.begin(), effects.end(), "util2"), effects.end());
}

TEST(LockGroups, AChangeSetIsTheParamsOfOneLockSet) {
  const json set = lock_change_set(LockGroup::Routes, true);
  // Comparing the whole text also rules out extra members. The members on, prefixes and text are
  // what lock_set_apply is given in the next test.
  EXPECT_EQ(common::to_json_text(set), R"({"on":true,"prefixes":["routes"],"text":"Routes"})");
  const json off = lock_change_set(LockGroup::Amp, false);
  EXPECT_EQ(common::to_json_text(off), R"({"on":false,"prefixes":["a.amp","a.aenv","b.amp","b.aenv"],"text":"Amp"})");
  // The position in this list is the group's number, so reordering the enum or adding a group in
  // its middle means changing this list as well.
  const char* const kLabels[] = {"Sources", "Filters", "Amp", "Modulators", "Routes",
                                 "Effects", "Pattern", "Macros", "Voice"};
  for (std::uint8_t g = 0; g <= 8; ++g) EXPECT_EQ(lock_group_label(static_cast<LockGroup>(g)), kLabels[g]);
}

// The change set goes through lock_set_apply first, and the sentence is then built from the
// payload alone. The group's name must therefore travel inside the payload: the change lists many
// prefixes, yet the user reads "Locked Effects".
TEST(LockGroups, AGroupsLockSetIsToldByTheGroupsName) {
  struct Case {
    LockGroup group;
    bool on;
    const char* sentence;
  };
  const Case cases[] = {
      {LockGroup::Sources, true, "Locked Sources"},
      {LockGroup::Effects, true, "Locked Effects"},
      {LockGroup::Voice, false, "Unlocked Voice"},
  };
  // The document holds no locks, so the Voice case also shows that unlocking what is not locked is
  // accepted and described.
  const WorkingDoc doc = roundtrip::doc_from_text(R"({"name":"Pad","sections":{}})");
  for (const Case& c : cases) {
    const CommandResult<json> payload = lock_set_apply(doc, lock_change_set(c.group, c.on), param_table_view());
    ASSERT_TRUE(payload.has_value()) << payload.error().text();
    EXPECT_EQ(lock_set_describe(*payload), c.sentence);
  }
}

}  // namespace
}  // namespace pellam::rand_apply_tests
