#pragma once
// The name a parameter row shows, made from a control's upper-case panel
// label: words are capitalised, while abbreviations, part names and words
// that already carry lower case stay as the label has them.

#include <string>
#include <string_view>

namespace norb44 {

// The label is split at every single space, so a run of spaces keeps its
// empty words and comes back as it was. Bytes that are not UTF-8 come back
// as U+FFFD.
std::string display_label(std::string_view label);

}  // namespace norb44
