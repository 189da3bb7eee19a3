// Compiling the Norb44 voice's 64 route slots: voice routes onto a part's
// own settings, Pellam routes as Sound route rows for the modulation plan.
// Runs beside the audio thread (or in place offline); allocates.

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/sound_route.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/norb44_route_destinations.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/models/norb44/mod/norb44_mod.h"

namespace engine {

namespace {

// The voice destinations follow "a_" in positions 1 to 31 of the list.
constexpr std::size_t kModcVoiceFirst = 1;
// Made up of 19 single names, two groups of four envelope stages and 4 single names after them,
// which gives kinds 0 to 24.
constexpr std::size_t kModcVoiceCount = 31;
// Kinds 19 and 20 each span four names (the envelope stages a, d, s, r).
constexpr std::size_t kModcFilterEnvFirst = 19;
constexpr std::size_t kModcStageCount = 4;
constexpr std::uint8_t kModcCutoff = 11;
constexpr std::uint8_t kModcFilterEnv = 19;
constexpr std::uint8_t kModcAmpEnv = 20;
constexpr std::uint8_t kModcLfoRate = 21;

// Sources a route reads as -1..1: the LFOs, random sources, combiners and
// mod lanes, the macros and the XY pad, key, pitch bend, MPE pitch and the
// unison index.
constexpr bool modc_source_bipolar(std::uint8_t source) {
  // Takes the zero-based source number, the triple's source less one. The range test relies on the
  // bipolar sources between the LFOs and the XY pad being numbered without a gap.
  return (source >= pellam::kSourceLfo1 && source <= pellam::kSourceXyY) || source == pellam::kSourceKey ||
         source == 38 || source == 41 || source == pellam::kSourceUnison;
}

// Stage 2 is the sustain level, which moves linearly, while the other stages are times. Log is
// only a request here: apply_voice_routes falls back to linear when the route's minimum is not
// above 0.
bool modc_log_law(const Norb44VoiceDestination& destination) {
  switch (destination.kind) {
    case kModcCutoff:
    case kModcLfoRate: return true;
    case kModcFilterEnv:
    case kModcAmpEnv: return destination.stage != 2;
    default: return false;
  }
}

std::string_view modc_error_words(pellam::CompileErrorKind kind) {
  switch (kind) {
    case pellam::CompileErrorKind::TooManyRoutes: return "too many routes";
    case pellam::CompileErrorKind::UnknownSource: return "unknown source";
    case pellam::CompileErrorKind::UnknownDestination: return "unknown destination";
    case pellam::CompileErrorKind::NotModulatable: return "destination not modulatable";
    case pellam::CompileErrorKind::BadSlot: return "bad slot";
  }
  // Reached only by a kind the switch does not list, so a kind added later still gets some
  // wording.
  return "refused";
}

std::string modc_refusal(const pellam::SoundRoute& row, const pellam::CompileError& error) {
  std::string line = "route ";
  line += std::to_string(row.slot);
  line += " (";
  line += row.src;
  line += " -> ";
  line += row.dst;
  line += ") left out: ";
  line += modc_error_words(error.kind);
  if (!error.text.empty()) {
    line += " \"";
    line += error.text;
    line += "\"";
  }
  return line;
}

// The result points into `controls`, so it lives no longer than that storage. A null result leaves
// the route on its default range of 0..1.
const Control* modc_find_control(std::span<const Control> controls, std::string_view name) {
  const auto found = std::find_if(controls.begin(), controls.end(), [name](const Control& c) { return c.name == name; });
  return found == controls.end() ? nullptr : &*found;
}

}  // namespace

// Turns a place in the destination list into a kind and stage, so reordering the list changes what
// routes reach.
std::optional<Norb44VoiceDestination> voice_destination(std::string_view name) {
  const std::vector<std::string>& names = norb44_route_destinations();
  for (std::size_t n = 0; n < kModcVoiceCount; ++n) {
    // Only the "a_" names are searched; substr(2) drops that prefix, and the same result serves
    // part B.
    if (std::string_view(names[kModcVoiceFirst + n]).substr(2) != name) continue;
    if (n < kModcFilterEnvFirst) return Norb44VoiceDestination{static_cast<std::uint8_t>(n), 0};
    const std::size_t staged = n - kModcFilterEnvFirst;
    if (staged < 2 * kModcStageCount) {
      // For example n = 25 gives staged 6, so kind 19 + 6 / 4 = 20 and stage 6 % 4 = 2, the amp
      // envelope's sustain.
      return Norb44VoiceDestination{static_cast<std::uint8_t>(kModcFilterEnv + staged / kModcStageCount),
                                    static_cast<std::uint8_t>(staged % kModcStageCount)};
    }
    // Eight staged names take up two kinds, so later names shift down by 6: n = 27 becomes kind 21
    // and n = 30 becomes kind 24.
    return Norb44VoiceDestination{static_cast<std::uint8_t>(n - 2 * (kModcStageCount - 1)), 0};
  }
  return std::nullopt;
}

void compile_pellam_rows(Norb44RouteCompile& out, std::span<const pellam::SoundRoute> rows,
                         const Norb44PlanCompiler& compile) {
  auto whole = compile(rows);
  if (whole) {
    out.compiled = std::move(*whole);
    return;
  }

  // Keep the routes that compile on their own, in slot order.
  std::vector<pellam::SoundRoute> kept;
  // One entry per row, empty for a row that compiled, so that index n matches rows[n] below.
  std::vector<std::optional<pellam::CompileError>> alone_errors;
  for (const pellam::SoundRoute& row : rows) {
    auto alone = compile(std::span<const pellam::SoundRoute>(&row, 1));
    if (alone) {
      kept.push_back(row);
      alone_errors.emplace_back();
    } else {
      alone_errors.emplace_back(alone.error());
    }
  }
  // Rows that pass alone can still fail together, so the kept set needs its own compile. With
  // nothing kept this already asks for the empty plan.
  auto fallback = compile(kept);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    // A row's own error takes precedence; rows that passed alone are reported with the joint error
    // only if the kept set failed too.
    if (alone_errors[n]) {
      out.refused.push_back(modc_refusal(rows[n], *alone_errors[n]));
    } else if (!fallback) {
      out.refused.push_back(modc_refusal(rows[n], fallback.error()));
    }
  }
  if (fallback) {
    out.compiled = std::move(*fallback);
    return;
  }
  // Not even those together: no Pellam route at all, so that none the user
  // removed keeps sounding.
  auto empty = compile({});
  if (empty) out.compiled = std::move(*empty);
}

// Amounts play no part here: voice routes read theirs by slot when applied, so an amount can move
// without a new compile.
Norb44RouteCompile compile_route_set(const Norb44RouteSignature& signature, std::span<const Control> controls,
                                     const pellam::CurveSet& curves) {
  Norb44RouteCompile out;
  out.signature = signature;
  const std::vector<std::string>& destinations = norb44_route_destinations();
  const pellam::ParamTableView& table = pellam::param_table_view();

  std::vector<pellam::SoundRoute> rows;
  for (std::size_t slot = 0; slot < kNorb44ModSlots; ++slot) {
    const Norb44RouteTriple& triple = signature[slot];
    // Source numbers count from 1, and 0 means the slot has no source. This check also makes the
    // subtraction and narrowing below lossless.
    if (triple.source < 1 || triple.source > pellam::kModSourceCount) continue;
    if (triple.destination >= destinations.size()) continue;
    const std::string& key = destinations[triple.destination];
    if (key == "none") continue;
    const auto source = static_cast<std::uint8_t>(triple.source - 1);
    // Held to 7 before narrowing: a curve of 256 becomes 7, where casting first would wrap it to
    // 0.
    const auto curve = static_cast<std::uint8_t>(std::min<std::uint64_t>(triple.curve, 7));

    const bool part_key = key.size() > 2 && (key[0] == 'a' || key[0] == 'b') && key[1] == '_';
    // A key with a part prefix that names no voice destination falls through to the Pellam
    // look-up.
    if (const auto voice = part_key ? voice_destination(std::string_view(key).substr(2)) : std::nullopt) {
      Norb44Route route;
      route.kind = voice->kind;
      route.stage = voice->stage;
      // Zero-based, as it indexes the amounts, while the Pellam row below carries slot + 1.
      route.slot = static_cast<std::uint8_t>(slot);
      route.part = key[0] == 'a' ? 0 : 1;
      if (const Control* control = modc_find_control(controls, key)) {
        route.min = control->min;
        route.max = control->max;
      }
      route.log = modc_log_law(*voice);
      route.bipolar = modc_source_bipolar(source);
      route.motion = pellam::is_motion_source(source);
      route.curve = curve;
      route.source = source;
      out.voice_routes.push_back(route);
      continue;
    }

    std::string dotted = dotted_key(key);
    // A key the table lacks is dropped without an entry in `refused`, which only covers rows
    // handed to the compiler.
    if (!table.find(dotted)) continue;
    pellam::SoundRoute row;
    row.slot = static_cast<std::uint8_t>(slot + 1);
    row.src = std::string(pellam::kModSourceKeys[source]);
    row.dst = std::move(dotted);
    row.viaAmt = 1.0f;
    row.smooth = {0.0f, 0.0f};
    row.pol = modc_source_bipolar(source) ? 1 : 0;
    row.mode = 0;
    row.curve = curve;
    rows.push_back(std::move(row));
  }

  // The count and the layer flags describe the rows asked for, so they include any that the
  // compile then refuses.
  out.pellam_route_count = rows.size();
  for (const pellam::SoundRoute& row : rows) {
    if (row.dst.size() > 1 && row.dst.starts_with("a.")) out.layer_a_reached = true;
    if (row.dst.size() > 1 && row.dst.starts_with("b.")) out.layer_b_reached = true;
  }

  // Capturing by reference is enough because the compiler is called only before
  // compile_pellam_rows returns.
  compile_pellam_rows(out, rows, [&table, &curves](std::span<const pellam::SoundRoute> given) {
    return pellam::compile_mod_plan(given, table, curves);
  });
  return out;
}

}  // namespace engine
