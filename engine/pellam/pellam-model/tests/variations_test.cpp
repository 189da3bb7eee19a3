/*
 * Checks the helpers that stores of Variations are built from, each one on its own. The readers
 * turn request params into a number, a morph point or a corner list, or into an error with an
 * exact message. The rest check a name's length, list and write back a document's rows, measure a
 * row against the byte limit, and build the row for a store from a base and a target state. Nearly
 * all tests are tables, with a marker value in a case to tell a refusal from a pass.
 */
#include "engine/pellam/pellam-model/variations.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_write.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"

namespace pellam::variations_tests {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

// Repeats whole pieces, so a character of several bytes stays intact and the byte length is times
// the piece's own.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Ten route rows, slots 1..10, each with a "note" of `note` letters: a row
// of known size. Each compact row is 51 + note bytes (slot 10 one more).
json long_routes(std::size_t note) {
  json routes = json::array();
  for (int slot = 1; slot <= 10; ++slot) {
    // The slot's digits are the one part that varies between the rows, which is why slot 10 is a
    // byte longer.
    routes.push_back(json{{"dst", "a.f1.cut"}, {"note", std::string(note, 'x')}, {"slot", slot}, {"src", "lfo.1"}});
  }
  return routes;
}

// The type is checked before the range, and each has its own message. 3.5 and "3" count as no
// number given, while 9 and -2 are numbers out of range.
TEST(ReadVariationNumber, TakesWholeNumbersInRangeAndNamesTheLowestNumber) {
  struct Case {
    const char* params;
    bool zero_allowed;
    // 0 is a valid answer when zero is allowed, so the marker for a refusal has to be negative.
    int want;  // -1: refused with `message`
    const char* message;
  };
  // 3.0 passes as 3, but 1e300 gets the "required" message and not the range one. Allowing zero
  // changes the range text to "0 to 8"; the "required" text stays at "1 to 8" either way.
  const Case cases[] = {
      {R"({"n":3})", false, 3, ""},
      {R"({"n":3.0})", false, 3, ""},
      {R"({"n":8})", false, 8, ""},
      {R"({"n":1})", false, 1, ""},
      {R"({"n":3.5})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({"n":"3"})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({"n":null})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({"n":true})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"([3])", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({"n":9})", false, -1, "n is a Variation number from 1 to 8"},
      {R"({"n":0})", false, -1, "n is a Variation number from 1 to 8"},
      {R"({"n":-2})", false, -1, "n is a Variation number from 1 to 8"},
      {R"({"n":1e300})", false, -1, "n is required (a Variation number from 1 to 8)"},
      {R"({"n":0})", true, 0, ""},
      {R"({"n":0.0})", true, 0, ""},
      {R"({"n":9})", true, -1, "n is a Variation number from 0 to 8"},
      {R"({"n":-1})", true, -1, "n is a Variation number from 0 to 8"},
      {R"({})", true, -1, "n is required (a Variation number from 1 to 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.params) + (c.zero_allowed ? " zero allowed" : ""));
    const CommandResult<std::uint8_t> n = read_variation_number(json_from_text(c.params), c.zero_allowed);
    if (c.want >= 0) {
      ASSERT_TRUE(n) << n.error().text();
      EXPECT_EQ(*n, c.want);
    } else {
      ASSERT_FALSE(n);
      EXPECT_EQ(n.error(), invalid_params(c.message));
    }
  }
}

// There are three outcomes: no morph, a point, or a refusal. A result that succeeds can therefore
// still hold nothing, and the two levels are checked separately.
TEST(ReadMorphPoint, IsNoneWithoutMorphAndChecksXBeforeY) {
  struct Case {
    const char* params;
    std::optional<MorphPoint> want;
    const char* axis;  // the refused axis, or null
  };
  // Both ends of 0 to 1 are allowed and extra members such as "z" are ignored. A null morph counts
  // as given and fails on x, unlike a missing one. With x 1.5 and y 9 both are wrong, and x is the
  // one named.
  const Case cases[] = {
      {R"({})", std::nullopt, nullptr},
      {R"({"n":3})", std::nullopt, nullptr},
      {R"({"morph":{"x":0.25,"y":0.75}})", MorphPoint{0.25, 0.75}, nullptr},
      {R"({"morph":{"x":1,"y":0}})", MorphPoint{1.0, 0.0}, nullptr},
      {R"({"morph":{"x":0,"y":1,"z":7}})", MorphPoint{0.0, 1.0}, nullptr},
      {R"({"morph":{"x":0.5}})", std::nullopt, "y"},
      {R"({"morph":null})", std::nullopt, "x"},
      {R"({"morph":[0.5,0.5]})", std::nullopt, "x"},
      {R"({"morph":{"x":"0.5","y":0.5}})", std::nullopt, "x"},
      {R"({"morph":{"x":1.5,"y":9}})", std::nullopt, "x"},
      {R"({"morph":{"x":-0.01,"y":0.5}})", std::nullopt, "x"},
      {R"({"morph":{"x":0.5,"y":1.01}})", std::nullopt, "y"},
      {R"({"morph":{"x":0.5,"y":true}})", std::nullopt, "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto point = read_morph_point(json_from_text(c.params));
    // The axis decides, not want: a refused case and a case without morph both have an empty want.
    if (c.axis != nullptr) {
      ASSERT_FALSE(point);
      EXPECT_EQ(point.error(), invalid_params(std::string("morph.") + c.axis + " is a number from 0 to 1"));
      continue;
    }
    ASSERT_TRUE(point) << point.error().text();
    ASSERT_EQ(point->has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ((*point)->x, c.want->x);
      EXPECT_EQ((*point)->y, c.want->y);
    }
  }
}

TEST(ReadCornerList, TakesFourNumbersOrTheDocumentsCorners) {
  const WorkingDoc with_corners = doc_from_text(R"({"sections":{"corners":[5,6,7,8]}})");
  const WorkingDoc without = doc_from_text(R"({})");
  struct Case {
    // The cases point at the two documents above instead of copying them, so these must outlive
    // the table.
    const WorkingDoc* doc;
    const char* params;
    std::optional<MorphCorners> want;  // none: refused
  };
  // A given list wins over the document's corners, and null counts as not given. Without either
  // the answer is 1, 2, 3, 4. A given list is taken whole or refused: one bad entry such as 9, "4"
  // or 4.5 is not replaced by the document's corner.
  const Case cases[] = {
      {&with_corners, R"({})", MorphCorners{5, 6, 7, 8}},
      {&with_corners, R"({"corners":null})", MorphCorners{5, 6, 7, 8}},
      {&without, R"({})", MorphCorners{1, 2, 3, 4}},
      {&with_corners, R"({"corners":[0,8,3.0,4]})", MorphCorners{0, 8, 3, 4}},
      {&with_corners, R"({"corners":[1,2,3]})", std::nullopt},
      {&with_corners, R"({"corners":[1,2,3,4,5]})", std::nullopt},
      {&with_corners, R"({"corners":[0,9,1,2]})", std::nullopt},
      {&with_corners, R"({"corners":[1,2,3,-1]})", std::nullopt},
      {&with_corners, R"({"corners":[1,2,3,"4"]})", std::nullopt},
      {&with_corners, R"({"corners":[1,2,3,4.5]})", std::nullopt},
      {&with_corners, R"({"corners":"1234"})", std::nullopt},
      {&with_corners, R"({"corners":{}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto corners = read_corner_list(*c.doc, json_from_text(c.params));
    if (!c.want) {
      ASSERT_FALSE(corners);
      EXPECT_EQ(corners.error(), invalid_params("corners are four Variation numbers from 0 to 8"));
    } else {
      ASSERT_TRUE(corners) << corners.error().text();
      EXPECT_EQ(*corners, *c.want);
    }
  }
}

TEST(CheckVariationName, CountsCharactersNotBytes) {
  struct Case {
    std::string name;
    // 0 can mark a pass because an empty name is accepted, so no refusal ever reports a count of
    // 0.
    std::size_t refused_count;  // 0: passes
  };
  // The limit is 12 characters whatever their width: twelve of two bytes (24 bytes) and twelve of
  // four (48 bytes) both pass. Spaces count like letters and are not trimmed, so twenty of them
  // are refused as 20.
  const Case cases[] = {
      {"", 0},
      {"abcdefghijkl", 0},
      {"abcdefghijklm", 13},
      {repeat("\u00e9", 12), 0},  // 24 bytes, 12 characters
      {repeat("\u00e9", 13), 13},
      {repeat("\U0001F3B9", 12), 0},
      {repeat(" ", 20), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult<void> checked = check_variation_name(c.name);
    if (c.refused_count == 0) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(),
                invalid_params("a Variation name is at most 12 characters (" + std::to_string(c.refused_count) +
                               " given)"));
    }
  }
}

// Reading drops what is not a row of 1 to 8 and sorts the rest by number. The two rows of number 1
// both stay, in the order they had, and 2.0 passes as a whole number and keeps its spelling.
TEST(DocVariations, KeepsNumbersOneToEightInOrderAndWritesBack) {
  const WorkingDoc doc = doc_from_text(
      R"({"sections":{"variations":[{"n":3},{"n":1,"a":1},"x",{"n":0},{"n":9},{"n":"2"},{"n":2.0},)"
      R"({"n":1,"a":2},{"n":5.5},{"name":"no number"}]}})");
  EXPECT_EQ(common::to_json_text(json(doc_variations(doc))), R"([{"a":1,"n":1},{"a":2,"n":1},{"n":2.0},{"n":3}])");
  // A section that is not a list reads as empty, even if it looks like a single row.
  EXPECT_TRUE(doc_variations(doc_from_text(R"({"sections":{"variations":{"n":1}}})")).empty());
  EXPECT_TRUE(doc_variations(doc_from_text(R"({})")).empty());

  WorkingDoc target = doc;
  // The last argument matters for an empty list alone: false writes "[]", true removes the
  // section. With a row to write, true still writes it.
  set_doc_variations(target, {}, false);
  EXPECT_EQ(common::to_json_text(target.sections.at("variations")), "[]");
  set_doc_variations(target, {}, true);
  EXPECT_FALSE(target.sections.contains("variations"));
  set_doc_variations(target, {json{{"n", 4}}}, true);
  EXPECT_EQ(common::to_json_text(target.sections.at("variations")), R"([{"n":4}])");
}

// The limit itself passes. Above it, the estimate divides the bytes by the number of controls and
// then 8192 by that, both in whole numbers. Rounding down is why a row one byte over with ten
// controls is still told about 10.
TEST(VariationStoreSize, PassesUpTo8192BytesAndEstimatesTheControlsThatFit) {
  // Ten rows of 764 letters and a name of k letters: 549 + k + 10 * 764
  // bytes, so k = 3 is 8192 exactly and k = 4 one byte over.
  const auto row_of = [](std::string_view name, std::size_t note) {
    return json{{"n", 1}, {"name", name}, {"routes", long_routes(note)}};
  };
  struct Case {
    const char* what;
    json row;
    std::size_t bytes;
    std::size_t about;  // 0 with passing rows
  };
  const Case cases[] = {
      {"exactly the limit", row_of("abc", 764), 8192, 0},
      // 8193 / 10 = 819 bytes a control, 8192 / 819 = 10.
      {"one byte over", row_of("abcd", 764), 8193, 10},
      // 8560 / 10 = 856, 8192 / 856 = 9.
      {"ten long routes", row_of("Variation 1", 800), 8560, 9},
      // No controls: the whole row is one control, 8192 / 8217 = 0.
      {"a long name alone", json{{"n", 4}, {"name", std::string(8200, 'a')}}, 8217, 0},
      // A "params" that is text counts no control: 8192 / 8217 = 0.
      {"params of the wrong type", json{{"n", 4}, {"name", std::string(8191, 'a')}, {"params", "p"}}, 8221, 0},
      // Params and assign count too: 8309 / 3 = 2769, 8192 / 2769 = 2.
      {"params and assign",
       json{{"n", 2},
            {"name", ""},
            {"params", {{"a.f1.res", 0.5}, {"a.f1.type", 1}}},
            {"assign", {{"a.s1", std::string(8231, 'm')}}}},
       8309, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The figures in the table are measured first, so a wrong byte count fails here and is not
    // blamed on check_variation_size.
    ASSERT_EQ(common::json_text_size(c.row), c.bytes) << "the case's own figure";
    const CommandResult<std::size_t> size = check_variation_size(c.row);
    if (c.bytes <= 8192) {
      ASSERT_TRUE(size) << size.error().text();
      EXPECT_EQ(*size, c.bytes);
      continue;
    }
    ASSERT_FALSE(size);
    const std::int64_t n = c.row["n"].get<std::int64_t>();
    EXPECT_EQ(size.error(), command_error(kLimit, "Variation " + std::to_string(n) + " would take " +
                                                      std::to_string(c.bytes) +
                                                      " bytes; a Variation holds at most 8192 (about " +
                                                      std::to_string(c.about) +
                                                      " controls). Save this as a new Sound instead."));
    // The comparison above uses kLimit on its own side and would follow a change to it; this line
    // holds the number that callers see.
    EXPECT_EQ(size.error().code, -32021);
  }
}

// The stored name is chosen in steps: the given one, else the replaced row's if it is non-empty
// text, else "Variation" and the number. That gives "Lead" for 4 and falls back to the default for
// 5, whose name is empty, and for 6, whose name is a number.
TEST(VarStoreBody, NamesTheRowAndKeepsOnlyWhatDiffersFromTheBase) {
  const SoundState base = SoundState::from_defaults();
  SoundState target = base;
  // One difference of each kind, a param, a route and an assign, makes the three controls expected
  // below.
  target.params["a.f1.res"] = 0.5;
  target.routes[3] = json{{"dst", "a.f1.cut"}, {"slot", 3}, {"src", "lfo.1"}};
  target.assign["a.s1"] = "m1";
  // Number 4 stands twice and the first row is the one that counts. Its "extra" must not reach the
  // new row, which is built afresh from the two states.
  const std::vector<json> rows = {json_from_text(R"({"n":4,"name":"Lead","extra":1})"),
                                  json_from_text(R"({"n":4,"name":"Second"})"),
                                  json_from_text(R"({"n":5,"name":""})"), json_from_text(R"({"n":6,"name":7})")};
  struct Case {
    std::int64_t n;
    const char* name;
    const char* stored_name;
    bool replaces;
  };
  const Case cases[] = {
      {4, "Pad", "Pad", true},       {4, "", "Lead", true},         {5, "", "Variation 5", true},
      {6, "", "Variation 6", true},  {7, "", "Variation 7", false}, {8, "abcdefghijkl", "abcdefghijkl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const auto body = var_store_body(rows, base, target, c.n, c.name);
    ASSERT_TRUE(body) << body.error().text();
    EXPECT_EQ(common::to_json_text(body->row),
              R"({"assign":{"a.s1":"m1"},"n":)" + std::to_string(c.n) + R"(,"name":")" + c.stored_name +
                  R"(","params":{"a.f1.res":0.5},"routes":[{"dst":"a.f1.cut","slot":3,"src":"lfo.1"}]})");
    EXPECT_EQ(body->size, common::json_text_size(body->row));
    EXPECT_EQ(body->controls, 3u);
    ASSERT_EQ(body->replaced.has_value(), c.replaces);
    if (c.replaces) {
      // The replaced row comes back whole, "extra" included, so that it can serve as the old side
      // of an undo.
      EXPECT_TRUE(json_identical(*body->replaced, *variation_row(rows, c.n)));
    }
  }

  // Equal states leave only the number and the name, and no control.
  const auto bare = var_store_body(rows, base, base, 2, "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(common::to_json_text(bare->row), R"({"n":2,"name":"Variation 2"})");
  EXPECT_EQ(bare->controls, 0u);

  // A store has no use for number 0, so it is refused here with the "1 to 8" range, although the
  // number reader can be told to allow it.
  for (const std::int64_t n : {0, 9, -1}) {
    const auto refused = var_store_body(rows, base, target, n, "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), invalid_params("n is a Variation number from 1 to 8"));
  }
  // The name limit holds here too, so a caller that skips check_variation_name gets the same
  // refusal.
  const auto long_name = var_store_body(rows, base, target, 1, "abcdefghijklm");
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message, "a Variation name is at most 12 characters (13 given)");
}

// A name that is not text reads the same as a missing one. The last case is a bare text and not an
// object: it has no "name" member, so its own value is not taken for one.
TEST(DocName, IsTheTextNameOrNothing) {
  EXPECT_EQ(doc_name(json_from_text(R"({"name":"Lead"})")), "Lead");
  EXPECT_EQ(doc_name(json_from_text(R"({"name":5})")), "");
  EXPECT_EQ(doc_name(json_from_text(R"({})")), "");
  EXPECT_EQ(doc_name(json_from_text(R"("Lead")")), "");
}

}  // namespace
}  // namespace pellam::variations_tests
