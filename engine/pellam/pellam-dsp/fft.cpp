/*
 * Builds the tables of a power-of-two transform once, then runs the shared kernel over them in
 * either direction. The constructor is the only step that fills the tables; both transforms read
 * them and work in the caller's arrays.
 */
#include "engine/pellam/pellam-dsp/fft.h"

#include <bit>

#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {

std::vector<std::uint32_t> fft_bit_reversal(std::size_t n) {
  const int bits = std::countr_zero(n);
  std::vector<std::uint32_t> table(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t r = 0;
    // Bit b of i lands at bit bits - 1 - b: with n = 8, i = 3 (011) gives r = 6 (110).
    for (int b = 0; b < bits; ++b) r |= static_cast<std::uint32_t>((i >> b) & 1u) << (bits - 1 - b);
    table[i] = r;
  }
  return table;
}

template <class T>
RadixFft<T>::RadixFft(std::size_t n) : size(n < 2 ? 1 : std::bit_ceil(n)), bitrev(fft_bit_reversal(size)) {
  const std::size_t half = size < 2 ? 1 : size / 2;
  cos.resize(half);
  sin.resize(half);
  for (std::size_t k = 0; k < half; ++k) {
    const SinCos w = sincos_turns(static_cast<double>(k) / static_cast<double>(size));
    cos[k] = static_cast<T>(w.cos);
    sin[k] = static_cast<T>(w.sin);
  }
}

template <class T>
void RadixFft<T>::forward(std::span<T> re, std::span<T> im) const {
  if (re.size() < size || im.size() < size) return;
  fft_radix2<T>(re.data(), im.data(), {bitrev, cos, sin});
}

template <class T>
void RadixFft<T>::inverse(std::span<T> re, std::span<T> im) const {
  if (re.size() < size || im.size() < size) return;
  // Exchanging the arrays conjugates the input up to a factor of i, which turns the kernel's
  // negative exponent positive; the results land in the right arrays without swapping back.
  fft_radix2<T>(im.data(), re.data(), {bitrev, cos, sin});
  const T scale = T{1} / static_cast<T>(size);
  for (std::size_t i = 0; i < size; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

template struct RadixFft<double>;
template struct RadixFft<float>;

}  // namespace pellam
