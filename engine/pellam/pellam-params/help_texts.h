#pragma once
// Help sentences and "try" suggestions of the parameter rows, from the help
// files the module carries (help_files.h). A file line serves a family of
// rows: a "#" in its key stands for the one run of digits that varies, and
// "{n}" in its texts is replaced by those digits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellam {

// One parsed line of a help file. The views point into the text handed to
// parse_help_text; for the built-in files they live as long as the program.
struct HelpLine {
  std::string_view file;  // "help/sound.txt"
  std::string_view key;
  std::string_view sentence;
  std::string_view try_text;  // empty when the line has no suggestion
  std::size_t line = 0;       // 1-based, counting skipped lines too
};

struct HelpParse {
  std::vector<HelpLine> entries;
  // "help/layer.txt:12: an empty sentence"; one a malformed line.
  std::vector<std::string> errors;
};

// The texts a row shows, "{n}" already replaced.
struct HelpEntry {
  std::string sentence;
  std::string try_text;  // empty when there is no suggestion
};

// The entry that serves a layer-free key, and the digits the entry's "#"
// matched (none when the key itself was found).
struct HelpMatch {
  HelpLine entry;
  std::optional<std::string> number;
};

// The validating parse of one help file. A malformed line gives one error
// and, except for a stray "{n}" or an empty "try:" clause, no entry.
HelpParse parse_help_text(std::string_view file, std::string_view text);

// Every entry of the built-in files, sound, layer, then units, each in line
// order. Built on first use.
const std::vector<HelpLine>& help_entries();

// The key itself first; then each run of digits, left to right, in turn
// replaced by "#". When two lines share a key, the first one wins.
std::optional<HelpMatch> help_lookup(std::string_view key);

// The help of a row of the parameter table. An "a." or "b." prefix is
// dropped first, as both layers share one set of texts.
std::optional<HelpEntry> help_for_key(std::string_view row_key);

// Every "{n}" of text replaced by number; the text unchanged without one.
std::string substitute_n(std::string_view text, std::optional<std::string_view> number);

// "delay2.tap3.ratio" gives "delay.tap.ratio": trailing digits leave every
// dotted part but the last.
std::string type_relative_key(std::string_view key);

// The help of an effect-unit row, looked up by its type-relative key in
// help/units.txt alone; the texts come as they stand.
std::optional<HelpEntry> unit_help(std::string_view unit_row_key);

}  // namespace pellam
