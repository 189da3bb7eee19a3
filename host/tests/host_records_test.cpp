/*
 * Pins down the JSON and the fixed names that the host's record types produce. Records are built
 * by hand, converted, and compared with literal text, so a renamed key, a changed order or a
 * changed number format fails here. Most records become a nlohmann::json value that
 * common::to_json_text prints with sorted keys, while the socket frames append their own text in a
 * fixed member order. Two helpers supply filled records, which the tests then vary one field at a
 * time. The tests share no mutable state and can run in any order.
 */
#include "host/host_records.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"

namespace host {
namespace {

using common::to_json_text;

// JSON has no spelling for NaN, so a test that uses this expects either null or a member that is
// left out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The participant is not always the source's own name: a restore is credited to "host", and undo
// and redo are credited to "ui".
TEST(Source, NamesAndParticipants) {
  const struct {
    Source source;
    std::string_view name;
    std::string_view participant;
  } cases[] = {
      {Source::Ui, "ui", "ui"},           {Source::Host, "host", "host"},
      {Source::Preset, "preset", "preset"}, {Source::Restore, "restore", "host"},
      {Source::Undo, "undo", "ui"},       {Source::Redo, "redo", "ui"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_name(c.source), c.name);
    EXPECT_EQ(source_participant_id(c.source), c.participant) << c.name;
  }
}

// Gives each counter its own number (seq 12, revision 40, undo 3, redo 1), so two fields written
// under each other's key would show. The changed parameter, the browse summary and the state's ext
// stay unset.
ChangeEvent sample_event() {
  ChangeEvent event;
  event.instance = "inst-1";
  event.seq = 12;
  event.revision = 40;
  event.source = Source::Restore;
  event.state.params = {{"a", 1.0}};
  event.state.preset = "P";
  event.state.cables = {{"o", "i", 2}};
  event.history = {3, 1};
  event.deliver_to_all = true;
  return event;
}

// History{5, 0} lists undo first, yet "redo" is printed first: keys follow byte order, not the
// order of the fields. An ext that was left alone writes no "ext" key inside "state".
TEST(ChangeEventJson, KeysComeOutSorted) {
  EXPECT_EQ(to_json_text(History{5, 0}.to_json_value()), R"({"redo":0,"undo":5})");

  ChangeEvent event = sample_event();
  // A whole-state change: "changed" is null; no browse run, no "browse" key;
  // the deliver-to-all mark is not part of the JSON.
  EXPECT_EQ(to_json_text(event.to_json_value()),
            R"({"changed":null,"history":{"redo":1,"undo":3},"instance":"inst-1",)"
            R"("revision":40,"seq":12,"source":"restore",)"
            R"("state":{"cables":[{"c":2,"from":"o","to":"i"}],"params":{"a":1.0},"preset":"P"}})");

  // From here the optional parts are filled in, so "changed" turns from null into text, and
  // "browse" and "ext" appear.
  event.changed = "a";
  event.source = Source::Ui;
  event.browse = BrowseSummary{7, "Pads"};
  event.state.ext["session"] = {{"tab", 1}};
  const nlohmann::json value = event.to_json_value();
  const std::string text = to_json_text(value);
  // A search backwards from position 0 can match only at the start, so a result of 0 means that
  // the text begins with this prefix.
  EXPECT_EQ(text.rfind(R"({"browse":{"count":7,"name":"Pads"},"changed":"a",)", 0), 0u) << text;
  EXPECT_EQ(value["source"], "ui");
  EXPECT_EQ(value["state"]["ext"], nlohmann::json::parse(R"({"session":{"tab":1}})"));
}

// The range 0 to 3 has four whole positions, which the tests of texts and labels count on. The
// text function and the labels are left unset, so a test that needs them sets its own.
ParamDesc sample_row() {
  ParamDesc row;
  row.id = 4;
  row.key = "a_osc1_wave";
  row.name = "Wave";
  row.group = "Osc 1";
  row.unit = "";
  row.min = 0.0;
  row.max = 3.0;
  row.default_value = 1.0;
  row.kind = ParamKind::Choice;
  row.steps = 3;
  row.bypass = false;
  row.au_unit = 2;
  return row;
}

TEST(ParamDescriptorJson, WritesEveryFieldAndAChoiceRowsTexts) {
  ParamDesc row = sample_row();
  // The checked at() throws for an index above 3, so asking for a text outside the row's range
  // would fail the test instead of reading past the array.
  row.to_text = [](double v) { return std::array{"Saw", "Pulse", "Tri", "Noise"}.at(static_cast<std::size_t>(v)); };
  EXPECT_EQ(to_json_text(param_desc_to_json_value(row)),
            R"({"au_unit":2,"bypass":false,"default":1.0,"group":"Osc 1","id":4,)"
            R"("key":"a_osc1_wave","kind":"choice","max":3.0,"min":0.0,"name":"Wave",)"
            R"("steps":3,"texts":["Saw","Pulse","Tri","Noise"],"unit":""})");

  // A default that is not a number is written as null, and the key stays in place.
  row.default_value = kNaN;
  row.kind = ParamKind::Toggle;
  row.bypass = true;
  // The range is still 0 to 3 here, yet a toggle gets exactly two texts, for 0 and 1. Walking the
  // range as a choice does would give "Off" and then "On" three times.
  row.to_text = [](double v) { return std::string(v >= 0.5 ? "On" : "Off"); };
  const nlohmann::json value = param_desc_to_json_value(row);
  EXPECT_TRUE(value["default"].is_null());
  EXPECT_EQ(value["kind"], "toggle");
  EXPECT_EQ(value["bypass"], true);
  EXPECT_EQ(value["texts"], nlohmann::json::parse(R"(["Off","On"])"));
  // The text function is still set, so it is the kind alone that keeps "texts" out of a continuous
  // row.
  row.kind = ParamKind::Continuous;
  EXPECT_EQ(param_desc_to_json_value(row)["kind"], "continuous");
  EXPECT_FALSE(param_desc_to_json_value(row).contains("texts"));
}

// Texts are made for the whole numbers inside the range: 0.5 to 2.5 gives 1 and 2. At most 1024
// are written. The range 0 to 1023 just fits, while 0 to 1024 would need 1025 and so drops the
// member altogether instead of cutting it short. A NaN bound drops it too.
TEST(ParamDescriptorJson, ChoiceTextsCoverTheWholeValuesOfTheRange) {
  ParamDesc row = sample_row();
  row.to_text = [](double v) { return std::to_string(static_cast<int>(v)); };
  const struct {
    double min;
    double max;
    const char* texts;  // "null": no texts
  } cases[] = {
      {-2.0, 1.0, R"(["-2","-1","0","1"])"},
      {0.5, 2.5, R"(["1","2"])"},
      {3.0, 3.0, R"(["3"])"},
      {0.0, 1023.0, "1024 texts"},
      {0.0, 1024.0, "null"},
      {0.0, kNaN, "null"},
  };
  for (const auto& c : cases) {
    row.min = c.min;
    row.max = c.max;
    const nlohmann::json value = param_desc_to_json_value(row);
    // Wrapping the pointer in a string_view compares characters; a plain == on two char pointers
    // would compare addresses.
    if (std::string_view(c.texts) == "null") {
      EXPECT_FALSE(value.contains("texts")) << c.min << ".." << c.max;
    } else if (std::string_view(c.texts) == "1024 texts") {
      // Stops the test here if the list is short, because the next check reads its last element.
      ASSERT_EQ(value["texts"].size(), 1024u);
      EXPECT_EQ(value["texts"][1023], "1023");
    } else {
      EXPECT_EQ(value["texts"], nlohmann::json::parse(c.texts)) << c.min << ".." << c.max;
    }
  }
  // Without a text function a value reads as its number.
  row.to_text = nullptr;
  // The fallback prints six decimals, as std::to_string does for a double.
  row.min = 0.0;
  row.max = 1.0;
  EXPECT_EQ(param_desc_to_json_value(row)["texts"], nlohmann::json::parse(R"(["0.000000","1.000000"])"));
}

// The panel's names travel beside the host's texts, never in their place,
// and only when there is one for each text.
TEST(ParamDescriptorJson, LabelsGoBesideTheTextsWhenEveryPositionHasOne) {
  // The row has four positions, so a choice needs exactly four labels. With three or five, the
  // whole member is left out; nothing is padded or cut.
  ParamDesc row = sample_row();
  row.to_text = [](double v) { return std::to_string(static_cast<int>(v)); };
  const nlohmann::json plain_texts = nlohmann::json::parse(R"(["0","1","2","3"])");
  const struct {
    ParamKind kind;
    std::vector<std::string> labels;
    const char* written;  // "none": no labels member
  } cases[] = {
      {ParamKind::Choice, {"SAW", "PULSE", "SQUARE", "TRIANGLE"}, R"(["SAW","PULSE","SQUARE","TRIANGLE"])"},
      {ParamKind::Choice, {}, "none"},
      {ParamKind::Choice, {"SAW", "PULSE", "SQUARE"}, "none"},
      {ParamKind::Choice, {"SAW", "PULSE", "SQUARE", "TRIANGLE", "SINE"}, "none"},
      {ParamKind::Continuous, {"SAW", "PULSE", "SQUARE", "TRIANGLE"}, "none"},
  };
  for (const auto& c : cases) {
    row.kind = c.kind;
    row.labels = c.labels;
    const nlohmann::json value = param_desc_to_json_value(row);
    SCOPED_TRACE(value.dump());
    if (std::string_view(c.written) == "none") {
      EXPECT_FALSE(value.contains("labels"));
    } else {
      EXPECT_EQ(value["labels"], nlohmann::json::parse(c.written));
    }
    // Checked for each choice case, including those with a wrong number of labels, because labels
    // must never change what "texts" says.
    if (c.kind == ParamKind::Choice) {
      EXPECT_EQ(value["texts"], plain_texts);
    }
  }
  // A toggle has two positions whatever its range, so two labels are enough although max is still
  // 3.
  row.kind = ParamKind::Toggle;
  row.labels = {"Off", "On"};
  const nlohmann::json toggle = param_desc_to_json_value(row);
  EXPECT_EQ(toggle["labels"], nlohmann::json::parse(R"(["Off","On"])"));
  EXPECT_EQ(toggle["texts"], nlohmann::json::parse(R"(["0","1"])"));
}

// Code 3 is one past the last known code in both tables. It maps to JSON null, not to an empty
// name or an error.
TEST(KindAndFormatNames, MapTheirCodes) {
  EXPECT_EQ(plugin_kind_name(0), "effect");
  EXPECT_EQ(plugin_kind_name(1), "instrument");
  EXPECT_EQ(plugin_kind_name(2), "musiceffect");
  EXPECT_TRUE(plugin_kind_name(3).is_null());
  EXPECT_EQ(plugin_format_name(0), "vst3");
  EXPECT_EQ(plugin_format_name(1), "au");
  EXPECT_EQ(plugin_format_name(2), "clap");
  EXPECT_TRUE(plugin_format_name(3).is_null());
}

// The frame's own members keep a fixed order, id before result or error, while the JSON value
// inside is sorted: z and a go in, a and z come out.
TEST(SocketFrames, AreWrittenCompactInTheirOwnKeyOrder) {
  // The second reply holds a null value and still writes "result":null, so a null answer remains
  // distinct from an error. Its id also shows that quotes are escaped.
  const struct {
    SocketReply reply;
    std::string_view text;
  } replies[] = {
      {{"7", nlohmann::json::parse(R"({"z":1,"a":[true,null,0.5]})")},
       R"({"id":"7","result":{"a":[true,null,0.5],"z":1}})"},
      {{"r\"1", nlohmann::json()}, R"({"id":"r\"1","result":null})"},
      {{"8", SocketError{-32602, "unknown param x"}},
       R"({"id":"8","error":{"code":-32602,"message":"unknown param x"}})"},
  };
  for (const auto& c : replies) {
    // The text already in the string must survive: write_json appends and does not clear its
    // target.
    std::string out = "prefix|";
    c.reply.write_json(out);
    EXPECT_EQ(out, "prefix|" + std::string(c.text));
  }

  // An event without a target writes "target":null, so the three members are present in both
  // frames.
  const struct {
    SocketEvent event;
    std::string_view text;
  } events[] = {
      {{"plugin.state", "inst-1", nlohmann::json::parse(R"({"b":2,"a":1})")},
       R"({"event":"plugin.state","target":"inst-1","payload":{"a":1,"b":2}})"},
      {{"plugin.scope", std::nullopt, nlohmann::json()},
       R"({"event":"plugin.scope","target":null,"payload":null})"},
  };
  for (const auto& c : events) {
    std::string out;
    c.event.write_json(out);
    EXPECT_EQ(out, c.text);
  }
}

// The largest 64-bit row number is included because passing it through a signed type would print
// -1.
TEST(HostErrors, CarryMessageKindAndCode) {
  const struct {
    HostError error;
    std::string_view message;
  } cases[] = {
      {bookmark_unreadable_error("bad crc"), "the Bookmark is unreadable: bad crc"},
      {row_left_journal_error(42), "cannot rebuild the state at row 42: a row left the journal"},
      {row_not_undoable_error(18446744073709551615u),
       "cannot rebuild the state at row 18446744073709551615: a row after it cannot be undone"},
      {cannot_rebuild_row_error(0, "doc.apply failed"),
       "cannot rebuild the state at row 0: doc.apply failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message, c.message);
    EXPECT_EQ(c.error.kind, HostErrorKind::InvalidParams);
    EXPECT_EQ(c.error.code, -32602);
  }
  EXPECT_EQ(host_error_kind_name(HostErrorKind::InvalidParams), "InvalidParams");
  EXPECT_EQ(host_error_kind_name(HostErrorKind::UnknownMethod), "UnknownMethod");
  EXPECT_EQ(host_error_kind_name(HostErrorKind::OverLimit), "OverLimit");
  EXPECT_EQ(host_error_kind_name(HostErrorKind::NotFound), "NotFound");
}

// Numbers that JSON cannot hold, NaN and infinity, become null in place, so the other elements
// keep their positions. A whole double keeps its decimal point (1.0), while bytes are plain
// integers up to 255. An empty list gives [], not null.
TEST(JsonArrays, KeepOrderAndConvertEachElement) {
  const std::vector<nlohmann::json> values = {1, "two", nullptr};
  EXPECT_EQ(to_json_text(json_array_from_values(values)), R"([1,"two",null])");
  const std::vector<std::string> names = {"As saved", "B\"2"};
  EXPECT_EQ(to_json_text(json_array_from_strings(names)), R"(["As saved","B\"2"])");
  constexpr std::array<std::string_view, 2> jacks = {"dev:note", "dev:gate"};
  EXPECT_EQ(to_json_text(json_array_from_string_list(jacks)), R"(["dev:note","dev:gate"])");
  const std::vector<double> numbers = {1.0, kNaN, -std::numeric_limits<double>::infinity(), 0.25};
  EXPECT_EQ(to_json_text(json_array_from_numbers(numbers)), "[1.0,null,null,0.25]");
  const std::vector<std::uint8_t> bytes = {0, 128, 255};
  EXPECT_EQ(to_json_text(json_array_from_bytes(bytes)), "[0,128,255]");
  const std::vector<Cable> cables = {{"o", "i", 0}, {"o", "j", 9}};
  EXPECT_EQ(to_json_text(json_array_from_cables(cables)),
            R"([{"c":0,"from":"o","to":"i"},{"c":9,"from":"o","to":"j"}])");
  const std::vector<ParamDesc> rows = {sample_row(), sample_row()};
  const nlohmann::json params = json_array_from_params(rows);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[1], param_desc_to_json_value(rows[1]));
  EXPECT_EQ(to_json_text(json_array_from_cables({})), "[]");
}

TEST(JsonArrays, BranchRowsComeOutWithSortedKeysAndFullWidthNumbers) {
  // The listing row is a JSON value like every other record here, so its
  // members come out in byte order, not in the order the record lists them.
  const std::vector<BranchRow> rows = {
      {1, 2, "2 rows undone at param.set", 7, 512},
      {18'446'744'073'709'551'615u, 1, "1 row undone at \"x\"", 0, 0},
  };
  // The first row's 512 is the last field of the record, yet "bytes" is printed second. The second
  // row's id must keep all its digits: as a double it would round up to 18446744073709551616.
  EXPECT_EQ(to_json_text(json_array_from_branches(rows)),
            R"([{"at_seq":7,"bytes":512,"id":1,"label":"2 rows undone at param.set","rows":2},)"
            R"({"at_seq":0,"bytes":0,"id":18446744073709551615,"label":"1 row undone at \"x\"","rows":1}])");
  EXPECT_EQ(to_json_text(json_array_from_branches({})), "[]");
}

}  // namespace
}  // namespace host
