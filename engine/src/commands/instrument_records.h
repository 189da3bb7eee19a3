#pragma once
// The instrument document's records that also travel inside command
// payloads: the stored steps of "sequence.set" and the age record of
// "vintage.set". Each reads from an object (members by name) or an array
// (members in declaration order, trailing optional ones may be left out),
// from JSON text or from a JSON value the engine built itself. Errors read
// from text end with " at line L column C"; those read from a value have no
// place.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace engine {

struct StoredStep {
  double note = 0.0;  // required when read
  bool accent = false;
  bool slide = false;
  // 0 marks a rest.
  double value = 1.0;

  friend bool operator==(const StoredStep&, const StoredStep&) = default;
};

// Both members are required when read; the initialisers leave a control as
// it was.
struct Trim {
  double scale = 1.0;
  double offset = 0.0;

  friend bool operator==(const Trim&, const Trim&) = default;
};

struct Vintage {
  double years = 0.0;  // required when read
  double hours = 0.0;
  std::string climate;
  std::uint64_t seed = 0;
  // By control name, in byte order.
  std::map<std::string, Trim> trims;

  friend bool operator==(const Vintage&, const Vintage&) = default;
};

std::expected<StoredStep, common::ReadError> stored_step_from_text(std::string_view text);
std::expected<StoredStep, common::ReadError> stored_step_from_json(const nlohmann::json& value);
std::expected<StoredStep, common::ReadError> read_stored_step(const common::Node& node);

// A JSON array of steps, each in either form, kept in order.
std::expected<std::vector<StoredStep>, common::ReadError> stored_steps_from_text(
    std::string_view text);
std::expected<std::vector<StoredStep>, common::ReadError> stored_steps_from_json(
    const nlohmann::json& value);
std::expected<std::vector<StoredStep>, common::ReadError> read_stored_steps(
    const common::Node& node);

// Members the record does not have, such as the "changes" a stored vintage
// carries, are skipped.
std::expected<Vintage, common::ReadError> vintage_from_text(std::string_view text);
std::expected<Vintage, common::ReadError> vintage_from_json(const nlohmann::json& value);
std::expected<Vintage, common::ReadError> read_vintage(const common::Node& node);

std::expected<Trim, common::ReadError> trim_from_text(std::string_view text);
std::expected<Trim, common::ReadError> trim_from_json(const nlohmann::json& value);
std::expected<Trim, common::ReadError> read_trim(const common::Node& node);

}  // namespace engine
