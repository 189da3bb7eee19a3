// Random sequences of Sound commands on held Sounds, through the command
// table as the engine runs them.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/command_table.h"
#include "engine/pellam/pellam-model/open_sound.h"
#include "engine/pellam/pellam-model/sound_text.h"
#include "engine/pellam/pellam-model/write.h"
#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/working_doc.h"
#include "engine/pellam/pellam-params/param_table.h"

namespace pellam {
namespace command_sequence {

using nlohmann::json;

constexpr int kDocuments = 20;
constexpr int kCommandsPerDocument = 25;

std::vector<const CommandRow*> generated_rows() {
  std::vector<const CommandRow*> rows;
  for (std::string_view name : roundtrip::kGeneratedCommands) {
    const CommandRow* row = find_sound_command(sound_command_table(), name);
    if (row != nullptr) rows.push_back(row);
  }
  return rows;
}

// One command that went through: what undoes it and the document it must
// give back (with the base section the table staged for a Variations row).
struct Done {
  const CommandRow* row;
  json payload;
  WorkingDoc before;
};

// doc as it must read once later commands are undone: the base section a
// later Variations row was given stays.
std::string with_staged_base(WorkingDoc expected, const WorkingDoc& now) {
  if (const auto base = now.sections.find("base"); base != now.sections.end() && !expected.sections.contains("base")) {
    expected.sections["base"] = base->second;
  }
  return working_doc_text(expected);
}

// The Sound as the user saves it after a step opens again and, saved once
// more, writes the same text: nothing a command made is lost on the way.
void expect_reopens_as_saved(const WorkingDoc& doc, const ParamTableView& view) {
  const std::string saved = write_sound_text(sound_state_to_document(doc, view), view);
  const Opened reopened = open_sound_text(saved, view, kCurrentSoundSchema, {});
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  const WorkingDoc again = sound_doc_parts(reopened->sound, view);
  EXPECT_EQ(roundtrip::text_difference(saved, write_sound_text(sound_state_to_document(again, view), view)), "")
      << "the saved Sound reopens otherwise";
}

struct Tally {
  std::size_t went_through = 0;
  std::size_t refused = 0;
  std::map<std::string_view, std::size_t> went_through_by_row;
};

// One document and one sequence of commands on it; a broken undo ends this
// document's sequence only.
void run_sequence(int d, const std::vector<const CommandRow*>& rows, roundtrip::CommandGenerator& generator,
                  bool set_aside_rows, Tally& tally) {
  const ParamTableView& view = param_table_view();
  WorkingDoc doc = roundtrip::held_doc_of(generator.sound_document(set_aside_rows), view);
  const WorkingDoc first = doc;
  std::vector<Done> done;
  for (int c = 0; c < kCommandsPerDocument; ++c) {
    const CommandRow& row = *rows[static_cast<std::size_t>(c + d) % rows.size()];
    const roundtrip::CommandCall call = generator.call(row.name, doc);
    SCOPED_TRACE(testing::Message() << "document " << d << ", command " << c << ": " << call.name << " "
                                    << call.params.dump());

    WorkingDoc staged = doc;
    json params = call.params;
    roundtrip::stage_variation_base(row, staged, params);
    const CommandResult<json> checked = roundtrip::check_row(row, staged, params, view);
    if (!checked) {
      EXPECT_FALSE(checked.error().message.empty()) << "a refusal without a message";
    }

    const std::string prior = working_doc_text(doc);
    const auto record = run_sound_command(doc, call.name, call.params, view);
    ASSERT_EQ(record.has_value(), checked.has_value()) << "the table and the row disagree on whether it goes through";
    if (!record) {
      ++tally.refused;
      EXPECT_EQ(roundtrip::text_difference(prior, working_doc_text(doc)), "")
          << "a refused command changed the document: " << record.error();
      continue;
    }
    ++tally.went_through;
    ++tally.went_through_by_row[row.name];
    EXPECT_TRUE(json_identical(record->payload, *checked)) << "one request gave two payloads";
    done.push_back(Done{&row, record->payload, staged});
    expect_reopens_as_saved(doc, view);
  }

  // Back through the whole sequence: each undo gives the document that
  // command started from.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    const CommandResult<void> undone = it->row->undo(doc, it->payload, view);
    ASSERT_TRUE(undone.has_value()) << it->row->name << ": " << undone.error().text();
    ASSERT_EQ(roundtrip::text_difference(with_staged_base(it->before, doc), working_doc_text(doc)), "")
        << "document " << d << ": undo of " << it->row->name << " " << it->payload.dump().substr(0, 600);
  }
  EXPECT_EQ(roundtrip::text_difference(with_staged_base(first, doc), working_doc_text(doc)), "") << "document " << d;
}

void run_sequences(std::uint64_t seed, bool set_aside_rows) {
  const std::vector<const CommandRow*> rows = generated_rows();
  roundtrip::CommandGenerator generator(seed);
  Tally tally;
  for (int d = 0; d < kDocuments; ++d) run_sequence(d, rows, generator, set_aside_rows, tally);
  // Sequences of nothing but refusals would prove little.
  EXPECT_GT(tally.went_through, tally.refused / 4) << tally.went_through << " went through, " << tally.refused << " refused";
  // A row whose requests are all refused would take no part in the undo
  // of the whole sequence.
  for (const CommandRow* row : rows) EXPECT_GT(tally.went_through_by_row[row->name], 0u) << row->name;
}

TEST(CommandSequence, EachCommandAndTheWholeSequenceUndoByteForByte) { run_sequences(0x5eed'0002, false); }

// Documents whose conversion set rows aside (a refused route row, a
// Variation numbered beyond 8, an empty "routes" array): the held document
// keeps them under "unknown", where the slot choice still sees the route
// row, and undo gives every document back as it was.
TEST(CommandSequence, UndoKeepsTheRowsTheConversionSetAside) { run_sequences(0x5eed'0003, true); }

TEST(CommandSequence, TheGeneratorsCoverTheWholeTable) {
  // A row the generators do not know would never take part in a sequence.
  const auto rows = sound_command_table();
  ASSERT_EQ(std::size(roundtrip::kGeneratedCommands), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(roundtrip::kGeneratedCommands[i], rows[i].name) << i;
}

TEST(CommandSequence, HeldDocumentsKeepWhatTheCommandsRead) {
  // The generated documents are held with their routes, drawings, Tips and
  // Variations, so that the requests find something to work on.
  const ParamTableView& view = param_table_view();
  roundtrip::CommandGenerator generator;
  std::size_t with[4] = {0, 0, 0, 0};
  const char* const sections[4] = {"routes", "curves", "meta", "variations"};
  for (int d = 0; d < kDocuments; ++d) {
    const WorkingDoc doc = roundtrip::held_doc_of(generator.sound_document(d % 2 == 0), view);
    for (std::size_t i = 0; i < 4; ++i) with[i] += doc.sections.contains(sections[i]) ? 1 : 0;
    EXPECT_EQ(doc.sections.count("params"), 0u);
  }
  for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(with[i], static_cast<std::size_t>(kDocuments / 4)) << sections[i];
}

}  // namespace command_sequence
}  // namespace pellam
