#pragma once
// The strict JSON reader: text to a tree of Nodes, then records read from
// the tree with the error texts of the common Rust JSON reader and its
// derived record readers, so that saved states, commands and documents are
// refused with the same words whatever read them.
//
// A record reader is one call of read_record with the record's fields in
// their declared order:
//
//   struct Cable {
//     std::string from;
//     std::string to;
//     std::uint8_t c = 0;
//   };
//
//   std::expected<Cable, ReadError> read_cable(const Node& node) {
//     Cable cable;
//     auto read = read_record(node, "struct Cable",
//                             {{"from", into(cable.from)},
//                              {"to", into(cable.to)},
//                              {"c", into(cable.c), Presence::Optional}});
//     if (!read) return std::unexpected(read.error());
//     return cable;
//   }
//
// It takes {"to":"b","from":"a"} and ["a","b",7]; it refuses a repeated
// "from", a missing "to", a "c" of 256, -1 or 2.0, and an array of four.
// A list of cables is into(state.cables, seq_of(read_cable)).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace common {

// The whole message, position suffix included.
struct ReadError {
  std::string message;
};

// 1-based line and column of one byte of the text (the column counts bytes).
// Line 0: the node was built from a value, not read from text.
struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The order is the order of the alternatives of Node::Value.
enum class NodeKind { Null, Bool, Int, UInt, Float, String, Array, Object };

struct Member;

struct Node {
  using Array = std::vector<Node>;
  // Document order, repeated keys kept: a record must see its duplicates.
  using Object = std::vector<Member>;
  // Int holds only negative integers and UInt only non-negative ones, so an
  // integer has one kind whatever its source. Float holds every number
  // written with a fraction or exponent, an integer beyond 64 bits and -0.
  using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                             std::string, Array, Object>;

  Value value;
  TextPosition first;  // the value's first character
  TextPosition last;   // its last character: a closing quote or bracket

  NodeKind kind() const noexcept { return static_cast<NodeKind>(value.index()); }
  bool is_null() const noexcept { return kind() == NodeKind::Null; }
  const std::string* string() const noexcept { return std::get_if<std::string>(&value); }
  const Array* array() const noexcept { return std::get_if<Array>(&value); }
  const Object* object() const noexcept { return std::get_if<Object>(&value); }

  // The value of the last member named `key` (in a map a later key wins);
  // null when there is none or this is not an object.
  const Node* find(std::string_view key) const noexcept;
};

struct Member {
  std::string key;
  TextPosition key_first;  // opening quote
  TextPosition key_last;   // closing quote
  Node value;
};

// ---- text and values --------------------------------------------------------

// Nesting of the common reader: 127 levels of arrays and objects are read,
// 128 are refused, the outermost container being level 1.
inline constexpr std::size_t kDefaultMaxDepth = 127;

// RFC 8259 and nothing more: one value and only JSON white space around it.
// Strings must be valid UTF-8. The parser recurses once per level, so
// max_depth bounds its stack.
std::expected<Node, ReadError> parse_json(std::string_view text,
                                          std::size_t max_depth = kDefaultMaxDepth);

// Parses the text and reads its root with `read` (a reader of Nodes).
template <class Reader>
auto read_json_text(std::string_view text, const Reader& read)
    -> std::invoke_result_t<const Reader&, const Node&> {
  auto root = parse_json(text);
  if (!root) return std::unexpected(std::move(root.error()));
  return read(*root);
}

// Positions of the result are 0. Integers keep their kind; binary values
// (which no JSON text holds) become null.
Node node_from_json(const nlohmann::json& value);
// Objects: a later repeated key wins. Integers stay integers, floats floats.
nlohmann::json node_to_json(const Node& node);

// ---- error texts ------------------------------------------------------------
// Each appends " at line L column C" when its place came from text.

// What the messages call the value found: "null", "boolean `true`",
// "integer `5`", "floating point `2.0`", "string \"abc\"", "sequence", "map".
std::string describe(const Node& found);

ReadError error_at(TextPosition where, std::string_view message);
// "invalid type: <found>, expected <expected>", placed at the value's end.
ReadError invalid_type(const Node& found, std::string_view expected);
// "invalid value: <found>, expected <expected>", placed at the value's end.
ReadError invalid_value(const Node& found, std::string_view expected);
// "invalid length <length>, expected <expected>", placed at the closing bracket.
ReadError invalid_length(const Node& array, std::size_t length, std::string_view expected);
// "missing field `<field>`", placed at the object's closing brace.
ReadError missing_field(const Node& object, std::string_view field);
// "duplicate field `<field>`", placed at the repeated key.
ReadError duplicate_field(const Member& repeated, std::string_view field);
// "unknown variant `<text>`, expected `A` or `B`" ("one of `A`, `B`, `C`"
// for more), placed at the end of `found`.
ReadError unknown_variant(const Node& found, std::string_view text,
                          std::span<const std::string_view> variants);

// ---- values -----------------------------------------------------------------
// A reader is any callable Node -> std::expected<T, ReadError>.

std::expected<std::string, ReadError> read_string(const Node& node);  // "a string"
std::expected<bool, ReadError> read_bool(const Node& node);           // "a boolean"
// Any number, integers converted.
std::expected<double, ReadError> read_f64(const Node& node);
// Integers only: 2.0 is an invalid type, 256 an invalid value for u8.
std::expected<std::uint8_t, ReadError> read_u8(const Node& node);
std::expected<std::uint16_t, ReadError> read_u16(const Node& node);
std::expected<std::uint32_t, ReadError> read_u32(const Node& node);
std::expected<std::uint64_t, ReadError> read_u64(const Node& node);
std::expected<std::int32_t, ReadError> read_i32(const Node& node);
std::expected<std::int64_t, ReadError> read_i64(const Node& node);
// Any value, as it is.
std::expected<Node, ReadError> read_node(const Node& node);
std::expected<nlohmann::json, ReadError> read_json_value(const Node& node);
// A unit variant by name: the index into `variants`.
std::expected<std::size_t, ReadError> read_variant(
    const Node& node, std::span<const std::string_view> variants,
    std::string_view expected = "variant identifier");

template <class Reader>
using ReadValue = typename std::invoke_result_t<const Reader&, const Node&>::value_type;

// Every element through `read_element`; "a sequence" when not an array.
template <class Reader>
std::expected<std::vector<ReadValue<Reader>>, ReadError> read_seq(const Node& node,
                                                                   const Reader& read_element) {
  const Node::Array* array = node.array();
  if (array == nullptr) return std::unexpected(invalid_type(node, "a sequence"));
  std::vector<ReadValue<Reader>> out;
  out.reserve(array->size());
  for (const Node& element : *array) {
    auto value = read_element(element);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

// Keys in byte order; a repeated key keeps its later value. "a map" when
// not an object.
template <class Reader>
std::expected<std::map<std::string, ReadValue<Reader>>, ReadError> read_map(
    const Node& node, const Reader& read_value) {
  const Node::Object* object = node.object();
  if (object == nullptr) return std::unexpected(invalid_type(node, "a map"));
  std::map<std::string, ReadValue<Reader>> out;
  for (const Member& member : *object) {
    auto value = read_value(member.value);
    if (!value) return std::unexpected(std::move(value.error()));
    out.insert_or_assign(member.key, std::move(*value));
  }
  return out;
}

// Null is none; anything else goes to `read_value`.
template <class Reader>
std::expected<std::optional<ReadValue<Reader>>, ReadError> read_optional(
    const Node& node, const Reader& read_value) {
  if (node.is_null()) return std::optional<ReadValue<Reader>>();
  auto value = read_value(node);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<ReadValue<Reader>>(std::move(*value));
}

// The same as readers, for nesting: seq_of(read_cable), map_of(read_f64).
template <class Reader>
auto seq_of(Reader read_element) {
  return [read_element](const Node& node) { return read_seq(node, read_element); };
}
template <class Reader>
auto map_of(Reader read_value) {
  return [read_value](const Node& node) { return read_map(node, read_value); };
}
template <class Reader>
auto optional_of(Reader read_value) {
  return [read_value](const Node& node) { return read_optional(node, read_value); };
}

// ---- records ----------------------------------------------------------------

// Reads one field's value into wherever the caller keeps it.
using FieldReader = std::function<std::expected<void, ReadError>(const Node&)>;

// Stores what `read` gives into `target`, which must outlive the reading.
template <class T, class Reader>
FieldReader into(T& target, Reader read) {
  return [&target, read](const Node& node) -> std::expected<void, ReadError> {
    auto value = read(node);
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
  };
}

namespace json_read_detail {

// The reader into(T&) uses for T.
inline auto reader_for(std::type_identity<std::string>) { return &read_string; }
inline auto reader_for(std::type_identity<bool>) { return &read_bool; }
inline auto reader_for(std::type_identity<double>) { return &read_f64; }
inline auto reader_for(std::type_identity<std::uint8_t>) { return &read_u8; }
inline auto reader_for(std::type_identity<std::uint16_t>) { return &read_u16; }
inline auto reader_for(std::type_identity<std::uint32_t>) { return &read_u32; }
inline auto reader_for(std::type_identity<std::uint64_t>) { return &read_u64; }
inline auto reader_for(std::type_identity<std::int32_t>) { return &read_i32; }
inline auto reader_for(std::type_identity<std::int64_t>) { return &read_i64; }
inline auto reader_for(std::type_identity<Node>) { return &read_node; }
inline auto reader_for(std::type_identity<nlohmann::json>) { return &read_json_value; }
template <class T>
auto reader_for(std::type_identity<std::optional<T>>);
template <class T>
auto reader_for(std::type_identity<std::vector<T>>);
template <class T>
auto reader_for(std::type_identity<std::map<std::string, T>>);

template <class T>
auto reader_for(std::type_identity<std::optional<T>>) {
  return optional_of(reader_for(std::type_identity<T>()));
}
template <class T>
auto reader_for(std::type_identity<std::vector<T>>) {
  return seq_of(reader_for(std::type_identity<T>()));
}
template <class T>
auto reader_for(std::type_identity<std::map<std::string, T>>) {
  return map_of(reader_for(std::type_identity<T>()));
}

}  // namespace json_read_detail

// The reader that suits T: a string, bool, double, one of the fixed-width
// integers, Node, nlohmann::json, or an optional, vector or string-keyed map
// of those.
template <class T>
FieldReader into(T& target) {
  return into(target, json_read_detail::reader_for(std::type_identity<T>()));
}

enum class Presence {
  Required,          // missing from an object or an array: an error
  Optional,          // the caller's default stands when it is left out
  OptionalInObject,  // may be left out of an object, but an array must reach it
};

struct Field {
  Field(std::string_view field_name, FieldReader field_read,
        Presence field_presence = Presence::Required, std::string_view field_alias = {})
      : name(field_name),
        read(std::move(field_read)),
        presence(field_presence),
        alias(field_alias) {}

  std::string_view name;
  FieldReader read;
  Presence presence = Presence::Required;
  // A second key for the same field; given with the name in one object it
  // is a duplicate, reported under `name`.
  std::string_view alias;
};

// `record` is the expected text of the messages ("struct Cable").
// Object form: members in any order; unknown keys are skipped whatever they
// hold; a field given twice is a duplicate; required fields that are missing
// are reported in field order once the object has been read.
// Array form: elements fill the fields in order; an array that ends before a
// required field is "invalid length N, expected struct Cable with 3
// elements", one longer than the record "invalid length N, expected fewer
// elements in array".
// Anything else: "invalid type: <found>, expected struct Cable".
// A field left out is not read, so the caller's default stands. Errors of
// the field readers come back unchanged.
std::expected<void, ReadError> read_record(const Node& node, std::string_view record,
                                           std::initializer_list<Field> fields);

}  // namespace common
