/*
 * Checks the text form of a Sound in both directions. For writing, a parsed document goes through
 * write_sound_text with a small table of three rows, and the output must match the expected text
 * to the byte. For reading, read_sound_text must accept or refuse a text by its size, its nesting
 * depth and its JSON syntax, and say why it refuses. Both halves also check that whole numbers and
 * floats stay apart.
 */
#include "engine/pellam/pellam-model/sound_text.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-params/param_row.h"

namespace pellam::sound_text_tests {
namespace {

using nlohmann::json;

// Only the key is set, since these tests use the rows for nothing but the order of parameters.
ParamRow plain_row(std::string key) {
  ParamRow row;
  row.key = std::move(key);
  return row;
}

// Keys out of byte order, so that row order and byte order differ.
const std::vector<ParamRow>& rows() {
  // Built once and kept until the program ends, so the reference handed out stays valid for the
  // views made from it.
  static const std::vector<ParamRow> table = {plain_row("t.zeta"), plain_row("t.alpha"), plain_row("t.mid")};
  return table;
}

// The document is parsed first, which already sorts its members by name. Any other order in the
// result therefore comes from write_sound_text.
std::string text_of(const char* document) {
  const RowTableView view(rows());
  return write_sound_text(json::parse(document), view);
}

// Gives arrays inside arrays, so nested(2) is [[]]. The innermost one is empty.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

struct OrderCase {
  const char* what;
  const char* document;  // any member order: nlohmann sorts on reading
  const char* text;
};

class SoundTextOrder : public ::testing::TestWithParam<OrderCase> {};

// Exact comparison also covers spacing: the text has no spaces or line breaks between members.
TEST_P(SoundTextOrder, WritesEachObjectInItsFixedOrder) {
  EXPECT_EQ(text_of(GetParam().document), GetParam().text) << GetParam().what;
}

// Members come out in an order fixed for the kind of object, with unlisted names last in byte
// order: in the first case "aa" and "zz" follow "maps". Parameters follow the rows, so t.zeta,
// t.alpha and t.mid come before a.x and x.b. The rules reach inward, so the params and routes of a
// Variation, and those inside "other", are ordered like the ones of the document. The type counts
// too: "routes" given as an object gets byte order inside, dst before slot.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SoundTextOrder,
    ::testing::Values(
        OrderCase{"header, then unnamed members in byte order",
                  R"({"zz":1,"maps":[],"locks":{},"other":{},"slot":"A","meta":{},"alg":{},"scale":[],
                      "tuning":{},"macros":{},"corners":[],"variations":[],"assign":{},"materials":[],
                      "steps":{},"curves":{},"routes":[],"params":{},"seed":1,"name":"n",
                      "product_version":"1.0.0","product":"p","kind":"preset","schema":1,"format":"f","aa":2})",
                  R"({"format":"f","schema":1,"kind":"preset","product":"p","product_version":"1.0.0","name":"n",)"
                  R"("seed":1,"params":{},"routes":[],"curves":{},"steps":{},"materials":[],"assign":{},)"
                  R"("variations":[],"corners":[],"macros":{},"tuning":{},"scale":[],"alg":{},"meta":{},)"
                  R"("slot":"A","other":{},"locks":{},"maps":[],"aa":2,"zz":1})"},
        OrderCase{"params in row order, unknown keys after in byte order",
                  R"({"params":{"x.b":1,"t.alpha":2,"t.zeta":3,"a.x":4,"t.mid":5}})",
                  R"({"params":{"t.zeta":3,"t.alpha":2,"t.mid":5,"a.x":4,"x.b":1}})"},
        OrderCase{"route rows",
                  R"({"routes":[{"zz":0,"mode":1,"mute":true,"viaAmt":0.5,"via":"v","smooth":[0,0],
                      "curve":2,"pol":1,"dst":"d","srcB":"b","src":"s","slot":3,"extra":9}]})",
                  R"({"routes":[{"slot":3,"src":"s","srcB":"b","dst":"d","pol":1,"curve":2,"smooth":[0,0],)"
                  R"("via":"v","viaAmt":0.5,"mute":true,"mode":1,"extra":9,"zz":0}]})"},
        OrderCase{"material references",
                  R"({"materials":[{"path":"p","name":"n","hash":"h","kind":"table","id":"i","x":1}]})",
                  R"({"materials":[{"id":"i","kind":"table","hash":"h","name":"n","path":"p","x":1}]})"},
        OrderCase{"Variations, their params and their route rows",
                  R"({"variations":[{"assign":{"b":"1","a":"2"},"routes":[{"dst":"d","src":"s","slot":1}],
                      "params":{"q":1,"t.mid":1,"t.zeta":2},"name":"v","n":1}]})",
                  R"({"variations":[{"n":1,"name":"v","params":{"t.zeta":2,"t.mid":1,"q":1},)"
                  R"("routes":[{"slot":1,"src":"s","dst":"d"}],"assign":{"a":"2","b":"1"}}]})"},
        OrderCase{"meta, its clip and its Tips",
                  R"({"meta":{"tips":[{"note":"n","hi":1,"lo":0,"key":"k"}],"clip":{"notes":[],"bars":1,"tempo":120},
                      "vector":1,"origin":1,"product_version":1,"date":1,"tags":1,"usage":1,"description":1,
                      "author":1,"cpu_pct":1,"cpu":1,"features":1,"character":1,"sub":1,"category":1,"a":0}})",
                  R"({"meta":{"category":1,"sub":1,"character":1,"features":1,"cpu":1,"cpu_pct":1,"author":1,)"
                  R"("description":1,"usage":1,"tags":1,"date":1,"product_version":1,"origin":1,"vector":1,)"
                  R"("clip":{"tempo":120,"bars":1,"notes":[]},"tips":[{"key":"k","lo":0,"hi":1,"note":"n"}],"a":0}})"},
        OrderCase{"tuning", R"({"tuning":{"tun":"t","kbm":"k","scl":"s","name":"n"}})",
                  R"({"tuning":{"name":"n","scl":"s","kbm":"k","tun":"t"}})"},
        OrderCase{"curves, envelopes with their stages, spectra",
                  R"({"curves":{"e":{"loop":[0,1],"sus":1,"pk":0,"st":[{"c":0,"l":1,"t":0.5}],"pts":[],"a":[]}}})",
                  R"({"curves":{"e":{"pts":[],"st":[{"t":0.5,"l":1,"c":0}],"pk":0,"sus":1,"loop":[0,1],"a":[]}}})"},
        OrderCase{"pattern slots and their lane objects",
                  R"({"steps":{"a.pat":{"slots":[{"dice":{"mod":1,"gate":2},"lock":{"vel":1,"pitch":2},
                      "mod":[],"ratchet":[],"dur":[],"vel":[],"octave":[],"pitch":[],"chance":[],"gate":[],
                      "len":{"mod":1,"ratchet":1,"dur":1,"vel":1,"octave":1,"pitch":1,"chance":1,"gate":1}}]}}})",
                  R"({"steps":{"a.pat":{"slots":[{"len":{"gate":1,"chance":1,"pitch":1,"octave":1,"vel":1,)"
                  R"("dur":1,"ratchet":1,"mod":1},"gate":[],"chance":[],"pitch":[],"octave":[],"vel":[],)"
                  R"("dur":[],"ratchet":[],"mod":[],"lock":{"pitch":2,"vel":1},"dice":{"gate":2,"mod":1}}]}}})"},
        OrderCase{"locks, controller mappings, algorithm versions",
                  R"({"alg":{"vector":9,"iir":8,"zdf":7,"modal":6,"partial":5,"spectral":4,"grain":3,"table":2,
                      "osc":1,"aaa":0},"maps":[{"mode":"m","key":"k","chan":1,"cc":7}],
                      "locks":{"never":[],"mpe":true,"tuning":true,"routes":[],"keys":[],"prefixes":[]}})",
                  R"({"alg":{"osc":1,"table":2,"grain":3,"spectral":4,"partial":5,"modal":6,"zdf":7,"iir":8,)"
                  R"("vector":9,"aaa":0},"locks":{"prefixes":[],"keys":[],"routes":[],"tuning":true,"mpe":true,)"
                  R"("never":[]},"maps":[{"cc":7,"chan":1,"key":"k","mode":"m"}]})"},
        OrderCase{"\"other\" is a whole document",
                  R"({"other":{"routes":[{"src":"s","slot":2}],"params":{"t.alpha":1,"t.zeta":0},"name":"o","format":"f"}})",
                  R"({"other":{"format":"f","name":"o","params":{"t.zeta":0,"t.alpha":1},"routes":[{"slot":2,"src":"s"}]}})"},
        OrderCase{"a member of the wrong type keeps byte order inside",
                  R"({"routes":{"slot":1,"dst":"d"},"meta":[{"usage":1,"category":2}],"params":[3,1]})",
                  R"({"params":[3,1],"routes":{"dst":"d","slot":1},"meta":[{"category":2,"usage":1}]})"},
        OrderCase{"whole numbers and floats keep their kind",
                  R"({"seed":1,"params":{"t.zeta":1.0,"t.alpha":440.0,"t.mid":0.5},"x":[1,1.0,-0.0,1e300]})",
                  R"({"seed":1,"params":{"t.zeta":1.0,"t.alpha":440.0,"t.mid":0.5},"x":[1,1.0,-0.0,1e300]})"}));

// The fixed order applies to objects, so an array, a text, null or a number at the top must pass
// through unchanged and without an error.
TEST(SoundTextOrder, AValueThatIsNoObjectIsWrittenAsItIs) {
  const RowTableView view(rows());
  for (const char* text : {"[3,1]", "\"x\"", "null", "2.5"}) {
    EXPECT_EQ(write_sound_text(json::parse(text), view), text);
  }
}

struct ReadCase {
  std::string what;
  std::string text;
  bool accepted;
  std::string error_start;  // the refusal's first words
};

TEST(ReadSoundText, RefusesWhatNoOpenerTakes) {
  // Spaces after a value are valid JSON, so padding sets the size to the exact byte without making
  // the text invalid.
  const std::string at_limit = "{}" + std::string(kSoundTextLimit - 2, ' ');
  // The size message changes unit. One byte over would read 1024.0 KB for both numbers, so it
  // gives bytes, while 103 bytes over is 1048679 / 1024, or 1024.1 KB. Nesting is allowed to 127
  // levels and refused at 128. The byte 0xff occurs nowhere in valid UTF-8, so a text holding it
  // is refused like a syntax error.
  const std::vector<ReadCase> cases = {
      {"exactly the limit", at_limit, true, ""},
      {"one byte over", at_limit + " ", false, "this file is 1048577 bytes and the limit is 1048576 bytes"},
      {"a tenth of a KB over", at_limit + std::string(103, ' '), false, "this file is 1024.1 KB and the limit is 1024.0 KB"},
      {"127 levels", nested(127), true, ""},
      {"128 levels", nested(128), false, "this is not valid JSON (recursion limit exceeded at line 1 column"},
      {"a trailing comma", "{\"a\":1,}", false, "this is not valid JSON (", },
      {"two values", "{} {}", false, "this is not valid JSON ("},
      {"invalid UTF-8", "\"\xff\"", false, "this is not valid JSON ("},
      {"a bare string", "\"x\"", true, ""},
  };
  for (const ReadCase& c : cases) {
    const auto read = read_sound_text(c.text);
    // This has to stop the test on a mismatch, because error() below may be called only on a
    // result that holds no value.
    ASSERT_EQ(read.has_value(), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(read.error().rfind(c.error_start, 0), 0u) << c.what << ": " << read.error();
      // Refusals over size start with "this file is" and have no position to give. The ones over
      // syntax must also name a line.
      if (c.error_start.starts_with("this is not")) {
        EXPECT_NE(read.error().find(" line "), std::string::npos) << c.what;
      }
    }
  }
}

TEST(ReadSoundText, KeepsNumberKindsAndLetsALaterMemberWin) {
  const auto read = read_sound_text(R"({"a":1,"b":1.0,"a":2,"c":-0.0})");
  ASSERT_TRUE(read);
  // The result is const, and reading a missing member with [] on a const object is undefined, so
  // these lookups rely on the three names being present.
  EXPECT_TRUE((*read)["a"].is_number_integer());
  EXPECT_EQ((*read)["a"].get<int>(), 2);
  EXPECT_TRUE((*read)["b"].is_number_float());
  // Comparing with 0.0 could not show this, because -0.0 equals 0.0. Only the sign bit tells
  // whether the minus survived.
  EXPECT_TRUE(std::signbit((*read)["c"].get<double>()));
}

}  // namespace pellam::sound_text_tests
