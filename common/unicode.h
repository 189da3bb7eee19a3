#pragma once
// The Unicode character data the program reads: lower case by the full
// rules (the way names are compared without regard to case), and the
// properties that decide what counts as white space, a letter, a number or
// an upper-case letter. Every table comes from one Unicode version, written
// by tools/make_unicode_tables.pl.

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

struct UnicodeVersion {
  int major = 0;
  int minor = 0;
  int update = 0;
};

// The version the tables were written from.
UnicodeVersion unicode_tables_version();

// Every mapping of the Unicode data, the one that gives two characters
// (U+0130), and the final form of a capital sigma at a word's end.
std::u32string full_lower_case(std::u32string_view text);
// Ill-formed UTF-8 comes back as U+FFFD, as utf8_to_utf32 reads it.
std::string full_lower_case(std::string_view utf8);

// The simple (one character) lower-case mapping. Wherever the full mapping
// is one character it is the same; for U+0130 it is the first of the two.
char32_t simple_lower_case(char32_t c);

bool is_unicode_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);           // Alphabetic
bool is_uppercase(char32_t c);            // Uppercase
// General_Category Nd, Nl or No: digits of every script, Roman numerals,
// fractions, superscripts and the like.
bool is_numeric(char32_t c);

}  // namespace common
