#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/catalogue/model_stages.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

// The names of the components the netlist draws itself, parts left out.
std::vector<std::string> drawn_names(const Ir& ir) {
  std::vector<std::string> names;
  for (const IrComponent& component : ir.components) {
    if (!is_part_component(component)) names.emplace_back(component_display_text(component));
  }
  return names;
}

// Where the netlist already draws the block, the stage says that it stands
// for the drawn one.
std::string drawn_clause(std::span<const std::string> drawn, std::string_view word) {
  const std::string word_slug = slugify(word);
  for (const std::string& name : drawn) {
    if (slugify(name).find(word_slug) != std::string::npos) {
      return "; the compiled IR draws it as the block " + name + ", and the stage block stands for it";
    }
  }
  return {};
}

}  // namespace

const ModelBlock* block_with_name(std::span<const ModelBlock> blocks, std::string_view name) {
  const std::string wanted = slugify(name);
  for (const ModelBlock& block : blocks) {
    if (slugify(block.name) == wanted) return &block;
  }
  return nullptr;
}

StageList partials_stages(Ir& ir, std::span<const ModelBlock> blocks) {
  const ModelBlock* chip = block_with_name(blocks, "synthe");
  const ModelBlock* tvf = block_with_name(blocks, "tvf env");
  const ModelBlock* tva = block_with_name(blocks, "tva env");
  if (chip == nullptr || tvf == nullptr || tva == nullptr) return {};

  // Taken before anything is pushed: the stages' own components must not
  // count as drawn.
  const std::vector<std::string> drawn = drawn_names(ir);
  const ModelBlock* pitch = block_with_name(blocks, "pitch env");
  const ModelBlock* lfo = block_with_name(blocks, "lfo");
  const ModelBlock* chorus = block_with_name(blocks, "chorus");
  const ModelBlock* reverb = block_with_name(blocks, "reverb");

  StageList stages;
  const auto push = [&](std::string_view id, std::string_view label, std::string_view kind_word,
                        std::string_view key, std::string_view provenance,
                        const ModelBlock& block, std::string text) {
    push_block_stage(stages, ir, id, label, kind_word, key, provenance, block, std::move(text));
  };
  push("MODEL_OSCILLATOR", "OSCILLATOR", "Oscillator", "oscillator", kManualModelProvenance, *chip,
       "the model names a digital synthesizer custom IC (" + in_quotes(chip->role) +
           ") and states no oscillator, wave or sample data for it; the engine's partial bank "
           "stands for it");
  push("MODEL_PARTIALS", "PARTIALS", "Oscillator", "partials", kEngineOwnProvenance, *chip,
       "the model states no partial structure; the engine renders four partials, two in the upper "
       "tone and two in the lower, each a synthesised wave, with a sampled attack of its own "
       "modelled as a burst (the PCM waves are in the instrument's ROM and the manual prints none "
       "of them)");
  push("MODEL_FILTER", "FILTER", "Filter", "filter", kManualModelProvenance, *tvf,
       "the model names a TVF envelope (" + in_quotes(tvf->role) +
           ") and states no filter type, cutoff range or resonance range; the engine realises the "
           "TVF as a 12 dB low-pass whose cutoff the TVF envelope moves");
  push("MODEL_ENVELOPE_1", "ENVELOPE 1", "Envelope", "envelope", kManualModelProvenance, *tva,
       "the TVA envelope: the model names " + in_quotes(tva->role) + drawn_clause(drawn, "TVA"));
  push("MODEL_ENVELOPE_2", "ENVELOPE 2", "Envelope", "envelope2", kManualModelProvenance, *tvf,
       "the TVF envelope: the model names " + in_quotes(tvf->role) + drawn_clause(drawn, "TVF"));
  push("MODEL_AMPLIFIER", "AMPLIFIER", "Amplifier", "amplifier", kManualModelProvenance, *tva,
       "the TVA, the amplifier the TVA envelope shapes");
  if (pitch != nullptr) {
    push("MODEL_PITCH_ENVELOPE", "PITCHENV", "Envelope", "pitchenvelope", kManualModelProvenance,
         *pitch,
         "the model names " + in_quotes(pitch->role) +
             "; the engine realises it as one decay from the depth to nothing over a time of its "
             "own within the stated range" +
             drawn_clause(drawn, "PITCH"));
  }
  // A netlist that draws the LFO, the chorus chip or the reverb keeps its
  // own component; no stage is added beside it.
  if (lfo != nullptr && !names_contain_slug(drawn, "lfo")) {
    push("MODEL_LFO", "LFO", "Lfo", "lfo", kManualModelProvenance, *lfo,
         "the model names " + in_quotes(lfo->role));
  }
  if (chorus != nullptr && !names_contain_slug(drawn, "chorus_ic")) {
    push("MODEL_CHORUS", "CHORUS", "Chorus", "chorus", kManualModelProvenance, *chorus,
         "the model names " + in_quotes(chorus->role) +
             "; its rate is the chorus LFO's stated range and the types the model does not list "
             "are not invented");
  }
  if (reverb != nullptr && !names_contain_slug(drawn, "reverb")) {
    push("MODEL_REVERB", "REVERB", "Output", "reverb", kManualModelProvenance, *reverb,
         "the model names " + in_quotes(reverb->role) +
             " and lists its types as unknown; the engine's reverb is a room of its own whose time "
             "and level are the controls");
  }
  return stages;
}

}  // namespace engine
