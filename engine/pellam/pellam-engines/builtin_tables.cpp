#include "engine/pellam/pellam-engines/builtin_tables.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/fft.h"

namespace pellam {
namespace {

constexpr std::uint32_t kBuiltinFrames = 256;
constexpr std::size_t kBuiltinHarmonics = 1023;

// 8/pi^2, 2/pi and 4/pi: the first harmonics of the triangle, saw and square.
// Written out rather than computed so that every build starts from the same
// bits.
constexpr double kBuiltinTriangleFirst = 0.8105694691387022;
constexpr double kBuiltinSawFirst = 0.6366197723675814;
constexpr double kBuiltinSquareFirst = 1.2732395447351628;

TableBuildCount g_builtin_builds;

double builtin_triangle_harmonic(std::size_t k) {
  if (k % 2 == 0) return 0.0;
  const double kk = static_cast<double>(k) * static_cast<double>(k);
  return ((k - 1) / 2) % 2 == 0 ? kBuiltinTriangleFirst / kk : -kBuiltinTriangleFirst / kk;
}

double builtin_saw_harmonic(std::size_t k) {
  const double a = kBuiltinSawFirst / static_cast<double>(k);
  return k % 2 == 1 ? a : -a;
}

double builtin_square_harmonic(std::size_t k) {
  return k % 2 == 1 ? kBuiltinSquareFirst / static_cast<double>(k) : 0.0;
}

// Harmonic amplitudes A_1..A_1023 of frame i of n (index 0 unused): the
// morph runs sine, triangle, saw, square over three equal segments.
void builtin_frame_harmonics(std::uint32_t i, std::uint32_t n, std::array<double, kBuiltinHarmonics + 1>& a) {
  const double c = n < 2 ? 0.0 : 3.0 * static_cast<double>(i) / static_cast<double>(n - 1);
  double segment = std::floor(c);
  double d = c - segment;
  // The last frame is the end of the third segment: a pure square.
  if (segment >= 3.0) {
    segment = 2.0;
    d = 1.0;
  }
  const double rest = 1.0 - d;
  a[0] = 0.0;
  if (segment == 0.0) {
    a[1] = rest + d * kBuiltinTriangleFirst;
    for (std::size_t k = 2; k <= kBuiltinHarmonics; ++k) a[k] = d * builtin_triangle_harmonic(k);
  } else if (segment == 1.0) {
    a[1] = rest * kBuiltinTriangleFirst + d * kBuiltinSawFirst;
    for (std::size_t k = 2; k <= kBuiltinHarmonics; ++k)
      a[k] = rest * builtin_triangle_harmonic(k) + d * builtin_saw_harmonic(k);
  } else {
    a[1] = rest * kBuiltinSawFirst + d * kBuiltinSquareFirst;
    for (std::size_t k = 2; k <= kBuiltinHarmonics; ++k)
      a[k] = rest * builtin_saw_harmonic(k) + d * builtin_square_harmonic(k);
  }
}

Material make_builtin_material() {
  Material material;
  Table table = build_builtin_table(kBuiltinFrames);
  material.content_hash = hash_samples(table.levels[0]);
  material.payload = std::move(table);
  material.name = "Default table";
  material.description =
      "Built-in procedural Table: 256 frames of 2,048 samples from a sine through a triangle and a saw to a "
      "square, band-limited, one copy an octave.";
  return material;
}

}  // namespace

Table build_builtin_table(std::uint32_t frames) {
  const std::uint32_t n = std::min(std::max(frames, 1u), kBuiltinFrames);
  std::vector<Fft> plans;
  plans.reserve(kTableLevels);
  for (std::size_t j = 0; j < kTableLevels; ++j) plans.emplace_back(table_level_length(j));

  Table table;
  table.frames = n;
  for (std::size_t j = 0; j < kTableLevels; ++j) table.levels[j].resize(std::size_t{n} * table_level_length(j));

  const std::size_t longest = table_level_length(1);
  std::vector<double> re(longest);
  std::vector<double> im(longest);
  std::array<double, kBuiltinHarmonics + 1> amplitude{};
  for (std::uint32_t i = 0; i < n; ++i) {
    builtin_frame_harmonics(i, n, amplitude);
    for (std::size_t j = 0; j < kTableLevels; ++j) {
      const std::size_t length = table_level_length(j);
      const double half = static_cast<double>(length) / 2.0;
      std::fill_n(re.begin(), length, 0.0);
      std::fill_n(im.begin(), length, 0.0);
      // Odd symmetry: the inverse transform then gives the sum of sines
      // A_k sin(2 pi k n / L) in its real part.
      for (std::size_t k = 1; k <= table_level_harmonics(j); ++k) {
        im[k] = -half * amplitude[k];
        im[length - k] = half * amplitude[k];
      }
      plans[j].inverse(std::span(re).first(length), std::span(im).first(length));
      float* frame = table.levels[j].data() + std::size_t{i} * length;
      for (std::size_t s = 0; s < length; ++s) frame[s] = static_cast<float>(re[s]);
    }
  }
  return table;
}

const MaterialRef& builtin_table_set() {
  // A function-local static: C++ guarantees one initialisation, and a second
  // thread that asks meanwhile waits for it.
  static const MaterialRef set = [] {
    g_builtin_builds.count();
    return std::make_shared<const Material>(make_builtin_material());
  }();
  return set;
}

TableBuilds builtin_table_builds() {
  return g_builtin_builds.read();
}

}  // namespace pellam
