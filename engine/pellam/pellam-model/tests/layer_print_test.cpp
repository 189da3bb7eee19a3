/*
 * Runs the layer.print command over tables of cases and checks the edited document, the payload
 * and the sentence that describes the edit. Case texts are JSON with shorthands in them; expand
 * fills these in before the text is parsed into a document or parameters. One table holds edits
 * that succeed, whose payload is redone on a copy of the document, and another holds refusals with
 * their exact error text. The remaining tests call the sentence and prefix functions directly, and
 * run the command against parameter tables with rows left out or moved.
 */
#include "engine/pellam/pellam-model/layer_print.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
// Named, not anonymous: the unity build compiles the test files together.
namespace layer_print_cases {

using nlohmann::json;
using roundtrip::doc_from_text;
using roundtrip::json_from_text;

using row_cases::repeated_text;

// Sixty-four zone sets m1..m64, each with a hash of its own.
std::string sixty_four_materials() {
  // Holds the elements without the brackets of a list, so a case writes [#M64#], whereas #MAT#
  // brings its own brackets.
  std::string list;
  // Sixty-four is the most a Sound may list. With this list a print of m64 still works, because
  // nothing is added, while a new record meets the limit error; with one entry fewer that refusal
  // case would fail.
  for (int k = 1; k <= 64; ++k) {
    // The doubled braces are literal braces to fmt. The width pads the hash to 64 lower-case hex
    // digits, the form the command accepts: k = 10 ends in 0a and k = 64 ends in 40, so no two
    // entries share a hash.
    list += fmt::format(R"({}{{"hash":"sha256:{:064x}","id":"m{}","kind":"zoneset","name":"Z{}","path":""}})",
                        k > 1 ? "," : "", k, k, k);
  }
  return list;
}

// Shorthands of the case texts: hashes, a drawn curve, the base document's
// two materials, names and paths at and past their bounds.
std::string expand(std::string text) {
  // The order matters: the meaning of #MAT# itself contains #H1# and #H3#, so it has to stand
  // before them, or those two would stay in the text unexpanded. #E128# is 128 letters but 256
  // bytes in UTF-8; the case that accepts it as a name shows that the bound of 128 counts
  // characters and not bytes.
  const std::pair<std::string, std::string> words[] = {
      {"#MAT#", R"([{"hash":"#H1#","id":"m1","kind":"zoneset","name":"Choir","path":"choir.sfz"},)"
                R"({"hash":"#H3#","id":"m3","kind":"recording","name":"Breath","path":"breath.wav"}])"},
      {"#M64#", sixty_four_materials()},
      {"#H1#", "sha256:" + repeated_text("1", 64)},
      {"#H2#", "sha256:" + repeated_text("2", 64)},
      {"#H3#", "sha256:" + repeated_text("3", 64)},
      {"#HA#", "sha256:" + repeated_text("A", 64)},
      {"#C#", R"({"pts":[[0,0,0],[1,1,0]]})"},
      {"#E128#", repeated_text("\u00e9", 128)},
      {"#N129#", repeated_text("n", 129)},
      {"#P512#", repeated_text("p", 512)},
      {"#P513#", repeated_text("p", 513)},
  };
  // One pass per word, in the order of the table, over text that already holds the meanings of the
  // words before it.
  for (const auto& [word, meaning] : words) {
    // The search goes on behind the inserted meaning, so text just put in is not searched again
    // for the same word, and a word used several times, like #C# in the base document, is replaced
    // at each place.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + meaning.size())) {
      text.replace(at, word.size(), meaning);
    }
  }
  return text;
}

// Layer A with its Sub and Noise on, a Zone set m1 and a recording m3 that
// the noise and source 2 play, curves in and out of the sources, and routes
// into the filter (5), source 2 (9) and the noise (12).
const char* const kBase =
    R"({"name":"Pad","params":{"a.noi.on":1.0,"a.sub.on":1.0,)"
    R"("mod.12.amount":-0.5,"mod.5.amount":0.5,"mod.9.amount":0.25},)"
    R"("sections":{"assign":{"a.noi":"m3","a.s2":"m3","b.s1":"m1"},)"
    R"("curves":{"a.noi.lvl":#C#,"a.s2":#C#,"a.s20":#C#,"a.wt2.pos":#C#,"b.s2":#C#,"mod.9":#C#},"materials":#MAT#,)"
    R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"},{"dst":"a.s2.lvl","slot":9,"src":"lfo.1"},)"
    R"({"dst":"a.noi.lvl","slot":12,"src":"lfo.2"}]}})";

// kBase after source 1 alone printed m1 or m2 (#ID#), the material list
// given as #LIST#.
std::string base_with_source_one(std::string_view id, std::string_view list) {
  // Differs from kBase by three entries: a.s1.engine, a.smp1.mode and the assignment of a.s1.
  // Curves and routes are the same, since none of those in kBase belongs to source 1. A change to
  // kBase has to be repeated here, or the cases that print source 1 alone fail.
  std::string text =
      R"({"name":"Pad","params":{"a.noi.on":1.0,"a.s1.engine":3.0,"a.smp1.mode":0.0,"a.sub.on":1.0,)"
      R"("mod.12.amount":-0.5,"mod.5.amount":0.5,"mod.9.amount":0.25},)"
      R"("sections":{"assign":{"a.noi":"m3","a.s1":"#ID#","a.s2":"m3","b.s1":"m1"},)"
      R"("curves":{"a.noi.lvl":#C#,"a.s2":#C#,"a.s20":#C#,"a.wt2.pos":#C#,"b.s2":#C#,"mod.9":#C#},"materials":#LIST#,)"
      R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"},{"dst":"a.s2.lvl","slot":9,"src":"lfo.1"},)"
      R"({"dst":"a.noi.lvl","slot":12,"src":"lfo.2"}]}})";
  // The 4 here and the 6 below are the lengths of the marks. Each mark occurs once in the text, so
  // a single replace is enough; if a mark were missing, find would give npos and replace would
  // throw std::out_of_range.
  text.replace(text.find("#ID#"), 4, id);
  text.replace(text.find("#LIST#"), 6, list);
  // Shorthands such as #C#, and those that came in with the list, are still in the text; the test
  // expands them together with the rest of the case.
  return text;
}

// The document, the parameters, the expected document and the expected "what" all go through
// expand before use. The sentence is compared as it stands, so a shorthand in it would not be
// filled in.
struct PrintCase {
  const char* what;
  std::string doc;
  const char* params;
  // Given in full, so that a curve, route or assignment that has to stay is checked as strictly as
  // one that has to go. A removed route keeps its amount key with the value 0: without the route
  // in slot 9, mod.9.amount is 0.0 and not absent.
  std::string after;  // the whole document after redo
  // Its source is the one that plays, which need not be among the listed sources: ["noi"] gives
  // S1, while ["s3","s1"] gives S3 and switches source 1 off. Its removed_routes counts routes
  // that go for either reason: with slot 5 listed and source 2 printed, slot 5 goes by request and
  // slot 9 because it leads into a.s2, which makes 2.
  const char* printed;  // the payload's "what"
  const char* sentence;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrintCase. Without it a failing case would be shown as the raw bytes of the struct instead of
// its description.
void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.what; }

// Must stay above kPrintCases, which copies it. Objects at namespace scope in one source file are
// initialised in the order of their definitions, so a string defined further down would not be
// constructed yet when the table is built.
const std::string kOneSourcePrinted = base_with_source_one("m1", "#MAT#");

// In the first case no sources are listed, so all five of layer A are printed. Routes 9 and 12
// lead into a.s2 and a.noi and go; route 5 leads into the filter and stays. With them go the
// curves a.noi.lvl, a.s2, a.wt2.pos, which belongs to source 2, and mod.9, the curve of a removed
// route. The curve a.s20 stays although it begins with the same letters as a.s2, so ownership is
// decided on whole parts of a key. The curve b.s2 stays because it is in the other layer.
const PrintCase kPrintCases[] = {
    {"every source of layer A: Sub and Noise off, S2 and S3 off, S1 plays m1, routes into all five go",
     kBase, R"({"layer":"A","material":"m1"})",
     R"({"name":"Pad","params":{"a.noi.on":0.0,"a.s1.engine":3.0,"a.s2.engine":0.0,"a.s3.engine":0.0,)"
     R"("a.smp1.mode":0.0,"a.sub.on":0.0,"mod.12.amount":0.0,"mod.5.amount":0.5,"mod.9.amount":0.0},)"
     R"("sections":{"assign":{"a.s1":"m1","b.s1":"m1"},"curves":{"a.s20":#C#,"b.s2":#C#},"materials":#MAT#,)"
     R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"}]}})",
     R"({"id":"m1","layer":"A","material":"Choir","removed_routes":2,"source":"S1"})", "Printed Layer A"},
    {"the noise alone: S1 still plays, only the noise's curves and routes go", kBase,
     R"({"layer":"a","material":"m1","sources":["noi"]})",
     R"({"name":"Pad","params":{"a.noi.on":0.0,"a.s1.engine":3.0,"a.smp1.mode":0.0,"a.sub.on":1.0,)"
     R"("mod.12.amount":0.0,"mod.5.amount":0.5,"mod.9.amount":0.25},)"
     R"("sections":{"assign":{"a.s1":"m1","a.s2":"m3","b.s1":"m1"},)"
     R"("curves":{"a.s2":#C#,"a.s20":#C#,"a.wt2.pos":#C#,"b.s2":#C#,"mod.9":#C#},"materials":#MAT#,)"
     R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"},{"dst":"a.s2.lvl","slot":9,"src":"lfo.1"}]}})",
     R"({"id":"m1","layer":"A","material":"Choir","removed_routes":1,"source":"S1"})", "Printed Layer A"},
    {"s3 before s1: source 3 plays, source 1 goes off", kBase,
     R"({"layer":"layer a","material":"m1","sources":["s3","s1"]})",
     R"({"name":"Pad","params":{"a.noi.on":1.0,"a.s1.engine":0.0,"a.s3.engine":3.0,"a.smp3.mode":0.0,"a.sub.on":1.0,)"
     R"("mod.12.amount":-0.5,"mod.5.amount":0.5,"mod.9.amount":0.25},)"
     R"("sections":{"assign":{"a.noi":"m3","a.s2":"m3","a.s3":"m1","b.s1":"m1"},)"
     R"("curves":{"a.noi.lvl":#C#,"a.s2":#C#,"a.s20":#C#,"a.wt2.pos":#C#,"b.s2":#C#,"mod.9":#C#},"materials":#MAT#,)"
     R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"},{"dst":"a.s2.lvl","slot":9,"src":"lfo.1"},)"
     R"({"dst":"a.noi.lvl","slot":12,"src":"lfo.2"}]}})",
     R"({"id":"m1","layer":"A","material":"Choir","removed_routes":0,"source":"S3"})", "Printed Layer A"},
    {"a material named by its hash", kBase, R"({"layer":"a","material":"#H1#","sources":["s1"]})", kOneSourcePrinted,
     R"({"id":"m1","layer":"A","material":"Choir","removed_routes":0,"source":"S1"})", "Printed Layer A"},
    {"a record with the id and hash of a stored material prints the stored one", kBase,
     R"({"layer":"a","material":{"id":"m1","hash":"#H1#","kind":"zoneset","name":"Other","path":"x"},)"
     R"("sources":["s1"]})",
     kOneSourcePrinted, R"({"id":"m1","layer":"A","material":"Choir","removed_routes":0,"source":"S1"})",
     "Printed Layer A"},
    {"a record without id between m1 and m3 is listed as m2", kBase,
     R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset","name":"Strings","path":"strings.sfz"},)"
     R"("sources":["s1"]})",
     base_with_source_one(
         "m2", R"([{"hash":"#H1#","id":"m1","kind":"zoneset","name":"Choir","path":"choir.sfz"},)"
               R"({"hash":"#H3#","id":"m3","kind":"recording","name":"Breath","path":"breath.wav"},)"
               R"({"hash":"#H2#","id":"m2","kind":"zoneset","name":"Strings","path":"strings.sfz"}])"),
     R"({"id":"m2","layer":"A","material":"Strings","removed_routes":0,"source":"S1"})", "Printed Layer A"},
    {"a record without id is added even when a stored material has its hash", kBase,
     R"({"layer":"a","material":{"hash":"#H1#","kind":"zoneset","name":"Choir again"},"sources":["s1"]})",
     base_with_source_one(
         "m2", R"([{"hash":"#H1#","id":"m1","kind":"zoneset","name":"Choir","path":"choir.sfz"},)"
               R"({"hash":"#H3#","id":"m3","kind":"recording","name":"Breath","path":"breath.wav"},)"
               R"({"hash":"#H1#","id":"m2","kind":"zoneset","name":"Choir again","path":""}])"),
     R"({"id":"m2","layer":"A","material":"Choir again","removed_routes":0,"source":"S1"})", "Printed Layer A"},
    {"layer B: a bare key gets the layer, a prefixed one is not prefixed twice, both override the print", kBase,
     R"({"layer":"Layer B","material":"m1","sources":["s1"],"params":{"smp1.mode":1,"b.s1.lvl":0.5}})",
     R"({"name":"Pad","params":{"a.noi.on":1.0,"a.sub.on":1.0,"b.s1.engine":3.0,"b.s1.lvl":0.5,"b.smp1.mode":1.0,)"
     R"("mod.12.amount":-0.5,"mod.5.amount":0.5,"mod.9.amount":0.25},)"
     R"("sections":{"assign":{"a.noi":"m3","a.s2":"m3","b.s1":"m1"},)"
     R"("curves":{"a.noi.lvl":#C#,"a.s2":#C#,"a.s20":#C#,"a.wt2.pos":#C#,"b.s2":#C#,"mod.9":#C#},"materials":#MAT#,)"
     R"("routes":[{"dst":"a.f1.cut","slot":5,"src":"lfo.1"},{"dst":"a.s2.lvl","slot":9,"src":"lfo.1"},)"
     R"({"dst":"a.noi.lvl","slot":12,"src":"lfo.2"}]}})",
     R"({"id":"m1","layer":"B","material":"Choir","removed_routes":0,"source":"S1"})", "Printed Layer B"},
    {"a listed slot and a route into the printed source both go, their depths back to 0", kBase,
     R"({"layer":"a","material":"m1","sources":["s2"],"removed_routes":[{"slot":5}]})",
     R"({"name":"Pad","params":{"a.noi.on":1.0,"a.s2.engine":3.0,"a.smp2.mode":0.0,"a.sub.on":1.0,)"
     R"("mod.12.amount":-0.5,"mod.5.amount":0.0,"mod.9.amount":0.0},)"
     R"("sections":{"assign":{"a.noi":"m3","a.s2":"m1","b.s1":"m1"},)"
     R"("curves":{"a.noi.lvl":#C#,"a.s20":#C#,"b.s2":#C#},"materials":#MAT#,)"
     R"("routes":[{"dst":"a.noi.lvl","slot":12,"src":"lfo.2"}]}})",
     R"({"id":"m1","layer":"A","material":"Choir","removed_routes":2,"source":"S2"})", "Printed Layer A"},
    {"a first material, its name and path at their bounds", R"({"name":"Init","sections":{}})",
     R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset","name":"#E128#","path":"#P512#"},"sources":null,)"
     R"("removed_routes":null})",
     R"({"name":"Init","params":{"a.noi.on":0.0,"a.s1.engine":3.0,"a.s2.engine":0.0,"a.s3.engine":0.0,)"
     R"("a.smp1.mode":0.0,"a.sub.on":0.0},"sections":{"assign":{"a.s1":"m1"},)"
     R"("materials":[{"hash":"#H2#","id":"m1","kind":"zoneset","name":"#E128#","path":"#P512#"}]}})",
     R"({"id":"m1","layer":"A","material":"#E128#","removed_routes":0,"source":"S1"})", "Printed Layer A"},
    {"ids kept aside, or of entries no one can read, are not given again; a list that is no list is replaced",
     R"({"name":"Odd","sections":{"materials":{"id":"m1"},"unknown":{"materials":[{"id":"m1","hash":"bad"}]}}})",
     R"({"layer":"b","material":{"hash":"#H2#","kind":"zoneset","name":"Z","path":"z.sfz"},"sources":["s2"]})",
     R"({"name":"Odd","params":{"b.s2.engine":3.0,"b.smp2.mode":0.0},"sections":{"assign":{"b.s2":"m2"},)"
     R"("materials":[{"hash":"#H2#","id":"m2","kind":"zoneset","name":"Z","path":"z.sfz"}],)"
     R"("unknown":{"materials":[{"hash":"bad","id":"m1"}]}}})",
     R"({"id":"m2","layer":"B","material":"Z","removed_routes":0,"source":"S2"})", "Printed Layer B"},
    {"an unreadable entry's id is skipped too",
     R"({"name":"Odd","sections":{"materials":[{"id":"m1","kind":"zoneset"}]}})",
     R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset","name":"Z","path":""},"sources":["s1"]})",
     R"({"name":"Odd","params":{"a.s1.engine":3.0,"a.smp1.mode":0.0},"sections":{"assign":{"a.s1":"m2"},)"
     R"("materials":[{"id":"m1","kind":"zoneset"},{"hash":"#H2#","id":"m2","kind":"zoneset","name":"Z","path":""}]}})",
     R"({"id":"m2","layer":"A","material":"Z","removed_routes":0,"source":"S1"})", "Printed Layer A"},
    {"a Sound of 64 materials still prints one it lists", R"({"name":"Full","sections":{"materials":[#M64#]}})",
     R"({"layer":"a","material":"m64","sources":["s1"]})",
     R"({"name":"Full","params":{"a.s1.engine":3.0,"a.smp1.mode":0.0},)"
     R"("sections":{"assign":{"a.s1":"m64"},"materials":[#M64#]}})",
     R"({"id":"m64","layer":"A","material":"Z64","removed_routes":0,"source":"S1"})", "Printed Layer A"},
};

class LayerPrintEdit : public testing::TestWithParam<PrintCase> {};

// Takes a case through the whole command: find the row, build the payload, redo it on a copy, then
// compare document, payload and sentence. The ASSERT checks guard the lines that use their result,
// while the EXPECT checks let one run report several differences.
TEST_P(LayerPrintEdit, PrintsTheLayerAndReplaysBothWays) {
  const PrintCase& c = GetParam();
  const ParamTableView& view = param_table_view();
  // The row is looked up by name in the command table, so the test also fails if layer.print is
  // not registered there.
  const CommandRow* row = find_sound_command(sound_command_table(), "layer.print");
  ASSERT_NE(row, nullptr);
  const WorkingDoc doc = doc_from_text(expand(c.doc));
  const CommandResult<json> payload = roundtrip::check_row(*row, doc, json_from_text(expand(c.params)), view);
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  // Redo changes the document it is given, so it works on a copy.
  WorkingDoc after = doc;
  ASSERT_TRUE(row->redo(after, *payload, view).has_value());
  // The expected text is parsed and written out again by the same functions as the result. Layout
  // and the order of members in a case text therefore make no difference, but values do.
  const std::string want = working_doc_text(doc_from_text(expand(c.after)));
  EXPECT_EQ(roundtrip::text_difference(want, working_doc_text(after)), "");
  // Checked first because at() throws when the member is missing, which would end the test with an
  // exception in place of a plain failure.
  ASSERT_TRUE(payload->contains("what"));
  EXPECT_TRUE(json_identical(payload->at("what"), json_from_text(expand(c.printed)))) << payload->at("what").dump();
  EXPECT_EQ(row->describe(*payload, view), c.sentence);
}

// The tests are numbered by their place in the table, so a case put in the middle shifts the
// numbers of those after it; the description in the output stays the same.
INSTANTIATE_TEST_SUITE_P(Cases, LayerPrintEdit, testing::ValuesIn(kPrintCases));

// The describe function is given payloads that the command itself would not build. The layer is
// used only if "what" is an object with a text under "layer"; a number, a bare text or an array
// leads to the question mark and not to an exception.
TEST(LayerPrint, TheSentenceNamesTheLayerOrAQuestionMark) {
  EXPECT_EQ(layer_print_describe(json{{"what", {{"layer", "B"}}}}), "Printed Layer B");
  EXPECT_EQ(layer_print_describe(json::object()), "Printed Layer ?");
  EXPECT_EQ(layer_print_describe(json{{"what", {{"layer", 1}}}}), "Printed Layer ?");
  EXPECT_EQ(layer_print_describe(json{{"what", "A"}}), "Printed Layer ?");
  EXPECT_EQ(layer_print_describe(json::array()), "Printed Layer ?");
}

// A numbered source owns six prefixes, its own and one for each of an, wt, smp, hm and md with the
// same number, while noi and sub own just themselves. That is how a print of source 2 comes to
// remove the curve a.wt2.pos. The result follows the order of the list given, so noi comes before
// s2 here.
TEST(LayerPrint, SourcesOwnTheirEnginesKeysInListOrder) {
  EXPECT_EQ(print_source_prefixes('b', {"noi", "s2", "sub"}),
            (std::vector<std::string>{"b.noi", "b.s2", "b.an2", "b.wt2", "b.smp2", "b.hm2", "b.md2", "b.sub"}));
}

// Refusals in the order the apply checks; each leaves the document as it
// was.
const row_cases::Refusal kPrintRefusals[] = {
    {kBase, "[]", "invalid params (-32602): the parameters are an object"},
    {kBase, R"({"material":"m1"})", "invalid params (-32602): layer is required (text)"},
    {kBase, R"({"layer":1,"material":"m1"})", "invalid params (-32602): layer is required (text)"},
    {kBase, R"({"layer":"c"})", "invalid params (-32602): layer is A or B"},
    {kBase, R"({"layer":"layer  a"})", "invalid params (-32602): layer is A or B"},
    {kBase, R"({"layer":"a","sources":5})", "invalid params (-32602): material is required"},
    {kBase, R"({"layer":"a","material":"m2"})", "not-found (-32023): no Material m2 in this Sound"},
    {kBase, R"({"layer":"a","material":"M1"})", "not-found (-32023): no Material M1 in this Sound"},
    {kBase, R"({"layer":"a","material":{"id":"m5","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"id":5,"hash":"#H2#","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"hash":"#H2#","kind":"sample"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"id":"m1","hash":"#H2#","kind":"zoneset"}})",
     "taken (-32022): Material id m1 names another Material"},
    {kBase, R"({"layer":"a","material":null})", "invalid params (-32602): material is an id or a record"},
    {kBase, R"({"layer":"a","material":1})", "invalid params (-32602): material is an id or a record"},
    {kBase, R"({"layer":"a","material":["m1"]})", "invalid params (-32602): material is an id or a record"},
    {kBase, R"({"layer":"a","material":"m3","sources":5})",
     "wrong-kind (-32020): Print layer plays a Zone set, not a recording"},
    {kBase, R"({"layer":"a","material":{"hash":"#H2#","kind":"table"}})",
     "wrong-kind (-32020): Print layer plays a Zone set, not a table"},
    {kBase, R"({"layer":"a","material":"m1","sources":["s1","s4"]})",
     "invalid params (-32602): sources lists s1, s2, s3, sub or noi"},
    {kBase, R"({"layer":"a","material":"m1","sources":["S1"]})",
     "invalid params (-32602): sources lists s1, s2, s3, sub or noi"},
    {kBase, R"({"layer":"a","material":"m1","sources":[1]})",
     "invalid params (-32602): sources lists s1, s2, s3, sub or noi"},
    {kBase, R"({"layer":"a","material":"m1","sources":[],"params":5})",
     "invalid params (-32602): sources lists at least one source"},
    {kBase, R"({"layer":"a","material":"m1","sources":"s1"})", "invalid params (-32602): sources is a list"},
    {kBase, R"({"layer":"a","material":"m1","params":null})", "invalid params (-32602): params is an object of rows"},
    {kBase, R"({"layer":"a","material":"m1","params":[]})", "invalid params (-32602): params is an object of rows"},
    {kBase, R"({"layer":"a","material":"m1","params":{"s1.nope":1}})",
     "invalid params (-32602): a.s1.nope is not a control"},
    {kBase, R"({"layer":"b","material":"m1","params":{"a.smp1.mode":1}})",
     "invalid params (-32602): b.a.smp1.mode is not a control"},
    {kBase, R"({"layer":"a","material":"m1","params":{"s1.lvl":"1"}})",
     "invalid params (-32602): a.s1.lvl is a number"},
    {kBase, R"({"layer":"a","material":"m1","params":{"sub.on":true}})",
     "invalid params (-32602): a.sub.on is a number"},
    {kBase, R"({"layer":"a","material":"m1","params":{"s1.lvl":1.5}})",
     "invalid params (-32602): a.s1.lvl: 1.5 is outside 0 to 1"},
    {kBase, R"({"layer":"a","material":"m1","params":{"smp1.mode":3}})",
     "invalid params (-32602): a.smp1.mode is a choice of 3 values: 3 is not one of them"},
    {kBase, R"({"layer":"a","material":"m1","params":{"sub.on":0.5},"removed_routes":5})",
     "invalid params (-32602): a.sub.on is a switch: 0 or 1, not 0.5"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":5})",
     "invalid params (-32602): removed_routes is a list of slots"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":{"slot":5}})",
     "invalid params (-32602): removed_routes is a list of slots"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":[5,0]})",
     "invalid params (-32602): removed_routes lists route slots"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":[65]})",
     "invalid params (-32602): removed_routes lists route slots"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":["5"]})",
     "invalid params (-32602): removed_routes lists route slots"},
    {kBase, R"({"layer":"a","material":"m1","removed_routes":[5,7]})", "not-found (-32023): route slot 7 is empty"},
    // A new material's hash is the one form the material side finds a
    // file by; its path is only a hint.
    {kBase, R"({"layer":"a","material":{"hash":"#HA#","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"hash":"sha256:1234","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"hash":"#H2#0","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    {kBase, R"({"layer":"a","material":{"hash":" #H2#","kind":"zoneset"}})",
     "invalid params (-32602): material is {id?, hash, name, kind: zoneset, path}"},
    // A new material within material.assign's bounds.
    {R"({"name":"Full","sections":{"materials":[#M64#]}})",
     R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset"}})",
     "limit (-32021): a Sound lists at most 64 Materials"},
    {kBase, R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset","name":"#N129#"}})",
     "invalid params (-32602): a Material's name is at most 128 characters and its path 512"},
    {kBase, R"({"layer":"a","material":{"hash":"#H2#","kind":"zoneset","path":"#P513#"}})",
     "invalid params (-32602): a Material's name is at most 128 characters and its path 512"},
};

// Rows with two faults fix which check comes first. A missing material is named before sources
// that are no list, a material of the wrong kind before the same fault, an empty list of sources
// before bad params, and a bad params value before bad removed_routes. Reordering the checks in
// the command changes the error these rows expect.
class LayerPrintRefusal : public testing::TestWithParam<row_cases::Refusal> {};

// Slots 0 and 65 are refused as no route slots at all, while 7 is a slot that holds no route in
// kBase and gives not-found. A hash has to match exactly: upper-case digits, a short one, a 65th
// digit or a leading space are each refused, and nothing is trimmed or converted.
TEST_P(LayerPrintRefusal, NamesTheFaultAndLeavesTheDocumentAlone) {
  const row_cases::Refusal& c = GetParam();
  // Only the document and the parameters are expanded. The error is compared as written, so the
  // table spells it out in full.
  row_cases::expect_refusal("layer.print", doc_from_text(expand(c.doc)), json_from_text(expand(c.params)), c.error,
                            param_table_view());
}

INSTANTIATE_TEST_SUITE_P(Table, LayerPrintRefusal, testing::ValuesIn(kPrintRefusals));

// A table without the engine or mode row of the playing source, or whose
// engine row has no "Sample" label, cannot print; "Sample" is looked up
// first.
TEST(LayerPrint, ATableWithoutTheSampleRowsRefusesThePrint) {
  struct Case {
    std::vector<std::string> dropped;   // rows left out
    std::vector<std::string> moved;     // rows put last, where no label is known
    const char* error;
  };
  // The second case leaves out both rows and still expects the engine to be named, which fixes
  // that the engine row is looked up before the mode row. In the last case the row exists but its
  // choices have no label, so the error speaks of the missing choice and not of a missing control.
  const Case cases[] = {
      {{"a.s1.engine"}, {}, "invalid params (-32602): a.s1.engine is not a control"},
      {{"a.s1.engine", "a.smp1.mode"}, {}, "invalid params (-32602): a.s1.engine is not a control"},
      {{"a.smp1.mode"}, {}, "invalid params (-32602): a.smp1.mode is not a control"},
      {{}, {"a.s1.engine"}, "invalid params (-32602): a.s1.engine has no choice Sample"},
  };
  for (const Case& c : cases) {
    std::vector<ParamRow> rows;
    // Collects the moved rows apart, so that they can follow all the others once the whole table
    // has been read.
    std::vector<ParamRow> last;
    for (const ParamRow& row : param_table()) {
      // A dropped row goes into neither list. The conditional below picks the vector that receives
      // the row; the order within each vector stays that of the full table.
      if (std::ranges::find(c.dropped, row.key) != c.dropped.end()) continue;
      (std::ranges::find(c.moved, row.key) != c.moved.end() ? last : rows).push_back(row);
    }
    // A moved row keeps its contents and changes only its position, which is enough to lose its
    // labels.
    rows.insert(rows.end(), last.begin(), last.end());
    // The view is made after the last change to rows, and rows is declared before it in the loop
    // body, so the vector outlives the view.
    const RowTableView view(rows);
    row_cases::expect_refusal("layer.print", doc_from_text(expand(kBase)),
                              json_from_text(R"({"layer":"a","material":"m1","sources":["s1"]})"), c.error, view);
  }
}

}  // namespace layer_print_cases
}  // namespace pellam
