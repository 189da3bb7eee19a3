#pragma once
// The texts the library's files and the scan derive from paths, shared by
// library.cpp and scan.cpp.

#include <filesystem>
#include <string>
#include <string_view>

namespace sample_library {

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits,
// zero-padded: the form of library keys and sample ids.
std::string hash_hex(std::string_view bytes);

// A path (or a single name) as UTF-8 text, each ill-formed part U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace sample_library
