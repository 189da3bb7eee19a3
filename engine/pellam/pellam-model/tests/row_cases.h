#pragma once
// The two checks that a command's table of cases makes of each case: an
// edit that goes through, replays both ways and leaves one section as
// wanted with its sentence; and a refusal with its exact text that leaves
// the document as it was.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam::row_cases {

// The piece `times` times over: the long names, notes and paths of the
// bounds cases.
inline std::string repeated_text(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The row's checks of roundtrip::check_row, then the payload redone on a
// copy: `section` holds `want` exactly (none: the section is absent) and
// the row describes the payload with `sentence`.
inline void expect_edit(std::string_view name, const WorkingDoc& doc, const nlohmann::json& params,
                        const std::string& section, const std::optional<nlohmann::json>& want,
                        std::string_view sentence, const ParamTableView& view) {
  const CommandRow* row = find_sound_command(sound_command_table(), name);
  ASSERT_NE(row, nullptr) << name;
  const CommandResult<nlohmann::json> payload = roundtrip::check_row(*row, doc, params, view);
  ASSERT_TRUE(payload.has_value()) << payload.error().text();
  WorkingDoc after = doc;
  ASSERT_TRUE(row->redo(after, *payload, view).has_value());
  const auto found = after.sections.find(section);
  if (!want) {
    EXPECT_EQ(found, after.sections.end()) << found->second.dump();
  } else {
    ASSERT_NE(found, after.sections.end()) << section;
    EXPECT_TRUE(json_identical(found->second, *want)) << found->second.dump();
  }
  EXPECT_EQ(row->describe(*payload, view), sentence);
}

// One refusal of a table: a document and params as JSON texts, and the
// whole error text.
struct Refusal {
  const char* doc;
  const char* params;
  const char* error;
};

// The command fails with `error` (the whole text, kind and code first) and
// the document's text is what it was.
inline void expect_refusal(std::string_view name, const WorkingDoc& doc, const nlohmann::json& params,
                           std::string_view error, const ParamTableView& view) {
  WorkingDoc held = doc;
  const auto done = run_sound_command(held, name, params, view);
  ASSERT_FALSE(done.has_value()) << params.dump();
  EXPECT_EQ(done.error(), error);
  EXPECT_EQ(working_doc_text(held), working_doc_text(doc));
}

}  // namespace pellam::row_cases
