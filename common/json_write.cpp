/*
 * Turns values and nlohmann trees into JSON text, appending to a string or, when there is no
 * target, merely counting bytes. All output goes through the two put overloads, so the count
 * follows the text. Depth, first-in-container and after-key state decide the commas, line breaks
 * and indentation, which is why a value calls before_value ahead of its own bytes. The caller must
 * pair each begin with its end and follow a key with exactly one value. Trees are walked
 * recursively through the same public calls.
 */
#include "common/json_write.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <nlohmann/json.hpp>

namespace common {
namespace {

// Longest text: a sign, 17 digits, a point and "e-308", or a sign, "0.0000"
// and 17 digits.
constexpr std::size_t kNumberBufferSize = 32;
using NumberBuffer = std::array<char, kNumberBufferSize>;

// Shortest round-trip text of a finite double. std::to_chars picks the
// shortest digits; its choice between fixed and exponent form (and its
// "e+16" exponents) is not ours, so only its digits and exponent are taken
// from its scientific form and the text is laid out here.
std::size_t format_number(double value, NumberBuffer& buffer) {
  char* out = buffer.data();
  // JSON has no infinity or NaN, so both become null, whatever their sign. The rest of the
  // function relies on a finite value.
  if (!std::isfinite(value)) {
    constexpr std::string_view kNull = "null";
    kNull.copy(out, kNull.size());
    return kNull.size();
  }
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss: -0.0 is
  // written "-0.0". From here on the value has no sign, so the scientific form starts with a
  // digit.
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (value == 0.0) {
    constexpr std::string_view kZero = "0.0";
    kZero.copy(out, kZero.size());
    return static_cast<std::size_t>(out - buffer.data()) + kZero.size();
  }

  std::array<char, kNumberBufferSize> sci{};
  const auto [sci_end, ec] =
      std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) std::abort();  // cannot happen with this buffer size

  // "d.ddddde[+-]xx": gather the digits without the point, then the exponent.
  std::array<char, 20> digits{};
  // Shortest round-trip digits number at most 17, so they fit. 1234.5 comes as "1.2345e+03" and
  // leaves the digits 12345 and the exponent 3.
  std::size_t digit_count = 0;
  const char* p = sci.data();
  for (; p != sci_end && *p != 'e'; ++p) {
    if (*p != '.') digits[digit_count++] = *p;
  }
  int exponent = 0;
  // The scientific form always has a sign after the 'e'. It is stepped over by hand because
  // from_chars accepts no plus.
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // sign
  std::from_chars(p, sci_end, exponent);
  if (negative_exponent) exponent = -exponent;

  const auto emit_digits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) *out++ = digits[i];
  };
  const auto count = static_cast<int>(digit_count);

  // Fixed form covers 1e-5 up to but not including 1e16: 0.00001 is written out, while 0.000001
  // becomes "1e-6" and 1e16 stays "1e16".
  if (exponent >= -5 && exponent < 16) {
    if (exponent >= count - 1) {
      // A whole number: all digits, padding zeros, ".0".
      emit_digits(0, digit_count);
      // 1500 has the digits 15 and exponent 3, so two zeros are added: "1500.0". The ".0" keeps
      // the number a float when it is read back.
      for (int i = count - 1; i < exponent; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else if (exponent >= 0) {
      // The exponent counts the digits after the first one that precede the point: 1234.5 has
      // exponent 3, so four digits go before it.
      const auto point = static_cast<std::size_t>(exponent) + 1;
      emit_digits(0, point);
      *out++ = '.';
      emit_digits(point, digit_count);
    } else {
      *out++ = '0';
      *out++ = '.';
      // 0.0015 has exponent -3, which gives two zeros after the point and then 15.
      for (int i = -1; i > exponent; --i) *out++ = '0';
      emit_digits(0, digit_count);
    }
  } else {
    *out++ = digits[0];
    // A single digit takes no point: "1e20", but "1.5e20".
    if (digit_count > 1) {
      *out++ = '.';
      emit_digits(1, digit_count);
    }
    *out++ = 'e';
    // The integer form brings its own minus but neither a plus nor padding, so 1e-7 ends in "e-7".
    out = std::to_chars(out, buffer.data() + buffer.size(), exponent).ptr;
  }
  return static_cast<std::size_t>(out - buffer.data());
}

// The escape of a byte, or an empty view when it is written as it is.
std::string_view escape_of(unsigned char c, std::array<char, 6>& scratch) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  // Bytes from 0x80 up pass unchanged too, so multi-byte UTF-8 characters stay whole.
  if (c >= 0x20) return {};
  constexpr std::string_view kHex = "0123456789abcdef";
  scratch = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  // The view points into the caller's scratch, so it must be used before the next call overwrites
  // it.
  return {scratch.data(), scratch.size()};
}

}  // namespace

void JsonWriter::put(std::string_view bytes) {
  if (out_ != nullptr) out_->append(bytes);
  size_ += bytes.size();
}

void JsonWriter::put(char c) {
  if (out_ != nullptr) out_->push_back(c);
  ++size_;
}

void JsonWriter::new_line() {
  put('\n');
  for (std::size_t i = 0; i < depth_; ++i) put(std::string_view("  "));
}

// Runs before values and keys alike. In {"a":1,"b":2} the key "a" is first and gets no comma, 1
// follows a key and gets none, and "b" gets one because the flag was cleared.
void JsonWriter::before_value() {
  if (!after_key_) {
    if (!first_in_container_) put(',');
    // A member or element starts its own line; a top-level value does not.
    if (pretty_ && depth_ > 0) new_line();
  }
  after_key_ = false;
  first_in_container_ = false;
}

void JsonWriter::close_container(char bracket) {
  // Lowered before the line break so that the bracket lines up with the line that opened the
  // container. The test keeps the unsigned depth from wrapping below zero.
  if (depth_ > 0) --depth_;
  // An empty container closes on its opening line: "{}" and "[]".
  if (pretty_ && !first_in_container_) new_line();
  put(bracket);
  // The container just closed was a value of its parent.
  first_in_container_ = false;
  after_key_ = false;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  put('{');
  ++depth_;
  // Must come after before_value, which clears this flag on behalf of the parent container.
  first_in_container_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  close_container('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  put('[');
  ++depth_;
  first_in_container_ = true;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  close_container(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  string(name);
  put(pretty_ ? std::string_view(": ") : std::string_view(":"));
  // Set after string(), whose before_value would clear it. The next value then follows the colon
  // without a comma or line break.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  put('"');
  std::array<char, 6> scratch{};
  // Bytes that need no escape are gathered into runs and put at once: a"b goes out as a, then the
  // escaped quote, then b.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view escape = escape_of(static_cast<unsigned char>(text[i]), scratch);
    if (escape.empty()) continue;
    put(text.substr(run_start, i - run_start));
    put(escape);
    run_start = i + 1;
  }
  // The tail after the last escape; when the text ends with an escaped byte this is an empty view.
  put(text.substr(run_start));
  put('"');
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  NumberBuffer buffer;
  // The view merely takes the buffer's address, so it does not matter which argument is evaluated
  // first; the characters are read inside put.
  put(std::string_view(buffer.data(), format_number(value, buffer)));
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  // The longest 64-bit integer text has 20 characters, sign included, so the conversion cannot run
  // out of room and its error code is not looked at.
  std::array<char, 24> buffer;
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  put(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  std::array<char, 24> buffer;
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  put(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  put(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  put(std::string_view("null"));
  return *this;
}

template <class Json>
void JsonWriter::write_value(const Json& json) {
  using Type = nlohmann::json::value_t;
  // Both JSON types share one value_t enum. As the case has settled the type, get_ptr yields a
  // non-null pointer to the stored value and nothing is copied. Arrays and objects recurse, so
  // stack use grows with nesting.
  switch (json.type()) {
    case Type::null:
    case Type::discarded:
      null();
      return;
    case Type::boolean:
      boolean(*json.template get_ptr<const typename Json::boolean_t*>());
      return;
    case Type::number_integer:
      integer(*json.template get_ptr<const typename Json::number_integer_t*>());
      return;
    case Type::number_unsigned:
      unsigned_integer(*json.template get_ptr<const typename Json::number_unsigned_t*>());
      return;
    case Type::number_float:
      number(*json.template get_ptr<const typename Json::number_float_t*>());
      return;
    case Type::string:
      string(*json.template get_ptr<const typename Json::string_t*>());
      return;
    case Type::array:
      begin_array();
      for (const Json& element : *json.template get_ptr<const typename Json::array_t*>()) {
        write_value(element);
      }
      end_array();
      return;
    case Type::object:
      begin_object();
      // Members come in the container's own order: sorted by key for nlohmann::json, in insertion
      // order for ordered_json.
      for (const auto& [name, member] : *json.template get_ptr<const typename Json::object_t*>()) {
        key(name);
        write_value(member);
      }
      end_object();
      return;
    case Type::binary: {
      // Never built by the program; written the way the JSON library
      // itself writes it.
      const auto& binary = *json.template get_ptr<const typename Json::binary_t*>();
      begin_object();
      key("bytes").begin_array();
      // Bytes go out as decimal numbers: the bytes 1 and 255 without a subtype give
      // {"bytes":[1,255],"subtype":null} in compact form.
      for (const std::uint8_t byte : binary) unsigned_integer(byte);
      end_array();
      key("subtype");
      if (binary.has_subtype()) {
        unsigned_integer(binary.subtype());
      } else {
        null();
      }
      end_object();
      return;
    }
  }
}

JsonWriter& JsonWriter::value(const nlohmann::json& json) {
  write_value(json);
  return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::ordered_json& json) {
  write_value(json);
  return *this;
}

std::string to_json_text(const nlohmann::json& json) {
  std::string text;
  JsonWriter(text).value(json);
  return text;
}

std::string to_json_text(const nlohmann::ordered_json& json) {
  std::string text;
  JsonWriter(text).value(json);
  return text;
}

std::string to_pretty_json_text(const nlohmann::json& json) {
  std::string text;
  JsonWriter(text, JsonLayout::kPretty).value(json);
  return text;
}

std::size_t json_text_size(const nlohmann::json& json) {
  // With no string to append to, the writer walks the whole tree and just adds up the bytes, so no
  // text is built.
  return JsonWriter().value(json).size();
}

std::size_t json_text_size(const nlohmann::ordered_json& json) {
  return JsonWriter().value(json).size();
}

void append_json_number(std::string& out, double value) {
  NumberBuffer buffer;
  // Appends the bare number with no separator; a comma, if needed, is the caller's to add.
  // Infinity and NaN append null.
  out.append(buffer.data(), format_number(value, buffer));
}

std::string json_number_text(double value) {
  std::string text;
  append_json_number(text, value);
  return text;
}

void append_json_string(std::string& out, std::string_view text) {
  // Adds the quotes and escapes. The writer lives for this one call, so no separator state carries
  // over between calls.
  JsonWriter(out).string(text);
}

}  // namespace common
