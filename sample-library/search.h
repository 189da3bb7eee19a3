#pragma once
// The library's search: a query text of words, quoted phrases, tags, folder
// and kit filters, numeric filters and negation, matched against every
// entry (there is no search index).

#include <string_view>
#include <vector>

namespace sample_library {

class Library;
struct Entry;

// The entries matching the query, in the library's entry order; an empty
// query matches every entry.
std::vector<const Entry*> search_library(const Library& library, std::string_view query);

}  // namespace sample_library
