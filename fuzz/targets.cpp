// The fuzz program's entry points: libFuzzer calls them, and they hand each
// input to the target the program was started as (fuzz_<target>).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_target.h"

namespace fuzz {

namespace {

constexpr std::size_t kMaxTargets = 64;

struct TargetList {
  std::array<Target, kMaxTargets> targets{};
  std::size_t count = 0;
};

// Filled by the targets' constants before main, in whatever order the
// constants are made: a function's own list exists when first asked for.
TargetList& target_list() {
  static TargetList list;
  return list;
}

const Target* chosen = nullptr;

std::string_view program_name(const char* path) {
  const std::string_view whole(path);
  const std::size_t slash = whole.find_last_of('/');
  return slash == std::string_view::npos ? whole : whole.substr(slash + 1);
}

}  // namespace

bool add_target(const Target& target) {
  TargetList& list = target_list();
  if (list.count == list.targets.size()) {
    std::fprintf(stderr, "more fuzz targets than the program holds (%zu)\n", list.targets.size());
    std::abort();
  }
  list.targets[list.count++] = target;
  return true;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const fuzz::TargetList& list = fuzz::target_list();
  const std::string_view name = *argc > 0 ? fuzz::program_name((*argv)[0]) : std::string_view();
  constexpr std::string_view kPrefix = "fuzz_";
  if (name.starts_with(kPrefix)) {
    for (std::size_t i = 0; i < list.count; ++i) {
      if (list.targets[i].name == name.substr(kPrefix.size())) {
        fuzz::chosen = &list.targets[i];
        break;
      }
    }
  }
  if (fuzz::chosen == nullptr) {
    std::fprintf(stderr, "run this program as fuzz_<target>, one of:\n");
    for (std::size_t i = 0; i < list.count; ++i) {
      std::fprintf(stderr, "  fuzz_%.*s\n", static_cast<int>(list.targets[i].name.size()), list.targets[i].name.data());
    }
    std::exit(2);
  }
  if (fuzz::chosen->initialize != nullptr) fuzz::chosen->initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::chosen->test_one_input(data, size);
}
