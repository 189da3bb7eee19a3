/*
 * Rewrites a design's components in two passes. The first sets descriptions and modelling notes by
 * the component's kind. Between the passes, the manual's values and disputes that mention a clock
 * are gathered once, and the second pass writes them into every clock part. The order matters,
 * because the first pass may replace the modelling notes as a whole while the second inserts into
 * them.
 */
#include "engine/src/design/wave_adjustments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/design/shared_functions.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/tables/wave.h"

namespace engine {
namespace {

// A kind of stage the Wave model's parts stand for: its word, its code and
// the description the model gives it (none keeps the part's own).
struct WaveStageText {
  std::string_view kind;
  StageKind code;
  std::optional<std::string_view> description;
};

constexpr auto kWaveStageTexts = std::to_array<WaveStageText>({
    {"oscillator", StageKind::Oscillator, "wavetable oscillator"},
    {"envelope", StageKind::Envelope, "ADSR envelope"},
    {"clock", StageKind::Clock, "crystal clock (structural)"},
    {"lfo", StageKind::Lfo, std::nullopt},
    {"filter", StageKind::Filter, std::nullopt},
    {"amplifier", StageKind::Amplifier, std::nullopt},
    {"vca", StageKind::Vca, std::nullopt},
    {"mixer", StageKind::Mixer, std::nullopt},
});

constexpr std::string_view kWaveClockKind = "clock";
constexpr std::string_view kWaveClockNetWord = "CLOCK";

// What the manual's model states about the clock, gathered once for every
// clock part.
struct WaveClockReadings {
  std::vector<std::string> readings;
  PageList pages;
  std::optional<std::string> block;
  std::optional<std::string> summary;
  std::optional<std::string> dispute;
};

// Matches the kind exactly and gives null for a kind outside the table, which leaves such a
// component's texts alone.
const WaveStageText* wave_stage_text(std::string_view kind) {
  const auto* at = std::ranges::find(kWaveStageTexts, kind, &WaveStageText::kind);
  return at == kWaveStageTexts.end() ? nullptr : at;
}

// The block a clock value applies to: its text up to the first "," or "&",
// matched by slug against each block's name or id.
std::optional<std::string> wave_clock_block(const std::vector<ModelBlock>& blocks, std::string_view applies_to) {
  // Without a separator `find_first_of` gives npos and the whole text is taken. "Voice Board &
  // CPU" is looked up as "Voice Board ".
  const std::string wanted = slugify(applies_to.substr(0, applies_to.find_first_of(",&")));
  for (const ModelBlock& block : blocks) {
    // Either match yields the block's id, and the first block in the list wins.
    if (slugify(block.name) == wanted || slugify(block.id) == wanted) return block.id;
  }
  return std::nullopt;
}

// Every matching value adds a reading and its pages, but the block comes from the first value
// whose target resolves and the summary from the last value read.
void wave_read_clock_values(const ManualModel& manual, WaveClockReadings& clock) {
  for (const ModelValue& value : manual.values) {
    if (!text_mentions_clock(value.name)) continue;
    // The trim drops the space left behind when a value has no unit: "8 " becomes "8".
    const std::string figure(trim_white_space(fmt::format("{} {}", value.value, value.unit.value_or(""))));
    const std::string pages = format_pages(value.pages);
    clock.pages.insert(clock.pages.end(), value.pages.begin(), value.pages.end());
    clock.readings.push_back(fmt::format("{}: {} ({}, {} in the manual's model)", value.name, figure, pages,
                                         value.status));
    // Tried again for each value until one names a known block; after that the block stays.
    if (!clock.block && value.applies_to) clock.block = wave_clock_block(manual.blocks, *value.applies_to);
    clock.summary = fmt::format("{} is {} on {}", value.name, figure, pages);
  }
}

void wave_read_clock_disputes(const ManualModel& manual, WaveClockReadings& clock) {
  for (const nlohmann::json& entry : manual.disputes) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    const auto readings = entry.find("readings");
    // The disputes are free-form JSON, so an entry without a string name and an array of readings
    // is passed over instead of throwing in `get_ref`.
    if (name == entry.end() || !name->is_string() || readings == entry.end() || !readings->is_array()) continue;
    const auto& name_text = name->get_ref<const std::string&>();
    if (!text_mentions_clock(name_text)) continue;
    std::string joined;
    for (const nlohmann::json& reading : *readings) {
      // Readings that are not strings are left out. "8 MHz" and "12 MHz" join as "8 MHz against 12
      // MHz".
      if (!reading.is_string()) continue;
      if (!joined.empty()) joined += " against ";
      joined += reading.get_ref<const std::string&>();
    }
    clock.readings.push_back(fmt::format("{} is listed among the model's disputes: {}", name_text, joined));
    // Moved only after the line above has formatted it. With several clock disputes the last one
    // is kept here, while `readings` lists them all.
    clock.dispute = std::move(joined);
  }
}

WaveClockReadings wave_clock_readings(const ManualModel& manual) {
  WaveClockReadings clock;
  wave_read_clock_values(manual, clock);
  wave_read_clock_disputes(manual, clock);
  // `unique` drops only neighbouring repeats, so the pages are sorted first: 7, 3, 7 ends as 3, 7.
  std::ranges::sort(clock.pages);
  const auto repeats = std::ranges::unique(clock.pages);
  clock.pages.erase(repeats.begin(), repeats.end());
  return clock;
}

std::optional<std::string> wave_clock_note(const WaveClockReadings& clock) {
  // The note is built around a stated figure, so a dispute alone yields none, though it still
  // appears among the readings.
  if (!clock.summary) return std::nullopt;
  if (!clock.dispute) {
    return fmt::format(
        "the manual's model states it: {}; the engine reads the figure out of the model and does not use it, "
        "since it has no processor to clock",
        *clock.summary);
  }
  return fmt::format(
      "the manual's model states it: {}, and lists the reading among its disputes ({}); the engine reads the "
      "stated figure out of the model and does not use it, since it has no processor to clock",
      *clock.summary, *clock.dispute);
}

void wave_stage_texts(DesignComponent& component) {
  const WaveStageText* text = wave_stage_text(component.kind);
  if (text == nullptr) return;
  if (text->description) component.kind_description = std::string(*text->description);
  // Replaces all the notes the component had, and leaves them when there is no note for the code.
  if (auto notes = mixer_stage_note(text->code)) component.modelling_notes = std::move(*notes);
}

void wave_clock_part(DesignComponent& component, const WaveClockReadings& clock,
                     const std::optional<std::string>& note) {
  // Put in front, so the notes already there follow it.
  if (note) component.modelling_notes.insert(component.modelling_notes.begin(), *note);
  // Assigned, not appended, so the net lines added below do not pile up when the pass runs again.
  component.notes = clock.readings;
  for (const std::string& net : component.nets) {
    std::string upper = net;
    std::ranges::transform(upper, upper.begin(), [](char c) {
      // `toupper` is undefined for negative values, which a plain char may hold, hence the cast to
      // unsigned char first.
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    // Only the copy is in upper case: a net "Clock_In" matches, and the note shows it as the
    // design spells it.
    if (upper.find(kWaveClockNetWord) != std::string::npos) {
      component.notes.push_back(fmt::format("the design's own net for it is {}", net));
    }
  }
  // Pages and block are replaced only when the manual gave some; otherwise the part keeps its own.
  if (!clock.pages.empty()) component.pages = clock.pages;
  if (clock.block) component.block = clock.block;
}

}  // namespace

void wave_adjustments(EngineDesign& design) {
  for (DesignComponent& component : design.components) wave_stage_texts(component);
  const WaveClockReadings clock = wave_clock_readings(design.manual);
  const std::optional<std::string> note = wave_clock_note(clock);
  for (DesignComponent& component : design.components) {
    if (component.kind == kWaveClockKind) wave_clock_part(component, clock, note);
  }
}

}  // namespace engine
