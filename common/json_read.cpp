/*
 * Parses JSON text into a tree of Nodes that remember where they stood, and reads typed values and
 * records out of such a tree. The parser descends recursively through one text; errors are
 * returned as values, so the first fault ends the parse and travels up unchanged. Trees can also
 * be made from nlohmann values and turned back into them. The typed readers build their errors
 * from the node at hand, so a wrong type or range is reported with that node's position.
 */
#include "common/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "common/text.h"

namespace common {

static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(NodeKind::Object),
                                                        Node::Value>,
                             Node::Object>,
              "NodeKind follows the order of Node::Value");

namespace {

std::string position_suffix(TextPosition where) {
  if (where.line == 0) return {};
  return " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

// ---- parser -------------------------------------------------------------------

// Where a syntax error points, as the common reader counts it: the bytes
// of the line consumed so far. A fault found by looking at a byte counts
// that byte (Peeked); one found after taking bytes counts what was taken
// (Consumed). Callers compare these texts, so the choice follows that reader
// case by case.
enum class At { Consumed, Peeked };

// Recursive descent over one document. pos_ is the next byte to read and never passes the end;
// peek does no check, so at_end must be asked first. Each parse method that succeeds leaves pos_
// just behind what it read, which the recorded positions and the caller's next look rely on.
class Parser {
 public:
  Parser(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

  std::expected<Node, ReadError> parse_document() {
    auto root = parse_value();
    if (!root) return root;
    skip_whitespace();
    // Only white space may follow the value: "1 2" fails here at column 3.
    if (pos_ < text_.size()) return fail("trailing characters", At::Peeked);
    return root;
  }

 private:
  using Result = std::expected<Node, ReadError>;

  std::unexpected<ReadError> fail(std::string_view message, At at) const {
    std::size_t index = pos_;
    if (at == At::Peeked) index = std::min(text_.size(), pos_ + 1);
    const std::size_t newline = text_.substr(0, index).rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const auto line =
        1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + line_start, '\n'));
    return std::unexpected(error_at({line, index - line_start}, message));
  }

  // The position of the byte at `index`, on the line being read.
  TextPosition position_of(std::size_t index) const { return {line_, index - line_start_ + 1}; }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // The one place that moves line_ and line_start_. A line feed consumed elsewhere would shift all
  // later positions; strings refuse raw ones, so none is.
  void skip_whitespace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++pos_;
    }
  }

  Result parse_value() {
    skip_whitespace();
    if (at_end()) return fail("EOF while parsing a value", At::Peeked);
    Node node;
    // Only white space holds a line feed, so the value's first byte is on
    // the line being read.
    node.first = position_of(pos_);
    switch (peek()) {
      case 'n':
        if (auto ok = parse_literal("null"); !ok) return std::unexpected(ok.error());
        break;
      case 't':
        if (auto ok = parse_literal("true"); !ok) return std::unexpected(ok.error());
        node.value = true;
        break;
      case 'f':
        if (auto ok = parse_literal("false"); !ok) return std::unexpected(ok.error());
        node.value = false;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        auto number = parse_number();
        if (!number) return std::unexpected(number.error());
        node.value = std::move(*number);
        break;
      }
      case '"': {
        ++pos_;
        auto text = parse_string();
        if (!text) return std::unexpected(text.error());
        node.value = std::move(*text);
        break;
      }
      case '[':
      case '{': {
        // Bounds the native recursion. With max_depth_ at 1, "[1]" parses and "[[1]]" fails; at 0
        // no container is accepted, while plain values still are.
        if (depth_ >= max_depth_) return fail("recursion limit exceeded", At::Peeked);
        ++depth_;
        auto container = peek() == '[' ? parse_array() : parse_object();
        --depth_;
        if (!container) return std::unexpected(container.error());
        node.value = std::move(*container);
        break;
      }
      default:
        return fail("expected value", At::Peeked);
    }
    // pos_ is one past the value, whose last byte is on the current line even when a container
    // began lines earlier.
    node.last = position_of(pos_ - 1);
    return node;
  }

  // Takes each byte before comparing it, so the wrong one is counted: "nux" fails at column 3.
  // What follows the word is left to the caller, which refuses "nullx".
  std::expected<void, ReadError> parse_literal(std::string_view word) {
    ++pos_;  // the first letter was seen by the caller
    for (const char expected : word.substr(1)) {
      if (at_end()) return fail("EOF while parsing a value", At::Consumed);
      if (text_[pos_++] != expected) return fail("expected ident", At::Consumed);
    }
    return {};
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand before converting, because from_chars is looser and would take
  // "01" or "1." as numbers.
  std::expected<Node::Value, ReadError> parse_number() {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail("EOF while parsing a value", At::Consumed);
    const char lead = text_[pos_++];
    if (!is_digit(lead)) return fail("invalid number", At::Consumed);
    if (lead == '0') {
      if (!at_end() && is_digit(peek())) return fail("invalid number", At::Peeked);
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      const std::size_t fraction = pos_;
      while (!at_end() && is_digit(peek())) ++pos_;
      if (pos_ == fraction) {
        return fail(at_end() ? "EOF while parsing a value" : "invalid number", At::Peeked);
      }
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail("EOF while parsing a value", At::Consumed);
      if (!is_digit(text_[pos_++])) return fail("invalid number", At::Consumed);
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view written = text_.substr(start, pos_ - start);

    if (integral) {
      // The sign is cut off so that the magnitude can use all 64 bits. A whole number beyond that
      // falls through to parse_float: 18446744073709551616 becomes a double.
      const std::string_view digits = written.substr(negative ? 1 : 0);
      std::uint64_t magnitude = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        // A number without a sign is stored as UInt however small it is, so Int from the parser
        // means a negative value.
        if (!negative) return Node::Value(magnitude);
        // -0 is a float, as the common reader has it, so the sign survives.
        constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
        if (magnitude != 0 && magnitude <= kMinMagnitude) {
          // Unsigned negation wraps to the right bit pattern, so a magnitude of 2^63 becomes the
          // smallest int64 without a signed overflow.
          return Node::Value(static_cast<std::int64_t>(0 - magnitude));
        }
      }
    }
    return parse_float(written);
  }

  // `written` is a valid JSON number.
  std::expected<Node::Value, ReadError> parse_float(std::string_view written) const {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(written.data(), written.data() + written.size(), value);
    if (ec == std::errc() && std::isfinite(value)) return Node::Value(value);
    // from_chars reports too large and too small with the same code. Too small becomes a zero that
    // keeps its sign, so "-1e-400" gives -0.0, while "1e400" is refused.
    if (ec == std::errc::result_out_of_range && underflows(written)) {
      return Node::Value(written.front() == '-' ? -0.0 : 0.0);
    }
    return fail("number out of range", At::Consumed);
  }

  // For a number from_chars could not hold: whether it is too small rather
  // than too large. The two are hundreds of decades apart, so the decade of
  // the first significant digit decides.
  static bool underflows(std::string_view written) {
    const std::size_t exponent_at = written.find_first_of("eE");
    const std::string_view mantissa = written.substr(0, exponent_at);
    std::int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view digits = written.substr(exponent_at + 1);
      const bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
      }
      constexpr std::int64_t kSaturated = 1'000'000'000;
      // Capped at each step, so an exponent of any length stays far inside int64.
      for (const char c : digits) exponent = std::min(kSaturated, exponent * 10 + (c - '0'));
      if (negative) exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t significant = mantissa.find_first_of("123456789");
    if (significant == std::string_view::npos) return true;
    // Digits of the significant part before the point (negative: zeros after it).
    const std::int64_t decade = significant < point
                                    ? static_cast<std::int64_t>(point - significant)
                                    : -static_cast<std::int64_t>(significant - point - 1);
    // "0.001e-400" has its point at 1 and its first significant digit at 4: decade -2, sum -402,
    // too small. "123e400" has decade 3, sum 403, too large.
    return decade + exponent <= 0;
  }

  // Called behind the opening quote and returns behind the closing one. Ordinary bytes are copied
  // in runs, which a quote, a backslash or a control character ends.
  std::expected<std::string, ReadError> parse_string() {
    std::string out;
    while (true) {
      const std::size_t run = pos_;
      while (pos_ < text_.size()) {
        // Compared as unsigned, or the bytes of non-ASCII characters would pass for control
        // characters where char is signed.
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(text_.substr(run, pos_ - run));
      if (at_end()) return fail("EOF while parsing a string", At::Consumed);
      const char c = text_[pos_++];
      if (c == '"') break;
      if (c != '\\') {
        return fail("control character (\\u0000-\\u001F) found while parsing a string",
                    At::Consumed);
      }
      if (auto ok = parse_escape(out); !ok) return std::unexpected(ok.error());
    }
    // Checked once the string is complete, so a bad escape or a control
    // character is reported first, as the common reader does.
    if (!is_valid_utf8(out)) return fail("invalid unicode code point", At::Consumed);
    return out;
  }

  std::expected<void, ReadError> parse_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string", At::Consumed);
    switch (text_[pos_++]) {
      case '"': out += '"'; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 't': out += '\t'; return {};
      case 'u': break;
      default: return fail("invalid escape", At::Consumed);
    }
    auto unit = parse_hex4();
    if (!unit) return std::unexpected(unit.error());
    // A trailing half cannot come first. Refusing it here means append_utf8 never meets a
    // surrogate.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      return fail("lone leading surrogate in hex escape", At::Consumed);
    }
    if (*unit < 0xD800 || *unit > 0xDBFF) {
      append_utf8(out, *unit);
      return {};
    }
    // A leading surrogate: its trailing half must follow as \uDC00-\uDFFF.
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string", At::Consumed);
      if (text_[pos_++] != expected) return fail("unexpected end of hex escape", At::Consumed);
    }
    auto trailing = parse_hex4();
    if (!trailing) return std::unexpected(trailing.error());
    if (*trailing < 0xDC00 || *trailing > 0xDFFF) {
      return fail("lone leading surrogate in hex escape", At::Consumed);
    }
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*trailing - 0xDC00));
    return {};
  }

  std::expected<std::uint32_t, ReadError> parse_hex4() {
    // pos_ never passes the end, so the subtraction cannot wrap. With fewer than four bytes left,
    // all are taken and the error points at the end of the text.
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail("EOF while parsing a string", At::Consumed);
    }
    std::uint32_t unit = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        valid = false;  // all four are taken before the fault is reported
      }
    }
    if (!valid) return fail("invalid escape", At::Consumed);
    return unit;
  }

  // Relies on its callers for a code point that is no surrogate and at most 0x10FFFF. U+20AC takes
  // the three-byte branch and gives E2 82 AC.
  static void append_utf8(std::string& out, std::uint32_t code_point) {
    const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
    if (code_point < 0x80) {
      out += byte(code_point);
    } else if (code_point < 0x800) {
      out += byte(0xC0 | (code_point >> 6));
      out += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      out += byte(0xE0 | (code_point >> 12));
      out += byte(0x80 | ((code_point >> 6) & 0x3F));
      out += byte(0x80 | (code_point & 0x3F));
    } else {
      out += byte(0xF0 | (code_point >> 18));
      out += byte(0x80 | ((code_point >> 12) & 0x3F));
      out += byte(0x80 | ((code_point >> 6) & 0x3F));
      out += byte(0x80 | (code_point & 0x3F));
    }
  }

  // Called on '['.
  std::expected<Node::Value, ReadError> parse_array() {
    ++pos_;
    Node::Array elements;
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list", At::Peeked);
      if (peek() == ']') break;
      // A comma is due only between elements. The byte after it is looked at here so that "[1,]"
      // is named a trailing comma; "[,1]" goes on to parse_value and fails there with "expected
      // value".
      if (!elements.empty()) {
        if (peek() != ',') return fail("expected `,` or `]`", At::Peeked);
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing a value", At::Peeked);
        if (peek() == ']') return fail("trailing comma", At::Peeked);
      }
      auto element = parse_value();
      if (!element) return std::unexpected(element.error());
      elements.push_back(std::move(*element));
    }
    ++pos_;
    return Node::Value(std::move(elements));
  }

  // Called on '{'.
  std::expected<Node::Value, ReadError> parse_object() {
    ++pos_;
    // Repeated keys are all kept, in the order written; what they mean is left to the users of the
    // tree.
    Node::Object members;
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object", At::Peeked);
      if (peek() == '}') break;
      if (!members.empty()) {
        if (peek() != ',') return fail("expected `,` or `}`", At::Peeked);
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing a value", At::Peeked);
        if (peek() == '}') return fail("trailing comma", At::Peeked);
      }
      if (peek() != '"') return fail("key must be a string", At::Peeked);
      Member member;
      member.key_first = position_of(pos_);
      // parse_string starts behind the quote. When it returns, pos_ - 1 is the closing quote, so
      // key_first and key_last take in both quotes.
      ++pos_;
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      member.key = std::move(*key);
      member.key_last = position_of(pos_ - 1);
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object", At::Peeked);
      if (peek() != ':') return fail("expected `:`", At::Peeked);
      ++pos_;
      auto value = parse_value();
      if (!value) return std::unexpected(value.error());
      member.value = std::move(*value);
      members.push_back(std::move(member));
    }
    ++pos_;
    return Node::Value(std::move(members));
  }

  std::string_view text_;
  std::size_t max_depth_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t depth_ = 0;
};

// ---- messages -------------------------------------------------------------------

// The quoting of the common reader's messages (Rust's debug form of a
// text): the JSON-like escapes, \0, and \u{..} for other control characters.
// Rust also escapes unassigned and a few invisible characters; those are
// written as they are here.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // One past the last code point, so it can stand for "no control character here".
    std::uint32_t control = 0x110000;
    std::size_t width = 1;
    if (c < 0x20 || c == 0x7F) {
      control = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
        control = next;
        width = 2;
      }
    }
    switch (control) {
      case 0x110000:
        if (c == '"' || c == '\\') out += '\\';
        out += text[i];
        break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: {
        char hex[8];
        const auto end = std::to_chars(hex, hex + sizeof hex, control, 16).ptr;
        out += "\\u{";
        out.append(hex, end);
        out += '}';
        i += width - 1;
        break;
      }
    }
  }
  out += '"';
  return out;
}

// Rust's display of a float: the shortest round-trip text with ".0" on a
// whole value, exponent form outside [1e-5, 1e16).
std::string float_text(double value) {
  // JSON has no form for these, so they are answered before the JSON number writer is asked. The
  // parser never yields them, but a node made from an nlohmann value may hold one.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return json_number_text(value);
}

// Takes both integer kinds, since the sign decides which one a number is stored as. std::in_range
// compares by value, so -1 is not mistaken for a huge unsigned number. For u8, 256 is an invalid
// value, while 1.0 is an invalid type although it is whole.
template <class T>
std::expected<T, ReadError> read_integer(const Node& node, std::string_view name) {
  if (const auto* value = std::get_if<std::uint64_t>(&node.value)) {
    if (!std::in_range<T>(*value)) return std::unexpected(invalid_value(node, name));
    return static_cast<T>(*value);
  }
  if (const auto* value = std::get_if<std::int64_t>(&node.value)) {
    if (!std::in_range<T>(*value)) return std::unexpected(invalid_value(node, name));
    return static_cast<T>(*value);
  }
  return std::unexpected(invalid_type(node, name));
}

}  // namespace

// Searches from the back, so the last of repeated keys wins. Null means no such key or a node that
// is no object; otherwise the result points into this node and is good only as long as the node is
// left unchanged.
const Node* Node::find(std::string_view key) const noexcept {
  const Object* members = object();
  if (members == nullptr) return nullptr;
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

std::expected<Node, ReadError> parse_json(std::string_view text, std::size_t max_depth) {
  return Parser(text, max_depth).parse_document();
}

// Copies the tree recursively and sets no positions, as there is no text to point into.
Node node_from_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  Node node;
  switch (value.type()) {
    case Type::boolean:
      node.value = value.get<bool>();
      break;
    case Type::number_integer: {
      const auto number = value.get<std::int64_t>();
      // A signed number that is not negative moves to UInt, as the parser would store the same
      // digits; readers then see one form for 5, whatever its source.
      if (number < 0) {
        node.value = number;
      } else {
        node.value = static_cast<std::uint64_t>(number);
      }
      break;
    }
    case Type::number_unsigned:
      node.value = value.get<std::uint64_t>();
      break;
    case Type::number_float:
      node.value = value.get<double>();
      break;
    case Type::string:
      node.value = value.get_ref<const std::string&>();
      break;
    case Type::array: {
      Node::Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(node_from_json(element));
      node.value = std::move(elements);
      break;
    }
    case Type::object: {
      Node::Object members;
      members.reserve(value.size());
      for (const auto& [key, member] : value.items()) {
        members.push_back(Member{key, {}, {}, node_from_json(member)});
      }
      node.value = std::move(members);
      break;
    }
    case Type::null:
    case Type::binary:
    case Type::discarded:
      break;
  }
  return node;
}

// Drops the positions. Of repeated keys the last value stays, since each assignment replaces the
// one before, which agrees with Node::find.
nlohmann::json node_to_json(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Null: return nullptr;
    case NodeKind::Bool: return std::get<bool>(node.value);
    case NodeKind::Int: return std::get<std::int64_t>(node.value);
    case NodeKind::UInt: return std::get<std::uint64_t>(node.value);
    case NodeKind::Float: return std::get<double>(node.value);
    case NodeKind::String: return std::get<std::string>(node.value);
    case NodeKind::Array: {
      // Made an array explicitly: a default nlohmann value is null, and an empty list would come
      // out as null. The object case does the same.
      auto out = nlohmann::json::array();
      for (const Node& element : std::get<Node::Array>(node.value)) {
        out.push_back(node_to_json(element));
      }
      return out;
    }
    case NodeKind::Object: {
      auto out = nlohmann::json::object();
      for (const Member& member : std::get<Node::Object>(node.value)) {
        out[member.key] = node_to_json(member.value);
      }
      return out;
    }
  }
  return nullptr;
}

// Plain values are shown with their content, arrays and objects only by kind, so a message does
// not grow with a container.
std::string describe(const Node& found) {
  switch (found.kind()) {
    case NodeKind::Null: return "null";
    case NodeKind::Bool: return std::get<bool>(found.value) ? "boolean `true`" : "boolean `false`";
    case NodeKind::Int: return "integer `" + std::to_string(std::get<std::int64_t>(found.value)) + "`";
    case NodeKind::UInt:
      return "integer `" + std::to_string(std::get<std::uint64_t>(found.value)) + "`";
    case NodeKind::Float: return "floating point `" + float_text(std::get<double>(found.value)) + "`";
    case NodeKind::String: return "string " + debug_quoted(std::get<std::string>(found.value));
    case NodeKind::Array: return "sequence";
    case NodeKind::Object: return "map";
  }
  return {};
}

ReadError error_at(TextPosition where, std::string_view message) {
  return ReadError{std::string(message) + position_suffix(where)};
}

// For a node of the wrong kind; invalid_value is for the right kind with a value that does not
// fit. Both point at the node's last byte, which for a container is its closing bracket.
ReadError invalid_type(const Node& found, std::string_view expected) {
  return error_at(found.last,
                  "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

ReadError invalid_value(const Node& found, std::string_view expected) {
  return error_at(found.last,
                  "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

ReadError invalid_length(const Node& array, std::size_t length, std::string_view expected) {
  return error_at(array.last, "invalid length " + std::to_string(length) + ", expected " +
                                  std::string(expected));
}

// Points at the object's closing brace, where the field can no longer come.
ReadError missing_field(const Node& object, std::string_view field) {
  return error_at(object.last, "missing field `" + std::string(field) + "`");
}

ReadError duplicate_field(const Member& repeated, std::string_view field) {
  return error_at(repeated.key_last, "duplicate field `" + std::string(field) + "`");
}

// The wording follows the count: one choice is named alone, two are joined by "or", and three or
// more are listed with commas after "one of". The error points at the end of the found node.
ReadError unknown_variant(const Node& found, std::string_view text,
                          std::span<const std::string_view> variants) {
  std::string message = "unknown variant `" + std::string(text) + "`, ";
  if (variants.empty()) {
    message += "there are no variants";
  } else {
    message += "expected ";
    if (variants.size() > 2) message += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) message += variants.size() == 2 ? " or " : ", ";
      message += "`" + std::string(variants[i]) + "`";
    }
  }
  return error_at(found.last, message);
}

std::expected<std::string, ReadError> read_string(const Node& node) {
  if (const std::string* text = node.string()) return *text;
  return std::unexpected(invalid_type(node, "a string"));
}

std::expected<bool, ReadError> read_bool(const Node& node) {
  if (const bool* value = std::get_if<bool>(&node.value)) return *value;
  return std::unexpected(invalid_type(node, "a boolean"));
}

// Whole numbers are accepted too, so 1 reads like 1.0. Beyond 2^53 the conversion may round:
// 9007199254740993 becomes 9007199254740992.
std::expected<double, ReadError> read_f64(const Node& node) {
  switch (node.kind()) {
    case NodeKind::Int: return static_cast<double>(std::get<std::int64_t>(node.value));
    case NodeKind::UInt: return static_cast<double>(std::get<std::uint64_t>(node.value));
    case NodeKind::Float: return std::get<double>(node.value);
    default: return std::unexpected(invalid_type(node, "f64"));
  }
}

std::expected<std::uint8_t, ReadError> read_u8(const Node& node) {
  return read_integer<std::uint8_t>(node, "u8");
}
std::expected<std::uint16_t, ReadError> read_u16(const Node& node) {
  return read_integer<std::uint16_t>(node, "u16");
}
std::expected<std::uint32_t, ReadError> read_u32(const Node& node) {
  return read_integer<std::uint32_t>(node, "u32");
}
std::expected<std::uint64_t, ReadError> read_u64(const Node& node) {
  return read_integer<std::uint64_t>(node, "u64");
}
std::expected<std::int32_t, ReadError> read_i32(const Node& node) {
  return read_integer<std::int32_t>(node, "i32");
}
std::expected<std::int64_t, ReadError> read_i64(const Node& node) {
  return read_integer<std::int64_t>(node, "i64");
}

// Cannot fail; it has the form of the other readers, so a value can be taken as a tree with its
// positions.
std::expected<Node, ReadError> read_node(const Node& node) { return node; }

std::expected<nlohmann::json, ReadError> read_json_value(const Node& node) {
  return node_to_json(node);
}

// The result is an index into variants, so reordering that list changes what callers get. The
// match is exact, case included; expected is used only when the node is no string.
std::expected<std::size_t, ReadError> read_variant(const Node& node,
                                                   std::span<const std::string_view> variants,
                                                   std::string_view expected) {
  const std::string* text = node.string();
  if (text == nullptr) return std::unexpected(invalid_type(node, expected));
  const auto found = std::find(variants.begin(), variants.end(), *text);
  if (found == variants.end()) return std::unexpected(unknown_variant(node, *text, variants));
  return static_cast<std::size_t>(found - variants.begin());
}

// Reads a record from an object, matching members by name in the order written, or from an array,
// matching elements by position in the order of fields. Each read runs as soon as its value is
// reached, and nothing here undoes earlier reads when a later one fails.
std::expected<void, ReadError> read_record(const Node& node, std::string_view record,
                                           std::initializer_list<Field> fields) {
  const std::span<const Field> all(fields.begin(), fields.size());

  if (const Node::Object* members = node.object()) {
    std::vector<bool> seen(all.size(), false);
    for (const Member& member : *members) {
      const auto field = std::find_if(all.begin(), all.end(), [&](const Field& f) {
        // An empty alias means there is none; without the check a member with an empty key would
        // match a field that has no alias.
        return f.name == member.key || (!f.alias.empty() && f.alias == member.key);
      });
      // Unknown members are passed over, repeated or not.
      if (field == all.end()) continue;
      const auto index = static_cast<std::size_t>(field - all.begin());
      // Marked by field and not by spelling, so a name and its alias together also count as a
      // duplicate. The repeated value is not read.
      if (seen[index]) return std::unexpected(duplicate_field(member, field->name));
      seen[index] = true;
      if (auto ok = field->read(member.value); !ok) return ok;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!seen[i] && all[i].presence == Presence::Required) {
        return std::unexpected(missing_field(node, all[i].name));
      }
    }
    return {};
  }

  if (const Node::Array* elements = node.array()) {
    // For three fields, an array of two reads both and then asks whether the third may be absent;
    // an array of four reads three and is then refused as too long.
    const std::size_t given = std::min(elements->size(), all.size());
    for (std::size_t i = 0; i < given; ++i) {
      if (auto ok = all[i].read((*elements)[i]); !ok) return ok;
    }
    for (std::size_t i = given; i < all.size(); ++i) {
      // Stricter than the object form, where only a Required field must be there: here a field
      // that is anything but Optional needs its element.
      if (all[i].presence != Presence::Optional) {
        return std::unexpected(invalid_length(node, elements->size(),
                                              std::string(record) + " with " +
                                                  std::to_string(all.size()) +
                                                  (all.size() == 1 ? " element" : " elements")));
      }
    }
    if (elements->size() > all.size()) {
      return std::unexpected(invalid_length(node, elements->size(), "fewer elements in array"));
    }
    return {};
  }

  return std::unexpected(invalid_type(node, record));
}

}  // namespace common
