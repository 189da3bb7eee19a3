/*
 * Gathers the Copy's controls into one plain record, by slot or by name. The binding turns control
 * names into slots once, and the slot form then reads values through it without building a string.
 * The name form lays the overrides over the design's values and looks up each control by name.
 * Both forms rely on the same pad naming, so they stay in step.
 */
#include "engine/src/models/copy/copy_settings.h"

#include <string>
#include <string_view>

namespace engine {
namespace {

std::string copy_pad_control(std::size_t pad, std::string_view item) {
  // The name is the pad row's id, an underscore and the item, so an id of "tom" would give
  // "tom_start". Changing an id in the table renames its four controls.
  return std::string(copy_voice_rows()[pad].id) + "_" + std::string(item);
}

// The four controls of every pad through `read(name)`, then the two of the
// model.
template <class Read>
CopySettings copy_read_all(Read read) {
  CopySettings settings;
  settings.out_level = read("out_level");
  settings.voice = read("voice");
  for (std::size_t p = 0; p < kCopyVoiceCount; ++p) {
    CopyPadSettings& pad = settings.pads[p];
    pad.start = read(copy_pad_control(p, "start"));
    pad.pitch = read(copy_pad_control(p, "pitch"));
    pad.level = read(copy_pad_control(p, "level"));
    pad.decay = read(copy_pad_control(p, "decay"));
  }
  return settings;
}

}  // namespace

CopyBinding::CopyBinding(const TrimmedSlots& values)
    : out_level(values.slot("out_level")), voice(values.slot("voice")) {
  for (std::size_t p = 0; p < kCopyVoiceCount; ++p) {
    // The braces fill the fields in declared order (start, pitch, level, decay), so reordering the
    // struct would silently swap controls.
    pads[p] = {values.slot(copy_pad_control(p, "start")), values.slot(copy_pad_control(p, "pitch")),
               values.slot(copy_pad_control(p, "level")), values.slot(copy_pad_control(p, "decay"))};
  }
}

CopySettings copy_settings(const CopyBinding& binding, const TrimmedSlots& values) {
  CopySettings settings;
  settings.out_level = values.value(binding.out_level);
  settings.voice = values.value(binding.voice);
  for (std::size_t p = 0; p < kCopyVoiceCount; ++p) {
    const CopyBinding::Pad& slots = binding.pads[p];
    settings.pads[p] = {values.value(slots.start), values.value(slots.pitch), values.value(slots.level),
                        values.value(slots.decay)};
  }
  return settings;
}

CopySettings copy_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  // The lambda holds `values` by reference, which is fine because the reads finish before this
  // function returns.
  return copy_read_all([&](const std::string& name) { return control_value(design.controls, name, values); });
}

}  // namespace engine
