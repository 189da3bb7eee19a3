#include "engine/src/design/copy_pitch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/saturating.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// A key's distance from a voice's own key is held to four octaves either way.
constexpr double kCopyMostOffset = 48.0;

std::string copy_pitch_name(std::size_t voice) {
  return std::string(copy_voice_rows()[voice].id) + "_pitch";
}

double copy_pitch_of(const CopyVoicePick& pick, double pitch_control) {
  return std::pow(2.0, (pick.offset + pitch_control) / 12.0) * copy_voice_rows()[pick.voice].freq1;
}

}  // namespace

CopyVoicePick copy_voice_for_note(double note, double voice_control) {
  const double key = common::round_half_away(note);
  const auto rows = copy_voice_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (key == static_cast<double>(rows[i].note)) return {i, 0.0};
  }
  // read_position gives 0 for a control that is no number.
  const std::size_t voice = std::max<std::size_t>(read_position(voice_control, 1, kCopyVoiceCount), 1) - 1;
  const double offset = clamp_to(key - static_cast<double>(rows[voice].note), -kCopyMostOffset, kCopyMostOffset);
  return {voice, offset};
}

double copy_note_pitch(const EngineDesign& design, double note) {
  const ControlValues values = trimmed_control_values(design);
  const CopyVoicePick pick = copy_voice_for_note(note, control_value(design.controls, "voice", values));
  return copy_pitch_of(pick, control_value(design.controls, copy_pitch_name(pick.voice), values));
}

CopyPitchBinding::CopyPitchBinding(const EngineDesign& design, const TrimmedSlots& values)
    : copy(design_facts(design).copy_pitch), voice(values.slot("voice")) {
  for (std::size_t i = 0; i < pitch.size(); ++i) pitch[i] = values.slot(copy_pitch_name(i));
}

double copy_note_pitch(const CopyPitchBinding& bound, const TrimmedSlots& values, double note) {
  const CopyVoicePick pick = copy_voice_for_note(note, values.value(bound.voice));
  return copy_pitch_of(pick, values.value(bound.pitch[pick.voice]));
}

}  // namespace engine
