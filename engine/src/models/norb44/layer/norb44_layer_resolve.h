#pragma once
// A part's Pellam layer for one block: the current values of its rows turned
// into the plain LayerParams its sources, sub, noise and filters render from.
// Which engine each source plays, every clamp and code, each source's pitch
// offset and the oversampling the output quality asks at the host's rate.
// Runs on the audio thread: once the layer's row table exists it reads the
// bank by index only, allocating nothing and taking no lock.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/noise_source.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"

namespace engine {

// The oversampling factor (1, 2 or 4) for output quality 0 Draft,
// 1 Standard or 2 Render at `sample_rate`.
std::uint32_t layer_oversampling(std::uint8_t quality, double sample_rate);

// Fills `out` for part 0 (A) or any other (B). `base` holds one value per
// table row, `overrides` the layer over it (NaN: no value). The quality is
// read from the base values alone. `pitch_override` replaces the three
// sources' pitch offsets when given.
void resolve_layer_params(LayerParams& out, std::span<const float> base, std::span<const float> overrides,
                          std::uint8_t part, double sample_rate,
                          const std::optional<std::array<float, 3>>& pitch_override);

// The engine code a source plays: 0 analogue, 1 wavetable, 2 sample play,
// 3 granular, 4 spectral, 5 harmonic, 6 modal, kSourceOff when off.
std::uint8_t source_engine_code(const SourceRows& rows, const pellam::BankView& bank);

// The source's record. `extras` is the sample, harmonic or modal record the
// source's engine plays from (codes 2..6); analogue and wavetable sources
// resolve their own.
SourceParams resolve_source(const SourceRows& rows, const pellam::BankView& bank,
                            const std::optional<pellam::SourceParams>& extras);
SourceParams resolve_source_plain(const SourceRows& rows, const pellam::BankView& bank);

// The wavetable engine's record: shapes of kinds 1..6 are passed on, the
// others as none.
pellam::WavetableParams resolve_wavetable(const SourceRows& rows, const pellam::BankView& bank,
                                          const std::array<ShapeParams, 2>& shapes, std::uint8_t unison,
                                          float width, float width_offset);

pellam::SubSettings resolve_sub(const SubRows& rows, const pellam::BankView& bank);
pellam::NoiseParams resolve_noise(const NoiseRows& rows, const pellam::BankView& bank);

}  // namespace engine
