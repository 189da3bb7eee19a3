#pragma once
// The one JSON writer of the program. Every JSON text the program produces
// goes through it, so numbers and strings look the same everywhere: compact,
// shortest round-trip numbers with a fractional part on whole floats, and
// only the escapes JSON requires. Files a person may open (saved patches)
// use the pretty layout, which differs from the compact one only in white
// space.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace common {

// Pretty: each member and element on a line of its own, indented two spaces
// a level, ": " after keys; empty containers stay "{}" and "[]"; no line
// feed after the last closing bracket.
enum class JsonLayout { kCompact, kPretty };

// A streaming writer. It either appends to a string or only counts
// the bytes it would append; both go through the same code, so a counted
// size always equals the length of the text written for the same calls.
//
// The writer places the commas itself: a value or key that is not the first
// in its container gets one. A caller that continues an open object only
// calls key() and a value.
class JsonWriter {
 public:
  // Counts only; nothing is written.
  JsonWriter() = default;
  explicit JsonWriter(JsonLayout layout) : pretty_(layout == JsonLayout::kPretty) {}
  // Appends to `out`, which must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(&out) {}
  JsonWriter(std::string& out, JsonLayout layout) : out_(&out), pretty_(layout == JsonLayout::kPretty) {}

  // Bytes appended (or counted) by this writer so far.
  std::size_t size() const { return size_; }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  // NaN and infinities are written as null.
  JsonWriter& number(double value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& unsigned_integer(std::uint64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // A whole value. nlohmann::json objects come out in ascending byte order
  // of their keys (its map sorts them); ordered_json in insertion order.
  JsonWriter& value(const nlohmann::json& json);
  JsonWriter& value(const nlohmann::ordered_json& json);

 private:
  template <class Json>
  void write_value(const Json& json);
  void before_value();
  void close_container(char bracket);
  void new_line();
  void put(std::string_view bytes);
  void put(char c);

  std::string* out_ = nullptr;
  std::size_t size_ = 0;
  bool pretty_ = false;
  std::size_t depth_ = 0;
  bool first_in_container_ = true;
  bool after_key_ = false;
};

std::string to_json_text(const nlohmann::json& json);
std::string to_json_text(const nlohmann::ordered_json& json);
std::string to_pretty_json_text(const nlohmann::json& json);
std::size_t json_text_size(const nlohmann::json& json);
std::size_t json_text_size(const nlohmann::ordered_json& json);

// The number text of a 64-bit float (null for NaN and infinities).
void append_json_number(std::string& out, double value);
std::string json_number_text(double value);

// A quoted, escaped JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace common
