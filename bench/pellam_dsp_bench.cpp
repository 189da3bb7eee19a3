// The Pellam shared DSP per call: the series math and laws every unit calls
// per sample or per block, the half-band oversampler per base-rate sample
// (up and down, as a source slot and the filter core run it), and the FFT
// at the table and analysis sizes.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-dsp/param_law.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace {

// Inputs that change every call, so the compiler cannot hoist the work.
constexpr int kInputs = 1024;

template <class T, class Make>
std::vector<T> inputs(Make make) {
  std::vector<T> v(kInputs);
  for (int i = 0; i < kInputs; ++i) v[static_cast<std::size_t>(i)] = make(static_cast<double>(i) / kInputs);
  return v;
}

template <class T, class Fn>
void run_per_call(benchmark::State& state, const std::vector<T>& in, Fn fn) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(in[i]));
    i = (i + 1) & (kInputs - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Exp2Series(benchmark::State& state) {
  run_per_call(state, inputs<double>([](double u) { return 40.0 * u - 20.0; }), pellam::exp2_series);
}
void BM_Log2Series(benchmark::State& state) {
  run_per_call(state, inputs<double>([](double u) { return 1e-3 + 1e3 * u; }), pellam::log2_series);
}
void BM_SinTurns(benchmark::State& state) {
  run_per_call(state, inputs<double>([](double u) { return 8.0 * u - 4.0; }), pellam::sin_turns);
}
void BM_SincosTurns(benchmark::State& state) {
  run_per_call(state, inputs<double>([](double u) { return 8.0 * u - 4.0; }),
               [](double x) { return pellam::sincos_turns(x).sin; });
}
void BM_TanhF32(benchmark::State& state) {
  run_per_call(state, inputs<float>([](double u) { return static_cast<float>(10.0 * u - 5.0); }), pellam::tanh_f32);
}

struct LawRow {
  pellam::ParamLaw law;
  double min, max;
};
constexpr LawRow kLawRows[] = {{pellam::ParamLaw::Linear, -18.0, 18.0},
                               {pellam::ParamLaw::Log, 20.0, 20000.0},
                               {pellam::ParamLaw::Decibel, -100.0, 6.0},
                               {pellam::ParamLaw::LogOff, 0.001, 10.0}};

void BM_UnitToPlain(benchmark::State& state) {
  const LawRow r = kLawRows[state.range(0)];
  run_per_call(state, inputs<double>([](double u) { return u; }),
               [r](double p) { return pellam::unit_to_plain(r.law, p, r.min, r.max); });
}
void BM_PlainToUnit(benchmark::State& state) {
  const LawRow r = kLawRows[state.range(0)];
  run_per_call(state, inputs<double>([r](double u) { return pellam::unit_to_plain(r.law, u, r.min, r.max); }),
               [r](double v) { return pellam::plain_to_unit(r.law, v, r.min, r.max); });
}

// Items are base-rate samples: one up and one down per sample, 16 at a time.
void BM_OversamplerUpDown(benchmark::State& state) {
  const auto factor = static_cast<std::uint32_t>(state.range(0));
  pellam::HalfbandOversampler o(factor);
  std::vector<float> in(16);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 5) * 0.2f - 0.4f;
  std::vector<float> up(16 * factor);
  std::vector<float> down(16);
  for (auto _ : state) {
    o.upsample(in, up);
    o.downsample(up, down);
    benchmark::DoNotOptimize(down.data());
  }
  state.SetItemsProcessed(state.iterations() * 16);
}

void BM_FftForward(benchmark::State& state) {
  const pellam::Fft plan(static_cast<std::size_t>(state.range(0)));
  std::vector<double> re(plan.size);
  std::vector<double> im(plan.size, 0.0);
  for (std::size_t i = 0; i < plan.size; ++i) re[i] = static_cast<double>(i % 17) - 8.0;
  const std::vector<double> re0 = re;
  for (auto _ : state) {
    plan.forward(re, im);
    benchmark::DoNotOptimize(re.data());
    // Keep the values bounded across iterations; a copy is small beside the
    // transform.
    state.PauseTiming();
    re = re0;
    std::fill(im.begin(), im.end(), 0.0);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_Exp2Series);
BENCHMARK(BM_Log2Series);
BENCHMARK(BM_SinTurns);
BENCHMARK(BM_SincosTurns);
BENCHMARK(BM_TanhF32);
BENCHMARK(BM_UnitToPlain)->DenseRange(0, 3)->ArgName("law");
BENCHMARK(BM_PlainToUnit)->DenseRange(0, 3)->ArgName("law");
BENCHMARK(BM_OversamplerUpDown)->Arg(2)->Arg(4)->ArgName("factor");
BENCHMARK(BM_FftForward)->Arg(2048)->Arg(16384)->ArgName("points");
