#pragma once
// Wavetable Tables made from decoded Recordings: one file cut into frames,
// or several files a frame each; every frame held in ten band-limited
// levels.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_records.h"

namespace pellam {

enum class TableCut : std::uint8_t { Cycles = 0, Slices = 1, Frames = 2 };

inline constexpr std::size_t kTableFrameLength = 2048;
// The ten levels of one frame, in bytes, as the budget counts them.
inline constexpr std::uint64_t kTableFrameBytes = 44'032;

// One channel as it is; two as (left + right) * 0.5 per frame.
std::vector<float> mono_mix(const Recording& recording);

struct CutFrames {
  std::vector<std::vector<float>> frames;  // 2048 samples each
  std::optional<double> pitch_hz;          // when Cycles found a pitch
};

std::expected<CutFrames, MaterialError> cut_table_frames(const Recording& recording, TableCut cut,
                                                         std::size_t frame_count);
// The run taken as one period, resampled to `length` samples.
std::vector<float> resample_cycle(std::span<const float> source, std::size_t length);
// Evens the frames' loudness in place, then keeps the peak at most 1.
void normalise_frames(std::vector<std::vector<float>>& frames);
std::array<std::vector<float>, kTableLevels> build_table_levels(const std::vector<std::vector<float>>& frames);
Material make_table(const std::vector<std::vector<float>>& frames, std::string name, std::string_view description);

std::expected<Material, MaterialError> table_from_recording(const Recording& recording, TableCut cut,
                                                            std::size_t frame_count, std::string name,
                                                            std::string_view lead_in, std::uint64_t bytes_used,
                                                            std::uint64_t byte_limit);
std::expected<Material, MaterialError> table_from_recordings(std::span<const Recording* const> recordings,
                                                             std::string name, std::string_view description,
                                                             std::uint64_t bytes_used, std::uint64_t byte_limit);

}  // namespace pellam
