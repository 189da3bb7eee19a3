#pragma once
// The f32 transform plan of the convolution: the shared radix-2 kernel run
// on twiddles rounded from f64, so that a convolved sound has the same bits
// on every platform.

#include "engine/pellam/pellam-dsp/fft.h"

namespace pellam {

using FftPlan = RadixFft<float>;

}  // namespace pellam
