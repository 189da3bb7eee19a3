/*
 * Builds a vector of zeros and turns an oversized count or a failed allocation into a message on
 * stderr and an abort.
 */
#include "engine/pellam/pellam-dsp/zeroed_buffer.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace pellam {

std::vector<float> zeroed_f32_buffer(std::uint64_t count) {
  if (count == 0) return {};
  // With 64-bit words this is 2^61 - 1 floats. Checking first also keeps the cast to size_t from
  // dropping bits.
  constexpr auto kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(float);
  if (count > kMaxCount) {
    std::fputs("zeroed_f32_buffer: size overflow\n", stderr);
    std::abort();
  }
  try {
    return std::vector<float>(static_cast<std::size_t>(count), 0.0f);
  } catch (const std::bad_alloc&) {
    std::fputs("zeroed_f32_buffer: out of memory\n", stderr);
    std::abort();
  } catch (const std::length_error&) {
    std::fputs("zeroed_f32_buffer: size overflow\n", stderr);
    std::abort();
  }
}

}  // namespace pellam
