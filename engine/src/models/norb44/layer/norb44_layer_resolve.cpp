/*
 * Reads a part's rows from the parameter bank and fills the LayerParams record its voices render
 * from. resolve_layer_params is the entry for a block: it settles the quality and the oversampling
 * factor first, then resolves the three sources, the filters, the sub and the noise. For each
 * source, source_engine_code decides whether it is on and which kind of settings resolve_source
 * stores. Nothing is kept between calls except what stays in the caller's record.
 */
#include "engine/src/models/norb44/layer/norb44_layer_resolve.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/clamp.h"
#include "engine/pellam/pellam-engines/analogue_params.h"
#include "engine/pellam/pellam-engines/harmonic_rows.h"
#include "engine/pellam/pellam-engines/modal_params.h"
#include "engine/pellam/pellam-engines/sample_engine.h"

namespace engine {
namespace {

// The pitch classes of the built-in scales 1..16, bit 0 the root.
constexpr std::array<std::uint16_t, 16> kResolveScaleMasks{0x0AB5, 0x06AD, 0x05AB, 0x0AD5, 0x06B5, 0x05AD,
                                                           0x056B, 0x09AD, 0x0AAD, 0x0295, 0x04A9, 0x04E9,
                                                           0x0555, 0x0B6D, 0x05B3, 0x09CD};

// The oversampled rate never goes past this.
constexpr double kResolveRateCap = 384000.0;

float resolve_read(const pellam::BankView& bank, std::uint16_t row) { return pellam::bank_read(bank, row); }

// Nearest whole number, halves away from zero; NaN and negatives give 0.
std::uint32_t resolve_choice(const pellam::BankView& bank, std::uint16_t row) {
  return pellam::bank_read_whole(bank, row);
}

// The limit is applied before narrowing to eight bits; the other way round, 300 would wrap to 44
// and could pass as a valid choice.
std::uint8_t resolve_choice_at_most(const pellam::BankView& bank, std::uint16_t row, std::uint32_t most) {
  return static_cast<std::uint8_t>(std::min(resolve_choice(bank, row), most));
}

bool resolve_switch(const pellam::BankView& bank, std::uint16_t row) { return resolve_read(bank, row) >= 0.5f; }

// A value the bank holds as NaN reads as `if_nan`.
float resolve_clamp(const pellam::BankView& bank, std::uint16_t row, float lo, float hi, float if_nan) {
  return pellam::clamp_or(resolve_read(bank, row), lo, hi, if_nan);
}

// Only shape kinds 1..6 reach the engine. For the others it gets a cleared lane, while the
// ShapeParams of the source still hold the kind and amount.
pellam::ShapeLane resolve_engine_lane(const ShapeParams& shape) {
  return shape.kind >= 1 && shape.kind <= 6 ? shape.lane : pellam::ShapeLane{};
}

// The quality the base values hold: 0 Draft, 2 Render, anything else (a row
// past the values included) Standard.
std::uint8_t resolve_quality(std::span<const float> base) {
  const std::optional<std::uint16_t> row = out_quality_row();
  if (!row || *row >= base.size()) return 1;
  const float value = base[*row];
  // Rounding comes first, so 1.6 counts as Render. NaN is taken as 0 and gives Draft, unlike a
  // missing row, which gives Standard.
  const double whole = std::isnan(value) ? 0.0 : common::round_half_away(value);
  return whole == 0.0 ? 0 : (whole == 2.0 ? 2 : 1);
}

}  // namespace

// Picks the smallest of 1, 2 and 4 that brings the rate up to the target, or 4 if none does. At
// Standard, 44,100 Hz gives 2 and 96,000 Hz gives 1; at Render, 48,000 Hz gives 4 and 96,000 Hz
// gives 2. Draft does not oversample.
std::uint32_t layer_oversampling(std::uint8_t quality, double sample_rate) {
  if (quality == 0) return 1;
  const double target = quality == 2 ? 176400.0 : 88200.0;
  std::uint32_t factor = 4;
  // Written as a negated comparison so that a NaN rate, like zero or a negative one, gives a
  // factor of 1.
  if (!(sample_rate > 0.0) || sample_rate >= target) {
    factor = 1;
  } else if (2.0 * sample_rate >= target) {
    factor = 2;
  }
  while (factor > 1 && static_cast<double>(factor) * sample_rate > kResolveRateCap) factor /= 2;
  return factor;
}

// The engine row and the engine code number things differently: row 0 is off (255), 1 is analogue
// (0), 2 is wavetable (1), 4 is harmonic (5), and 5 or more is modal (6). Row 3 is the sample
// engine, which the mode row splits into codes 2, 3 and 4.
std::uint8_t source_engine_code(const SourceRows& rows, const pellam::BankView& bank) {
  switch (resolve_choice(bank, rows.engine)) {
    case 0:
      return kSourceOff;
    case 1:
      return 0;
    case 2:
      return 1;
    case 3: {
      const std::uint32_t mode = resolve_choice(bank, rows.mode);
      return mode == 0 ? 2 : (mode == 1 ? 3 : 4);
    }
    case 4:
      return 5;
    default:
      return 6;
  }
}

pellam::WavetableParams resolve_wavetable(const SourceRows& rows, const pellam::BankView& bank,
                                          const std::array<ShapeParams, 2>& shapes, std::uint8_t unison,
                                          float width, float width_offset) {
  const WavetableRows& wt = rows.wavetable;
  pellam::WavetableParams params;
  params.shape1 = resolve_engine_lane(shapes[0]);
  params.shape2 = resolve_engine_lane(shapes[1]);
  params.pos = resolve_clamp(bank, wt.pos, 1.0f, 256.0f, 1.0f);
  params.a4 = resolve_clamp(bank, wt.a4, 300.0f, 600.0f, 440.0f);
  // Any frame blend but the first (Smooth) steps between frames.
  params.interp = resolve_choice(bank, wt.interp) != 0 ? 1 : 0;
  params.quality = resolve_choice_at_most(bank, wt.quality, 2);
  params.unison = unison;
  params.spread1 = width;
  params.spread2 = width_offset;
  return params;
}

// The extras matter only for the sample, harmonic and modal codes; without them the kind's default
// record is stored, so engine_params still matches the code. Analogue and wavetable settings are
// resolved here directly and ignore the extras.
SourceParams resolve_source(const SourceRows& rows, const pellam::BankView& bank,
                            const std::optional<pellam::SourceParams>& extras) {
  SourceParams params;
  params.unison = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(resolve_choice(bank, rows.uni), 1, 8));
  params.width = resolve_clamp(bank, rows.width, 0.0f, 1.0f, 0.0f);
  constexpr float kWidthOffset = 0.0f;

  const std::uint32_t scale = std::min<std::uint32_t>(resolve_choice(bank, rows.scale), 17);
  // Scales 1..16 index the table one lower; 0 and 17 have no entry in it and leave the mask at 0.
  params.scale_mask = scale >= 1 && scale <= 16 ? kResolveScaleMasks[scale - 1] : 0;

  const std::array<std::array<std::uint16_t, 3>, 2> shape_rows{{{rows.sh1type, rows.sh1amt, rows.sh1src},
                                                                {rows.sh2type, rows.sh2amt, rows.sh2src}}};
  for (std::size_t i = 0; i < shape_rows.size(); ++i) {
    ShapeParams& shape = params.shapes[i];
    shape.kind = resolve_choice_at_most(bank, shape_rows[i][0], 12);
    shape.amount = resolve_clamp(bank, shape_rows[i][1], 0.0f, 1.0f, 0.0f);
    shape.source = resolve_choice_at_most(bank, shape_rows[i][2], 4);
    shape.lane = pellam::ShapeLane{};
    // The lane gets the shape's kind and off flag only; the amount stays in shape.amount.
    shape.lane.kind = shape.kind;
    shape.lane.off = shape.kind == 0 ? 1 : 0;
  }

  const std::uint8_t code = source_engine_code(rows, bank);
  switch (code) {
    case 0:
      params.engine_params =
          pellam::resolve_source_params(rows.analogue, bank,
                                        {resolve_engine_lane(params.shapes[0]), resolve_engine_lane(params.shapes[1])},
                                        params.unison, params.width, kWidthOffset);
      break;
    case 1:
      params.engine_params = resolve_wavetable(rows, bank, params.shapes, params.unison, params.width, kWidthOffset);
      break;
    case 2:
    case 3:
    case 4:
      params.engine_params = extras.value_or(pellam::SampleExtras{});
      break;
    case 5:
      params.engine_params = extras.value_or(pellam::HarmonicExtras{});
      break;
    // Also taken for a source that is off, so callers should test for kSourceOff first, as
    // resolve_layer_params does.
    default:
      params.engine_params = extras.value_or(pellam::ModalExtras{});
      break;
  }

  params.exciter = 255;
  if (code == 6) {
    // Rows 2..6 map to exciter inputs 0..4, so a row of 5 gives 3, the sub. Values 0, 1 and 7
    // leave 255, meaning that no other unit excites the source.
    const std::uint32_t exc = std::min<std::uint32_t>(resolve_choice(bank, rows.exc), 7);
    if (exc >= 2 && exc <= 6) params.exciter = static_cast<std::uint8_t>(exc - 2);
  }
  params.detune = resolve_clamp(bank, rows.detune, 0.0f, 100.0f, 0.0f);
  params.spread = resolve_clamp(bank, rows.spread, 0.0f, 1.0f, 0.0f);
  params.chord = resolve_choice_at_most(bank, rows.chord, 11);
  params.root = resolve_choice_at_most(bank, rows.root, 11);
  params.unimode = resolve_choice_at_most(bank, rows.unimode, 2);
  params.level = resolve_clamp(bank, rows.lvl, 0.0f, 1.0f, 0.0f);
  params.pan = resolve_clamp(bank, rows.pan, -1.0f, 1.0f, 0.0f);
  // Maps the row's 0..1 to -1..1: 0.5 feeds both filters evenly at 0, while 0 or NaN gives -1,
  // filter 1 only.
  params.balance = resolve_clamp(bank, rows.bal, 0.0f, 1.0f, 0.0f) * 2.0f - 1.0f;
  params.direct = resolve_choice(bank, rows.route) != 0;
  // A neutral value; resolve_layer_params writes the block's real factor over it.
  params.oversampling = 1;
  return params;
}

SourceParams resolve_source_plain(const SourceRows& rows, const pellam::BankView& bank) {
  return resolve_source(rows, bank, std::nullopt);
}

// Octave choice 0 is two octaves down and any other choice one octave down.
pellam::SubSettings resolve_sub(const SubRows& rows, const pellam::BankView& bank) {
  return pellam::SubSettings{
      .level = resolve_clamp(bank, rows.lvl, 0.0f, 1.0f, 0.0f),
      .a4 = resolve_clamp(bank, rows.a4, 300.0f, 600.0f, 440.0f),
      .octave = static_cast<std::int8_t>(resolve_choice(bank, rows.oct) == 0 ? -2 : -1),
      .wave = resolve_choice_at_most(bank, rows.wave, 3),
      .enabled = resolve_switch(bank, rows.on) ? std::uint8_t{1} : std::uint8_t{0},
      .route = resolve_choice(bank, rows.route) != 0 ? std::uint8_t{1} : std::uint8_t{0},
  };
}

pellam::NoiseParams resolve_noise(const NoiseRows& rows, const pellam::BankView& bank) {
  return pellam::NoiseParams{
      .level = resolve_clamp(bank, rows.lvl, 0.0f, 1.0f, 0.0f),
      .type = resolve_choice_at_most(bank, rows.type, 5),
      .on = resolve_switch(bank, rows.on) ? std::uint8_t{1} : std::uint8_t{0},
      .route = resolve_choice(bank, rows.route) != 0 ? std::uint8_t{1} : std::uint8_t{0},
  };
}

// Overwrites the caller's record in place. An override for the pitches replaces the octave,
// semitone and fine rows of all three sources together.
void resolve_layer_params(LayerParams& out, std::span<const float> base, std::span<const float> overrides,
                          std::uint8_t part, double sample_rate,
                          const std::optional<std::array<float, 3>>& pitch_override) {
  const LayerRowTable& table = layer_row_table(part);
  const pellam::BankView bank{.bank = base, .layer = overrides};
  // Quality is taken from the base values alone, so an entry in the overrides cannot change it.
  const std::uint8_t quality = resolve_quality(base);
  const std::uint32_t factor = layer_oversampling(quality, sample_rate);

  for (std::size_t i = 0; i < out.sources.size(); ++i) {
    SourceSlot& slot = out.sources[i];
    const SourceRows& rows = table.sources[i];
    slot.engine = source_engine_code(rows, bank);
    // The slot's pitch is left as it was, so it means something only while the engine is not
    // kSourceOff.
    if (slot.engine == kSourceOff) {
      slot.params.reset();
      continue;
    }
    // The first pass supplies the clamped unison and width that the extras are built from; the
    // second pass below then stores those extras. Analogue and wavetable sources have no extras
    // and keep the first result.
    SourceParams params = resolve_source_plain(rows, bank);
    const std::uint8_t unison = params.unison;
    const float width = params.width;
    constexpr float kWidthOffset = 0.0f;
    std::optional<pellam::SourceParams> extras;
    if (slot.engine >= 2 && slot.engine <= 4) {
      extras = pellam::resolve_sample_extras(table.sample[i], bank, unison, width, kWidthOffset);
    } else if (slot.engine == 5) {
      extras = pellam::resolve_harmonic_extras(table.harmonic[i], bank, unison, width, kWidthOffset);
    } else if (slot.engine == 6) {
      extras = pellam::resolve_modal_extras(table.modal[i], bank, unison, width, kWidthOffset);
    }
    if (extras) params = resolve_source(rows, bank, extras);
    // Has to follow the second pass, which sets the factor back to 1.
    params.oversampling = factor;
    slot.params = params;

    if (pitch_override) {
      slot.pitch = (*pitch_override)[i];
    } else {
      const PitchRows& pitch = table.pitch[i];
      const auto read = [&](std::uint64_t row) { return resolve_read(bank, static_cast<std::uint16_t>(row)); };
      // Octave and semitone are rounded to whole steps while the fine row, in cents, is not:
      // octave 1, semitone -5 and fine 50 give 12 - 5 + 0.5 = 7.5 semitones.
      slot.pitch = static_cast<float>(common::round_half_away(read(pitch.oct))) * 12.0f +
                   static_cast<float>(common::round_half_away(read(pitch.semi))) + read(pitch.fine) / 100.0f;
    }
  }

  // Resolved without a played note or drift, so one record serves the whole part and key tracking
  // has no effect in it yet.
  out.filters =
      resolve_filters_at_reference(table.filters, bank, static_cast<float>(sample_rate), factor, quality);
  out.filters.oversampling = factor;
  out.sub = resolve_sub(table.sub, bank);
  out.noise = resolve_noise(table.noise, bank);
  out.oversampling = factor;
  out.layer = part == 0 ? 0 : 1;
  out.quality = quality;
}

}  // namespace engine
