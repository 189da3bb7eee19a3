#pragma once
// Bringing a Sound document of an older schema up to the current one before
// it is opened, one step per schema; and three small builders that the
// sound.set edits share.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

// Rewrites a document of schema `from`, in place, so that it fits the next
// schema. A list holds at most one step per starting schema.
struct SchemaStep {
  std::uint32_t from = 0;
  std::function<void(nlohmann::json&)> run;
};

struct SchemaRead {
  nlohmann::json document;
  std::uint32_t found = 1;  // the schema the document stated
};

// The document's "schema" when it is a whole number above 0 (capped at
// 4294967295), else 1; then every step from there up to `target`, each
// stamping the next schema into an object document. A missing step fails
// with "no migration from schema {} to {}" and the document is dropped.
std::expected<SchemaRead, std::string> read_schema(nlohmann::json document, std::uint32_t target,
                                                   std::span<const SchemaStep> steps);

// {"slots": []}: a Pattern that holds no slot yet.
nlohmann::json empty_slots_object();

// "invalid params": "the stored Pattern is malformed".
CommandError pattern_malformed_error();

// The owner as given, even an empty text; without one, "invalid params"
// "owner is required for {what}".
CommandResult<std::string> require_owner(const std::optional<std::string>& owner, std::string_view what);

}  // namespace pellam
