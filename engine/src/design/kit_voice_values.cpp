/*
 * Lets one set of generic controls, such as "voice_level", stand for the same control of whichever
 * kit voice a selector picks. Two constant tables describe the Dust and the Console, and the same
 * code serves both. On values, a held generic figure is written to the selected voice's own
 * control and the generic then shows what that control reads. On edits, the generic key or slot is
 * redirected to the voice's own. Each job exists by name, on maps and commands, and by slot, in
 * KitVoiceSlots, and the two forms must agree on selection, order and defaults.
 */
#include "engine/src/design/kit_voice_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ranges>
#include <span>
#include <string>
#include <utility>

#include "common/saturating.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/model_facts.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/console.h"

namespace engine {
namespace {

using FieldPair = std::pair<std::string_view, std::string_view>;  // generic control, field word

// The order of these pairs is also the column order of the flat voice lists built below, where an
// entry sits at voice x fields + field.
constexpr std::array<FieldPair, 4> kDustFields{{{"voice_start", "start"},
                                                {"voice_level", "level"},
                                                {"voice_tune", "tune"},
                                                {"voice_decay", "decay"}}};

constexpr std::array<FieldPair, 4> kConsoleFields{{{"voice_level", "level"},
                                                   {"voice_pitch", "pitch"},
                                                   {"voice_decay", "decay"},
                                                   {"voice_noise", "noise"}}};

// Views of constant arrays, so a table owns nothing and can be copied or pointed to freely.
// default_select counts from 1, as the selector does.
struct KitTable {
  bool (*present)(const EngineDesign&);
  std::string_view selector;
  double default_select;
  std::span<const std::string_view> voices;
  std::span<const FieldPair> fields;
};

constexpr KitTable kDust{is_dust_design, "scan", 15.0, kDustSources, kDustFields};
constexpr KitTable kConsole{is_console_design, "voice", 2.0, kConsoleVoiceKeys, kConsoleFields};

// The selector is 1-based and held to the kit's voices; a value that is not
// finite counts as the table's default.
std::size_t selected_index(double default_select, std::size_t voices, std::optional<double> held) {
  // With 8 voices, 3.4 rounds to 3 and gives index 2, 0 gives index 0 and 99 gives index 7.
  // `voices` must be at least 1, or the final subtraction wraps.
  double x = held ? common::round_half_away(*held) : default_select;
  // Has to come before the clamp: an infinity would otherwise pick the first or last voice, and a
  // NaN would pass through min and max into the integer cast.
  if (!std::isfinite(x)) x = default_select;
  return static_cast<std::size_t>(std::min(std::max(x, 1.0), static_cast<double>(voices))) - 1;
}

template <class Map>
std::size_t selected_index(double default_select, std::size_t voices, std::string_view selector,
                           const Map& values) {
  const auto found = values.find(selector);
  // A selector missing from the map is passed on as no value, which selects the default; it is not
  // read as 0.
  return selected_index(default_select, voices,
                        found == values.end() ? std::nullopt
                                              : std::optional<double>(found->second));
}

template <class Map>
std::size_t selected_index(const KitTable& kit, const Map& values) {
  return selected_index(kit.default_select, kit.voices.size(), kit.selector, values);
}

std::string voice_control(std::string_view voice, std::string_view field) {
  std::string name(voice);
  name += '_';
  name += field;
  return name;
}

void selected_voice_values(const KitTable& kit, const EngineDesign& design,
                           ControlValues& values) {
  if (!kit.present(design)) return;
  // Chosen once, before the loop writes to the map, so all fields go to the same voice.
  const std::size_t voice = selected_index(kit, values);
  for (const auto& [generic, field] : kit.fields) {
    std::string own = voice_control(kit.voices[voice], field);
    // A held generic figure wins over the voice's own. If "voice_level" is held at 0.7, the
    // selected voice's level becomes 0.7; if it is not held, the voice's level stays and is shown.
    if (const auto held = values.find(generic); held != values.end()) {
      values.insert_or_assign(own, held->second);
    }
    // Read after the write above, so it sees the new figure. The generic is held from here on: a
    // second run on the same map with another selector would copy this voice's figures to the new
    // voice.
    const double shown = control_value(design.controls, own, values);
    values.insert_or_assign(std::string(generic), shown);
  }
}

CommandRequest voice_values(const KitTable& kit, const EngineDesign& design,
                            CommandRequest command) {
  // A design without this kit, another command type or a payload that is not an object gets its
  // command back unchanged.
  if (!kit.present(design) || command.type != "panel.set" || !command.payload.is_object()) {
    return command;
  }
  const auto key = command.payload.find("key");
  if (key == command.payload.end() || !key->is_string()) return command;
  // Refers to the string inside the payload, so it must not be read once *key has been assigned.
  const std::string& name = key->get_ref<const std::string&>();
  const auto pair = std::ranges::find(kit.fields, std::string_view(name), &FieldPair::first);
  if (name.empty() || pair == kit.fields.end()) return command;
  // The voice comes from the selector stored in the document. With the Console's selector at 2,
  // "voice_pitch" becomes the pitch control of the voice at index 1.
  const std::size_t voice = selected_index(kit, design.document.controls);
  *key = voice_control(kit.voices[voice], pair->second);
  return command;
}

}  // namespace

std::size_t dust_scan(const ControlValues& values) { return selected_index(kDust, values); }

std::size_t console_voice_select(const ControlValues& values) {
  return selected_index(kConsole, values);
}

void dust_selected_voice_values(const EngineDesign& design, ControlValues& values) {
  selected_voice_values(kDust, design, values);
}

void console_selected_voice_values(const EngineDesign& design, ControlValues& values) {
  selected_voice_values(kConsole, design, values);
}

// "voice_level" and "voice_decay" are generic in both kits, so for a design with both, the order
// in which the two redirects run decides which kit gets the edit.
CommandRequest dust_voice_values(const EngineDesign& design, CommandRequest command) {
  return voice_values(kDust, design, std::move(command));
}

CommandRequest console_voice_values(const EngineDesign& design, CommandRequest command) {
  return voice_values(kConsole, design, std::move(command));
}

// Binds at most one kit and makes the voices' names ahead of time, so that redirect need not build
// a string. Without a kit the generic list stays empty and redirect returns any key as it came.
KitVoiceKeys::KitVoiceKeys(const EngineDesign& design) {
  const KitVoices voices = design_facts(design).kit_voices;
  const KitTable* kit = voices == KitVoices::Dust      ? &kDust
                        : voices == KitVoices::Console ? &kConsole
                                                       : nullptr;
  if (kit == nullptr) return;
  selector_ = kit->selector;
  default_select_ = kit->default_select;
  voice_count_ = kit->voices.size();
  for (const auto& [generic, field] : kit->fields) generic_.push_back(generic);
  for (const std::string_view voice : kit->voices) {
    for (const auto& [generic, field] : kit->fields) own_.push_back(voice_control(voice, field));
  }
}

std::string_view KitVoiceKeys::redirect(const EngineDesign& design, std::string_view key) const {
  const auto field = std::ranges::find(generic_, key);
  if (key.empty() || field == generic_.end()) return key;
  const std::size_t voice =
      selected_index(default_select_, voice_count_, selector_, design.document.controls);
  // With four fields, voice index 1 and field 2 give entry 6. The view points into own_, so it is
  // valid no longer than this object, whereas an unmatched key is the caller's own view.
  return own_[voice * generic_.size() + static_cast<std::size_t>(field - generic_.begin())];
}

KitVoiceSlots::KitVoiceSlots(const EngineDesign& design, const TrimmedSlots& values) {
  // The order of the values in force: the Console's step, then the Dust's.
  for (const KitTable* table : {&kConsole, &kDust}) {
    if (!table->present(design)) continue;
    Kit kit;
    kit.selector = values.slot(table->selector);
    kit.default_select = table->default_select;
    kit.voice_count = table->voices.size();
    // An absent control is still pushed, as an empty slot, because the index arithmetic relies on
    // every field keeping its column.
    for (const auto& [generic, field] : table->fields) kit.generic.push_back(values.slot(generic));
    for (const std::string_view voice : table->voices) {
      for (const auto& [generic, field] : table->fields) {
        kit.per_voice.push_back(values.slot(voice_control(voice, field)));
      }
    }
    for (const auto& slots : {std::span(&kit.selector, 1), std::span(kit.generic),
                              std::span(kit.per_voice)}) {
      for (const std::optional<std::size_t>& slot : slots) {
        if (slot) touched_.push_back(*slot);
      }
    }
    kits_.push_back(std::move(kit));
  }
  // Sorted for the binary search in touches. Duplicates go because the two kits can share generic
  // slots, and a slot needs resetting just once.
  std::ranges::sort(touched_);
  touched_.erase(std::ranges::unique(touched_).begin(), touched_.end());
}

bool KitVoiceSlots::touches(std::size_t slot) const {
  return std::ranges::binary_search(touched_, slot);
}

void KitVoiceSlots::apply(const EngineDesign& design, TrimmedSlots& values) const {
  // All the touched slots are refreshed before the step, which reads the selector and generics and
  // would otherwise start from what an earlier step wrote.
  for (const std::size_t slot : touched_) values.refresh_slot(design, slot);
  step(values);
}

void KitVoiceSlots::follow(TrimmedSlots& values) const {
  // The same reset without the design: restore takes the place of refresh_slot, and the step that
  // follows is identical.
  for (const std::size_t slot : touched_) values.restore(slot);
  step(values);
}

std::optional<std::size_t> KitVoiceSlots::target(const TrimmedSlots& values, std::size_t slot) const {
  // The Dust's table first, as the "panel.set" redirect takes it where a
  // design has both kits' blocks.
  for (const Kit& kit : std::views::reverse(kits_)) {
    // The wanted slot is wrapped in an optional that holds a value, so the empty entries of absent
    // controls never match.
    const auto field = std::ranges::find(kit.generic, std::optional<std::size_t>(slot));
    if (field == kit.generic.end()) continue;
    // Uses the stored selector, where step uses the held one; this matches redirect, which reads
    // the document's controls.
    const std::size_t voice = selected_index(kit.default_select, kit.voice_count,
                                             kit.selector ? values.stored(*kit.selector) : std::nullopt);
    // Empty when the design lacks the voice's own control. A slot that is no kit's generic is
    // returned as itself below.
    return kit.per_voice[voice * kit.generic.size() + static_cast<std::size_t>(field - kit.generic.begin())];
  }
  return slot;
}

void KitVoiceSlots::step(TrimmedSlots& values) const {
  // The Console goes first, so for a slot both kits share, the Dust's step starts from what the
  // Console's left there.
  for (const Kit& kit : kits_) {
    const std::size_t fields = kit.generic.size();
    const std::size_t voice = selected_index(
        kit.default_select, kit.voice_count, kit.selector ? values.held(*kit.selector) : std::nullopt);
    for (std::size_t field = 0; field < fields; ++field) {
      const std::optional<std::size_t> generic = kit.generic[field];
      const std::optional<std::size_t> own = kit.per_voice[voice * fields + field];
      if (!generic) continue;
      // Needs both sides: without a held figure there is nothing to pass on, and without an own
      // slot there is nowhere to put it.
      if (const std::optional<double> held = values.held(*generic); held && own) {
        values.set(*own, *held);
      }
      // A voice control the design lacks reads 0, as `control_value` has it.
      values.set(*generic, values.value(own));
    }
  }
}

}  // namespace engine
