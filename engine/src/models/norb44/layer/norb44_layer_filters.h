#pragma once
// The filter section of a part's Pellam layer: its rows, bound once with a
// literal fallback for every missing row (so binding never fails), and the
// per-block resolution into FilterParams and into the block the layer's
// VoiceFilterCore processes. Resolution reads the bank only: no allocation,
// no lock, no search, so it runs on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-filters/voice_filter_core.h"
#include "engine/pellam/pellam-params/param_bank.h"
#include "engine/pellam/pellam-params/param_table_view.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"

namespace engine {

// One filter's rows, keys L.fN.name, in this order; a missing row reads 0.
struct FilterUnitRows {
  pellam::ParamRef on;
  pellam::ParamRef type;
  pellam::ParamRef cut;
  pellam::ParamRef res;
  pellam::ParamRef drive;
  pellam::ParamRef var;
  pellam::ParamRef key;
  pellam::ParamRef fm;
  pellam::ParamRef pan;
  pellam::ParamRef lvl;
};

// The layer's filter section rows.
struct FilterRows {
  FilterUnitRows f1;
  FilterUnitRows f2;
  pellam::ParamRef blend;    // L.flt.blend: 0 serial .. 1 parallel
  pellam::ParamRef drive;    // L.drv.amt: core drive, dB
  pellam::ParamRef hp;       // L.hp.cut: core high-pass, Hz
  pellam::ParamRef fb_amt;   // L.fb.amt
  pellam::ParamRef fb_tone;  // L.fb.tone: -1 low-passed .. +1 high-passed
  pellam::ParamRef ana_amt;  // L.ana.amt: drift amount, 0.2 when missing
  pellam::ParamRef onset;    // L.ana.onset: 0 Free .. 3 Reset all
  pellam::ParamRef s1_engine;  // L.s1.engine: 0 is Off; 1.0 when missing
  std::uint8_t layer = 0;    // 0 A, 1 B
};

// Reference note of the block resolution: key tracking is neutral there.
inline constexpr float kFilterReferenceNote = 60.0f;

// Filter n's (1 or 2) rows of the layer (0 A, any other B).
FilterUnitRows bind_filter_unit_rows(const pellam::ParamTableView& table, std::uint8_t layer, std::uint8_t n);

// Both filters' rows and the shared stages' rows of the layer.
FilterRows bind_filter_rows(const pellam::ParamTableView& table, std::uint8_t layer);

// The filter solver's settings for the output quality (0 Draft, 1 Standard,
// 2 Render; anything above 2 counts as Render).
FilterConfig filter_config(std::uint8_t quality);

// resolve_filters at the reference note without per-voice drift.
FilterParams resolve_filters_at_reference(const FilterRows& rows, const pellam::BankView& bank, float sample_rate,
                                          std::uint32_t oversampling, std::uint8_t quality);

// The filter section for a block: oversampling held to 1..4, FM silent while
// source 1 is off, levels as linear gains, every value clamped to its range.
// drift holds a per-voice cutoff factor per filter.
FilterParams resolve_filters(const FilterRows& rows, const pellam::BankView& bank, float sample_rate,
                             std::uint32_t oversampling, std::uint8_t quality, float note,
                             const std::optional<std::array<float, 2>>& drift);

// Filter (0 or 1)'s cutoff in Hz: the row held to 20..20,000, key-tracked
// from note 60, scaled by the drift factor weighted by the drift amount;
// a result that is not finite gives 20,000.
float filter_cutoff(const FilterRows& rows, const pellam::BankView& bank, std::size_t filter, float note,
                    const std::optional<std::array<float, 2>>& drift, float drift_amount);

// The record VoiceFilterCore::process takes, from resolved (and per voice
// adjusted) FilterParams.
pellam::VoiceFilterBlock filter_block(const FilterParams& params);

}  // namespace engine
