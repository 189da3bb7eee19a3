/*
 * Sizes the line to a power of two so that length - 1 serves as the index mask: 100 samples give
 * 128, mask 127.
 */
#include "engine/pellam/pellam-dsp/masked_delay_line.h"

#include <algorithm>
#include <bit>

namespace pellam {

MaskedDelayLine::MaskedDelayLine(std::size_t samples)
    : buffer_(std::bit_ceil(samples + 8), 0.0f), mask_(buffer_.size() - 1) {}

void MaskedDelayLine::clear() { std::fill(buffer_.begin(), buffer_.end(), 0.0f); }

}  // namespace pellam
