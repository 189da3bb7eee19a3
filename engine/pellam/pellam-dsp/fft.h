#pragma once
// The project's one FFT: a radix-2 decimation-in-time kernel that every
// transform plan runs with its own twiddle tables, and the complex plan over
// it, in f64 for the Pellam layers (`Fft`) and in f32 for the convolver
// (`FftPlan`, fft_plan.h). The twiddles and the order of operations are fixed to
// the bit (the step table and the built-in wavetables are hashed from its
// output), which no outside library promises.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pellam {

// The tables of one transform size n (a power of two): the bit-reversal of
// every index, and cos/sin of 2 pi k/n for k below n/2.
template <class T>
struct FftTables {
  std::span<const std::uint32_t> bitrev;
  std::span<const T> cos;
  std::span<const T> sin;
};

// X[k] = sum x[j] e^(-2 pi i jk/n), unscaled, in place over n = bitrev.size()
// values of each array. The caller checks the lengths. An inverse is this
// kernel with the real and imaginary arrays exchanged, then scaled by 1/n.
template <class T>
void fft_radix2(T* re, T* im, const FftTables<T>& tables) {
  const std::size_t n = tables.bitrev.size();
  // Plain pointers: an unoptimised build would call the spans' accessors
  // for every twiddle.
  const std::uint32_t* bitrev = tables.bitrev.data();
  const T* cos = tables.cos.data();
  const T* sin = tables.sin.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = bitrev[i];
    if (i < j) {
      const T r = re[i];
      re[i] = re[j];
      re[j] = r;
      const T m = im[i];
      im[i] = im[j];
      im[j] = m;
    }
  }
  for (std::size_t span = 2; span <= n; span *= 2) {
    const std::size_t half = span / 2;
    const std::size_t stride = n / span;
    for (std::size_t block = 0; block < n; block += span) {
      for (std::size_t j = 0; j < half; ++j) {
        const T c = cos[j * stride];
        const T s = sin[j * stride];
        const std::size_t upper = block + j;
        const std::size_t lower = upper + half;
        const T t_re = re[lower] * c + im[lower] * s;
        const T t_im = im[lower] * c - re[lower] * s;
        const T u_re = re[upper];
        const T u_im = im[upper];
        re[lower] = u_re - t_re;
        im[lower] = u_im - t_im;
        re[upper] = u_re + t_re;
        im[upper] = u_im + t_im;
      }
    }
  }
}

// The bit-reversal of every index below n (a power of two) over log2 n bits.
std::vector<std::uint32_t> fft_bit_reversal(std::size_t n);

// A complex transform plan over separate real and imaginary arrays of T,
// read-only once built and shareable between threads. Built for double (the
// Pellam layers' `Fft`) and float (the convolver's `FftPlan`).
template <class T>
struct RadixFft {
  // The smallest power of two at least n; below 2 gives 1. Allocates the
  // tables once.
  explicit RadixFft(std::size_t n);

  std::size_t size = 1;
  std::vector<std::uint32_t> bitrev;
  // n/2 entries (one when n is 1), from sincos_turns(k/n) in f64, rounded
  // to T.
  std::vector<T> cos;
  std::vector<T> sin;

  // In place, unscaled. Nothing happens when either array is shorter than
  // the plan.
  void forward(std::span<T> re, std::span<T> im) const;
  // The forward kernel with the arrays exchanged, then both scaled by 1/n;
  // same length rule.
  void inverse(std::span<T> re, std::span<T> im) const;
};

extern template struct RadixFft<double>;
extern template struct RadixFft<float>;

using Fft = RadixFft<double>;

}  // namespace pellam
