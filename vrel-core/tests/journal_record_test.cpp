/*
 * Pins down how undo and redo steps are written as journal entries: how the type suffix is split,
 * which types and payloads are reserved, and how a record's id and fields follow from the recorded
 * entry, the operation and the history length. Tables of cases cover the first three, with the
 * inputs streamed into the failure message so that a failing row can be found. The record tests
 * share one sample entry, whose fields are chosen so that a value copied by mistake shows up.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "common/ulid.h"
#include "vrel-core/journal_record.h"

namespace vrel {
namespace {

// Below 2^48, so it fits the 48-bit time field of a ULID without loss.
constexpr std::uint64_t kTs = 1'700'000'000'123;
// Selects the bottom 16 bits of the id's high word, which lie just under the 48 time bits.
constexpr std::uint64_t kLow16 = 0xFFFF;

JournalEntry sample_entry() {
  JournalEntry entry;
  entry.id = common::Ulid{0x0123'4567'89AB'CDEFull, 0xFEDC'BA98'7654'3210ull};
  entry.type_ = "param.set";
  entry.participant = Participant{ParticipantKind::Ai, "helper-7"};
  entry.ts = kTs;
  // Reversible and caused_by are set to values a record must not carry over;
  // FieldsNameTheRecordedEntry relies on both differing from what it expects.
  entry.reversible = true;
  entry.caused_by = "something else";
  entry.payload = {{"key", "cutoff"}, {"value", 0.5}, {"previous", 0.25}};
  return entry;
}

TEST(SplitJournalSuffix, SplitsOnlyJournalTypes) {
  struct Case {
    std::string type;
    std::optional<std::pair<JournalOp, std::string>> expected;
  };
  // Only the last suffix is taken off, so "a#undo#redo" is a redo of "a#undo". A suffix with
  // nothing before it, in another letter case or followed by a space does not count.
  const Case cases[] = {
      {"param.set#undo", std::pair{JournalOp::Undo, std::string("param.set")}},
      {"param.set#redo", std::pair{JournalOp::Redo, std::string("param.set")}},
      {"x#undo", std::pair{JournalOp::Undo, std::string("x")}},
      {"a#undo#redo", std::pair{JournalOp::Redo, std::string("a#undo")}},
      {"param.set", std::nullopt},
      {"#undo", std::nullopt},
      {"#redo", std::nullopt},
      {"", std::nullopt},
      {"param.set#UNDO", std::nullopt},
      {"param.set#Redo", std::nullopt},
      {"param.set#undo ", std::nullopt},
      {"param.set#und", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_journal_suffix(c.type), c.expected) << c.type;
}

TEST(IsJournalReservedType, TypeSuffixOrTopLevelKey) {
  struct Case {
    std::string type;
    nlohmann::json payload;
    bool reserved;
  };
  // Either sign is enough on its own. The key counts with any value, even null, but only at the
  // top level of an object: as an array element, a bare string or a nested key it does not reserve
  // the entry.
  const Case cases[] = {
      {"param.set#redo", nullptr, true},
      {"param.set#undo", {{"key", "cutoff"}}, true},
      {"param.set", {{"_vrel_journal", nullptr}}, true},
      {"param.set", {{"key", "cutoff"}, {"_vrel_journal", 3}}, true},
      {"param.set", nlohmann::json::array({"_vrel_journal"}), false},
      {"param.set", {{"nested", {{"_vrel_journal", 1}}}}, false},
      {"param.set", "_vrel_journal", false},
      {"param.set", {{"_VREL_JOURNAL", 1}}, false},
      {"#undo", nullptr, false},
      {"param.set", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_journal_reserved_type(c.type, c.payload), c.reserved)
        << c.type << " " << c.payload.dump();
  }
}

TEST(JournalRecord, IdKeepsTimeAndMixesHistoryLengthAndOp) {
  struct Case {
    JournalOp op;
    std::uint64_t history_len;
    std::uint64_t low16;  // bits 79..64 of the record id
    std::uint64_t low64;  // bits 63..0
  };
  // With the random bits zero, the expected values are the mix itself: the history length shifted
  // left by 40, XORed with 1 for undo or 2 for redo. For length 2^24 + 3 the shift gives 2^64 + 3
  // * 2^40, so 1 carries into low16 and 3 * 2^40 stays in low64.
  const Case cases[] = {
      {JournalOp::Undo, 1, 0, (std::uint64_t{1} << 40) + 1},
      {JournalOp::Redo, 1, 0, (std::uint64_t{1} << 40) + 2},
      {JournalOp::Undo, 0, 0, 1},
      {JournalOp::Redo, 5, 0, (std::uint64_t{5} << 40) ^ 2},
      // A history length beyond 24 bits spills into the upper 16 of the 80 bits.
      {JournalOp::Undo, (std::uint64_t{1} << 24) + 3, 1, (std::uint64_t{3} << 40) ^ 1},
  };
  JournalEntry entry = sample_entry();
  // The random 80 bits all zero, the time bits set to something else than ts,
  // so the record can only get its top bits from ts.
  entry.id = common::Ulid{std::uint64_t{0xABCD'EF01'2345} << 16, 0};
  for (const Case& c : cases) {
    const JournalEntry record = journal_record(c.op, entry, c.history_len);
    EXPECT_EQ(record.id.timestamp_ms(), kTs) << c.history_len;
    EXPECT_EQ(record.id.hi & kLow16, c.low16) << c.history_len;
    EXPECT_EQ(record.id.lo, c.low64) << c.history_len;
  }
}

TEST(JournalRecord, IdIsStableForSameEntryAndLength) {
  const JournalEntry entry = sample_entry();
  EXPECT_EQ(journal_record(JournalOp::Undo, entry, 4).id,
            journal_record(JournalOp::Undo, entry, 4).id);
  // VrelStore::step passes the history size before it appends the record, so undoing the same
  // entry again later meets a longer history and gets a different id.
  EXPECT_NE(journal_record(JournalOp::Undo, entry, 4).id,
            journal_record(JournalOp::Undo, entry, 5).id);
  EXPECT_NE(journal_record(JournalOp::Undo, entry, 4).id,
            journal_record(JournalOp::Redo, entry, 4).id);
}

TEST(JournalRecord, FieldsNameTheRecordedEntry) {
  const JournalEntry entry = sample_entry();
  const std::string of = entry.id.to_string();
  // Stops the test here if the id text has the wrong length, since the expectations below are
  // built from it.
  ASSERT_EQ(of.size(), 26u);

  const JournalEntry undo = journal_record(JournalOp::Undo, entry, 2);
  EXPECT_EQ(undo.type_, "param.set#undo");
  EXPECT_EQ(undo.participant, entry.participant);
  EXPECT_EQ(undo.ts, entry.ts);
  EXPECT_FALSE(undo.reversible);
  EXPECT_EQ(undo.caused_by, of);
  // Comparing text rather than JSON values also fixes the key order and the absence of spaces.
  EXPECT_EQ(common::to_json_text(undo.payload),
            R"({"_vrel_journal":{"of":")" + of + R"(","op":"undo"}})");

  const JournalEntry redo = journal_record(JournalOp::Redo, entry, 3);
  EXPECT_EQ(redo.type_, "param.set#redo");
  EXPECT_EQ(common::to_json_text(redo.payload),
            R"({"_vrel_journal":{"of":")" + of + R"(","op":"redo"}})");

  // A record can never be sent back as a command.
  EXPECT_TRUE(is_journal_reserved_type(undo.type_, undo.payload));
  // The type here is the plain "param.set", so the payload key alone has to make the entry
  // reserved.
  EXPECT_TRUE(is_journal_reserved_type(entry.type_, undo.payload));
}

}  // namespace
}  // namespace vrel
