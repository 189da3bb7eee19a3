// The DSP results are part of what a Sound is: a Sound rendered by the Linux
// build and by the Windows DLL must give the same bits. These hashes were
// recorded once from this code; the test runs in both builds, so a compiler,
// flag or library that rounds differently in either one fails it.

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/biquad_coeffs.h"
#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

// FNV-1a over the bit patterns.
struct BitHash {
  // The running state starts at the standard 64-bit FNV offset. Each add continues from it, so the
  // order of the calls is part of the result.
  std::uint64_t h = 0xCBF29CE484222325ull;
  void add(std::uint64_t bits) {
    for (int i = 0; i < 8; ++i) {
      // Bytes are shifted out of the value, lowest first, so the hash does not depend on the byte
      // order of the machine.
      h ^= (bits >> (8 * i)) & 0xFFu;
      // The unsigned product wraps modulo 2^64, which FNV relies on.
      h *= 0x100000001B3ull;
    }
  }
  // Taking the bit pattern lets a last-place difference or a changed sign of zero enter the hash.
  void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }
  // The explicit 64-bit type picks the integer overload; a bare 32-bit value would be ambiguous
  // among the three.
  void add(float x) { add(std::uint64_t{std::bit_cast<std::uint32_t>(x)}); }
};

// Inputs spread over every routine's range, with the stated edges: a fixed
// SplitMix64 sequence scaled to a span, plus exact values.
std::vector<double> sweep(double lo, double hi, std::uint64_t seed) {
  // The exact values are not limited to lo..hi: the sweep from -0.1 to 0.1 also tries 20.0, and
  // log2_series also gets 0.0 and -1.0.
  std::vector<double> v = {lo, hi, 0.0, -0.0, 0.5, 1.0, -1.0, 0.25, 0.04, 20.0};
  // The recorded hashes depend on the count, order and seed of these draws, so changing one of
  // them means recording the hashes again.
  for (int i = 0; i < 4000; ++i) v.push_back(lo + (hi - lo) * draw_uniform(seed));
  return v;
}

std::uint64_t hash_of(double (*fn)(double), double lo, double hi) {
  BitHash h;
  for (double x : sweep(lo, hi, 0x5EED)) h.add(fn(x));
  return h.h;
}

std::uint64_t hash_of_f32(float (*fn)(float), double lo, double hi) {
  BitHash h;
  for (double x : sweep(lo, hi, 0x5EED)) h.add(fn(static_cast<float>(x)));
  return h.h;
}

double sincos_both(double x) {
  const SinCos p = sincos_turns(x);
  // The factor 3.0 weights the halves differently, so swapping sine and cosine would generally
  // change the sum.
  return p.sin * 3.0 + p.cos;  // both halves reach the hash
}

TEST(SameBits, MathSweeps) {
  const struct {
    const char* name;
    std::uint64_t got;
    std::uint64_t want;
  } cases[] = {
      {"exp2_series", hash_of(exp2_series, -1100.0, 1100.0), 0xA4C13F7085630100ull},
      {"exp2_series small", hash_of(exp2_series, -2.0, 2.0), 0x9AF0DD3070151A00ull},
      {"log2_series", hash_of(log2_series, 1e-12, 1e12), 0xCC3B14518D997D7Bull},
      {"log2_series near 1", hash_of(log2_series, 0.5, 2.0), 0xFCF0070BF7796DA7ull},
      {"sin_turns", hash_of(sin_turns, -40.0, 40.0), 0xDE2BCA3DDD27EC29ull},
      {"sincos_turns", hash_of(sincos_both, -40.0, 40.0), 0x867247BE89C0C3F1ull},
      {"db_to_gain", hash_of_f32(db_to_gain, -150.0, 30.0), 0xE0BD4765E07EACAAull},
      {"gain_to_db", hash_of_f32(gain_to_db, -0.1, 10.0), 0x6D219AFE60B46B42ull},
      {"cents_to_ratio", hash_of_f32(cents_to_ratio, -4800.0, 4800.0), 0xB8D0CFC3695A9269ull},
      {"sin_turns_f32", hash_of_f32(sin_turns_f32, -8.0, 8.0), 0x347A6AC693CAEF7Full},
      {"cos_turns_f32", hash_of_f32(cos_turns_f32, -8.0, 8.0), 0xF81B15A4183C82BDull},
      {"tanh_f32", hash_of_f32(tanh_f32, -25.0, 25.0), 0xD589C84145B5634Cull},
      {"tanh_f32 small", hash_of_f32(tanh_f32, -0.1, 0.1), 0x3635574807822FA3ull},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name << " 0x" << std::hex << c.got;
}

TEST(SameBits, LawsAndBiquads) {
  BitHash laws;
  const struct {
    ParamLaw law;
    double min, max;
  } rows[] = {{ParamLaw::Linear, -18.0, 18.0}, {ParamLaw::Log, 20.0, 20000.0}, {ParamLaw::Decibel, -100.0, 6.0},
              {ParamLaw::LogOff, 0.001, 10.0}};
  for (const auto& r : rows) {
    // Positions run past both ends, from -0.1 to 1.1, so the hold at 0 and 1 is part of the hash.
    for (double p : sweep(-0.1, 1.1, 0xA11)) {
      const double plain = unit_to_plain(r.law, p, r.min, r.max);
      laws.add(plain);
      // The factor 1.0001 moves the value off the point just computed and, at the top of a range,
      // beyond its maximum.
      laws.add(plain_to_unit(r.law, plain * 1.0001, r.min, r.max));
    }
  }
  BitHash biquads;
  std::uint64_t seed = 0xB1;
  for (int i = 0; i < 300; ++i) {
    // Frequencies spread evenly by octave from 20 to 20 * 2^10 = 20480. exp2_series supplies the
    // power because a platform pow may round differently and change the inputs themselves.
    const auto f = static_cast<float>(20.0 * exp2_series(10.0 * draw_uniform(seed)));
    // Each draw has its own statement: as arguments of one call, their order of evaluation would
    // be up to the compiler.
    const auto q = static_cast<float>(0.1 + 10.0 * draw_uniform(seed));
    const auto db = static_cast<float>(48.0 * draw_bipolar(seed));
    for (const BiquadCoeffs& c :
         {BiquadCoeffs::low_pass(f, q, 48000.0f), BiquadCoeffs::high_pass(f, q, 44100.0f), BiquadCoeffs::band_pass(f, q, 48000.0f),
          BiquadCoeffs::notch(f, q, 96000.0f), BiquadCoeffs::all_pass(f, q, 48000.0f), BiquadCoeffs::peak(f, q, db, 48000.0f),
          BiquadCoeffs::low_shelf(f, q, db, 48000.0f), BiquadCoeffs::high_shelf(f, q, db, 48000.0f)}) {
      for (double x : {c.b0, c.b1, c.b2, c.a1, c.a2}) biquads.add(x);
      const std::complex<float> h = c.response(f * 0.7f, 48000.0f);
      biquads.add(h.real());
      biquads.add(h.imag());
      // f * 1.3 can reach 26624, above half of 48000, so the response beyond that point is hashed
      // as well.
      biquads.add(c.response_db(f * 1.3f, 48000.0f));
    }
  }
  EXPECT_EQ(laws.h, 0x1EEA429BBB34E82Cull) << "laws 0x" << std::hex << laws.h;
  EXPECT_EQ(biquads.h, 0xCB5DFE2AA7E51B02ull) << "biquads 0x" << std::hex << biquads.h;
}

TEST(SameBits, FftAndOversampler) {
  BitHash ffts;
  for (std::size_t n : {8u, 1024u, 16384u}) {
    const Fft plan(n);
    for (std::size_t k = 0; k < plan.cos.size(); ++k) {
      // The twiddles are hashed besides the results, so a changed table entry counts even where
      // the transform's rounding would hide it.
      ffts.add(plan.cos[k]);
      ffts.add(plan.sin[k]);
    }
    std::uint64_t seed = n;
    std::vector<double> re(n);
    std::vector<double> im(n);
    for (std::size_t j = 0; j < n; ++j) {
      // Real and imaginary parts take alternate draws from one sequence, so these two lines must
      // keep their order.
      re[j] = draw_bipolar(seed);
      im[j] = draw_bipolar(seed);
    }
    plan.forward(re, im);
    for (std::size_t j = 0; j < n; ++j) {
      ffts.add(re[j]);
      ffts.add(im[j]);
    }
    plan.inverse(re, im);
    for (std::size_t j = 0; j < n; ++j) ffts.add(re[j]);
  }
  BitHash over;
  for (std::uint32_t factor : {1u, 2u, 4u}) {
    HalfbandOversampler o(factor);
    std::uint64_t seed = factor;
    std::vector<float> in(16);
    std::vector<float> up(16 * factor);
    std::vector<float> down(16);
    // One object runs through all 64 blocks, so its filter memories carry over and a small
    // rounding difference can build up and show.
    for (int block = 0; block < 64; ++block) {
      for (float& x : in) x = static_cast<float>(draw_bipolar(seed));
      o.upsample(in, up);
      for (float u : up) over.add(u);
      // Down from a signal of its own, so the down chain sees content above
      // the base band too.
      for (float& u : up) u = static_cast<float>(draw_bipolar(seed));
      o.downsample(up, down);
      for (float d : down) over.add(d);
    }
  }
  // A mismatch prints the computed hash in hex, the form in which the constants are written.
  EXPECT_EQ(ffts.h, 0x169365DE125BD8CDull) << "ffts 0x" << std::hex << ffts.h;
  EXPECT_EQ(over.h, 0xEEE952D455EE8007ull) << "oversampler 0x" << std::hex << over.h;
}

}  // namespace
}  // namespace pellam
