/*
 * Turns a rack place index into an effect unit and supplies helpers that unit constructors call.
 * make_fx_unit maps the index to a place name and the name to a class; a constructor such as the
 * limiter's then passes that name to bind_unit_param as its key prefix and its rate through
 * fx_unit_rate. Nothing here keeps state between calls.
 */
#include "engine/pellam/pellam-fx/fx_unit.h"

#include <cmath>
#include <string>
#include <utility>

#include "engine/pellam/pellam-fx/chorus_unit.h"
#include "engine/pellam/pellam-fx/compressor_unit.h"
#include "engine/pellam/pellam-fx/convolution_unit.h"
#include "engine/pellam/pellam-fx/delay_unit.h"
#include "engine/pellam/pellam-fx/distortion_unit.h"
#include "engine/pellam/pellam-fx/ensemble_unit.h"
#include "engine/pellam/pellam-fx/eq_unit.h"
#include "engine/pellam/pellam-fx/flanger_unit.h"
#include "engine/pellam/pellam-fx/freq_shifter_unit.h"
#include "engine/pellam/pellam-fx/limiter_unit.h"
#include "engine/pellam/pellam-fx/lofi_unit.h"
#include "engine/pellam/pellam-fx/multiband_unit.h"
#include "engine/pellam/pellam-fx/phaser_unit.h"
#include "engine/pellam/pellam-fx/rack_filter_unit.h"
#include "engine/pellam/pellam-fx/reverb_unit.h"
#include "engine/pellam/pellam-fx/saturation_unit.h"
#include "engine/pellam/pellam-fx/utility_unit.h"

namespace pellam {

ParamRef bind_unit_param(const ParamTableView& table, std::string_view unit, std::string_view param,
                         float fallback) {
  std::string key;
  // Room for both names and the dot: "lim1" and "hold" make "lim1.hold", 4 + 1 + 4 = 9 characters.
  key.reserve(unit.size() + 1 + param.size());
  key.append(unit).append(".").append(param);
  const std::optional<std::uint16_t> found = table.find(key);
  if (!found) return ParamRef{RefTag::Literal, 0, fallback};
  // A row that exists brings the table's own default, so the caller's fallback has no effect here.
  return ParamRef{RefTag::Slot, *found, table.default_value(*found)};
}

// NaN fails the comparison and so takes the 48000 branch, as does exactly 1000.
float fx_unit_rate(float sample_rate) { return sample_rate > 1000.0f ? sample_rate : 48000.0f; }

FxUnitPtr make_fx_unit(std::size_t index, const ParamTableView& table, float sample_rate, std::size_t size_hint,
                       MaterialRef material) {
  // Must precede the name lookup, since index 25 would read past the array; the caller still gets
  // a usable unit.
  if (index >= kFxPlaceCount) return std::make_unique<EmptyUnit>(static_cast<std::uint8_t>(FxKind::Utility));
  const std::string_view place = kFxPlaceNames[index];
  // Drops this call's reference before another kind of unit is built.
  if (place != "conv1") material.reset();
  if (place == "chor1") return std::make_unique<ChorusUnit>(place, table, sample_rate);
  if (place == "ens1") return std::make_unique<EnsembleUnit>(place, table, sample_rate);
  if (place == "phas1") return std::make_unique<PhaserUnit>(place, table, sample_rate);
  if (place == "flng1") return std::make_unique<FlangerUnit>(place, table, sample_rate);
  if (place == "shift1") return std::make_unique<FreqShifterUnit>(place, table, sample_rate);
  // Paired places share a class; the name passed on keeps their rows apart.
  if (place == "eq1" || place == "eq2") return std::make_unique<EqUnit>(place, table, sample_rate);
  if (place == "comp1" || place == "comp2") return std::make_unique<CompressorUnit>(place, table, sample_rate);
  if (place == "mb1") return std::make_unique<MultibandUnit>(place, table, sample_rate);
  if (place == "lim1") return std::make_unique<LimiterUnit>(place, table, sample_rate);
  if (place == "sat1" || place == "sat2") return std::make_unique<SaturationUnit>(place, table, sample_rate);
  if (place == "verb1" || place == "verb2") return std::make_unique<ReverbUnit>(place, table, sample_rate);
  if (place == "delay1" || place == "delay2") return std::make_unique<DelayUnit>(place, table, sample_rate);
  if (place == "dist1" || place == "dist2") return std::make_unique<DistortionUnit>(place, table, sample_rate);
  if (place == "lofi1") return std::make_unique<LofiUnit>(place, table, sample_rate);
  if (place == "filt1" || place == "filt2") return std::make_unique<RackFilterUnit>(place, table, sample_rate);
  if (place == "conv1") {
    return std::make_unique<ConvolutionUnit>(place, table, sample_rate, size_hint, std::move(material));
  }
  // Only util1 and util2 (indices 23 and 24) get here; a place name added without its own branch
  // would also become a utility unit.
  return std::make_unique<UtilityUnit>(place, table, sample_rate);
}

}  // namespace pellam
