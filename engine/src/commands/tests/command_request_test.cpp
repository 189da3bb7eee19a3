/*
 * Pins down how command requests and participants are read from JSON, from text and from built
 * values. The accepting tests compare whole structs or single fields; the refusing ones compare
 * the complete error message, including line and column when the source is text. Rewording a
 * message or moving the point where an error is noticed therefore fails a test here. Requests
 * contain a participant, so the last two tests examine that nested reader alone.
 */
#include "engine/src/commands/command_request.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "engine/src/commands/tests/read_refusals.h"

namespace engine {
namespace {

using vrel::Participant;
using vrel::ParticipantKind;

using test::error_of;
using test::Refusal;

// ---- requests ---------------------------------------------------------------

CommandRequest request_of(std::string_view text) {
  auto read = command_request_from_text(text);
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. A failed
  // read is recorded, and the default request returned below lets the calling test go on.
  EXPECT_TRUE(read.has_value()) << text << ": " << error_of(read);
  return read ? std::move(*read) : CommandRequest{};
}

// Six spellings must give the same request: object, one-element array, the "type_" name, explicit
// nulls in both forms, and surrounding whitespace. Null counts as absent for the other fields,
// though not for the type itself.
TEST(CommandRequestRead, TypeAloneLeavesEveryOtherFieldAtItsDefault) {
  for (const std::string_view text :
       {R"({"type":"note.off"})", R"(["note.off"])", R"({"type_":"note.off"})",
        R"({"type":"note.off","payload":null,"participant":null,"id":null,"ts":null,)"
        R"("reversible":null,"caused_by":null})",
        R"(["note.off",null,null,null,null,null,null])", " \t\r\n{\"type\":\"note.off\"}\n\t "}) {
    // Names the input in a failure message, since the checks below do not mention it.
    SCOPED_TRACE(text);
    const CommandRequest request = request_of(text);
    EXPECT_EQ(request.type, "note.off");
    // The payload is a plain JSON value and not an optional, so an absent payload and an explicit
    // null cannot be told apart afterwards.
    EXPECT_TRUE(request.payload.is_null());
    EXPECT_EQ(request.participant, std::nullopt);
    EXPECT_EQ(request.id, std::nullopt);
    EXPECT_EQ(request.ts, std::nullopt);
    EXPECT_EQ(request.reversible, std::nullopt);
    EXPECT_EQ(request.caused_by, std::nullopt);
  }
}

TEST(CommandRequestRead, ObjectAndArrayFormsFillTheSameFields) {
  CommandRequest expected;
  expected.type = "panel.set";
  expected.payload = nlohmann::json{{"key", "cutoff"}, {"value", 0.5}};
  expected.participant = Participant{ParticipantKind::Ai, "helper"};
  expected.id = "c-1";
  // The largest 64-bit value. Read by way of a double it would round up to 18446744073709551616,
  // so this catches a loss of precision.
  expected.ts = 18446744073709551615u;
  expected.reversible = false;
  expected.caused_by = "c-0";

  // Members are deliberately out of declaration order, the inner participant too, and the type
  // goes by its second name.
  EXPECT_EQ(request_of(R"({"caused_by":"c-0","reversible":false,"ts":18446744073709551615,)"
                       R"("id":"c-1","participant":{"id":"helper","kind":"Ai"},)"
                       R"("payload":{"value":0.5,"key":"cutoff"},"type_":"panel.set"})"),
            expected);
  // Here position alone decides: type, payload, participant, id, ts, reversible, caused_by. The
  // participant is an array as well, kind before id.
  EXPECT_EQ(request_of(R"(["panel.set",{"key":"cutoff","value":0.5},["Ai","helper"],"c-1",)"
                       R"(18446744073709551615,false,"c-0"])"),
            expected);
}

TEST(CommandRequestRead, UnknownMembersAreSkippedWhateverTheyHold) {
  // The skipped "extra" holds an inner "type" of 5. Were it mistaken for the request's own type,
  // the read would be refused for not being a string.
  const CommandRequest request =
      request_of(R"({"extra":[1,{"type":5}],"type":"x","more":{"a":[null,"b"]},"z":-1.5e300})");
  EXPECT_EQ(request.type, "x");
  EXPECT_TRUE(request.payload.is_null());
}

TEST(CommandRequestRead, PayloadKeepsNumberKindsAndSortsItsKeys) {
  const CommandRequest request =
      request_of(R"({"type":"panel.set","payload":{"value":1,"key":"cutoff","f":2.0,"n":-3}})");
  // Compared as text because nlohmann treats 1 and 1.0 as equal, so comparing values would miss a
  // changed number kind. Here 1 stays an integer, 2.0 keeps its point, and the keys come out
  // sorted.
  EXPECT_EQ(common::to_json_text(request.payload), R"({"f":2.0,"key":"cutoff","n":-3,"value":1})");
}

// A journal entry as the document writes it, read back as a request.
TEST(CommandRequestRead, WrittenJournalEntryReadsBackAsTheSameRequest) {
  // The members stand in the order write_journal_entry uses, with the type under "type_" and a
  // null caused_by, so this fails if writer and reader drift apart.
  const CommandRequest request = request_of(
      R"({"id":"01ARZ3NDEKTSV4RRFFQ69G5FAV","type_":"vintage.set",)"
      R"("participant":{"kind":"User","id":"hand"},"ts":1700000000123,"reversible":true,)"
      R"("caused_by":null,"payload":{"climate":"humid","years":12.5}})");
  EXPECT_EQ(request.type, "vintage.set");
  EXPECT_EQ(request.payload, (nlohmann::json{{"climate", "humid"}, {"years", 12.5}}));
  EXPECT_EQ(request.participant, (Participant{ParticipantKind::User, "hand"}));
  EXPECT_EQ(request.id, "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  EXPECT_EQ(request.ts, 1700000000123u);
  EXPECT_EQ(request.reversible, true);
  EXPECT_EQ(request.caused_by, std::nullopt);
}

// The column is where the reader stood when it noticed the problem. A wrong value is reported at
// its last character: in {"type":5} the 5 is column 9. A repeated field is reported at the end of
// the second key, and a missing one at the closing brace, column 14 for {"payload":{}}.
TEST(CommandRequestRead, RefusesWithTheReadersMessageAndItsPlace) {
  // "type" and "type_" are one field, so giving both is a duplicate in either order, always
  // reported as `type`. For ts, -1 is an integer outside the range and so an invalid value, while
  // 1.5 is an invalid type. 18446744073709551616 is one more than 64 bits hold, is read as
  // floating point, and is refused as such. Text after the first complete value is refused even
  // when it is a valid request itself.
  const Refusal cases[] = {
      {R"({"payload":{}})", "missing field `type` at line 1 column 14"},
      {R"({"type":"a","type_":"b"})", "duplicate field `type` at line 1 column 19"},
      {R"({"type_":"a","type":"b"})", "duplicate field `type` at line 1 column 19"},
      {R"({"type":"a","type":"a"})", "duplicate field `type` at line 1 column 18"},
      {R"({"type":"a","ts":1,"ts":2})", "duplicate field `ts` at line 1 column 23"},
      {"[]", "invalid length 0, expected struct CommandRequest with 7 elements at line 1 column 2"},
      {R"(["a",null,null,null,null,null,null,null])",
       "invalid length 8, expected fewer elements in array at line 1 column 40"},
      {R"("note.on")",
       "invalid type: string \"note.on\", expected struct CommandRequest at line 1 column 9"},
      {"null", "invalid type: null, expected struct CommandRequest at line 1 column 4"},
      {R"({"type":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"type":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"type":"a","ts":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"type":"a","ts":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {R"({"type":"a","ts":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 37"},
      {R"({"type":"a","reversible":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 30"},
      {R"({"type":"a","id":7})",
       "invalid type: integer `7`, expected a string at line 1 column 18"},
      {R"({"type":"a","caused_by":true})",
       "invalid type: boolean `true`, expected a string at line 1 column 28"},
      {R"({"type":"a","participant":{"kind":"User"}})", "missing field `id` at line 1 column 41"},
      {R"({"type":"a","participant":"hand"})",
       "invalid type: string \"hand\", expected adjacently tagged enum Participant at line 1 "
       "column 32"},
      {R"({"type":"a"} {"type":"b"})", "trailing characters at line 1 column 14"},
      {R"({"type":"a"}])", "trailing characters at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Refusal& refusal : cases) {
    // The empty text fails before a character is read, hence its column 0.
    EXPECT_EQ(error_of(command_request_from_text(refusal.text)), refusal.message) << refusal.text;
  }
}

// The engine builds some requests itself: same rules, but no text to point into.
TEST(CommandRequestRead, FromAValueReadsAlikeAndRefusesWithoutAPlace) {
  const nlohmann::json built = {{"type", "sequence.set"},
                                {"payload", {{"steps", nlohmann::json::array()}}},
                                {"participant", {{"kind", "Ai"}, {"id", "bot"}}},
                                {"ts", 5}};
  auto read = command_request_from_json(built);
  ASSERT_TRUE(read.has_value()) << error_of(read);
  // The same content goes through both routes, as a value and as text made from that value, and
  // has to give equal requests.
  EXPECT_EQ(*read, request_of(common::to_json_text(built)));

  // The messages end without a place. An object value cannot hold one key twice, but it can hold
  // both "type" and "type_", so that duplicate still has to be caught. The number's stored kind
  // decides: 3.0 is refused for ts although it is whole.
  const struct {
    nlohmann::json value;
    std::string_view message;
  } refusals[] = {
      {{{"type", "a"}, {"type_", "b"}}, "duplicate field `type`"},
      {{{"payload", 1}}, "missing field `type`"},
      {{{"type", "a"}, {"id", 7}}, "invalid type: integer `7`, expected a string"},
      {{{"type", "a"}, {"caused_by", 1.5}},
       "invalid type: floating point `1.5`, expected a string"},
      {{{"type", "a"}, {"reversible", 0}}, "invalid type: integer `0`, expected a boolean"},
      {{{"type", "a"}, {"ts", -3}}, "invalid value: integer `-3`, expected u64"},
      {{{"type", "a"}, {"ts", 3.0}}, "invalid type: floating point `3.0`, expected u64"},
      {{{"type", "a"}, {"participant", {{"kind", "Human"}, {"id", "x"}}}},
       "unknown variant `Human`, expected `User` or `Ai`"},
      {nlohmann::json::array(), "invalid length 0, expected struct CommandRequest with 7 elements"},
      {"note.on", "invalid type: string \"note.on\", expected struct CommandRequest"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(error_of(command_request_from_json(refusal.value)), refusal.message)
        << refusal.value.dump();
  }
}

// ---- participants -----------------------------------------------------------

TEST(ParticipantRead, ReadsEitherMemberOrderAndBothKindForms) {
  // The kind may be a plain string or an object with the name as its only key and null as its
  // value. An empty id is accepted. The skipped "mood" contains an inner "id" of 2, which must not
  // be taken for the participant's own.
  const struct {
    std::string_view text;
    Participant expected;
  } cases[] = {
      {R"({"kind":"User","id":"hand"})", {ParticipantKind::User, "hand"}},
      {R"({"id":"hand","kind":"User"})", {ParticipantKind::User, "hand"}},
      {R"({"id":"x","kind":"Ai"})", {ParticipantKind::Ai, "x"}},
      {R"({"kind":"Ai","mood":[1,{"id":2}],"id":"x"})", {ParticipantKind::Ai, "x"}},
      {R"({"kind":{"Ai":null},"id":"x"})", {ParticipantKind::Ai, "x"}},
      {R"({"id":"","kind":{"User":null}})", {ParticipantKind::User, ""}},
      {R"(["Ai","x"])", {ParticipantKind::Ai, "x"}},
      {R"([{"User":null},"hand"])", {ParticipantKind::User, "hand"}},
  };
  for (const auto& c : cases) {
    auto read = participant_from_text(c.text);
    // Stops the test before the dereference below; the streamed text tells which case failed.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << error_of(read);
    EXPECT_EQ(*read, c.expected) << c.text;
  }
  // Built values get a single check here; the forms themselves are covered by the text cases
  // above.
  auto from_value = participant_from_json({{"kind", "Ai"}, {"id", "x"}});
  ASSERT_TRUE(from_value.has_value()) << error_of(from_value);
  EXPECT_EQ(*from_value, (Participant{ParticipantKind::Ai, "x"}));
}

// An id that comes before the kind is held back and judged only once the kind is known. A second
// id is noticed at once all the same: in {"id":"x","id":"y","kind":"Ai"} the error is at column
// 14, ahead of the kind. A refused held-back id is reported at its own place, column 7 for
// {"id":5,"kind":"Ai"}, not where the kind was found.
TEST(ParticipantRead, RefusesWithTheParticipantMessages) {
  // Kind names are case-sensitive, so `user` is unknown. In the object form, no key and two keys
  // give the same message, at the inner closing brace, and the value beside the name must be null.
  // In the array form the kind is judged before the length: ["Robot"] fails on the name at column
  // 8, where the string ends, while ["User"] fails on its length at column 8, its closing bracket.
  const Refusal cases[] = {
      {"{}", "missing field `kind` at line 1 column 2"},
      {R"({"id":"x"})", "missing field `kind` at line 1 column 10"},
      // An id that waits for a kind that never comes is not checked.
      {R"({"id":5})", "missing field `kind` at line 1 column 8"},
      {R"({"kind":"User"})", "missing field `id` at line 1 column 15"},
      {R"({"kind":"Ai","kind":"Ai","id":"x"})", "duplicate field `kind` at line 1 column 19"},
      {R"({"kind":"Ai","id":"x","id":"y"})", "duplicate field `id` at line 1 column 26"},
      {R"({"id":"x","id":"y","kind":"Ai"})", "duplicate field `id` at line 1 column 14"},
      {R"({"kind":"user","id":"x"})",
       "unknown variant `user`, expected `User` or `Ai` at line 1 column 14"},
      {R"({"kind":"","id":"x"})",
       "unknown variant ``, expected `User` or `Ai` at line 1 column 10"},
      {R"({"kind":5,"id":"x"})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":null,"id":"x"})",
       "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"kind":{"Bot":null},"id":"x"})",
       "unknown variant `Bot`, expected `User` or `Ai` at line 1 column 14"},
      {R"({"kind":{"User":1},"id":"x"})",
       "invalid type: integer `1`, expected unit at line 1 column 17"},
      {R"({"kind":{},"id":"x"})",
       "invalid value: map, expected map with a single key at line 1 column 10"},
      {R"({"kind":{"User":null,"Ai":null},"id":"x"})",
       "invalid value: map, expected map with a single key at line 1 column 31"},
      {R"({"kind":"Ai","id":5})",
       "invalid type: integer `5`, expected a string at line 1 column 19"},
      // Held back, the id is still refused once the kind is known.
      {R"({"id":5,"kind":"Ai"})",
       "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null,"kind":"User"})", "invalid type: null, expected a string at line 1 column 10"},
      {R"("User")",
       "invalid type: string \"User\", expected adjacently tagged enum Participant at line 1 "
       "column 6"},
      {"null",
       "invalid type: null, expected adjacently tagged enum Participant at line 1 column 4"},
      {"[]", "invalid length 0, expected adjacently tagged enum Participant at line 1 column 2"},
      {R"(["User"])",
       "invalid length 1, expected adjacently tagged enum Participant at line 1 column 8"},
      {R"(["Robot"])", "unknown variant `Robot`, expected `User` or `Ai` at line 1 column 8"},
      {R"(["User",7])", "invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"(["User","x","y"])",
       "invalid length 3, expected fewer elements in array at line 1 column 16"},
  };
  for (const Refusal& refusal : cases) {
    // The whole message is compared, so both the wording and the column of each row count.
    EXPECT_EQ(error_of(participant_from_text(refusal.text)), refusal.message) << refusal.text;
  }
}

}  // namespace
}  // namespace engine
