#pragma once
// Zero-filled sample buffers for delay rings and scratch, sized at setup.

#include <cstdint>
#include <vector>

namespace pellam {

// `count` zeros. 0 allocates nothing; a size whose bytes do not fit a signed
// machine word, or a failed allocation, stops the program: a unit cannot run
// without its ring, and carrying on with a short one would write past it.
std::vector<float> zeroed_f32_buffer(std::uint64_t count);

}  // namespace pellam
