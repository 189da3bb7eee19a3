/*
 * Maps a module's type text to its kind, and a kind to its port names, parameter names and DSP
 * family. All of the name data sits in one constant table with a row per kind, ordered so that the
 * kind's enum value is the row's index. Text is searched for row by row, while lookups by kind
 * index the table directly and fall back to empty lists when there is no row. The returned spans
 * view constant arrays with static storage, so callers may keep them. Nothing here changes at run
 * time.
 */
#include "engine/src/models/modular/module/module_kind.h"

#include <array>
#include <cstddef>

namespace engine {
namespace {

using Names = std::span<const std::string_view>;

// The three lists are views that own nothing, so each must point at an array that outlives the
// table; an empty list is written as {} in a row.
struct ModuleKindRow {
  std::string_view type;
  ModuleKind kind;
  Names inputs;
  Names outputs;
  Names params;
};

// In this and the lists below, a name's position is its index, and it has to agree with the
// constants in the kind's port namespace: "sync" is third here and oscillator_port::in::kSync is
// 2. Reordering a list without its enum would make the DSP read another port or setting, and the
// build would not stop it.
constexpr std::array<std::string_view, 3> kOscIn{"cv", "fm", "sync"};
constexpr std::array<std::string_view, 4> kOscOut{"sin", "tri", "saw", "sqr"};
constexpr std::array<std::string_view, 7> kOscParams{"prange", "fine", "range", "fm", "freq", "wave", "pw"};
// Shared by every row with a lone "out" port, so a name added here would appear on all of those
// kinds.
constexpr std::array<std::string_view, 1> kOut{"out"};
constexpr std::array<std::string_view, 2> kNoiseParams{"colour", "level"};
constexpr std::array<std::string_view, 2> kShIn{"in", "clk"};
constexpr std::array<std::string_view, 2> kShParams{"rate", "slew"};
constexpr std::array<std::string_view, 2> kRingIn{"xin", "yin"};
constexpr std::array<std::string_view, 3> kRingParams{"x", "y", "bal"};
constexpr std::array<std::string_view, 1> kIn{"in"};
// The header names only the first index, so the rest are reached by offset: "b7" is kB0 + 7.
constexpr std::array<std::string_view, 10> kBankParams{"b0", "b1", "b2", "b3", "b4",
                                                       "b5", "b6", "b7", "b8", "b9"};
constexpr std::array<std::string_view, 2> kMultIn{"a0", "b0"};
constexpr std::array<std::string_view, 8> kMultOut{"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4"};
constexpr std::array<std::string_view, 2> kSeqIn{"clk", "rst"};
constexpr std::array<std::string_view, 4> kSeqOut{"a", "b", "c", "gate"};
// Four single settings, then four runs of eight: "sw1" starts at 4, "a1" at 12, "b1" at 20 and
// "c1" at 28, so "c3" is 28 + 2 = 30. The total, 4 + 4 * 8 = 36, fills kMaxKindParams; a 37th name
// fails to compile until that constant grows.
constexpr std::array<std::string_view, kMaxKindParams> kSeqParams{
    "next", "rstkey", "len", "mode", "sw1", "sw2", "sw3", "sw4", "sw5", "sw6", "sw7", "sw8",
    "a1",   "a2",     "a3",  "a4",   "a5",  "a6",  "a7",  "a8",  "b1",  "b2",  "b3",  "b4",
    "b5",   "b6",     "b7",  "b8",   "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7",  "c8"};
constexpr std::array<std::string_view, 2> kEnvIn{"trig", "gate"};
constexpr std::array<std::string_view, 6> kEnvParams{"man", "mode", "att", "dec", "sus", "rel"};
constexpr std::array<std::string_view, 4> kMixIn{"in1", "in2", "in3", "in4"};
constexpr std::array<std::string_view, 2> kMixOut{"out", "inv"};
constexpr std::array<std::string_view, 5> kMixParams{"lvl1", "lvl2", "lvl3", "lvl4", "master"};
constexpr std::array<std::string_view, 5> kFilterIn{"in1", "in2", "cv1", "cv2", "key"};
// Inputs and parameters are numbered separately, so one name can have two indices: "key" is 3 here
// but 4 among the filter's inputs.
constexpr std::array<std::string_view, 7> kFilterParams{"range", "env", "cv", "key", "cut", "emph", "mode"};
constexpr std::array<std::string_view, 2> kVcaIn{"in", "cv"};
constexpr std::array<std::string_view, 2> kVcaParams{"gain", "cv1"};
constexpr std::array<std::string_view, 1> kKbdIn{"note"};
// Serves both "keyboard" and "ms20-keyboard", so a change has to suit the port constants of both.
constexpr std::array<std::string_view, 3> kKbdOut{"cv", "trig", "gate"};
constexpr std::array<std::string_view, 3> kKbdParams{"oct", "pitch", "glide"};
constexpr std::array<std::string_view, 2> kOutputIn{"l", "r"};
constexpr std::array<std::string_view, 3> kOutputOut{"ol", "or", "ph"};
constexpr std::array<std::string_view, 2> kOutputParams{"vol", "phones"};
constexpr std::array<std::string_view, 2> kTouchIn{"hld", "gld"};
constexpr std::array<std::string_view, 10> kTouchOut{"o1", "o2", "o3", "o4", "o5",
                                                     "o6", "sum", "prs", "gat", "pls"};
// The runs start at 1 for "p1" and 7 for "v1", which puts "v4" at 7 + 3 = 10.
constexpr std::array<std::string_view, 15> kTouchParams{"sens", "p1", "p2", "p3", "p4", "p5", "p6", "v1",
                                                        "v2",   "v3", "v4", "v5", "v6", "mode", "glide"};
constexpr std::array<std::string_view, 2> kLpgIn{"in", "cv"};
constexpr std::array<std::string_view, 4> kLpgParams{"cv", "resp", "mode", "cut"};
constexpr std::array<std::string_view, 1> kMsKbdIn{"pedal"};
constexpr std::array<std::string_view, 1> kMsKbdParams{"porta"};
constexpr std::array<std::string_view, 1> kMsMgIn{"rate"};
constexpr std::array<std::string_view, 3> kMsMgOut{"tri", "sqr", "sel"};
constexpr std::array<std::string_view, 2> kMsMgParams{"rate", "wave"};
constexpr std::array<std::string_view, 1> kMsVcoIn{"freq"};
constexpr std::array<std::string_view, 4> kMsVcoOut{"out", "ring", "wrap", "feed"};
constexpr std::array<std::string_view, 9> kMsVcoParams{"mgmod", "egmod", "wave",  "freq", "pw",
                                                       "pwm",   "pitch", "sync", "ring"};
constexpr std::array<std::string_view, 2> kMsMixParams{"vco1", "vco2"};
constexpr std::array<std::string_view, 3> kMsFiltersIn{"in", "hpcut", "lpcut"};
// "hpcut" and "lpcut" are also inputs: filters_tick takes the parameter as the base cutoff and
// adds twice the input to its octave offset, so an input of 0.5 raises the cutoff by one octave.
constexpr std::array<std::string_view, 8> kMsFiltersParams{"kbd",   "egint", "hpmg",   "lpmg",
                                                           "hpcut", "lpcut", "hppeak", "lppeak"};
constexpr std::array<std::string_view, 1> kMsEgIn{"trig"};
constexpr std::array<std::string_view, 6> kMsEgParams{"delay", "attack", "hold", "decay", "sustain", "release"};
constexpr std::array<std::string_view, 2> kMsVcaIn{"in", "gain"};
constexpr std::array<std::string_view, 3> kMsVcaParams{"gain", "egmod", "mgmod"};
constexpr std::array<std::string_view, 3> kMsEspOut{"env", "fv", "trig"};
// esp_tick reads "level" and "thresh" in dB, treats "ext" as a switch that is on from 0.5, and
// holds "freq" between 50 and 12000.
constexpr std::array<std::string_view, 4> kMsEspParams{"level", "ext", "freq", "thresh"};
constexpr std::array<std::string_view, 2> kMsOutputParams{"vol", "tune"};

// Rows follow the order of ModuleKind. Inert has no row: its value, 27, is one past the last
// index, which is how it comes to have no ports.
constexpr std::array<ModuleKindRow, 27> kModuleKinds{{
    {"oscillator", ModuleKind::Oscillator, kOscIn, kOscOut, kOscParams},
    {"noise", ModuleKind::Noise, {}, kOut, kNoiseParams},
    {"sample-hold", ModuleKind::SampleHold, kShIn, kOut, kShParams},
    {"ring", ModuleKind::Ring, kRingIn, kOut, kRingParams},
    {"filter-bank", ModuleKind::FilterBank, kIn, kOut, kBankParams},
    {"mult", ModuleKind::Mult, kMultIn, kMultOut, {}},
    {"sequencer", ModuleKind::Sequencer, kSeqIn, kSeqOut, kSeqParams},
    {"envelope", ModuleKind::Envelope, kEnvIn, kOut, kEnvParams},
    {"mixer", ModuleKind::Mixer, kMixIn, kMixOut, kMixParams},
    {"filter", ModuleKind::Filter, kFilterIn, kOut, kFilterParams},
    {"vca", ModuleKind::Vca, kVcaIn, kOut, kVcaParams},
    {"keyboard", ModuleKind::Keyboard, kKbdIn, kKbdOut, kKbdParams},
    {"output", ModuleKind::Output, kOutputIn, kOutputOut, kOutputParams},
    {"plate-touch", ModuleKind::PlateTouch, kTouchIn, kTouchOut, kTouchParams},
    {"plate-lpg", ModuleKind::PlateLpg, kLpgIn, kOut, kLpgParams},
    {"ms20-keyboard", ModuleKind::Ms20Keyboard, kMsKbdIn, kKbdOut, kMsKbdParams},
    {"ms20-mg", ModuleKind::Ms20Mg, kMsMgIn, kMsMgOut, kMsMgParams},
    {"ms20-vco", ModuleKind::Ms20Vco, kMsVcoIn, kMsVcoOut, kMsVcoParams},
    {"ms20-noise", ModuleKind::Ms20Noise, {}, kOut, {}},
    {"ms20-mixer", ModuleKind::Ms20Mixer, {}, kOut, kMsMixParams},
    {"ms20-filters", ModuleKind::Ms20Filters, kMsFiltersIn, kOut, kMsFiltersParams},
    {"ms20-eg1", ModuleKind::Ms20Eg1, kMsEgIn, kOut, kMsEgParams},
    {"ms20-eg2", ModuleKind::Ms20Eg2, kMsEgIn, kOut, kMsEgParams},
    {"ms20-sh", ModuleKind::Ms20Sh, kIn, kOut, {}},
    {"ms20-vca", ModuleKind::Ms20Vca, kMsVcaIn, kOut, kMsVcaParams},
    {"ms20-esp", ModuleKind::Ms20Esp, kIn, kMsEspOut, kMsEspParams},
    {"ms20-output", ModuleKind::Ms20Output, {}, kOut, kMsOutputParams},
}};

// Swapping the "noise" and "sample-hold" rows would put kind 2 at index 1 and give false. Only the
// kinds are compared, not the type texts or the lists.
constexpr bool module_kinds_in_enum_order() {
  for (std::size_t i = 0; i < kModuleKinds.size(); ++i) {
    if (static_cast<std::size_t>(kModuleKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(module_kinds_in_enum_order(), "a kind's row sits at its enum value");

// Null for Inert and for any value beyond the table, so callers test the result before reading a
// list.
const ModuleKindRow* module_kind_row(ModuleKind kind) {
  const auto at = static_cast<std::size_t>(kind);
  return at < kModuleKinds.size() ? &kModuleKinds[at] : nullptr;
}

}  // namespace

std::optional<ModuleKind> module_kind_for_type(std::string_view type) {
  // Tested before the search, since these two types match no row and would otherwise come out as
  // Inert rather than as no kind.
  if (type == "ui" || type == "unknown") return std::nullopt;
  for (const ModuleKindRow& row : kModuleKinds) {
    // The match is exact and case-sensitive: "vca" finds its row, "VCA" ends as Inert.
    if (row.type == type) return row.kind;
  }
  return ModuleKind::Inert;
}

ModuleFamily module_family(ModuleKind kind) {
  // Inert lies outside the ms20 range, so without this test it would fall through to Generic.
  if (kind == ModuleKind::Inert) return ModuleFamily::Inert;
  if (kind == ModuleKind::PlateTouch || kind == ModuleKind::PlateLpg) return ModuleFamily::Plate;
  return is_ms20_kind(kind) ? ModuleFamily::Ms20 : ModuleFamily::Generic;
}

bool is_ms20_kind(ModuleKind kind) {
  // Relies on the ms20 kinds standing together in the enum, from 15 to 26; a new one has to go
  // between these two ends to be counted.
  return kind >= ModuleKind::Ms20Keyboard && kind <= ModuleKind::Ms20Output;
}

std::span<const std::string_view> module_inputs(ModuleKind kind) {
  const ModuleKindRow* row = module_kind_row(kind);
  return row != nullptr ? row->inputs : Names{};
}

std::span<const std::string_view> module_outputs(ModuleKind kind) {
  const ModuleKindRow* row = module_kind_row(kind);
  return row != nullptr ? row->outputs : Names{};
}

std::span<const std::string_view> module_param_names(ModuleKind kind) {
  const ModuleKindRow* row = module_kind_row(kind);
  return row != nullptr ? row->params : Names{};
}

// An empty result does not tell a left-out type from an Inert one, or from a kind without inputs
// such as "noise"; module_kind_for_type separates them.
std::span<const std::string_view> module_inputs(std::string_view type) {
  const std::optional<ModuleKind> kind = module_kind_for_type(type);
  return kind ? module_inputs(*kind) : Names{};
}

std::span<const std::string_view> module_outputs(std::string_view type) {
  const std::optional<ModuleKind> kind = module_kind_for_type(type);
  return kind ? module_outputs(*kind) : Names{};
}

}  // namespace engine
