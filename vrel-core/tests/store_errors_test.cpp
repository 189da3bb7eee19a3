/*
 * Checks the exact texts that the store's errors turn into: the debug form of an apply error, the
 * quoting used for strings inside that form, and the messages of persistence and store errors.
 * Inputs and expected texts are compared for full equality, so even a changed space or prefix
 * fails here.
 */
#include <string>

#include <gtest/gtest.h>

#include "vrel-core/store_errors.h"

namespace vrel {
namespace {

TEST(ApplyErrorDebug, NamesTheVariantAndItsFields) {
  struct Case {
    ApplyError error;
    std::string text;
  };
  // Variants with one field print it in parentheses; the one with two fields prints braces and
  // field names. An empty type still shows its quotes.
  const Case cases[] = {
      {UnknownCommandType{{"t"}}, R"(UnknownCommandType(CommandType("t")))"},
      {NoReducerRegistered{{"t"}}, R"(NoReducerRegistered(CommandType("t")))"},
      {ReservedJournalSyntax{{"t"}}, R"(ReservedJournalSyntax(CommandType("t")))"},
      {ReducerRefused{{"t"}, "r"}, R"(ReducerRefused { type_: CommandType("t"), reason: "r" })"},
      {UnknownCommandType{{""}}, R"(UnknownCommandType(CommandType("")))"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.error), c.text);
}

TEST(ApplyErrorDebug, EscapesQuotedTexts) {
  struct Case {
    std::string raw;
    std::string quoted;
  };
  // The nul case passes its length, 3 + 1 + 3 = 7, because a string built from the bare literal
  // would end at the zero byte. The last two expected texts are not raw literals, since a raw one
  // would keep \xC3 as four characters instead of one byte.
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"line\nnext\rback\ttab", R"("line\nnext\rback\ttab")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"c1 \xC2\x85 here", R"("c1 \u{85} here")"},
      {"it's caf\xC3\xA9 \xE2\x82\xAC", "\"it's caf\xC3\xA9 \xE2\x82\xAC\""},
      {"\xC2\xA0nbsp kept", "\"\xC2\xA0nbsp kept\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.raw), c.quoted) << c.quoted;

  EXPECT_EQ(debug_text(ApplyError{ReducerRefused{{"a\"b"}, "no\nway"}}),
            R"(ReducerRefused { type_: CommandType("a\"b"), reason: "no\nway" })");
}

TEST(StoreErrorMessage, Texts) {
  const PersistenceError io{PersistenceErrorKind::Io, "disk full"};
  const PersistenceError serialisation{PersistenceErrorKind::Serialisation, "bad float"};
  EXPECT_EQ(io.message(), "io error: disk full");
  EXPECT_EQ(serialisation.message(), "serialisation error: bad float");

  EXPECT_EQ((StoreError{StoreErrorKind::NothingToUndo, {}}.message()), "no command in undo stack");
  EXPECT_EQ((StoreError{StoreErrorKind::NothingToRedo, {}}.message()), "no command in redo stack");
  // Prefixes nest from the outside in, so a wrapped persistence error below carries both its own
  // prefix and the store's.
  EXPECT_EQ(StoreError::reducer("value out of range").message(),
            "reducer error: reducer failed: value out of range");
  EXPECT_EQ(StoreError::persistence(io).message(), "persistence error: io error: disk full");
  EXPECT_EQ(StoreError::persistence(serialisation).message(),
            "persistence error: serialisation error: bad float");
}

}  // namespace
}  // namespace vrel
