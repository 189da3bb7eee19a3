#pragma once
// One single cycle of the Table's built-in waves: the spectra of the two
// waves either side of a fractional position, mixed, and summed up to a
// harmonic limit on 256 points, with the first point repeated at the end so
// that an interpolating reader may run past the last one. Reads the
// process-wide wave bank (design/engine_tables.h), which the model reaches
// when it is made, so a render never builds it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::size_t kTableCyclePoints = 256;
using TableCycle = std::array<float, kTableCyclePoints + 1>;

// The wave bank's sine read at every harmonic's step, row by row: row k-1
// holds sine[(k j) mod 256] and, a quarter turn on, sine[(k j + 64) mod
// 256] for j = 0..255, so a cycle's sum runs over contiguous points.
struct TableHarmonicRows {
  std::array<std::array<float, kTableCyclePoints>, 32> sine{};
  std::array<std::array<float, kTableCyclePoints>, 32> cosine{};
};
// Built once per process, by the first caller, with the wave bank; a model
// reaches it when it is made, so a render finds it built.
const TableHarmonicRows& table_harmonic_rows();

// `table` above 7 reads as 7, `position` is held to [0, 63] (a NaN reads as
// 0), and at most the larger harmonic count of the two waves is used.
void table_wave_spectrum(TableCycle& output, std::uint64_t table, double position, std::uint64_t limit);

}  // namespace engine
