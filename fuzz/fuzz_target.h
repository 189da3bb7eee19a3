#pragma once
// The fuzz targets share one program: each target's file adds its entry to
// the program's list, and the program runs the one its name asks for
// (fuzz_<target>, a link to it). One program compiles the headers and the
// templates the targets share once, and links once.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

struct Target {
  std::string_view name;
  int (*test_one_input)(const std::uint8_t* data, std::size_t size);
  // What the target does once before its first input, or nothing.
  void (*initialize)() = nullptr;
};

// Returns true, for the constant a target's file keeps it in.
bool add_target(const Target& target);

}  // namespace fuzz
