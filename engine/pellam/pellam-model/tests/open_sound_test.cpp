/*
 * Checks how the text or JSON document of a Sound file is opened or refused, and the exact
 * sentence each refusal shows. A text passes a chain of checks: total size, JSON syntax, header
 * members, kind, and the smaller size limit of a Sound; older documents are also brought up to the
 * current schema before they are converted. The first failing check decides the sentence, so the
 * order is part of what is tested. The remaining cases cover the notes given on success, the
 * choice of name, the size helpers and a leading byte order mark.
 */
#include "engine/pellam/pellam-model/open_sound.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/tests/error_of.h"
#include "engine/pellam/pellam-model/sound_set.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-params/param_table.h"

using common::test_support::error_of;

namespace pellam {
namespace {

using nlohmann::json;

// Passes the header checks at schema 1 and has no name or parameters. Other cases pad it to a
// chosen size or merge it into a document of their own.
const char* const kPresetHeader = R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset"})";

// The text padded with blanks after its value to exactly `bytes` bytes.
std::string padded(std::string text, std::size_t bytes) {
  // The difference is unsigned, so without this check a text already longer than bytes would ask
  // for an enormous padding. Such a text comes back uncut. Blanks after a JSON value do not change
  // it, so size can be tested apart from content.
  if (text.size() < bytes) text.append(bytes - text.size(), ' ');
  return text;
}

// One text with the schema number the opener is told is current, and the outcome expected from
// that pair.
struct OpenCase {
  const char* what;
  std::string text;
  std::uint32_t current_schema;
  const char* refusal;  // null: the text opens
};

// The refusals in the order the opener checks, each case failing only the
// check it is named after (a later fault in the same text is not reached).
std::vector<OpenCase> open_cases() {
  // Correct except for its kind, so a refusal that names the kind proves that the size, JSON and
  // header checks before it were passed.
  const std::string kState = R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"state"})";
  // Broken JSON. Padded over the limit, it must be refused for its size, which shows that the size
  // is looked at before parsing.
  const std::string kNotJson = "{\"format\":";
  // Sizes are told in KB with one decimal: 1200000 / 1024 is 1171.875 and reads 1171.9 KB. Where
  // the size would read the same as the limit, both are told in bytes instead, since 262145 bytes
  // also reads 256.0 KB and the sentence would contradict itself.
  return {
      {"a text of exactly 1,048,576 bytes is parsed", padded(kState, kSoundTextLimit), 1,
       "Not opened: this file is a saved instance, not a Sound"},
      {"one byte more is refused before parsing", padded(kState, kSoundTextLimit + 1), 1,
       "Not opened: this file is 1048577 bytes and the limit is 1048576 bytes"},
      {"1,200,000 bytes of broken JSON read 1171.9 KB, never parsed", padded(kNotJson, 1200000), 1,
       "Not opened: this file is 1171.9 KB and the limit is 1024.0 KB"},
      {"an array is no Velmor file", "[1,2]", 1, "Not opened: this is not a Velmor file"},
      {"a text is no Velmor file", R"("velmor.state")", 1, "Not opened: this is not a Velmor file"},
      {"no format", R"({"product":"velmor-pellam","schema":1,"kind":"preset"})", 1,
       "Not opened: this is not a Velmor state or Sound file"},
      {"a format differing in case", R"({"format":"Velmor.state","product":"velmor-pellam","schema":1,"kind":"preset"})",
       1, "Not opened: this is not a Velmor state or Sound file"},
      {"a format that is no text", R"({"format":1,"product":"velmor-pellam","schema":1,"kind":"preset"})", 1,
       "Not opened: this is not a Velmor state or Sound file"},
      {"no product", R"({"format":"velmor.state","schema":1,"kind":"preset"})", 1,
       "Not opened: this file names no product"},
      {"a product that is the number 42", R"({"format":"velmor.state","product":42,"schema":1,"kind":"preset"})", 1,
       "Not opened: this file names no product"},
      {"another product", R"({"format":"velmor.state","product":"velmor-norb","schema":1,"kind":"preset"})", 1,
       "Not opened: this file belongs to another product (velmor-norb)"},
      {"no schema", R"({"format":"velmor.state","product":"velmor-pellam","kind":"preset"})", 1,
       "Not opened: this file has no schema number"},
      {"schema 0", R"({"format":"velmor.state","product":"velmor-pellam","schema":0,"kind":"preset"})", 1,
       "Not opened: this file has no schema number"},
      {"schema -3", R"({"format":"velmor.state","product":"velmor-pellam","schema":-3,"kind":"preset"})", 1,
       "Not opened: this file has no schema number"},
      {"schema 2.5", R"({"format":"velmor.state","product":"velmor-pellam","schema":2.5,"kind":"preset"})", 1,
       "Not opened: this file has no schema number"},
      {"schema \"3\"", R"({"format":"velmor.state","product":"velmor-pellam","schema":"3","kind":"preset"})", 1,
       "Not opened: this file has no schema number"},
      {"schema 3.0 is 3", R"({"format":"velmor.state","product":"velmor-pellam","schema":3.0,"kind":"preset"})", 3,
       nullptr},
      {"a saved instance", kState, 1, "Not opened: this file is a saved instance, not a Sound"},
      {"no kind shows two quotes with nothing between",
       R"({"format":"velmor.state","product":"velmor-pellam","schema":1})", 1,
       "Not opened: this file is a \"\", not a Sound"},
      {"a kind that is no text is the empty kind",
       R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":7})", 1,
       "Not opened: this file is a \"\", not a Sound"},
      {"another kind", R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"bank"})", 1,
       "Not opened: this file is a \"bank\", not a Sound"},
      {"a preset of 262,144 bytes opens", padded(kPresetHeader, kSoundMaxBytes), 1, nullptr},
      {"a preset of 262,145 bytes, which reads 256.0 KB too, is told in bytes",
       padded(kPresetHeader, kSoundMaxBytes + 1), 1,
       "Not opened: this Sound is 262145 bytes and a Sound file is at most 262144 bytes"},
      {"a preset of 307,712 bytes", padded(kPresetHeader, 307712), 1,
       "Not opened: this Sound is 300.5 KB and a Sound file is at most 256.0 KB"},
      {"the kind is checked before the Sound's size", padded(kState, kSoundMaxBytes + 1), 1,
       "Not opened: this file is a saved instance, not a Sound"},
      {"the header is checked before the Sound's size",
       padded(R"({"format":"velmor","product":"velmor-pellam","schema":1,"kind":"preset"})", kSoundMaxBytes + 1), 1,
       "Not opened: this is not a Velmor state or Sound file"},
      {"an older schema with no step to bring it up", kPresetHeader, 3,
       "Not opened: this file cannot be brought up to date (no migration from schema 1 to 2)"},
  };
}

TEST(OpenSound, RefusesInCheckOrderWithItsSentences) {
  const ParamTableView& view = param_table_view();
  for (const OpenCase& c : open_cases()) {
    SCOPED_TRACE(c.what);
    // No schema steps are passed, so a file older than the current schema cannot be brought
    // forward in these cases.
    const Opened opened = open_sound_text(c.text, view, c.current_schema, {});
    if (c.refusal == nullptr) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(opened.has_value()) << opened.error();
    } else {
      // Stops the test when the text opened after all, because the next line reads an error that
      // would not be there.
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), c.refusal);
    }
  }
}

TEST(OpenSound, BrokenJsonCarriesTheReadersPlace) {
  const auto parsed = parse_sound_text("{\"format\":\n  tru}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_TRUE(parsed.error().starts_with("Not opened: this is not valid JSON (")) << parsed.error();
  EXPECT_NE(parsed.error().find("line 2"), std::string::npos) << parsed.error();
  EXPECT_TRUE(parsed.error().ends_with(")")) << parsed.error();
}

// 127 nested arrays are read and 128 are refused. The parser is called directly because the full
// opener would turn down an array anyway, for not being a Velmor file, and hide the depth check.
TEST(OpenSound, NestingBeyondTheReadersDepthIsRefused) {
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_sound_text(deep).has_value());
  const auto deeper = parse_sound_text("[" + deep + "]");
  ASSERT_FALSE(deeper.has_value());
  EXPECT_TRUE(deeper.error().starts_with("Not opened: this is not valid JSON (")) << deeper.error();
}

TEST(OpenSound, DocumentSizeIsTheCallersFigure) {
  // preset.load's "doc" road measures a value it never read as text: the
  // size it states decides alone.
  const ParamTableView& view = param_table_view();
  const json document = json::parse(kPresetHeader);
  // The document itself is tiny and only the stated size is over the limit. Both limits apply to
  // that figure, and a size exactly at the Sound limit still opens.
  const Opened too_long = open_sound_document(document, kSoundTextLimit + 1, view, 1, {});
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "Not opened: this file is 1048577 bytes and the limit is 1048576 bytes");
  EXPECT_EQ(error_of(open_sound_document(document, kSoundMaxBytes + 1, view, 1, {})),
            "Not opened: this Sound is 262145 bytes and a Sound file is at most 262144 bytes");
  EXPECT_TRUE(open_sound_document(document, kSoundMaxBytes, view, 1, {}).has_value());
}

// A file that sets one row: its text is shorter than the Sound written
// back, which holds every row.
std::string one_row_file(std::size_t blob) {
  // Each letter of the filler adds one byte and needs no escaping, so the length of the file is a
  // fixed part plus blob.
  return std::string(R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset",)") +
         R"("params":{"a.f1.cut":880.0},"meta":{"blob":")" + std::string(blob, 'a') + R"("}})";
}

// The file's own size is the one held to the limit, and the one a refusal
// names: the Sound written back is longer (every row), and a file within
// the limit opens however long it would be saved.
TEST(OpenSound, AFileIsHeldToTheLimitAtItsOwnSize) {
  const ParamTableView& view = param_table_view();
  // The fixed part, measured with an empty filler. Subtracting it from the wanted size gives the
  // filler's length, and the assertion in the loop confirms the sum.
  const std::size_t bare = one_row_file(0).size();
  const struct {
    std::size_t bytes;
    const char* refusal;  // null: the file opens
  } cases[] = {
      {kSoundMaxBytes - 1, nullptr},
      {kSoundMaxBytes, nullptr},
      {kSoundMaxBytes + 1, "Not opened: this Sound is 262145 bytes and a Sound file is at most 262144 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string file = one_row_file(c.bytes - bare);
    ASSERT_EQ(file.size(), c.bytes);
    const Opened opened = open_sound_text(file, view, 1, {});
    if (c.refusal == nullptr) {
      ASSERT_TRUE(opened.has_value()) << opened.error();
      // Proves that the case means something: the Sound written back is over the limit, so a check
      // on that size would have refused this file.
      EXPECT_GT(written_sound_size(opened->sound, view), kSoundMaxBytes);
    } else {
      EXPECT_EQ(error_of(opened), c.refusal);
    }
  }
}

// The schema is kept as JSON text so that forms such as 3.0 and 5000000000 reach the reader
// exactly as written.
struct SchemaCase {
  const char* schema;  // the "schema" member as JSON text
  std::uint32_t current;
  std::optional<std::string> note;  // the first note's text, when the note is there
};

// A file with a newer schema opens, and a note naming its number comes before the other notes. A
// number too large for 32 bits is reported as 4294967295 instead of wrapping round, which would
// turn 5000000000 into 705032704. A schema equal to the current one adds no such note.
TEST(OpenSound, NewerSchemaOpensWithItsNoteFirst) {
  const SchemaCase cases[] = {
      {"1", 1, std::nullopt},
      {"3", 3, std::nullopt},
      {"2", 1, "schema 2"},
      {"3.0", 1, "schema 3"},
      {"5000000000", 1, "schema 4294967295"},
  };
  const ParamTableView& view = param_table_view();
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.schema);
    // The other notes of this document: an unknown member set aside.
    const std::string text = std::string(R"({"format":"velmor.state","product":"velmor-pellam","kind":"preset",)") +
                             R"("future":1,"schema":)" + c.schema + "}";
    const Opened opened = open_sound_text(text, view, c.current, {});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_FALSE(opened->notes.empty());
    if (c.note) {
      ASSERT_EQ(opened->notes.size(), 2u);
      EXPECT_EQ(opened->notes.front(), (SoundNote{SoundNoteKind::SetAside, *c.note}));
      EXPECT_EQ(opened->notes.back().text, "member future");
    } else {
      ASSERT_EQ(opened->notes.size(), 1u);
      EXPECT_EQ(opened->notes.front().text, "member future");
    }
  }
}

// Steps change the JSON document itself, before a Sound is made from it. Each step carries the
// schema it starts from, so the one marked 1 leads to 2 and the one marked 2 leads to 3.
TEST(OpenSound, SchemaStepsRunBeforeTheConversion) {
  const ParamTableView& view = param_table_view();
  const std::array<SchemaStep, 2> steps = {
      SchemaStep{1, [](json& d) { d["name"] = d["name"].get<std::string>() + " one"; }},
      SchemaStep{2, [](json& d) { d["name"] = d["name"].get<std::string>() + " two"; }},
  };
  const std::string text =
      R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset","name":"Pad"})";
  const Opened opened = open_sound_text(text, view, 3, steps);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // The suffixes show that both steps ran, once each and in rising order.
  EXPECT_EQ(opened->sound.name, "Pad one two");
  EXPECT_TRUE(opened->notes.empty());

  // With 4 as the current schema the two steps reach 3 and stop. The refusal names the missing
  // link, 3 to 4, and not the schema the file began with.
  const Opened short_of_one = open_sound_text(text, view, 4, steps);
  ASSERT_FALSE(short_of_one.has_value());
  EXPECT_EQ(short_of_one.error(), "Not opened: this file cannot be brought up to date (no migration from schema 3 to 4)");
}

// The presence of the name member decides, not its type. A name of 7 gives an empty name and does
// not fall back to the preset member, which is used only when name is absent.
TEST(OpenSound, NameComesFromNameElsePreset) {
  const struct {
    const char* members;
    const char* name;
  } cases[] = {
      {R"("name":"Pad")", "Pad"},
      {R"("name":"Pad","preset":"Lead")", "Pad"},
      {R"("preset":"Lead")", "Lead"},
      {R"("name":7,"preset":"Lead")", ""},
      {R"("preset":7)", ""},
      {R"("other":1)", ""},
  };
  const ParamTableView& view = param_table_view();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const json document = roundtrip::json_from_text(std::string("{") + c.members + "}");
    // The name is checked twice, by converting the bare document and by opening the same members
    // with a header, so both ways must agree.
    EXPECT_EQ(sound_from_document(document, view).sound.name, c.name);
    json file = document;
    // Adds the four header members. None of them is called name or preset, so the members under
    // test stay as they were.
    file.update(json::parse(kPresetHeader));
    const Opened opened = open_sound_document(file, sound_doc_text_size(file), view, 1, {});
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->sound.name, c.name);
  }
}

// The size is that of the document written without blanks, whatever spacing the source had. In the
// first case the line break inside the text counts as two characters, since it is written as an
// escape, and the total is 28.
TEST(OpenSound, DocumentTextSizeIsItsCompactText) {
  const struct {
    const char* text;
    std::size_t size;
  } cases[] = {
      {"{ \"b\" : null, \"a\" : [ 1, 2.5, \"x\\n\" ] }", 28},  // {"a":[1,2.5,"x\n"],"b":null}
      {"{}", 2},
      {"[true, false, -0.1]", 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sound_doc_text_size(roundtrip::json_from_text(c.text)), c.size);
  }
}

// The size check gives the bare reason, or nothing when the size fits, and a separate helper puts
// the common opening in front. The full refusal sentences are made of these two parts.
TEST(OpenSound, SizeCheckOfASoundFile) {
  EXPECT_EQ(sound_size_check(kSoundMaxBytes), std::nullopt);
  EXPECT_EQ(sound_size_check(307712), "this Sound is 300.5 KB and a Sound file is at most 256.0 KB");
  EXPECT_EQ(not_opened("why"), "Not opened: why");
}

// The size alone does not tell whether a file starts with a byte order mark, so three extra bytes
// are allowed: 262144 + 3 = 262147 passes. A file in that margin without a mark is refused later,
// once its text is read. From 262148 on the Sound is too long with or without a mark.
TEST(OpenSound, AFileIsRefusedFromItsSizeWithRoomForAByteOrderMark) {
  const struct {
    std::uint64_t bytes;
    std::optional<std::string> refusal;
  } cases[] = {
      {262144, std::nullopt},
      {262147, std::nullopt},  // a Sound at the limit behind a mark
      {262148, "Not opened: this Sound is 262148 bytes and a Sound file is at most 262144 bytes"},
      {307712, "Not opened: this Sound is 300.5 KB and a Sound file is at most 256.0 KB"},
      {314572800, "Not opened: this Sound is 307200.0 KB and a Sound file is at most 256.0 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_file_size_refusal(c.bytes), c.refusal) << c.bytes;
}

// The three bytes of the UTF-8 mark are dropped before the text is measured and parsed, and the
// resulting Sound equals the one from the same text without a mark.
TEST(OpenSound, ALeadingByteOrderMarkIsSkipped) {
  const ParamTableView& view = param_table_view();
  const std::string mark = "\xEF\xBB\xBF";
  const std::string pad = R"({"format":"velmor.state","product":"velmor-pellam","schema":1,"kind":"preset","name":"Pad"})";
  const Opened marked = open_sound_text(mark + pad, view, 1, {});
  ASSERT_TRUE(marked.has_value()) << marked.error();
  const Opened plain = open_sound_text(pad, view, 1, {});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(marked->sound, plain->sound);
  EXPECT_EQ(marked->sound.name, "Pad");

  // The limit counts the Sound, not its mark.
  EXPECT_TRUE(open_sound_text(mark + padded(pad, kSoundMaxBytes), view, 1, {}).has_value());
  EXPECT_EQ(error_of(open_sound_text(mark + padded(pad, kSoundMaxBytes + 1), view, 1, {})),
            "Not opened: this Sound is 262145 bytes and a Sound file is at most 262144 bytes");
  // Only one mark, and only at the very start.
  for (const std::string& text : {mark + mark + pad, " " + mark + pad}) {
    const Opened refused = open_sound_text(text, view, 1, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Not opened: this is not valid JSON (")) << refused.error();
  }
}

}  // namespace
}  // namespace pellam
