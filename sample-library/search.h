#pragma once
// The library's search: a query text of words, quoted phrases, tags, folder
// and kit filters, numeric filters and negation, matched against every
// entry (there is no search index).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sample_library {

class Library;
struct Entry;
struct SearchTerm;

// Every text a term holds is lower case.
struct WordTerm {
  std::string text;
};
struct PhraseTerm {
  std::string text;
};
struct TagTerm {
  std::string text;
};
struct FolderTerm {
  std::string text;
};
struct KitTerm {
  std::string text;
};

enum class LengthComparison { kLess, kGreater, kAbout };

struct LengthTerm {
  LengthComparison comparison = LengthComparison::kAbout;
  double seconds = 0.0;
};
struct RateTerm {
  std::uint32_t value = 0;
};
struct ChannelsTerm {
  std::uint16_t value = 0;
};
struct BitsTerm {
  std::uint16_t value = 0;
};
struct NotTerm {
  std::unique_ptr<SearchTerm> term;  // never null
};

struct SearchTerm {
  std::variant<WordTerm, PhraseTerm, TagTerm, FolderTerm, KitTerm, LengthTerm, RateTerm, ChannelsTerm, BitsTerm,
               NotTerm>
      term;
};

// The terms of a query (UTF-8), in query order. Never fails: a token that
// is no valid filter is a word.
std::vector<SearchTerm> parse_sample_query(std::string_view query);

// The entries matching the query, in the library's entry order; an empty
// query matches every entry.
std::vector<const Entry*> search_library(const Library& library, std::string_view query);

}  // namespace sample_library
