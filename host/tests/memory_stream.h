#pragma once
// A host's stream held in memory, for the tests that save and restore an
// instance's state through its binary interface.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/vst3_abi.h"

namespace host::testing {

// A stream that hands out its bytes, at most `max_read` per call, and keeps
// the count each read asked for and what is written to it.
struct MemoryStream {
  static MemoryStream& of(void* self) { return *static_cast<MemoryStream*>(self); }
  static vst::tresult query(void*, const std::uint8_t*, void**) noexcept { return vst::kNoInterface; }
  static std::uint32_t one(void*) noexcept { return 1; }
  static vst::tresult read(void* self, void* buffer, std::int32_t count, std::int32_t* got) noexcept {
    MemoryStream& s = of(self);
    s.asked.push_back(count);
    const std::size_t n = std::min({static_cast<std::size_t>(count), s.max_read, s.bytes.size() - s.at});
    std::memcpy(buffer, s.bytes.data() + s.at, n);
    s.at += n;
    if (got != nullptr) *got = static_cast<std::int32_t>(n);
    return vst::kResultOk;
  }
  static vst::tresult write(void* self, void* buffer, std::int32_t count, std::int32_t* written) noexcept {
    MemoryStream& s = of(self);
    const std::size_t n = std::min(static_cast<std::size_t>(count), s.max_write);
    s.written.append(static_cast<const char*>(buffer), n);
    if (written != nullptr) *written = static_cast<std::int32_t>(n);
    return vst::kResultOk;
  }
  static vst::tresult seek(void*, std::int64_t, std::int32_t, std::int64_t*) noexcept { return vst::kResultFalse; }
  static vst::tresult tell(void*, std::int64_t*) noexcept { return vst::kResultFalse; }
  static constexpr vst::IBStreamVtbl kVtbl{{query, one, one}, read, write, seek, tell};
  const vst::IBStreamVtbl* vtbl = &kVtbl;
  std::string bytes;
  std::size_t at = 0;
  std::size_t max_read = std::numeric_limits<std::size_t>::max();
  std::size_t max_write = std::numeric_limits<std::size_t>::max();
  std::vector<std::int32_t> asked;
  std::string written;
  vst::IBStream* as_stream() { return reinterpret_cast<vst::IBStream*>(this); }
};

}  // namespace host::testing
