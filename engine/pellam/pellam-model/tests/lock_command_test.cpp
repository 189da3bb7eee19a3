/*
 * Checks the lock.set command, which edits the "locks" section of a document: lists of locked
 * sections and keys, a list of keys never to be randomised, and three switches. A table of edits
 * compares the section and the sentence after each command, and a table of refusals compares the
 * error text. Further tests call the parts directly: the apply function for the shape of its
 * payload, the describe function for odd payloads, and the two helpers that update a list and
 * bring the whole set into its normal form.
 */
#include "engine/pellam/pellam-model/lock_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace lock_command_cases {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// "T128" and "T129" stand for labels of 128 and 129 two-byte letters.
std::string lock_text(std::string text) {
  // Each word is four characters and neither begins the other, so the order of the two does not
  // matter.
  for (const auto& [word, count] : {std::pair{"T129", 129}, std::pair{"T128", 128}}) {
    std::string label;
    for (int i = 0; i < count; ++i) label += "\u00e9";
    // Each search starts again at the beginning. That ends because the inserted label consists of
    // one repeated letter and never contains the word itself.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word)) {
      text.replace(at, std::string_view(word).size(), label);
    }
  }
  return text;
}

// This document and the next differ in b.lay.on, which decides how a key of layer A is named:
// "Filter 1 cutoff" while layer B is off, "Layer A Filter 1 cutoff" while it is on. A whole
// section is named with its layer even when layer B is off.
const char* const kNoLocks = R"({"name":"Pad","params":{"b.lay.on":0.0},"sections":{"seed":7}})";
const char* const kLayered = R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":{}})";
// The key vox.mpe is locked twice here, by itself and through the section vox. Locking vox again
// leaves both entries, so a section does not absorb the keys below it.
const char* const kSomeLocks =
    R"({"name":"Pad","sections":{"locks":{"keys":["vox.mpe"],"never":["mac.m1"],"prefixes":["a.f1","vox"]}}})";
// Holds five entries, one key, one section and the three switches, so that a single command can
// name them all and empty the set.
const char* const kEverything =
    R"({"name":"Pad","sections":{"locks":{"keys":["vox.mpe"],"mpe":true,"prefixes":["mac"],"routes":true,)"
    R"("tuning":true}}})";
// The marks hold single keys and no sections: all ten Voices keys are written out, next to one
// Macros key that has to survive when Voices is cleared.
const char* const kVoicesNever =
    R"({"name":"Pad","sections":{"locks":{"never":["mac.m1","vox.bend","vox.count","vox.gcurve","vox.glide",)"
    R"("vox.gmode","vox.mode","vox.mpe","vox.mpebend","vox.prio","vox.steal"]}}})";

struct LockCase {
  const char* what;
  const char* doc;
  const char* params;
  const char* locks;  // "locks" after redo; null: absent
  const char* sentence;
};

const LockCase kLockCases[] = {
    {"a section is locked", kNoLocks, R"({"on":true,"prefixes":["a.f1"]})", R"({"prefixes":["a.f1"]})",
     "Locked Layer A Filter 1"},
    {"locking a locked section leaves the list as it was", kSomeLocks, R"({"on":true,"prefix":"vox"})",
     R"({"keys":["vox.mpe"],"never":["mac.m1"],"prefixes":["a.f1","vox"]})", "Locked Voices"},
    {"a section joins the list in byte order", kSomeLocks, R"({"on":true,"prefixes":["mac"]})",
     R"({"keys":["vox.mpe"],"never":["mac.m1"],"prefixes":["a.f1","mac","vox"]})", "Locked Macros"},
    {"a single key is locked", kNoLocks, R"({"on":true,"key":"a.f1.cut"})", R"({"keys":["a.f1.cut"]})",
     "Locked Filter 1 cutoff"},
    {"a layer A key is named with its layer while layer B plays", kLayered, R"({"on":true,"keys":["a.f1.cut"]})",
     R"({"keys":["a.f1.cut"]})", "Locked Layer A Filter 1 cutoff"},
    {"a key that heads other keys is a key, not a section", kNoLocks, R"({"on":true,"prefix":"sat1.band"})",
     R"({"keys":["sat1.band"]})", "Locked Saturation 1 band"},
    {"the three switches together", kNoLocks, R"({"on":true,"prefixes":["routes","tuning","mpe"]})",
     R"({"mpe":true,"routes":true,"tuning":true})", "Locked 3 sections"},
    {"a switch is unlocked", kEverything, R"({"on":false,"prefix":"tuning"})",
     R"({"keys":["vox.mpe"],"mpe":true,"prefixes":["mac"],"routes":true})", "Unlocked Tuning"},
    {"unlocking the last of everything removes the lock set", kEverything,
     R"({"on":false,"prefixes":["mac","routes","tuning","mpe"],"key":"vox.mpe"})", nullptr, "Unlocked 5 sections"},
    {"unlocking the last section removes the lock set", R"({"name":"Pad","sections":{"locks":{"prefixes":["a.f1"]}}})",
     R"({"on":false,"prefix":"a.f1","never":null})", nullptr, "Unlocked Layer A Filter 1"},
    {"unlocking what is not locked changes nothing", kSomeLocks, R"({"on":false,"key":"a.f1.cut"})",
     R"({"keys":["vox.mpe"],"never":["mac.m1"],"prefixes":["a.f1","vox"]})", "Unlocked Filter 1 cutoff"},
    {"a section marked Never randomise marks each of its keys", kSomeLocks,
     R"({"on":true,"never":true,"prefix":"vox"})",
     R"({"keys":["vox.mpe"],"never":["mac.m1","vox.bend","vox.count","vox.gcurve","vox.glide","vox.gmode",)"
     R"("vox.mode","vox.mpe","vox.mpebend","vox.prio","vox.steal"],"prefixes":["a.f1","vox"]})",
     "Marked Never randomise: Voices"},
    {"clearing a section's marks clears exactly its keys", kVoicesNever,
     R"({"on":false,"never":true,"prefix":"vox"})", R"({"never":["mac.m1"]})", "Cleared Never randomise on Voices"},
    {"a single key is marked", kNoLocks, R"({"on":true,"never":true,"key":"a.f1.cut"})",
     R"({"never":["a.f1.cut"]})", "Marked Never randomise: Filter 1 cutoff"},
    {"a single key's mark is cleared", kSomeLocks, R"({"on":false,"never":true,"key":"mac.m1"})",
     R"({"keys":["vox.mpe"],"prefixes":["a.f1","vox"]})", "Cleared Never randomise on Macros macro 1"},
    {"a label of 128 characters is the subject", kNoLocks, R"({"on":true,"prefixes":["a.f1","vox"],"text":"T128"})",
     R"({"prefixes":["a.f1","vox"]})", "Locked T128"},
    {"a label wins over a single entry", kNoLocks, R"({"on":true,"key":"vox.mpe","text":" MPE group "})",
     R"({"keys":["vox.mpe"]})", "Locked  MPE group "},
    {"a null label is no label", kNoLocks, R"({"on":true,"key":"vox.mpe","text":null})", R"({"keys":["vox.mpe"]})",
     "Locked Voices MPE"},
    {"elements that are no text, repeats and unknown members go at the next edit",
     R"({"name":"Pad","sections":{"locks":{"keys":[3,"vox.mpe",null,"vox.mpe"],"extra":1,"routes":"yes",)"
     R"("tuning":true,"prefixes":"a.f1"}}})",
     R"({"on":true,"key":"mac.m1"})", R"({"keys":["mac.m1","vox.mpe"],"tuning":true})", "Locked Macros macro 1"},
    {"a lock set that is no object starts again", R"({"name":"Pad","sections":{"locks":[1,2]}})",
     R"({"on":true,"prefix":"mac"})", R"({"prefixes":["mac"]})", "Locked Macros"},
};

class LockSetEdit : public testing::TestWithParam<LockCase> {};

TEST_P(LockSetEdit, EditsTheLockSetAndReplaysBothWays) {
  const LockCase& c = GetParam();
  // An empty optional means that the section is absent after the edit, which is not the same as a
  // section holding a JSON null.
  const std::optional<json> want = c.locks == nullptr ? std::nullopt : std::optional(json_from_text(lock_text(c.locks)));
  // The document is parsed as written; only the parameters, the expected locks and the sentence
  // have their label words filled in.
  row_cases::expect_edit("lock.set", doc_from_text(c.doc), json_from_text(lock_text(c.params)), "locks", want,
                         lock_text(c.sentence), param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Locks, LockSetEdit, testing::ValuesIn(kLockCases));

// Entries are gathered from prefixes, then keys, then prefix, then key. The parameters therefore
// give Layer A, Routes, the cutoff, Voices and macro 1, although the text names key first.
TEST(LockSetCommand, GathersEntriesInParameterOrderAndRecordsWhatItDid) {
  const ParamTableView& view = param_table_view();
  const WorkingDoc doc = doc_from_text(kLayered);
  const CommandResult<json> payload = lock_set_apply(
      doc, json_from_text(R"({"on":true,"key":"mac.m1","prefix":"vox","keys":["a.f1.cut"],"prefixes":["a","routes"]})"),
      view);
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  EXPECT_TRUE(json_identical(
      payload->at("what"),
      json_from_text(R"({"items":["Layer A","Routes","Layer A Filter 1 cutoff","Voices","Macros macro 1"],)"
                     R"("label":null,"never":false,"on":true})")))
      << payload->at("what").dump();
  // The lock set is one whole value of the record: absent before, its
  // normal form after.
  EXPECT_TRUE(json_identical(
      payload->at("ext"),
      json_from_text(R"([{"new":{"keys":["a.f1.cut","mac.m1"],"prefixes":["a","vox"],"routes":true},)"
                     R"("old":null,"p":["locks"]}])")))
      << payload->dump();
  // Five entries and a null label give the counting form of the sentence, even though several of
  // the entries are keys and not sections.
  EXPECT_EQ(lock_set_describe(*payload), "Locked 5 sections");
  // The payload only describes the edit; the document passed to apply still reads the same as a
  // freshly parsed one.
  EXPECT_EQ(working_doc_text(doc), working_doc_text(doc_from_text(kLayered)));
}

// Marks expand a section into its keys, while locks store the section itself. The expected marks
// are built from the parameter table, so this test follows the table when Filter 1 gains or loses
// a row.
TEST(LockSetCommand, MarkingASectionNeverRandomiseLeavesItsLocksAlone) {
  const CommandResult<json> payload =
      lock_set_apply(doc_from_text(kSomeLocks), json_from_text(R"({"on":true,"never":true,"prefix":"a.f1"})"),
                     param_table_view());
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  // The record holds the whole new lock set as one value, so the untouched lists can be read from
  // it as well. The reference points into payload, which lives to the end of the test.
  const json& locks = payload->at("ext").at(0).at("new");
  EXPECT_TRUE(json_identical(locks.at("prefixes"), json_from_text(R"(["a.f1","vox"])")));
  EXPECT_TRUE(json_identical(locks.at("keys"), json_from_text(R"(["vox.mpe"])")));
  // Every key of Layer A Filter 1 and nothing else joins the marks.
  json want = json::array({"mac.m1"});
  // The dot at the end of the prefix keeps out keys of another section whose name merely starts
  // with a.f1.
  for (const ParamRow& row : param_table()) {
    if (row.key.starts_with("a.f1.")) want.push_back(row.key);
  }
  // JSON texts compare byte by byte, the order in which the command keeps its lists, so mac.m1
  // moves from the front to behind the filter keys.
  std::sort(want.begin(), want.end());
  // Guards against a comparison that proves little: mac.m1 accounts for one entry, so at least
  // five keys must have come from the table.
  EXPECT_GT(want.size(), 5u);
  EXPECT_TRUE(json_identical(locks.at("never"), want)) << locks.dump();
}

// The order of checks shows in rows with two faults: on, never, the types of prefixes, keys,
// prefix and key, then whether any entry was given, then whether each one exists, and then the
// label. So [""] as prefixes together with keys that are no list reports the keys. Null is not
// treated alike everywhere: for on it counts as missing, for prefixes and prefix it is a wrong
// type.
const row_cases::Refusal kLockRefusals[] = {
    {kNoLocks, "[]", "invalid params (-32602): the parameters are an object"},
    {kNoLocks, "null", "invalid params (-32602): the parameters are an object"},
    {kNoLocks, R"({"prefixes":5})", "invalid params (-32602): on is required (true or false)"},
    {kNoLocks, R"({"on":null,"prefix":"vox"})", "invalid params (-32602): on is required (true or false)"},
    {kNoLocks, R"({"on":"yes","prefix":"vox"})", "invalid params (-32602): on is true or false"},
    {kNoLocks, R"({"on":1,"prefix":"vox"})", "invalid params (-32602): on is true or false"},
    {kNoLocks, R"({"on":true,"never":"no","prefixes":5})", "invalid params (-32602): never is true or false"},
    {kNoLocks, R"({"on":true,"prefixes":null})", "invalid params (-32602): prefixes is a list"},
    {kNoLocks, R"({"on":true,"prefixes":"vox"})", "invalid params (-32602): prefixes is a list"},
    {kNoLocks, R"({"on":true,"prefixes":["vox",3],"keys":5})", "invalid params (-32602): a prefix is text"},
    {kNoLocks, R"({"on":true,"prefixes":[""],"keys":{}})", "invalid params (-32602): keys is a list"},
    {kNoLocks, R"({"on":true,"keys":["vox.mpe",null]})", "invalid params (-32602): a key is text"},
    {kNoLocks, R"({"on":true,"keys":[],"prefix":null})", "invalid params (-32602): prefix is text"},
    {kNoLocks, R"({"on":true,"prefix":"vox","key":["vox.mpe"]})", "invalid params (-32602): key is text"},
    {kNoLocks, R"({"on":true})",
     "invalid params (-32602): prefixes is required (a list of section prefixes, keys, routes, tuning or mpe)"},
    {kNoLocks, R"({"on":true,"prefixes":[],"keys":[],"text":5})",
     "invalid params (-32602): prefixes is required (a list of section prefixes, keys, routes, tuning or mpe)"},
    {kNoLocks, R"({"on":true,"prefixes":["vox",""]})", "invalid params (-32602): no such prefix: "},
    {kNoLocks, R"({"on":true,"prefixes":["Routes"]})", "invalid params (-32602): no such prefix: Routes"},
    {kNoLocks, R"({"on":true,"prefix":"a.f"})", "invalid params (-32602): no such prefix: a.f"},
    {kNoLocks, R"({"on":true,"key":"a.f1.","text":""})", "invalid params (-32602): no such prefix: a.f1."},
    {kNoLocks, R"({"on":true,"key":"VOX"})", "invalid params (-32602): no such prefix: VOX"},
    {kNoLocks, R"({"on":true,"never":true,"key":"vox","text":""})",
     "invalid params (-32602): text is a sentence of up to 128 characters"},
    {kNoLocks, R"({"on":true,"key":"vox","text":" \t "})",
     "invalid params (-32602): text is a sentence of up to 128 characters"},
    {kNoLocks, R"({"on":true,"key":"vox","text":"T129"})",
     "invalid params (-32602): text is a sentence of up to 128 characters"},
    {kNoLocks, R"({"on":true,"key":"vox","text":["x"]})",
     "invalid params (-32602): text is a sentence of up to 128 characters"},
    {kNoLocks, R"({"on":true,"never":true,"prefixes":["vox","routes","tuning"],"text":"x"})",
     "invalid params (-32602): routes cannot be marked Never randomise"},
    {kSomeLocks, R"({"on":false,"never":true,"key":"mpe"})",
     "invalid params (-32602): mpe cannot be marked Never randomise"},
    {kSomeLocks, R"({"on":true,"never":true,"prefix":"tuning"})",
     "invalid params (-32602): tuning cannot be marked Never randomise"},
};

class LockSetRefusal : public testing::TestWithParam<row_cases::Refusal> {};

// The command is reached by name through the shared helper, with the document again parsed as
// written and only the parameters expanded.
TEST_P(LockSetRefusal, NamesTheFaultAndLeavesTheDocumentAlone) {
  const row_cases::Refusal& c = GetParam();
  row_cases::expect_refusal("lock.set", doc_from_text(c.doc), json_from_text(lock_text(c.params)), c.error,
                            param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Table, LockSetRefusal, testing::ValuesIn(kLockRefusals));

struct LockSentence {
  const char* payload;
  const char* sentence;
};

// The sentence comes from the payload alone, whatever shape it has.
const LockSentence kLockSentences[] = {
    {"{}", "Locked 0 sections"},
    {"[]", "Locked 0 sections"},
    {R"({"what":{"on":false,"items":["Voices"]}})", "Unlocked Voices"},
    {R"({"what":{"on":true,"never":true,"items":["Voices"]}})", "Marked Never randomise: Voices"},
    {R"({"what":{"on":false,"never":true,"items":["A","B"]}})", "Cleared Never randomise on 2 sections"},
    {R"({"what":{"on":"no","never":1,"items":["A","B","C"]}})", "Locked 3 sections"},
    {R"({"what":{"items":[3,"Voices",null]}})", "Locked Voices"},
    {R"({"what":{"items":"Voices"}})", "Locked 0 sections"},
    {R"({"what":{"items":["Voices"],"label":"My pads"}})", "Locked My pads"},
    {R"({"what":{"items":["Voices"],"label":7}})", "Locked Voices"},
};

// Only a real false under "on" gives the unlocking form, and only a real true under "never" gives
// the marking form; "no" and 1 count as neither. Items that are no text are not counted, so
// [3,"Voices",null] is one entry and is named.
TEST(LockSetCommand, DescribesFromThePayloadAlone) {
  for (const LockSentence& c : kLockSentences) {
    EXPECT_EQ(lock_set_describe(json_from_text(c.payload)), c.sentence) << c.payload;
  }
}

// The locks and the wanted result are JSON texts. With on true the texts join the named list, and
// with on false they leave it.
struct ListUpdate {
  const char* locks;
  bool on;
  const char* member;
  std::vector<std::string> texts;
  const char* want;
};

// The number in ["c",1,"a"] is dropped when b joins, and removing a from ["a","b","a"] takes both.
// A list left empty, or a member that is no list, disappears. The last row adds nothing and still
// sorts: Z comes before z, and the accented letter is last because its first UTF-8 byte is above
// all ASCII. In the raw string its escape is decoded by the JSON parser.
const ListUpdate kListUpdates[] = {
    {"{}", true, "keys", {"b", "a", "b"}, R"({"keys":["a","b"]})"},
    {R"({"keys":["c",1,"a"],"never":["x"]})", true, "keys", {"b"}, R"({"keys":["a","b","c"],"never":["x"]})"},
    {R"({"keys":["a","b","a"]})", false, "keys", {"a"}, R"({"keys":["b"]})"},
    {R"({"keys":["a"],"routes":true})", false, "keys", {"a"}, R"({"routes":true})"},
    {R"({"never":"a"})", false, "never", {"a"}, "{}"},
    {R"({"prefixes":["\u00e9","z","Z"]})", true, "prefixes", {}, R"({"prefixes":["Z","z","\u00e9"]})"},
};

TEST(LockSetCommand, ListUpdateKeepsASortedListOfTexts) {
  for (const ListUpdate& c : kListUpdates) {
    // Parsed anew for each row because the update changes the object in place.
    json locks = json_from_text(c.locks);
    lock_list_update(c.on, c.member, c.texts, locks);
    EXPECT_TRUE(json_identical(locks, json_from_text(c.want))) << c.locks << " -> " << locks.dump();
  }
}

// An empty result stands for no lock set at all, which is how unlocking the last entry makes the
// section vanish. An empty list, a false switch, a 1 or a "true" in place of true, and an unknown
// member each count as nothing; a value that is no object does too.
TEST(LockSetCommand, NormalFormKeepsTheListsAndTrueSwitchesOnly) {
  EXPECT_EQ(normalise_locks(json::object()), std::nullopt);
  EXPECT_EQ(normalise_locks(json_from_text(R"({"keys":[],"routes":false,"mpe":1,"tuning":"true","x":[1]})")),
            std::nullopt);
  EXPECT_EQ(normalise_locks(json_from_text("[1]")), std::nullopt);
  // Sorting, removing repeats and dropping the number 2 turn ["b","a","b",2] into ["a","b"]. The
  // prefixes are lost because they are a bare text and not a list.
  const std::optional<json> normal = normalise_locks(
      json_from_text(R"({"keys":["b","a","b",2],"never":["n"],"prefixes":"vox","routes":true,"mpe":true,"y":1})"));
  ASSERT_TRUE(normal.has_value());
  EXPECT_TRUE(json_identical(*normal, json_from_text(R"({"keys":["a","b"],"mpe":true,"never":["n"],"routes":true})")))
      << normal->dump();
}

}  // namespace lock_command_cases
}  // namespace pellam
