/*
 * Checks how a netlist document is read into an Ir, and then what the built-in netlist contains.
 * The helpers with_component, with_port, with_net and with_clock wrap a fragment in a minimal
 * valid root, so that a test shows only the record it is about; ir_ok returns the record and
 * ir_error the message. The built-in netlist is first checked as text, byte for byte, and
 * afterwards as a record that builtin_ir reads once and keeps. That record is the only state the
 * tests share, and it is constant.
 */
#include "engine/src/documents/ir.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/builtins/builtin_netlist.h"

namespace engine {
namespace {

// The message, or "(read)" when the document was accepted.
std::string ir_error(std::string_view text) {
  // An accepted document yields a text that matches no expected refusal, so a wrongly accepted one
  // fails the comparison.
  auto ir = read_ir(text);
  return ir ? std::string("(read)") : ir.error().message;
}

// After a failed read the test goes on with an empty netlist. Callers assert the sizes they depend
// on, or use at(), which throws when an element is not there.
Ir ir_ok(std::string_view text) {
  auto ir = read_ir(text);
  EXPECT_TRUE(ir.has_value()) << text << "\n" << ir.error().message;
  return ir ? std::move(*ir) : Ir{};
}

// A root around one component, so that the component's own fields are what
// is under test.
std::string with_component(std::string_view component) {
  // The text before the fragment is 51 characters long, so a component starts at column 52;
  // "PANEL" with its quotes ends at column 58. The expected columns rest on this prefix, and
  // changing it shifts them all. Several components separated by commas may be passed as well.
  return R"({"format":"f","design":"d","nets":[],"components":[)" + std::string(component) + "]}";
}

std::string with_port(std::string_view port) {
  // Adds 41 characters to the 51 of the component wrapper, so a port starts at column 93 and a
  // port written as true ends at column 96.
  return with_component(R"({"id":"C","name":"C","kind":"k","ports":[)" + std::string(port) + "]}");
}

std::string with_net(std::string_view net) {
  // Components come first here so that the net ends up last in the text. The net starts at column
  // 52.
  return R"({"format":"f","design":"d","components":[],"nets":[)" + std::string(net) + "]}";
}

std::string with_clock(std::string_view clock) {
  // A clock starts at column 64, so 48000 ends at column 68.
  return R"({"format":"f","design":"d","components":[],"nets":[],"clocks":[)" + std::string(clock) + "]}";
}

// Format, design, components and nets are required, even when empty. The format is stored but not
// compared with a known name, which is why an unfamiliar one still reads.
TEST(IrRead, SmallestDocumentReadsWithEveryDefault) {
  const Ir ir = ir_ok(R"({"format":"some-other/7","design":"d","components":[],"nets":[]})");
  EXPECT_EQ(ir.format, "some-other/7");
  EXPECT_EQ(ir.design, "d");
  EXPECT_TRUE(ir.components.empty());
  EXPECT_TRUE(ir.nets.empty());
  EXPECT_TRUE(ir.stackup.empty());
  EXPECT_TRUE(ir.constraints.empty());
  EXPECT_TRUE(ir.clocks.empty());
  EXPECT_TRUE(ir.elaboration.empty());
}

TEST(IrRead, ReadsEveryFieldOfEveryRecord) {
  // Object and array forms are mixed within one list, in the net's members and in the clocks,
  // because each element chooses its form by itself.
  const Ir ir = ir_ok(R"({
    "format": "circuitml-netlist/1", "design": "d",
    "stackup": [1, {"layer": "top"}],
    "components": [{
      "id": "OSC", "name": "Osc", "parent": "ROOT", "kind": "primitive", "label": "Osc 1",
      "stereotypes": ["Block", "Oscillator"], "attrs": {"rate": 2.5, "tags": ["a"]},
      "ports": [{"name": "OUT", "dir": "out", "type": "Signal", "args": [null, true],
                 "width": 4, "side": "right", "visibility": "public"}],
      "children": [{"id": "inner"}]
    }],
    "nets": [{"name": "N", "scope": "top", "classes": ["Signal"], "attrs": {"k": "v"},
              "members": [{"component": "OSC", "port": "OUT"}, ["GHOST", "NOWHERE"]]}],
    "constraints": ["c"],
    "clocks": [{"name": "CLK", "value": 48000, "unit": "Hz"}, ["CLK2", 0.5]],
    "elaboration": [{}]
  })");

  // Lists without a record type of their own keep their elements as raw JSON. In the expected
  // value, nlohmann turns a braced list of pairs that begin with a string into an object, so the
  // second element is {"layer": "top"} and not a nested array.
  EXPECT_EQ(ir.stackup, (std::vector<nlohmann::json>{1, {{"layer", "top"}}}));
  ASSERT_EQ(ir.components.size(), 1u);
  const IrComponent& c = ir.components[0];
  EXPECT_EQ(c.id, "OSC");
  EXPECT_EQ(c.name, "Osc");
  EXPECT_EQ(c.parent, "ROOT");
  EXPECT_EQ(c.kind, "primitive");
  EXPECT_EQ(c.label, "Osc 1");
  EXPECT_EQ(c.stereotypes, (std::vector<std::string>{"Block", "Oscillator"}));
  ASSERT_EQ(c.attrs.size(), 2u);
  EXPECT_EQ(c.attrs.at("rate"), 2.5);
  // Spelled with array() so that the expected value is plainly a list of one text, whatever rules
  // apply to braces.
  EXPECT_EQ(c.attrs.at("tags"), nlohmann::json::array({"a"}));
  ASSERT_EQ(c.ports.size(), 1u);
  const IrPort& p = c.ports[0];
  EXPECT_EQ(p.name, "OUT");
  EXPECT_EQ(p.dir, "out");
  EXPECT_EQ(p.type, "Signal");
  // Inside args a null is an element like any other, not an absent value, so two elements are
  // expected.
  EXPECT_EQ(p.args, (std::vector<nlohmann::json>{nullptr, true}));
  EXPECT_EQ(p.width, 4u);
  EXPECT_EQ(p.side, "right");
  EXPECT_EQ(p.visibility, "public");
  EXPECT_EQ(c.children, (std::vector<nlohmann::json>{{{"id", "inner"}}}));

  ASSERT_EQ(ir.nets.size(), 1u);
  const IrNet& n = ir.nets[0];
  EXPECT_EQ(n.name, "N");
  EXPECT_EQ(n.scope, "top");
  EXPECT_EQ(n.classes, (std::vector<std::string>{"Signal"}));
  EXPECT_EQ(n.attrs.at("k"), "v");
  // A member that names no component is read; the engine passes over it.
  ASSERT_EQ(n.members.size(), 2u);
  // The first member was written as an object and the second as an array of two; both end up in
  // the same fields.
  EXPECT_EQ(n.members[0].component, "OSC");
  EXPECT_EQ(n.members[0].port, "OUT");
  EXPECT_EQ(n.members[1].component, "GHOST");
  EXPECT_EQ(n.members[1].port, "NOWHERE");

  EXPECT_EQ(ir.constraints, (std::vector<nlohmann::json>{"c"}));
  ASSERT_EQ(ir.clocks.size(), 2u);
  EXPECT_EQ(ir.clocks[0].name, "CLK");
  EXPECT_EQ(ir.clocks[0].value, 48000.0);
  EXPECT_EQ(ir.clocks[0].unit, "Hz");
  EXPECT_EQ(ir.clocks[1].name, "CLK2");
  EXPECT_EQ(ir.clocks[1].value, 0.5);
  // The second clock was an array of two elements, so its unit falls back to the empty default.
  EXPECT_EQ(ir.clocks[1].unit, "");
  EXPECT_EQ(ir.elaboration, (std::vector<nlohmann::json>{nlohmann::json::object()}));
}

TEST(IrRead, ComponentArrayFormFillsTheTailWithDefaults) {
  // Four elements are the least that reach kind, the last required field. The null in third place
  // stands for no parent and cannot be left out, since "primitive" would then be read as the
  // parent.
  const Ir ir = ir_ok(with_component(R"(["PANEL", "PANEL", null, "primitive"])"));
  ASSERT_EQ(ir.components.size(), 1u);
  const IrComponent& c = ir.components[0];
  EXPECT_EQ(c.id, "PANEL");
  EXPECT_EQ(c.name, "PANEL");
  EXPECT_FALSE(c.parent.has_value());
  EXPECT_EQ(c.kind, "primitive");
  EXPECT_EQ(c.label, "");
  EXPECT_TRUE(c.stereotypes.empty());
  EXPECT_TRUE(c.attrs.empty());
  EXPECT_TRUE(c.ports.empty());
  EXPECT_TRUE(c.children.empty());

  // In the array form stackup is the third element and has to be given to reach components and
  // nets, although an object may omit it. The last three lists take their defaults.
  const Ir whole = ir_ok(R"(["f", "d", [], [], []])");
  EXPECT_EQ(whole.format, "f");
  EXPECT_TRUE(whole.clocks.empty());
}

TEST(IrRead, ParentIsNoneOnlyWhenNullOrAbsent) {
  const Ir ir = ir_ok(with_component(R"({"id":"A","name":"A","kind":"k","parent":null},
                                          {"id":"B","name":"B","kind":"k"},
                                          {"id":"C","name":"C","kind":"k","parent":""})"));
  ASSERT_EQ(ir.components.size(), 3u);
  EXPECT_FALSE(ir.components[0].parent.has_value());
  EXPECT_FALSE(ir.components[1].parent.has_value());
  ASSERT_TRUE(ir.components[2].parent.has_value());
  // An empty text is a parent that was stated, and it stays distinct from none. Code that asks
  // whether a component has a parent must test the optional, not the text.
  EXPECT_EQ(*ir.components[2].parent, "");
}

TEST(IrRead, KeysARecordDoesNotHaveAreSkippedWhateverTheyHold) {
  // Unknown keys appear at every level, from the root to a net's member, and hold nulls, lists and
  // objects. The known fields beside them must come through unchanged.
  const Ir ir = ir_ok(R"({"format":"f","extra":{"deep":[1,{"x":null}]},"design":"d",
    "components":[{"id":"A","name":"A","kind":"k","layout":{"x":1,"y":[2]},
                   "ports":[{"name":"P","width":1,"note":[["n"]]}]}],
    "nets":[{"name":"N","members":[{"component":"A","port":"P","pin":7}],"id":null}],
    "clocks":[{"name":"C","value":1,"jitter":{"ps":3}}]})");
  ASSERT_EQ(ir.components.size(), 1u);
  EXPECT_EQ(ir.components[0].ports.at(0).width, 1u);
  EXPECT_EQ(ir.nets.at(0).members.at(0).port, "P");
  EXPECT_EQ(ir.clocks.at(0).value, 1.0);
}

TEST(IrRead, RepeatedAttrKeyKeepsTheLaterValue) {
  // Attributes are a map with free keys, so the later value wins. The same repetition among a
  // component's own fields, such as two ids, is refused as a duplicate.
  const Ir ir = ir_ok(with_component(R"({"id":"A","name":"A","kind":"k","attrs":{"x":1,"x":2}})"));
  ASSERT_EQ(ir.components.size(), 1u);
  ASSERT_EQ(ir.components[0].attrs.size(), 1u);
  EXPECT_EQ(ir.components[0].attrs.at("x"), 2);
}

TEST(IrRead, WidthTakesTheWholeUnsigned32BitRange) {
  // Zero is accepted, so a width cannot be assumed to be positive. The largest value is 2^32 - 1 =
  // 4294967295; one more is refused in the table further down.
  EXPECT_EQ(ir_ok(with_port(R"({"name":"P","width":0})")).components.at(0).ports.at(0).width, 0u);
  EXPECT_EQ(ir_ok(with_port(R"({"name":"P","width":4294967295})")).components.at(0).ports.at(0).width,
            4294967295u);
}

TEST(IrRead, OnlyWhiteSpaceMayFollowTheRoot) {
  const std::string doc = R"({"format":"f","design":"d","components":[],"nets":[]})";
  EXPECT_EQ(ir_error(doc + "\n"), "(read)");
  EXPECT_EQ(ir_error(" \t\r\n" + doc + " \t\r\n"), "(read)");
  // Line and column point at the first character after the root that is not white space, here the
  // brace that follows the line break.
  EXPECT_EQ(ir_error(doc + "\n{}"), "trailing characters at line 2 column 1");
  EXPECT_EQ(ir_error(doc + "\n" + doc), "trailing characters at line 2 column 1");
}

TEST(IrRead, NestingDeeperThan127LevelsIsRefused) {
  // The root object and the stackup list are levels 1 and 2.
  const std::string_view head = R"({"format":"f","design":"d","components":[],"nets":[],"stackup":[)";
  // The argument counts the brackets inside the stackup list, so the deepest level is that count
  // plus 2. With 125 it is 127 and reads; with 126 it is 128, and the refusal points at the last
  // opening bracket, 126 characters after the head.
  auto doc = [&](std::size_t inner) {
    return std::string(head) + std::string(inner, '[') + std::string(inner, ']') + "]}";
  };
  EXPECT_EQ(ir_error(doc(125)), "(read)");
  EXPECT_EQ(ir_error(doc(126)),
            "recursion limit exceeded at line 1 column " + std::to_string(head.size() + 126));
}

// The text is an owned string because many rows build theirs with the wrapper functions; a view of
// such a temporary would dangle once the table has been built.
struct IrRefusal {
  std::string_view what;
  std::string text;
  std::string_view message;
};

TEST(IrRead, RefusesBrokenDocumentsWithTheReadersText) {
  // The width rows separate two kinds of refusal. A whole number outside the range, -1 or 2^32, is
  // an invalid value, while anything written as floating point is an invalid type, even 1.0. The
  // message prints the number and not its spelling, so 1e0 appears as 1.0. The value starts at
  // column 113, hence 114 for -1 and 115 for 1.5. When several required fields are absent, the
  // first in record order is named. Empty text gives column 0, as no character was read.
  const IrRefusal cases[] = {
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"malformed", R"({"format":"f",})", "trailing comma at line 1 column 15"},
      {"root not a record", "7", "invalid type: integer `7`, expected struct Ir at line 1 column 1"},
      {"root null", "null", "invalid type: null, expected struct Ir at line 1 column 4"},
      {"format missing", R"({"design":"d","components":[],"nets":[]})",
       "missing field `format` at line 1 column 40"},
      {"format null", R"({"format":null,"design":"d","components":[],"nets":[]})",
       "invalid type: null, expected a string at line 1 column 14"},
      {"format a number", R"({"format":1,"design":"d","components":[],"nets":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {"components missing", R"({"format":"f","design":"d","nets":[]})",
       "missing field `components` at line 1 column 37"},
      {"nets missing", R"({"format":"f","design":"d","components":[]})",
       "missing field `nets` at line 1 column 43"},
      {"first missing key is reported", R"({"components":[]})", "missing field `format` at line 1 column 17"},
      {"nets twice", R"({"format":"f","design":"d","components":[],"nets":[],"nets":[]})",
       "duplicate field `nets` at line 1 column 59"},
      {"components an object", R"({"format":"f","design":"d","components":{},"nets":[]})",
       "invalid type: map, expected a sequence at line 1 column 42"},
      {"stackup null", R"({"format":"f","design":"d","components":[],"nets":[],"stackup":null})",
       "invalid type: null, expected a sequence at line 1 column 67"},
      {"root array too short", R"(["f","d",[]])",
       "invalid length 3, expected struct Ir with 8 elements at line 1 column 12"},
      {"root array too long", R"(["f","d",[],[],[],[],[],[],[]])",
       "invalid length 9, expected fewer elements in array at line 1 column 30"},

      {"component not a record", with_component("\"PANEL\""),
       "invalid type: string \"PANEL\", expected struct IrComponent at line 1 column 58"},
      {"component array without kind", with_component(R"(["PANEL","PANEL"])"),
       "invalid length 2, expected struct IrComponent with 9 elements at line 1 column 68"},
      {"component kind missing", with_component(R"({"id":"A","name":"A"})"),
       "missing field `kind` at line 1 column 72"},
      {"component id twice", with_component(R"({"id":"A","id":"B","name":"A","kind":"k"})"),
       "duplicate field `id` at line 1 column 65"},
      {"label null", with_component(R"({"id":"A","name":"A","kind":"k","label":null})"),
       "invalid type: null, expected a string at line 1 column 95"},
      {"stereotype a number", with_component(R"({"id":"A","name":"A","kind":"k","stereotypes":[1]})"),
       "invalid type: integer `1`, expected a string at line 1 column 99"},
      {"attrs a list", with_component(R"({"id":"A","name":"A","kind":"k","attrs":[]})"),
       "invalid type: sequence, expected a map at line 1 column 93"},

      {"port not a record", with_port("true"),
       "invalid type: boolean `true`, expected struct IrPort at line 1 column 96"},
      {"port name missing", with_port("{}"), "missing field `name` at line 1 column 94"},
      {"port array empty", with_port("[]"),
       "invalid length 0, expected struct IrPort with 7 elements at line 1 column 94"},
      {"port array too long", with_port(R"(["P","in","Signal",[],1,"left","public",0])"),
       "invalid length 8, expected fewer elements in array at line 1 column 134"},
      {"width -1", with_port(R"({"name":"P","width":-1})"),
       "invalid value: integer `-1`, expected u32 at line 1 column 114"},
      {"width 2^32", with_port(R"({"name":"P","width":4294967296})"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 122"},
      {"width 1.5", with_port(R"({"name":"P","width":1.5})"),
       "invalid type: floating point `1.5`, expected u32 at line 1 column 115"},
      {"width 1.0", with_port(R"({"name":"P","width":1.0})"),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 115"},
      {"width 1e0", with_port(R"({"name":"P","width":1e0})"),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 115"},
      {"width text", with_port(R"({"name":"P","width":"1"})"),
       "invalid type: string \"1\", expected u32 at line 1 column 115"},

      {"net not a record", with_net("0"),
       "invalid type: integer `0`, expected struct IrNet at line 1 column 52"},
      {"net array empty", with_net("[]"),
       "invalid length 0, expected struct IrNet with 5 elements at line 1 column 53"},
      {"net name missing", with_net(R"({"scope":""})"),
       "missing field `name` at line 1 column 63"},
      {"member not a record", with_net(R"({"name":"N","members":["A.P"]})"),
       "invalid type: string \"A.P\", expected struct IrNetMember at line 1 column 79"},
      {"member port missing", with_net(R"({"name":"N","members":[{"component":"A"}]})"),
       "missing field `port` at line 1 column 91"},
      {"member array short", with_net(R"({"name":"N","members":[["A"]]})"),
       "invalid length 1, expected struct IrNetMember with 2 elements at line 1 column 79"},

      {"clock not a record", with_clock("48000"),
       "invalid type: integer `48000`, expected struct IrClock at line 1 column 68"},
      {"clock value missing", with_clock(R"({"name":"C"})"),
       "missing field `value` at line 1 column 75"},
      {"clock array without value", with_clock(R"(["C"])"),
       "invalid length 1, expected struct IrClock with 3 elements at line 1 column 68"},
      {"clock value text", with_clock(R"({"name":"C","value":"48000"})"),
       "invalid type: string \"48000\", expected f64 at line 1 column 90"},
  };
  for (const IrRefusal& c : cases) {
    EXPECT_EQ(ir_error(c.text), c.message) << c.what << ": " << c.text;
  }
}

// ---- the built-in netlist ---------------------------------------------------

std::vector<std::string> keys_in_order(const nlohmann::ordered_json& object) {
  // The parameter is an ordered_json because plain nlohmann::json sorts its keys by name, which
  // would hide the order this function is meant to show.
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(BuiltinNetlist, TextIsPrettyPrintedWithKeysInRecordOrder) {
  const std::string_view text = builtin_netlist_text();
  // Counts bytes, the final line break included. Any edit to the built-in text that changes its
  // length has to change this number too.
  EXPECT_EQ(text.size(), 88210u);
  // The cast matters where char is signed: a byte of 0x80 or above would be negative there and
  // would pass as smaller than 0x80.
  for (const char c : text) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "not ASCII";
  ASSERT_TRUE(text.ends_with("}\n"));

  const auto doc = nlohmann::ordered_json::parse(text);
  // The same dump of the parsed text gives back every byte: two-space indent,
  // one key or element per line, "[]" and "{}" for empty containers.
  EXPECT_EQ(doc.dump(2) + "\n", text);

  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys_in_order(doc), (Keys{"format", "design", "stackup", "components", "nets", "constraints",
                                      "clocks", "elaboration"}));
  // Every record has to spell out all its keys, including those that only hold a default, although
  // the reader would accept them left out.
  for (const auto& component : doc.at("components")) {
    ASSERT_EQ(keys_in_order(component), (Keys{"id", "name", "parent", "kind", "label", "stereotypes", "attrs",
                                              "ports", "children"}));
    for (const auto& port : component.at("ports")) {
      ASSERT_EQ(keys_in_order(port), (Keys{"name", "dir", "type", "args", "width", "side", "visibility"}));
    }
  }
  for (const auto& net : doc.at("nets")) {
    ASSERT_EQ(keys_in_order(net), (Keys{"name", "scope", "classes", "attrs", "members"}));
    for (const auto& member : net.at("members")) {
      ASSERT_EQ(keys_in_order(member), (Keys{"component", "port"}));
    }
  }
}

// Read once for the tests below; a failed read leaves an empty netlist, so
// their counts fail too.
const Ir& builtin_ir() {
  // Filled by the lambda on the first call and then kept, so the text is parsed once however many
  // tests ask for it. A failed read gives no message here; the next test reports it.
  static const Ir ir = [] {
    auto read = read_ir(builtin_netlist_text());
    return read ? std::move(*read) : Ir{};
  }();
  return ir;
}

TEST(BuiltinNetlist, ReadsWithoutError) {
  // Reads the text again instead of using the shared netlist, which no longer has the error
  // message.
  auto read = read_ir(builtin_netlist_text());
  EXPECT_TRUE(read.has_value()) << read.error().message;
}

TEST(BuiltinNetlist, HasTheDesignsCounts) {
  EXPECT_EQ(builtin_ir().format, "circuitml-netlist/1");
  EXPECT_EQ(builtin_ir().design, "norb44");
  EXPECT_TRUE(builtin_ir().stackup.empty());
  EXPECT_TRUE(builtin_ir().constraints.empty());
  EXPECT_TRUE(builtin_ir().clocks.empty());
  EXPECT_TRUE(builtin_ir().elaboration.empty());

  std::size_t ports = 0;
  for (const IrComponent& c : builtin_ir().components) ports += c.ports.size();
  std::size_t members = 0;
  for (const IrNet& n : builtin_ir().nets) members += n.members.size();
  EXPECT_EQ(builtin_ir().components.size(), 58u);
  EXPECT_EQ(ports, 207u);
  EXPECT_EQ(builtin_ir().nets.size(), 84u);
  // Equal to the number of ports, as it must be when each port sits on exactly one net. With one
  // driver for each of the 84 nets, 207 - 84 = 123 ports are inputs.
  EXPECT_EQ(members, 207u);

  EXPECT_EQ(builtin_ir().components.front().id, "PANEL");
  EXPECT_EQ(builtin_ir().components.back().id, "AUDIO_OUT");
  EXPECT_EQ(builtin_ir().nets.front().name, "KB_NOTE");
  EXPECT_EQ(builtin_ir().nets.back().name, "MAIN_R");
}

TEST(BuiltinNetlist, ComponentsAndPortsShareTheirFixedFields) {
  for (const IrComponent& c : builtin_ir().components) {
    // Adds the component's id to any failure below, which would otherwise not tell which pass of
    // the loop it came from.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.name, c.id);
    EXPECT_EQ(c.label, c.id);
    EXPECT_FALSE(c.parent.has_value());
    EXPECT_EQ(c.kind, "primitive");
    // The size is asserted before the first element is used. Only that first stereotype is fixed;
    // the second may differ between components.
    ASSERT_EQ(c.stereotypes.size(), 2u);
    EXPECT_EQ(c.stereotypes[0], "Block");
    EXPECT_TRUE(c.attrs.empty());
    EXPECT_TRUE(c.children.empty());
    // Starts afresh for each component. Once an output has been seen, any later input fails, so
    // in, in, out passes and in, out, in does not.
    bool seen_output = false;
    for (const IrPort& p : c.ports) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(p.type, "Signal");
      EXPECT_TRUE(p.args.empty());
      EXPECT_EQ(p.width, 1u);
      EXPECT_EQ(p.visibility, "public");
      if (p.dir == "in") {
        EXPECT_FALSE(seen_output) << "an input after an output";
        EXPECT_EQ(p.side, "left");
      } else {
        // This branch takes every direction that is not "in", so the check also catches an unknown
        // or empty one.
        EXPECT_EQ(p.dir, "out");
        EXPECT_EQ(p.side, "right");
        seen_output = true;
      }
    }
  }
}

TEST(BuiltinNetlist, EachNetHasOneDriverFirstAndEveryPortIsOnOneNet) {
  // Keyed by component id and port name together, since different components may use the same port
  // name.
  std::map<std::pair<std::string, std::string>, std::string> direction;
  for (const IrComponent& c : builtin_ir().components) {
    for (const IrPort& p : c.ports) direction[{c.id, p.name}] = p.dir;
  }
  std::set<std::pair<std::string, std::string>> on_a_net;
  for (const IrNet& n : builtin_ir().nets) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(n.scope, "");
    EXPECT_EQ(n.classes, std::vector<std::string>{"Signal"});
    EXPECT_TRUE(n.attrs.empty());
    // A net needs its driver and at least one input that it feeds.
    ASSERT_GE(n.members.size(), 2u);
    for (std::size_t i = 0; i < n.members.size(); ++i) {
      const std::pair<std::string, std::string> key{n.members[i].component, n.members[i].port};
      const auto found = direction.find(key);
      // Asserted because the next check dereferences the iterator. Reading accepts a member that
      // names no port, so only this test would notice a misspelled name in the built-in text.
      ASSERT_NE(found, direction.end()) << key.first << "." << key.second << " resolves to no port";
      // Position decides the role: the first member drives the net and all the others receive from
      // it. Reordering a net's members would therefore break this even if the connections stayed
      // the same.
      EXPECT_EQ(found->second, i == 0 ? "out" : "in") << key.first << "." << key.second;
      // insert() reports false when the pair is already in the set, which means an earlier member,
      // on this net or another, named the same port.
      EXPECT_TRUE(on_a_net.insert(key).second) << key.first << "." << key.second << " is on two nets";
    }
  }
  // The set holds only pairs that were found in the map, so equal sizes mean that no port is left
  // without a net.
  EXPECT_EQ(on_a_net.size(), direction.size());
}

TEST(BuiltinNetlist, HoldsTheComponentsNamedLikeManualBlocks) {
  std::set<std::string> ids;
  for (const IrComponent& c : builtin_ir().components) ids.insert(c.id);
  // These 14 ids of the 58 must exist under exactly these names; others may come and go as far as
  // this test is concerned. Renaming one of them in the netlist fails here.
  for (const char* id : {"KEYBOARD", "PANEL", "MODE_ROUTER", "VOICE_POOL", "OUTPUT", "STRIP_A", "STRIP_B",
                         "DISTORTION", "SPRING_TANK", "DELAY", "MASTER_FILTER_LEFT", "MASTER_FILTER_RIGHT",
                         "MASTER_FILTER_ENV", "MASTER_FILTER_LFO"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
}

}  // namespace
}  // namespace engine
