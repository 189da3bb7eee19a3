/*
 * Runs commit_sound_edit over a small document with edits that change, remove, do nothing or fail,
 * and compares the printed record or error text with the wanted one. Each row also checks that the
 * document passed in prints the same afterwards. A second test feeds a record back through
 * replay_change and must reach the same document as making the edit directly.
 */
#include "engine/pellam/pellam-model/commit.h"

#include <string>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/change_record.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// The meta section has no "usage" member, so the record of set_cut shows its old value as null,
// while the cutoff has a real old value, 880.0.
const char* const kDoc =
    R"({"name":"Pad","params":{"a.f1.cut":880.0,"mod.2.amount":0.5},)"
    R"("sections":{"meta":{"tips":[]},"other":{"name":"B"},"routes":[{"slot":2,"src":"lfo.1"}]}})";

CommandResult<void> set_cut(WorkingDoc& copy) {
  copy.params["a.f1.cut"] = 440.0;
  copy.sections["meta"]["usage"] = "low";
  return {};
}

CommandResult<void> drop_other(WorkingDoc& copy) {
  copy.sections.erase("other");
  return {};
}

CommandResult<void> nothing(WorkingDoc&) { return {}; }

// Edits first and fails afterwards, so a commit that worked on the caller's document would leave
// 1.0 and no sections behind.
CommandResult<void> set_then_fail(WorkingDoc& copy) {
  copy.params["a.f1.cut"] = 1.0;
  copy.sections.clear();
  return std::unexpected(command_error(kLimit, "no room"));
}

struct CommitCase {
  const char* what;
  CommandResult<void> (*edit)(WorkingDoc&);
  const char* extra;
  const char* want;  // the record, or the error's text
};

// Wanted text must match character for character, including member order and the ".0" of 440.0.
const CommitCase kCommitCases[] = {
    {"an edit with its what", &set_cut, R"({"what":"the cutoff"})",
     R"({"ext":[{"new":"low","old":null,"p":["meta","usage"]}],)"
     R"("params":[{"key":"a.f1.cut","new":440.0,"old":880.0}],"what":"the cutoff"})"},
    {"the extra's members replace the record's", &set_cut, R"({"ext":1,"params":[],"what":"x"})",
     R"({"ext":1,"params":[],"what":"x"})"},
    {"an extra that is no object is dropped", &set_cut, R"(["what"])",
     R"({"ext":[{"new":"low","old":null,"p":["meta","usage"]}],)"
     R"("params":[{"key":"a.f1.cut","new":440.0,"old":880.0}]})"},
    {"an edit that changes nothing gives only the extra", &nothing, R"({"what":"nothing"})", R"({"what":"nothing"})"},
    {"and with an empty extra the empty record", &nothing, "{}", "{}"},
    {"taking other away is not recorded", &drop_other, "{}", "{}"},
    {"the edit's error comes back unchanged", &set_then_fail, R"({"what":"x"})", "limit (-32021): no room"},
};

TEST(CommitSoundEdit, RecordsWhatTheEditChangedInACopy) {
  const WorkingDoc doc = doc_from_text(kDoc);
  for (const CommitCase& test : kCommitCases) {
    SCOPED_TRACE(test.what);
    // A fresh copy for each row keeps one row's damage out of the next.
    WorkingDoc copy = doc;
    const auto record = commit_sound_edit(copy, json_from_text(test.extra), test.edit);
    EXPECT_EQ(record ? common::to_json_text(*record) : record.error().text(), test.want);
    EXPECT_EQ(working_doc_text(copy), working_doc_text(doc));
  }
}

TEST(CommitSoundEdit, TheRecordRedoesToTheEditedCopy) {
  const WorkingDoc doc = doc_from_text(kDoc);
  WorkingDoc edited = doc;
  ASSERT_TRUE(set_cut(edited));
  const auto record = commit_sound_edit(doc, json_from_text(R"({"what":"the cutoff"})"), &set_cut);
  ASSERT_TRUE(record);
  WorkingDoc redone = doc;
  // "new" picks the values to write: 440.0 and "low". The extra "what" member stays in the record
  // and must not disturb the replay.
  ASSERT_TRUE(replay_change(redone, *record, "new"));
  EXPECT_EQ(working_doc_text(redone), working_doc_text(edited));
}

}  // namespace
}  // namespace pellam
