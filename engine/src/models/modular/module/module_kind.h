#pragma once
// The module kinds a modular patch is drawn with: each kind's ports (the
// index of a port is its place in the list) and the parameter names its
// DSP reads. The DSP families address parameters by their place in the
// kind's name list; the patch resolves each name to a slot once, when it
// is built, so the audio thread never compares a name.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace engine {

enum class ModuleKind : std::uint8_t {
  Oscillator,
  Noise,
  SampleHold,
  Ring,
  FilterBank,
  Mult,
  Sequencer,
  Envelope,
  Mixer,
  Filter,
  Vca,
  Keyboard,
  Output,
  PlateTouch,
  PlateLpg,
  Ms20Keyboard,
  Ms20Mg,
  Ms20Vco,
  Ms20Noise,
  Ms20Mixer,
  Ms20Filters,
  Ms20Eg1,
  Ms20Eg2,
  Ms20Sh,
  Ms20Vca,
  Ms20Esp,
  Ms20Output,
  Inert,  // any other type: no ports, does nothing
};

// Which DSP family runs a kind.
enum class ModuleFamily : std::uint8_t { Generic, Plate, Ms20, Inert };

// None for the types a patch leaves out altogether ("ui", "unknown");
// Inert for a type no kind has (including an unknown "ms20-" type).
std::optional<ModuleKind> module_kind_for_type(std::string_view type);
ModuleFamily module_family(ModuleKind kind);
bool is_ms20_kind(ModuleKind kind);

std::span<const std::string_view> module_inputs(ModuleKind kind);
std::span<const std::string_view> module_outputs(ModuleKind kind);
// The same by type text; empty for a type without a kind.
std::span<const std::string_view> module_inputs(std::string_view type);
std::span<const std::string_view> module_outputs(std::string_view type);

// The parameter names the kind's DSP reads, in the order of the kind's
// index constants below.
std::span<const std::string_view> module_param_names(ModuleKind kind);
// The longest of those lists (the sequencer's).
inline constexpr std::size_t kMaxKindParams = 36;

// ---- port and parameter indices, by kind: <kind>_port::in, ::out, ::param ----

namespace oscillator_port {
namespace in { enum : std::uint8_t { kCv, kFm, kSync }; }
namespace out { enum : std::uint8_t { kSin, kTri, kSaw, kSqr }; }
namespace param { enum : std::uint8_t { kPrange, kFine, kRange, kFm, kFreq, kWave, kPw }; }
}  // namespace oscillator_port

namespace noise_port {
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kColour, kLevel }; }
}  // namespace noise_port

namespace sample_hold_port {
namespace in { enum : std::uint8_t { kIn, kClk }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kRate, kSlew }; }
}  // namespace sample_hold_port

namespace ring_port {
namespace in { enum : std::uint8_t { kXin, kYin }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kX, kY, kBal }; }
}  // namespace ring_port

namespace filter_bank_port {
namespace in { enum : std::uint8_t { kIn }; }
namespace out { enum : std::uint8_t { kOut }; }
// "b0" … "b9" at 0 … 9.
namespace param { enum : std::uint8_t { kB0 }; }
}  // namespace filter_bank_port

namespace mult_port {
namespace in { enum : std::uint8_t { kA0, kB0 }; }
namespace out { enum : std::uint8_t { kA1, kA2, kA3, kA4, kB1, kB2, kB3, kB4 }; }
}  // namespace mult_port

namespace sequencer_port {
namespace in { enum : std::uint8_t { kClk, kRst }; }
namespace out { enum : std::uint8_t { kA, kB, kC, kGate }; }
// "sw1" … "sw8" from kSw1, "a1" … "a8" from kA1, and so on.
namespace param { enum : std::uint8_t { kNext, kRstkey, kLen, kMode, kSw1 = 4, kA1 = 12, kB1 = 20, kC1 = 28 }; }
}  // namespace sequencer_port

namespace envelope_port {
namespace in { enum : std::uint8_t { kTrig, kGate }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kMan, kMode, kAtt, kDec, kSus, kRel }; }
}  // namespace envelope_port

namespace mixer_port {
namespace in { enum : std::uint8_t { kIn1, kIn2, kIn3, kIn4 }; }
namespace out { enum : std::uint8_t { kOut, kInv }; }
namespace param { enum : std::uint8_t { kLvl1, kLvl2, kLvl3, kLvl4, kMaster }; }
}  // namespace mixer_port

namespace filter_port {
namespace in { enum : std::uint8_t { kIn1, kIn2, kCv1, kCv2, kKey }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kRange, kEnv, kCv, kKey, kCut, kEmph, kMode }; }
}  // namespace filter_port

namespace vca_port {
namespace in { enum : std::uint8_t { kIn, kCv }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kGain, kCv1 }; }
}  // namespace vca_port

namespace keyboard_port {
namespace in { enum : std::uint8_t { kNote }; }
namespace out { enum : std::uint8_t { kCv, kTrig, kGate }; }
namespace param { enum : std::uint8_t { kOct, kPitch, kGlide }; }
}  // namespace keyboard_port

namespace output_port {
namespace in { enum : std::uint8_t { kL, kR }; }
namespace out { enum : std::uint8_t { kOl, kOr, kPh }; }
namespace param { enum : std::uint8_t { kVol, kPhones }; }
}  // namespace output_port

namespace plate_touch_port {
namespace in { enum : std::uint8_t { kHld, kGld }; }
namespace out { enum : std::uint8_t { kO1, kO2, kO3, kO4, kO5, kO6, kSum, kPrs, kGat, kPls }; }
// "p1" … "p6" from kP1, "v1" … "v6" from kV1.
namespace param { enum : std::uint8_t { kSens, kP1 = 1, kV1 = 7, kMode = 13, kGlide = 14 }; }
}  // namespace plate_touch_port

namespace plate_lpg_port {
namespace in { enum : std::uint8_t { kIn, kCv }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kCv, kResp, kMode, kCut }; }
}  // namespace plate_lpg_port

namespace ms20_keyboard_port {
namespace in { enum : std::uint8_t { kPedal }; }
namespace out { enum : std::uint8_t { kCv, kTrig, kGate }; }
namespace param { enum : std::uint8_t { kPorta }; }
}  // namespace ms20_keyboard_port

namespace ms20_mg_port {
namespace in { enum : std::uint8_t { kRate }; }
namespace out { enum : std::uint8_t { kTri, kSqr, kSel }; }
namespace param { enum : std::uint8_t { kRate, kWave }; }
}  // namespace ms20_mg_port

namespace ms20_vco_port {
namespace in { enum : std::uint8_t { kFreq }; }
namespace out { enum : std::uint8_t { kOut, kRing, kWrap, kFeed }; }
namespace param { enum : std::uint8_t { kMgmod, kEgmod, kWave, kFreq, kPw, kPwm, kPitch, kSync, kRing }; }
}  // namespace ms20_vco_port

namespace ms20_noise_port {
namespace out { enum : std::uint8_t { kOut }; }
}  // namespace ms20_noise_port

namespace ms20_mixer_port {
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kVco1, kVco2 }; }
}  // namespace ms20_mixer_port

namespace ms20_filters_port {
namespace in { enum : std::uint8_t { kIn, kHpcut, kLpcut }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kKbd, kEgint, kHpmg, kLpmg, kHpcut, kLpcut, kHppeak, kLppeak }; }
}  // namespace ms20_filters_port

// Both envelope generators read this list; each reads its own names of it.
namespace ms20_eg_port {
namespace in { enum : std::uint8_t { kTrig }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kDelay, kAttack, kHold, kDecay, kSustain, kRelease }; }
}  // namespace ms20_eg_port

namespace ms20_sh_port {
namespace in { enum : std::uint8_t { kIn }; }
namespace out { enum : std::uint8_t { kOut }; }
}  // namespace ms20_sh_port

namespace ms20_vca_port {
namespace in { enum : std::uint8_t { kIn, kGain }; }
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kGain, kEgmod, kMgmod }; }
}  // namespace ms20_vca_port

namespace ms20_esp_port {
namespace in { enum : std::uint8_t { kIn }; }
namespace out { enum : std::uint8_t { kEnv, kFv, kTrig }; }
namespace param { enum : std::uint8_t { kLevel, kExt, kFreq, kThresh }; }
}  // namespace ms20_esp_port

// "tune" is read from its slot once per block (cords into it do nothing).
namespace ms20_output_port {
namespace out { enum : std::uint8_t { kOut }; }
namespace param { enum : std::uint8_t { kVol, kTune }; }
}  // namespace ms20_output_port

}  // namespace engine
