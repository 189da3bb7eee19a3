#pragma once
// The one JSON writer of the program. Every JSON text the program produces
// goes through it, so numbers and strings look the same everywhere: compact,
// shortest round-trip numbers with a fractional part on whole floats, and
// only the escapes JSON requires.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace common {

// A streaming compact writer. It either appends to a string or only counts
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
  // Appends to `out`, which must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(&out) {}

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
  void put(std::string_view bytes);
  void put(char c);

  std::string* out_ = nullptr;
  std::size_t size_ = 0;
  bool first_in_container_ = true;
  bool after_key_ = false;
};

std::string to_json_text(const nlohmann::json& json);
std::string to_json_text(const nlohmann::ordered_json& json);
std::size_t json_text_size(const nlohmann::json& json);
std::size_t json_text_size(const nlohmann::ordered_json& json);

// The number text of a 64-bit float (null for NaN and infinities).
void append_json_number(std::string& out, double value);
std::string json_number_text(double value);

// A quoted, escaped JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace common
