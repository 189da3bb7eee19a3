#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/catalogue/model_stages.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

struct Norb44Stage {
  std::string_view id;
  std::string_view label;
  std::string_view kind_word;
  std::string_view key;
  std::string_view block;
  // The sentence is `lead`, the block's pages in brackets, then `tail`; the
  // pages stand inside the parentheses `lead` opens.
  std::string_view lead;
  std::string_view tail;
  // Blocks that must all be present for the stage to be pushed; none means
  // always. The stage's own block is the first of them.
  std::array<std::string_view, 6> needs;
};

// The manual model's blocks are looked up by id, so the ids here are the
// contract with the document, not wording.
constexpr std::array<Norb44Stage, 10> kStages{{
    {"MODEL_NORB44", "NORB44", "Oscillator", "norb44", "voice-pool",
     "the model names a pool of sixteen voices shared by two parts (",
     "); the engine realises sixteen voices, the oldest stolen, each of two oscillators through a "
     "left and a right filter section",
     {}},
    {"MODEL_NORB44_ROUTER", "NORB44 MODE ROUTER", "ModelStage", "router-norb44", "mode-router",
     "the model names the single, dual and split modes (",
     "); the engine routes each key to part A, to both parts or to the part its side of the split "
     "names",
     {}},
    {"MODEL_NORB44_OSCILLATORS", "NORB44 OSCILLATORS", "ModelStage", "oscillators-norb44", "osc-1",
     "the model names oscillator 1 of seven waves with the supersaw of twelve detuned sawtooth "
     "waves, and oscillator 2 of five waves with a link (",
     "); the engine renders both band-limited", {}},
    {"MODEL_NORB44_FILTERS", "NORB44 BINAURAL FILTERS", "ModelStage", "filters-norb44",
     "filter-left",
     "the model names a left and a right filter section, each with its own cutoff and resonance "
     "offset (",
     "); the engine runs one state-variable section per side", {}},
    {"MODEL_NORB44_ENVELOPES", "NORB44 ENVELOPES", "ModelStage", "envelopes-norb44",
     "filter-envelope",
     "the model names a filter envelope and an amplifier envelope of attack, decay, sustain and "
     "release (",
     ")", {}},
    {"MODEL_NORB44_LFO", "NORB44 LFO", "ModelStage", "lfo-norb44", "lfo",
     "the model names an LFO to the pitch, the filter and the amplifier (", ")", {}},
    {"MODEL_NORB44_PELLAM", "NORB44 PELLAM SOURCES AND FILTERS", "ModelStage", "pellam-norb44",
     "pellam-sources",
     "the model names the Pellam layer's sources S1 to S3 on the Analogue, Wavetable, Harmonic and "
     "Modal engines with shapes, unison and chord, its sub and noise, its analogue core, its "
     "eighteen filter types and F2 (",
     "); the engine realises them as the Pellam layer's sources and filters, held in "
     "engine/pellam/pellam-params/layer_rows.cpp",
     {"pellam-sources", "pellam-sub-noise", "pellam-core", "pellam-filters"}},
    {"MODEL_NORB44_MODULATION", "NORB44 PELLAM MODULATION", "ModelStage", "modulation-norb44",
     "pellam-modulators",
     "the model names the Pellam modulators, four Mod envelopes, eight LFOs, four Randoms and four "
     "Combiners, its 64-route matrix, macros, quick controls and XY pad, and its voices, glide, "
     "Key and Scale and tuning (",
     "); the engine realises them as the Pellam layer's modulation and pattern player, held in "
     "engine/pellam/pellam-params/mod_source_rows.cpp and "
     "engine/pellam/pellam-params/sound_rows.cpp",
     {"pellam-modulators", "pellam-matrix", "pellam-performance", "pellam-voices"}},
    {"MODEL_NORB44_EFFECTS", "NORB44 PELLAM EFFECTS AND ARP", "ModelStage", "effects-norb44",
     "pellam-racks",
     "the model names the Pellam layer's four effect racks, two part inserts, an Aux send and a "
     "Master rack, its 25 effect units and an Arp a part (",
     "); the engine realises them as the Pellam layer's effect racks, held in "
     "engine/pellam/pellam-params/fx_rows.cpp",
     {"pellam-racks", "pellam-effects", "pellam-arp"}},
    {"MODEL_NORB44_CONSOLE", "NORB44 CONSOLE", "ModelStage", "console-norb44", "console",
     "the model names a console of two strips with mute, solo and three post-fader sends, a "
     "distortion, a spring tank of three bronze springs of 300 mm and a delay as send effects, and "
     "a binaural master filter (",
     "); the engine realises them as its distortion and delay circuits, a spring waveguide and a "
     "state-variable section per ear, held in engine/src/fx/ and engine/src/models/norb44/console/norb44_console.cpp",
     {"console", "distortion", "spring-tank", "delay", "master-filter-left",
      "master-filter-right"}},
}};

std::string bracketed_pages(const ModelBlock* block) {
  if (block == nullptr) return {};
  return "[" + page_list_text(block->pages) + "]";
}

}  // namespace

std::optional<StageList> norb44_stages(Ir& ir, std::span<const ModelBlock> blocks) {
  for (std::string_view required : {"voice-pool", "filter-left", "filter-right"}) {
    if (block_by_id(blocks, required) == nullptr) return std::nullopt;
  }
  StageList stages;
  for (const Norb44Stage& stage : kStages) {
    bool present = true;
    for (std::string_view needed : stage.needs) {
      present = present && (needed.empty() || block_by_id(blocks, needed) != nullptr);
    }
    if (!present) continue;
    const ModelBlock* block = block_by_id(blocks, stage.block);
    std::string text = std::string(stage.lead) + bracketed_pages(block) + std::string(stage.tail);
    push_manual_stage(stages, ir, stage.id, stage.label, stage.kind_word, stage.key, block,
                      std::move(text));
  }
  return stages;
}

}  // namespace engine
