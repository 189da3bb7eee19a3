#pragma once
// What every test of the Sound commands leans on: random working documents
// in the normal form that a change record takes back and forth exactly, and
// the checks that hold for every row of the command table.

#include <cstdint>
#include <random>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam::roundtrip {

// Documents drawn from one fixed seed, so that a failure names a document
// that the next run draws again. A document in normal form has finite
// parameter values (-0.0 among them), route rows sorted by slot with one row
// per slot, no null section, no empty object among the sections that a
// record compares member by member, and "other" present or absent.
class DocGenerator {
 public:
  explicit DocGenerator(std::uint64_t seed = 0x5eed'0001);

  WorkingDoc next();

  // A neighbour of doc: some parameters changed, removed, added, set to
  // what they were, turned from 0.0 to -0.0 or made not finite; routes
  // moved, changed (1 against 1.0) or dropped; sections and their members
  // changed, added or removed; "other" added or taken away.
  WorkingDoc vary(const WorkingDoc& doc);

  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

// The document as a replay gives it back: parameters that are not finite
// are absent.
WorkingDoc normal_form(WorkingDoc doc);

// JSON text read with the house reader; a text that does not read fails the
// test and gives null.
nlohmann::json json_from_text(std::string_view text);

// The inverse of working_doc_text: {"name", "params", "sections"}, each
// member optional, parameter values read as 64-bit floats.
WorkingDoc doc_from_text(std::string_view text);

// Runs a row's apply on doc with params and, when it gives a payload, its
// redo, undo and describe, recording a GoogleTest failure for each rule the
// row breaks: apply leaves doc's text as it was; redo on a copy, then undo,
// gives doc's text back byte for byte; redo on two copies gives one text;
// describe answers a sentence. Gives what apply gave.
CommandResult<nlohmann::json> check_row(const CommandRow& row, const WorkingDoc& doc, const nlohmann::json& params,
                                        const ParamTableView& view);

}  // namespace pellam::roundtrip
