#pragma once
// Lower case by Unicode's full rules, the way names are compared without
// regard to case: every mapping of the Unicode data, the one that gives
// two characters, and the final form of a capital sigma at a word's end.
// The tables are written by tools/make_lower_case_tables.pl.

#include <string>
#include <string_view>

namespace common {

std::u32string full_lower_case(std::u32string_view text);
// Ill-formed UTF-8 comes back as U+FFFD, as utf8_to_utf32 reads it.
std::string full_lower_case(std::string_view utf8);

}  // namespace common
