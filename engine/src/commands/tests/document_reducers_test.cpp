/*
 * Drives the document reducers directly, with no store or journal between, by handing them JSON
 * payloads and checking the edited document and the exact refusal text. The helpers wrap a payload
 * in a sealed entry, call the reducer on the test's own document and turn the result into one
 * string. The document carries over from call to call, so in most tests each line depends on the
 * edits before it, the change counts and inverts above all. Inverts take what to restore from the
 * payload, not from an earlier apply.
 */
#include "engine/src/commands/document_reducers.h"

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/controls/manual_figures.h"

namespace engine {
namespace {

// Fills in the payload and leaves the rest of the entry at its defaults. Malformed JSON throws
// here, before a reducer is reached.
vrel::CommittedEntry sealed_with(std::string_view payload) {
  vrel::CommittedEntry sealed;
  sealed.entry.payload = nlohmann::json::parse(payload);
  return sealed;
}

// Success becomes a fixed string, so one comparison checks both the outcome and the wording.
std::string refusal_of(const std::expected<void, std::string>& result) {
  return result ? std::string("(done)") : result.error();
}

// Applies and returns the refusal text, or "(done)"; a refusal must leave
// the document as it was.
std::string apply(DocumentReducer& reducer, InstrumentDocument& doc, std::string_view payload) {
  // The reducer edits the document in place, so the copy has to be taken before the call.
  const InstrumentDocument before = doc;
  auto result = reducer.apply(doc, sealed_with(payload));
  if (!result) {
    EXPECT_EQ(doc, before) << payload;
  }
  return refusal_of(result);
}

// Unlike apply, this does not compare the document after a refusal; a test that cares must check
// it itself.
std::string invert(DocumentReducer& reducer, InstrumentDocument& doc, std::string_view payload) {
  return refusal_of(reducer.invert(doc, sealed_with(payload)));
}

TEST(NoteReducer, HoldsReplacesAndReleasesByTheRoundedKey) {
  NoteReducer on("note.on", true);
  NoteReducer off("note.off", false);
  InstrumentDocument doc;
  EXPECT_EQ(apply(on, doc, R"({"note":60})"), "(done)");
  EXPECT_EQ(doc.held.at(60), 1.0);
  EXPECT_EQ(apply(on, doc, R"({"note":60,"velocity":0.5})"), "(done)");
  EXPECT_EQ(doc.held.at(60), 0.5);
  // 60.5 becomes key 61 and is held beside 60. The release at 60.4 then rounds down to 60 and
  // leaves 61 held.
  EXPECT_EQ(apply(on, doc, R"({"note":60.5})"), "(done)");  // halves away from zero
  EXPECT_TRUE(doc.held.contains(61));
  EXPECT_EQ(apply(off, doc, R"({"note":60.4})"), "(done)");
  EXPECT_FALSE(doc.held.contains(60));
  // Releasing a note that is not held still counts as a change.
  EXPECT_EQ(apply(off, doc, R"({"note":12})"), "(done)");
  // Three note-ons and two releases: replacing a held velocity counts as well.
  EXPECT_EQ(doc.changes, 5u);
}

TEST(NoteReducer, VelocityAndRangeTable) {
  // The key and velocity are read for accepted rows alone, so refused rows leave them at zero.
  struct Case {
    std::string_view payload;
    std::string_view refusal;
    std::uint32_t key = 0;
    double velocity = 0.0;
  };
  // A velocity is clamped to 0 to 1, and one that is not a number becomes 1, while a note that is
  // not a number is refused. 127.4 rounds to 127 and passes, 127.6 would round to 128 and does
  // not. -0.4 is refused although it would round to zero.
  const Case cases[] = {
      {R"({"note":64,"velocity":3})", "(done)", 64, 1.0},
      {R"({"note":64,"velocity":-2})", "(done)", 64, 0.0},
      {R"({"note":64,"velocity":"loud"})", "(done)", 64, 1.0},
      {R"({"note":127.4})", "(done)", 127, 1.0},
      {R"({"note":0})", "(done)", 0, 1.0},
      {R"({"note":127.6})", "note 127.6 is not a MIDI note number"},
      {R"({"note":128})", "note 128 is not a MIDI note number"},
      {R"({"note":-0.4})", "note -0.4 is not a MIDI note number"},
      {R"({"note":1e20})", "note 100000000000000000000 is not a MIDI note number"},
      {R"({"note":"60"})", "the payload carries no finite number note"},
      {R"({})", "the payload carries no finite number note"},
      {R"([60])", "the payload carries no finite number note"},
  };
  for (const Case& c : cases) {
    // A new document for each row: several rows use key 64, and a note left held would hide an
    // apply that did nothing.
    NoteReducer on("note.on", true);
    InstrumentDocument doc;
    EXPECT_EQ(apply(on, doc, c.payload), c.refusal) << c.payload;
    if (c.refusal == "(done)") {
      EXPECT_EQ(doc.held.at(c.key), c.velocity) << c.payload;
    }
  }
  NoteReducer on("note.on", true);
  InstrumentDocument doc;
  EXPECT_EQ(invert(on, doc, R"({"note":60})"), "a note is not reversible: it was played");
}

TEST(PanelSetReducer, SetsAndInvertsToThePreviousOrRemoves) {
  PanelSetReducer panel("panel.set");
  InstrumentDocument doc;
  // The reducer stores 3 as given; it knows no range for the control.
  EXPECT_EQ(apply(panel, doc, R"({"key":"cutoff","value":3})"), "(done)");
  EXPECT_EQ(doc.controls.at("cutoff"), 3.0);
  EXPECT_EQ(invert(panel, doc, R"({"key":"cutoff","previous":0.25})"), "(done)");
  EXPECT_EQ(doc.controls.at("cutoff"), 0.25);
  // A previous value that is not a number removes the control's stored value.
  EXPECT_EQ(invert(panel, doc, R"({"key":"cutoff","previous":"x"})"), "(done)");
  EXPECT_FALSE(doc.controls.contains("cutoff"));
  // One apply and two inverts: undoing raises the count too, it never winds it back.
  EXPECT_EQ(doc.changes, 3u);

  EXPECT_EQ(apply(panel, doc, R"({"value":1})"), "the payload carries no key");
  EXPECT_EQ(apply(panel, doc, R"({"key":7,"value":1})"), "the payload carries no key");
  EXPECT_EQ(apply(panel, doc, R"({"key":"a","value":null})"),
            "the payload carries no finite number value");
}

TEST(PatchReducer, ConnectsDisconnectsAndInverts) {
  PatchReducer connect("patch.connect", true);
  PatchReducer disconnect("patch.disconnect", false);
  InstrumentDocument doc;
  EXPECT_EQ(apply(connect, doc, R"({"from":"out","to":"in"})"), "(done)");
  EXPECT_EQ(apply(connect, doc, R"({"from":"out","to":"in"})"), "(done)");
  // A repeated connect keeps one cord but still counts as a change.
  EXPECT_EQ(doc.patches.size(), 1u);
  EXPECT_EQ(doc.changes, 2u);
  // Direction matters: a cord from out to in is not found as in to out.
  EXPECT_EQ(apply(disconnect, doc, R"({"from":"in","to":"out"})"),
            "there is no patch from in to out to disconnect");
  EXPECT_EQ(apply(disconnect, doc, R"({"to":"in"})"), "the payload carries no from");
  EXPECT_EQ(apply(disconnect, doc, R"({"from":"out"})"), "the payload carries no to");
  EXPECT_EQ(apply(disconnect, doc, R"({"from":"out","to":"in"})"), "(done)");
  EXPECT_TRUE(doc.patches.empty());
  EXPECT_EQ(invert(disconnect, doc, R"({"from":"out","to":"in"})"), "(done)");
  EXPECT_EQ(doc.patches.size(), 1u);
  // Inverting a connect tolerates a cord that is already gone, where applying a disconnect refuses
  // it.
  EXPECT_EQ(invert(connect, doc, R"({"from":"out","to":"in"})"), "(done)");
  EXPECT_EQ(invert(connect, doc, R"({"from":"out","to":"in"})"), "(done)");  // not there: fine
  EXPECT_TRUE(doc.patches.empty());
}

TEST(SequenceSetReducer, ReadsStepsAndInvertsFromPrevious) {
  SequenceSetReducer sequence("sequence.set");
  InstrumentDocument doc;
  // A step may be an array by position or an object by name; fields left out take their defaults.
  EXPECT_EQ(apply(sequence, doc, R"({"steps":[[60],{"note":62,"accent":true,"value":0}]})"),
            "(done)");
  ASSERT_EQ(doc.sequence.size(), 2u);
  EXPECT_EQ(doc.sequence[1], (StoredStep{62.0, true, false, 0.0}));
  EXPECT_EQ(apply(sequence, doc, R"({})"),
            "the payload's steps are not a pattern: invalid type: null, expected a sequence");
  EXPECT_EQ(apply(sequence, doc, R"({"steps":[{"accent":true}]})"),
            "the payload's steps are not a pattern: missing field `note`");
  EXPECT_EQ(invert(sequence, doc, R"({"previous":[[48]]})"), "(done)");
  EXPECT_EQ(doc.sequence, std::vector<StoredStep>{StoredStep{48.0}});
  // An explicit null is refused, but a payload with no previous at all clears the pattern.
  EXPECT_EQ(invert(sequence, doc, R"({"previous":null})"),
            "the payload's previous pattern is not a pattern: invalid type: null, expected a "
            "sequence");
  EXPECT_EQ(invert(sequence, doc, R"({})"), "(done)");
  EXPECT_TRUE(doc.sequence.empty());
}

TEST(VintageSetReducer, StoresDefaultsAndDropsNeutralTrims) {
  VintageSetReducer vintage("vintage.set");
  InstrumentDocument doc;
  EXPECT_EQ(apply(vintage, doc, R"({"years":10})"), "(done)");
  EXPECT_EQ(doc.vintage, (Vintage{10.0, 0.0, "", 0, {}}));
  // The cutoff trim changes nothing (scale 1, offset 0) and x is not an object, so both are
  // dropped. The trim on res stays, its offset defaulting to 0.
  EXPECT_EQ(apply(vintage, doc,
                  R"({"years":10,"hours":5,"climate":"damp","seed":7,)"
                  R"("trims":{"cutoff":{"scale":1.0,"offset":0.0},"res":{"scale":1.5},"x":3}})"),
            "(done)");
  const Vintage expected{10.0, 5.0, "damp", 7, {{"res", Trim{1.5, 0.0}}}};
  EXPECT_EQ(doc.vintage, expected);
  // A negative, fractional or text seed is read as 0, not refused. The document held seed 7
  // before, so the 0 shows it was replaced.
  for (const std::string_view seed : {"-3", "2.5", "\"7\""}) {
    EXPECT_EQ(apply(vintage, doc, R"({"years":1,"seed":)" + std::string(seed) + "}"), "(done)");
    EXPECT_EQ(doc.vintage->seed, 0u) << seed;
  }
}

TEST(VintageSetReducer, RefusalsAndInverts) {
  VintageSetReducer vintage("vintage.set");
  InstrumentDocument doc;
  const std::string out_of_reach =
      " is outside what a trimmer reaches: scale 0.1 to 2, offset within \u00b10.5";
  EXPECT_EQ(apply(vintage, doc, R"({"years":-1})"), "the instrument cannot be younger than new");
  EXPECT_EQ(apply(vintage, doc, R"({"hours":1})"), "the payload carries no finite number years");
  EXPECT_EQ(apply(vintage, doc, R"({"years":1,"trims":null})"),
            "trims is not an object of {control: {scale, offset}}");
  // Both trims are out of reach, yet the refusal names a: the parsed object is walked in key
  // order, not in the order written.
  EXPECT_EQ(apply(vintage, doc, R"({"years":1,"trims":{"b":{"offset":0.9},"a":{"scale":5}}})"),
            "the trim on a" + out_of_reach);
  EXPECT_EQ(apply(vintage, doc, R"({"years":1,"trims":{"z":{"scale":0.05}}})"),
            "the trim on z" + out_of_reach);
  EXPECT_FALSE(doc.vintage.has_value());

  // Here a trim is given by position, scale then offset.
  EXPECT_EQ(invert(vintage, doc, R"({"previous":{"years":2,"trims":{"a":[0.5,0.1]}}})"), "(done)");
  EXPECT_EQ(doc.vintage, (Vintage{2.0, 0.0, "", 0, {{"a", Trim{0.5, 0.1}}}}));
  EXPECT_EQ(invert(vintage, doc, R"({"previous":7})"),
            "the payload's previous vintage is not one: invalid type: integer `7`, expected "
            "struct Vintage");
  // Null stands for no vintage before the change, so the stored one is removed.
  EXPECT_EQ(invert(vintage, doc, R"({"previous":null})"), "(done)");
  EXPECT_FALSE(doc.vintage.has_value());
}

TEST(PayloadReaders, PlainDecimalHasNoExponent) {
  EXPECT_EQ(figure_text::number_text(128.0), "128");
  EXPECT_EQ(figure_text::number_text(127.6), "127.6");
  EXPECT_EQ(figure_text::number_text(-0.4), "-0.4");
  // A value this small is where common number formatting would switch to an exponent.
  EXPECT_EQ(figure_text::number_text(1e-7), "0.0000001");
}

}  // namespace
}  // namespace engine
