#include "engine/pellam/pellam-model/tip_set.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

using row_cases::repeated_text;

// "N140", "N141" and "E140" stand for notes of 140 and 141 letters and of
// 140 two-byte letters.
std::string tip_text(std::string text) {
  for (const auto& [word, note] :
       {std::pair{"N140", repeated_text("n", 140)}, std::pair{"N141", repeated_text("n", 141)},
        std::pair{"E140", repeated_text("\u00e9", 140)}}) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word)) {
      text.replace(at, std::string_view(word).size(), note);
    }
  }
  return text;
}

const char* const kNoTips = R"({"name":"Pad","params":{"b.lay.on":0.0},"sections":{"seed":7}})";
const char* const kLayered = R"({"name":"Pad","params":{"b.lay.on":1.0},"sections":{}})";
const char* const kTwoTips =
    R"({"name":"Pad","sections":{"meta":{"author":"Ann","tips":[)"
    R"({"hi":2000.0,"key":"a.f1.cut","lo":100.0,"note":"Bright"},{"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"On"}]}}})";
const char* const kOneTip =
    R"({"name":"Pad","sections":{"meta":{"tips":[{"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"On"}]}}})";
// Six Tips, the most a Sound holds.
const char* const kSixTips =
    R"({"name":"Pad","sections":{"meta":{"tips":[)"
    R"({"hi":2000.0,"key":"a.f1.cut","lo":100.0,"note":"1"},{"hi":2000.0,"key":"b.f1.cut","lo":100.0,"note":"2"},)"
    R"({"hi":1.0,"key":"mac.m3","lo":0.0,"note":"3"},{"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"4"},)"
    R"({"hi":2.0,"key":"lfo.1.trig","lo":0.0,"note":"5"},{"hi":1.0,"key":"xy.x","lo":0.0,"note":"6"}]}}})";

struct TipCase {
  const char* what;
  const char* doc;
  const char* params;
  const char* meta;  // "meta" after redo; null: absent
  const char* sentence;
};

const TipCase kTipCases[] = {
    {"a first Tip", kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":2000,"note":"Bright"})",
     R"({"tips":[{"hi":2000.0,"key":"a.f1.cut","lo":100.0,"note":"Bright"}]})", "Tip on Filter 1 cutoff"},
    {"a layer A key is named with its layer while layer B plays", kLayered,
     R"({"key":"a.f1.cut","lo":20,"hi":20000,"note":"x"})",
     R"({"tips":[{"hi":20000.0,"key":"a.f1.cut","lo":20.0,"note":"x"}]})", "Tip on Layer A Filter 1 cutoff"},
    {"a layer B key always is", kNoTips, R"({"key":"b.f1.cut","lo":20,"hi":20,"note":"x"})",
     R"({"tips":[{"hi":20.0,"key":"b.f1.cut","lo":20.0,"note":"x"}]})", "Tip on Layer B Filter 1 cutoff"},
    {"a note of 140 letters", kNoTips, R"({"key":"mac.m3","lo":0.5,"hi":0.5,"note":"N140"})",
     R"({"tips":[{"hi":0.5,"key":"mac.m3","lo":0.5,"note":"N140"}]})", "Tip on Macros macro 3"},
    {"140 two-byte letters are 140 characters", kNoTips, R"({"key":"mac.m3","lo":0,"hi":1,"note":"E140"})",
     R"({"tips":[{"hi":1.0,"key":"mac.m3","lo":0.0,"note":"E140"}]})", "Tip on Macros macro 3"},
    {"blanks around the words are kept", kNoTips, R"({"key":"mac.m3","lo":0,"hi":1,"note":"  soft \n"})",
     R"({"tips":[{"hi":1.0,"key":"mac.m3","lo":0.0,"note":"  soft \n"}]})", "Tip on Macros macro 3"},
    {"a switch from off to on", kNoTips, R"({"key":"vox.mpe","lo":0,"hi":1,"note":"x"})",
     R"({"tips":[{"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"x"}]})", "Tip on Voices MPE"},
    {"a choice of three up to its last", kNoTips, R"({"key":"lfo.1.trig","lo":1,"hi":2,"note":"x"})",
     R"({"tips":[{"hi":2.0,"key":"lfo.1.trig","lo":1.0,"note":"x"}]})", "Tip on LFO 1 restart"},
    // Positions past the last label are values of the row all the same.
    {"a choice up to a position past its labels", kNoTips, R"({"key":"lfo.1.shape","lo":0,"hi":10,"note":"x"})",
     R"({"tips":[{"hi":10.0,"key":"lfo.1.shape","lo":0.0,"note":"x"}]})", "Tip on LFO 1 shape"},
    {"a choice up to its last position", kNoTips, R"({"key":"lfo.1.shape","lo":8,"hi":15,"note":"x"})",
     R"({"tips":[{"hi":15.0,"key":"lfo.1.shape","lo":8.0,"note":"x"}]})", "Tip on LFO 1 shape"},
    {"a Tip joins the others at the end", kTwoTips, R"({"key":"mac.m3","lo":0,"hi":1,"note":"x"})",
     R"({"author":"Ann","tips":[{"hi":2000.0,"key":"a.f1.cut","lo":100.0,"note":"Bright"},)"
     R"({"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"On"},{"hi":1.0,"key":"mac.m3","lo":0.0,"note":"x"}]})",
     "Tip on Macros macro 3"},
    {"a key's Tip is replaced where it stands, also among six", kSixTips,
     R"({"key":"mac.m3","lo":0.25,"hi":0.75,"note":"new"})",
     R"({"tips":[{"hi":2000.0,"key":"a.f1.cut","lo":100.0,"note":"1"},)"
     R"({"hi":2000.0,"key":"b.f1.cut","lo":100.0,"note":"2"},{"hi":0.75,"key":"mac.m3","lo":0.25,"note":"new"},)"
     R"({"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"4"},{"hi":2.0,"key":"lfo.1.trig","lo":0.0,"note":"5"},)"
     R"({"hi":1.0,"key":"xy.x","lo":0.0,"note":"6"}]})",
     "Tip on Macros macro 3"},
    {"a Tip is removed", kTwoTips, R"({"key":"a.f1.cut","note":null})",
     R"({"author":"Ann","tips":[{"hi":1.0,"key":"vox.mpe","lo":0.0,"note":"On"}]})",
     "Removed Tip on Filter 1 cutoff"},
    {"removing the last Tip of an otherwise empty meta removes meta", kOneTip, R"({"key":"vox.mpe","note":null})",
     nullptr, "Removed Tip on Voices MPE"},
    {"a meta that is no object gives way to the Tips",
     R"({"name":"Pad","sections":{"meta":5}})", R"({"key":"vox.mpe","lo":1,"hi":1,"note":"x"})",
     R"({"tips":[{"hi":1.0,"key":"vox.mpe","lo":1.0,"note":"x"}]})", "Tip on Voices MPE"},
    {"a Tip that is no object is passed over and kept",
     R"({"name":"Pad","sections":{"meta":{"tips":[7,{"key":"vox.mpe","lo":0,"hi":1,"note":"a"}]}}})",
     R"({"key":"vox.mpe","lo":1,"hi":1,"note":"b"})",
     R"({"tips":[7,{"hi":1.0,"key":"vox.mpe","lo":1.0,"note":"b"}]})", "Tip on Voices MPE"},
};

class TipSetEdit : public testing::TestWithParam<TipCase> {};

TEST_P(TipSetEdit, SetsTheTipsAndReplaysBothWays) {
  const TipCase& c = GetParam();
  const std::optional<json> want = c.meta ? std::optional(json_from_text(tip_text(c.meta))) : std::nullopt;
  row_cases::expect_edit("tip.set", doc_from_text(c.doc), json_from_text(tip_text(c.params)), "meta", want,
                         c.sentence, param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Tips, TipSetEdit, testing::ValuesIn(kTipCases));

TEST(TipSet, TheSentenceKeepsTheLayeringOfWhenTheTipWasSet) {
  const ParamTableView& view = param_table_view();
  const json params = json_from_text(R"({"key":"a.f1.cut","lo":100,"hi":200,"note":"x"})");
  const CommandResult<json> plain = tip_set_apply(doc_from_text(kNoTips), params, view);
  const CommandResult<json> layered = tip_set_apply(doc_from_text(kLayered), params, view);
  ASSERT_TRUE(plain.has_value() && layered.has_value());
  EXPECT_TRUE(json_identical(plain->at("what"), json_from_text(R"({"key":"a.f1.cut","layered":false,"removed":false})")));
  EXPECT_TRUE(json_identical(layered->at("what"), json_from_text(R"({"key":"a.f1.cut","layered":true,"removed":false})")));
  EXPECT_EQ(tip_set_describe(*plain), "Tip on Filter 1 cutoff");
  EXPECT_EQ(tip_set_describe(*layered), "Tip on Layer A Filter 1 cutoff");
  EXPECT_EQ(tip_set_describe(json::object()), "Tip on ?");
  EXPECT_EQ(tip_set_describe(json{{"what", {{"key", 3}, {"removed", true}}}}), "Removed Tip on ?");
}

const row_cases::Refusal kTipRefusals[] = {
    {kTwoTips, "[]", "invalid params (-32602): the parameters are an object"},
    {kTwoTips, R"({"note":null})", "invalid params (-32602): key is required (text)"},
    {kTwoTips, R"({"key":7,"note":null})", "invalid params (-32602): key is required (text)"},
    {kTwoTips, R"({"key":"a.f9.cut","note":null})", "invalid params (-32602): a.f9.cut is not a control"},
    {kTwoTips, R"({"key":"mod.65.amount"})", "invalid params (-32602): mod.65.amount is not a control"},
    {kNoTips, R"({"key":"a.f1.cut","note":null})", "not-found (-32023): Filter 1 cutoff has no Tip"},
    {kLayered, R"({"key":"a.f1.cut","note":null})", "not-found (-32023): Layer A Filter 1 cutoff has no Tip"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":200})",
     "invalid params (-32602): note is required (text of up to 140 characters, or null to remove)"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":200,"note":["x"]})",
     "invalid params (-32602): note is required (text of up to 140 characters, or null to remove)"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":200,"note":""})", "invalid params (-32602): a Tip needs words"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":200,"note":" \t\n\u3000"})",
     "invalid params (-32602): a Tip needs words"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":200,"note":"N141"})",
     "limit (-32021): a Tip's note is at most 140 characters, this one has 141"},
    {kNoTips, R"({"key":"a.f1.cut","hi":200,"note":"x"})", "invalid params (-32602): lo is required (a number)"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":"200","note":"x"})",
     "invalid params (-32602): hi is required (a number)"},
    {kNoTips, R"({"key":"mac.m3","lo":0.8,"hi":0.2,"note":"x"})",
     "invalid params (-32602): lo and hi are values of Macros macro 3 from 0 to 1, lo first"},
    {kLayered, R"({"key":"a.f1.cut","lo":10,"hi":200,"note":"x"})",
     "invalid params (-32602): lo and hi are values of Layer A Filter 1 cutoff from 20 to 20000, lo first"},
    {kNoTips, R"({"key":"a.f1.cut","lo":100,"hi":20001,"note":"x"})",
     "invalid params (-32602): lo and hi are values of Filter 1 cutoff from 20 to 20000, lo first"},
    {kNoTips, R"({"key":"vox.mpe","lo":0,"hi":0.5,"note":"x"})",
     "invalid params (-32602): lo and hi are values of Voices MPE from 0 to 1, lo first"},
    {kNoTips, R"({"key":"lfo.1.trig","lo":0,"hi":3,"note":"x"})",
     "invalid params (-32602): lo and hi are values of LFO 1 restart from 0 to 2, lo first"},
    {kNoTips, R"({"key":"lfo.1.trig","lo":0.5,"hi":1,"note":"x"})",
     "invalid params (-32602): lo and hi are values of LFO 1 restart from 0 to 2, lo first"},
    {kNoTips, R"({"key":"lfo.1.shape","lo":0,"hi":16,"note":"x"})",
     "invalid params (-32602): lo and hi are values of LFO 1 shape from 0 to 15, lo first"},
    {kSixTips, R"({"key":"xy.y","lo":0,"hi":1,"note":"seventh"})", "limit (-32021): a Sound holds at most 6 Tips"},
};

class TipSetRefusal : public testing::TestWithParam<row_cases::Refusal> {};

TEST_P(TipSetRefusal, NamesTheFaultAndLeavesTheDocumentAlone) {
  const row_cases::Refusal& c = GetParam();
  row_cases::expect_refusal("tip.set", doc_from_text(c.doc), json_from_text(tip_text(c.params)), c.error,
                            param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Table, TipSetRefusal, testing::ValuesIn(kTipRefusals));

}  // namespace
}  // namespace pellam
