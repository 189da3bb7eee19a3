/*
 * Turns a netlist and a manual model into an EngineDesign with components, controls, stage
 * features, control nets, tapers and a name index. instantiate_design runs steps that read what
 * earlier ones stored: components come before features, first features before second ones, control
 * nets before tapers. A feature's block is found by matching keyword rows against component names
 * and stereotypes, then by seeing which control's net reaches a candidate. A netlist without
 * components is refused, while a stage without a block becomes a feature without a component whose
 * note says why.
 */
#include "engine/src/design/engine_design.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/src/catalogue/helper_parts.h"
#include "engine/src/catalogue/model_stages.h"
#include "engine/src/catalogue/stage_kinds.h"
#include "engine/src/controls/build_features.h"
#include "engine/src/controls/manual_controls.h"
#include "engine/src/design/controls_in_use.h"
#include "engine/src/design/design_control_tables.h"
#include "engine/src/design/design_detection.h"
#include "engine/src/design/stage_graph.h"
#include "engine/src/documents/name_helpers.h"

namespace engine {
namespace {

// The first seven rows are the core stages, matched on whole names; the
// others on single words. One feature per row, in this order: a name listed
// twice gives two equal entries.
constexpr std::size_t kCoreStageRows = 7;
// Keys fill from the left, and the first empty place ends the row. A fourth field names a
// stereotype the component must carry besides the word, so a block merely called "table" is no hit
// unless it is an oscillator. instantiate_design addresses rows 0 and 3 by position, so moving the
// core rows changes which stages get a second feature.
constexpr std::array<StageFeatureRow, 43> kStageFeatures{{
    {"oscillator", StageKind::Oscillator, {"VCO", "OSCILLATOR"}},
    {"filter", StageKind::Filter, {"VCF", "FILTER"}},
    {"amplifier", StageKind::Vca, {"VCA", "AMPLIFIER"}},
    {"envelope", StageKind::Envelope, {"ENV_GEN", "ENV", "ARTICULATOR", "CONTOUR"}},
    {"lfo", StageKind::Lfo, {"LFO", "MODULATION", "MODULATOR"}},
    {"output", StageKind::Output, {"OUTPUT", "MIXER"}},
    {"sequencer", StageKind::Sequencer, {"SEQUENCER", "SEQ"}},
    {"suboscillator", StageKind::Oscillator, {"SUB"}, StageKind::Oscillator},
    {"noise", StageKind::Oscillator, {"NOISE"}},
    {"highpass", StageKind::Filter, {"HPF", "HIGHPASS"}, StageKind::Filter},
    {"chorus", StageKind::Output, {"CHORUS"}},
    {"bitpath", StageKind::Output, {"BITPATH"}},
    {"partials", StageKind::Oscillator, {"PARTIALS"}},
    {"reverb", StageKind::Output, {"REVERB"}},
    {"pitchenvelope", StageKind::Envelope, {"PITCHENV"}},
    {"triple", StageKind::Oscillator, {"TRIPLE"}},
    {"bank", StageKind::Oscillator, {"BANK"}},
    {"octet", StageKind::Oscillator, {"OCTET"}},
    {"horn", StageKind::Oscillator, {"HORN"}},
    {"split", StageKind::Oscillator, {"SPLITVOICE"}},
    {"quint", StageKind::Oscillator, {"QUINT"}},
    {"split", StageKind::Oscillator, {"SPLITVOICE"}},
    {"stack", StageKind::Oscillator, {"STACK"}},
    {"clav", StageKind::Oscillator, {"CLAV"}},
    {"operator", StageKind::Oscillator, {"OPERATOR"}},
    {"vector", StageKind::Oscillator, {"VECTOR"}},
    {"wavebank", StageKind::Oscillator, {"WAVEBANK"}},
    {"table", StageKind::Oscillator, {"TABLE"}, StageKind::Oscillator},
    {"strap", StageKind::Oscillator, {"STRAP"}, StageKind::Oscillator},
    {"twin", StageKind::Oscillator, {"TWIN"}},
    {"station", StageKind::Oscillator, {"STATION"}},
    {"operator", StageKind::Oscillator, {"OPERATOR"}},
    {"vector", StageKind::Oscillator, {"VECTOR"}},
    {"wavebank", StageKind::Oscillator, {"WAVEBANK"}},
    {"table", StageKind::Oscillator, {"TABLE"}, StageKind::Oscillator},
    {"strap", StageKind::Oscillator, {"STRAP"}, StageKind::Oscillator},
    {"twin", StageKind::Oscillator, {"TWIN"}},
    {"station", StageKind::Oscillator, {"STATION"}},
    {"click", StageKind::Oscillator, {"CLICK"}},
    {"strain", StageKind::Oscillator, {"STRAIN"}},
    {"norb44", StageKind::Oscillator, {"NORB44"}},
    {"copy", StageKind::Oscillator, {"COPY"}, StageKind::Oscillator},
    {"pin", StageKind::Oscillator, {"PINBANK"}},
}};

// Gives both row types one call name, so the same expression works on a feature row and on a
// control-net row.
std::span<const std::string_view> row_keys(const StageFeatureRow& row) {
  return stage_feature_words(row);
}

struct ControlNetRow {
  std::string_view control;
  // Earlier keys are preferred: find_control_net settles a tie in match quality by key position.
  std::array<std::string_view, 3> keys;
};

// Row order matters beyond listing: control_path_nets keeps it, and stage_feature takes the first
// control whose net reaches a fitting block, so "tempo" is tried before "cutoff".
constexpr std::array<ControlNetRow, 27> kControlNetKeys{{
    {"tempo", {"tempo"}},
    {"tuning", {"tuning"}},
    {"cutoff", {"co freq", "cutoff"}},
    {"resonance", {"res"}},
    {"decay", {"decay"}},
    {"accent", {"acc", "accent"}},
    {"env_mod", {"env mod"}},
    {"volume", {"volume"}},
    {"width", {"width"}},
    {"waveform_position", {"waveform"}},
    {"attack", {"attack"}},
    {"sustain", {"sustain bus", "sustain level", "sustain"}},
    {"release", {"release"}},
    {"lfo_rate", {"modulation rate", "lfo rate"}},
    {"lfo_depth", {"modulation amount", "modulation depth", "lfo depth"}},
    {"octave", {"footage", "octave"}},
    {"pitch_bend", {"pitch wheel", "pitch bend"}},
    {"filter_mode", {"filter mode", "equalization"}},
    {"lfo_destination",
     {"modulation vcf selection", "modulation pitch selection", "modulation mode"}},
    {"lfo_delay", {"modulation delay"}},
    {"articulator_mode", {"articulation mode", "articulator mode"}},
    {"oscillator2_fine", {"vco 2 freq", "osc 2 freq", "oscillator 2 freq"}},
    {"filter_morph", {"notch"}},
    {"envelope2_attack", {"env 2 attack", "envelope 2 attack"}},
    {"envelope2_decay", {"env 2 decay", "envelope 2 decay"}},
    {"envelope2_sustain", {"env 2 sust", "env 2 sustain", "envelope 2 sustain"}},
    {"envelope2_release", {"env 2 release", "envelope 2 release"}},
}};

std::span<const std::string_view> row_keys(const ControlNetRow& row) {
  // With all three places filled, find returns the end and the span covers the whole array. The
  // span points into the row, which therefore has to outlive it.
  const auto end = std::ranges::find(row.keys, std::string_view{});
  return {row.keys.begin(), end};
}

// The pattern with each "{}" replaced by the next of `args`; the notes
// keep their wording in one piece that way.
std::string fill_list(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  std::size_t at = 0;
  while (true) {
    const std::size_t mark = pattern.find("{}", at);
    // Stops at whichever runs out first: marks left over stay in the text as "{}", and arguments
    // left over are dropped.
    if (mark == std::string_view::npos || arg == args.end()) break;
    out += pattern.substr(at, mark - at);
    out += *arg++;
    // The search moves on in the pattern, never in the inserted text, so a net name that itself
    // contains "{}" does not swallow the next argument.
    at = mark + 2;
  }
  out += pattern.substr(at);
  return out;
}

template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  // The views may point at temporaries such as the result of joined(). Those live until the
  // caller's full expression ends, which is long enough because the result is an owned string.
  return fill_list(pattern, {std::string_view(args)...});
}

bool has_kind(std::span<const StageKind> kinds, StageKind kind) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

std::string joined(std::span<const std::string> texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// The pointer goes into `stages` and is valid only while that list stays unchanged; null means no
// entry has this id.
const StageEntry* stage_for(std::span<const StageEntry> stages, std::string_view id) {
  const auto found = std::ranges::find(stages, id, &StageEntry::id);
  return found == stages.end() ? nullptr : &*found;
}

// Reads the design's ir, manual, stages and port_nets, so all four must be in place first. The
// manual block is sought by exact text, then through block_with_name, and a stage entry for the
// component overrules both.
DesignComponent design_component(const EngineDesign& design, std::size_t index,
                                 const std::unordered_map<std::string, const ModelBlock*>& blocks) {
  const IrComponent& c = design.ir.components[index];
  const std::vector<StageKind> kinds = stage_kinds(c.stereotypes);
  // The first kind stands for the component. One without any kind counts as Inert, so kind and
  // description can be filled in either way.
  const StageKind code = kinds.empty() ? StageKind::Inert : kinds.front();
  DesignComponent out;
  out.id = c.id;
  out.name = std::string(component_display_text(c));

  std::optional<std::string> block_id;
  // block_index holds ids as well as names, so the display text may hit either.
  if (const auto found = blocks.find(out.name); found != blocks.end()) {
    block_id = found->second->id;
  } else if (const ModelBlock* by_slug = block_with_name(design.manual.blocks, out.name)) {
    block_id = by_slug->id;
  }
  const StageEntry* stage = stage_for(design.stages, c.id);
  if (stage != nullptr) block_id = stage->block;
  if (block_id) {
    // Looked up again by id because the stage entry may have replaced the match above. An id
    // without a block adds no pages or block notes but is still stored in out.block.
    const auto found = blocks.find(*block_id);
    if (found != blocks.end()) {
      const ModelBlock& block = *found->second;
      out.pages = block.pages;
      if (!block.role.empty()) out.notes.push_back(block.role);
      if (!block.aliases.empty()) out.notes.push_back("also named " + joined(block.aliases, ", "));
    }
  }
  if (stage != nullptr) {
    // Placed in front so that the stage's provenance is read before the block's role and aliases.
    out.notes.insert(out.notes.begin(), stage->provenance + ": " + stage->text);
  }
  out.block = std::move(block_id);

  out.nets = port_net_names(c, index, design.port_nets, design.ir.nets);
  // unique drops neighbours only, hence the sort: nets "OUT", "GND", "GND" become "GND", "OUT".
  // Port order is lost here.
  std::ranges::sort(out.nets);
  out.nets.erase(std::unique(out.nets.begin(), out.nets.end()), out.nets.end());

  out.kinds = stage_kind_names(kinds);
  out.kind = std::string(stage_kind_name(code));
  out.kind_description = std::string(stage_kind_description(code));
  for (const std::string_view note : block_modelling_notes(code)) out.modelling_notes.emplace_back(note);
  out.index = index;
  out.port_count = c.ports.size();
  return out;
}

// The nets of the panel controls, looked up once for every feature.
struct ControlPathNet {
  std::string_view control;
  // Null when no net matches the control's keys; stage_feature skips such entries.
  const IrNet* net = nullptr;
};

std::vector<ControlPathNet> control_path_nets(const Ir& ir) {
  std::vector<ControlPathNet> out;
  for (const ControlNetRow& row : kControlNetKeys) {
    // Nets of the second oscillator's and second envelope's controls lead to a second block, while
    // these paths serve to choose the first block of a stage.
    if (row.control.starts_with("oscillator2_") || row.control.starts_with("envelope2_")) continue;
    out.push_back({row.control, find_control_net(ir.nets, row_keys(row))});
  }
  return out;
}

// Returns component indexes. Core rows match when the name's slug starts with a key's slug, other
// rows when a whole word equals a key. For core rows, hits found by stereotype alone may follow
// the name hits, so the list need not be ascending.
std::vector<std::size_t> feature_hits(const Ir& ir, const StageFeatureRow& row, bool core) {
  std::vector<std::size_t> hits;
  const auto keys = row_keys(row);
  for (std::size_t index = 0; index < ir.components.size(); ++index) {
    const IrComponent& c = ir.components[index];
    const std::string name_slug = slugify(component_display_text(c));
    bool hit = false;
    if (core) {
      // A prefix is enough for a core stage, so a block named "VCO 2" is a hit for "VCO".
      for (const std::string_view key : keys) hit = hit || name_slug.starts_with(slugify(key));
    } else if (!is_part_component(c)) {
      const std::vector<std::string> words = split_words(component_display_text(c));
      for (const std::string_view key : keys) {
        const std::string key_slug = slugify(key);
        // Whole words are compared here: the key "SUB" does not hit a block named "SUBMIX", which
        // a prefix test would accept.
        const bool word = std::ranges::any_of(
            words, [&](const std::string& w) { return slugify(w) == key_slug; });
        // A word whose required stereotype is missing does not end the search; the next key is
        // still tried.
        if (word && (!row.required || has_kind(stage_kinds(c.stereotypes), *row.required))) {
          hit = true;
          break;
        }
      }
    }
    if (hit) hits.push_back(index);
  }
  if (!core) return hits;
  // When the name hits are helpers without exception, the stage itself may be drawn under another
  // name, so the stereotypes are searched as well. The helpers stay in the list.
  const bool all_helpers = std::ranges::all_of(
      hits, [&](std::size_t index) { return is_helper_part(ir.components, index); });
  if (hits.empty() || all_helpers) {
    for (std::size_t index = 0; index < ir.components.size(); ++index) {
      // Keeps a component that matched by name from entering the list a second time by its kind.
      if (std::ranges::find(hits, index) != hits.end()) continue;
      const std::vector<StageKind> kinds = stage_kinds(ir.components[index].stereotypes);
      // The Vca row also accepts the Amplifier kind; other rows need their own kind.
      if (has_kind(kinds, row.kind) ||
          (row.kind == StageKind::Vca && has_kind(kinds, StageKind::Amplifier))) {
        hits.push_back(index);
      }
    }
  }
  return hits;
}

// Without hits the feature keeps no component. Otherwise the first control net that reaches a
// fitting candidate decides, and failing that the order of stage_candidate_less. The chosen index
// is used on both ir.components and design.components, so the two lists must run in parallel.
DesignFeature stage_feature(const EngineDesign& design, const StageFeatureRow& row, bool core,
                            std::span<const ControlPathNet> paths) {
  const Ir& ir = design.ir;
  DesignFeature feature;
  feature.name = std::string(row.name);
  const std::vector<std::size_t> hits = feature_hits(ir, row, core);
  if (hits.empty()) {
    std::vector<std::string> keys(row_keys(row).begin(), row_keys(row).end());
    // The separator carries the inner quotes and the pattern the outer ones, so two keys read
    // "VCO" or "OSCILLATOR" in the note.
    feature.note = fill(
        "the design has no block for this stage; no component is named \"{}\" and no component "
        "carries the matching stereotype",
        joined(keys, "\" or \""));
    return feature;
  }
  std::vector<std::size_t> candidates = signal_candidates(ir.components, hits);
  // If no hit passes as a signal block, the hits themselves stay in the running, so a hit always
  // leads to a chosen block.
  if (candidates.empty()) candidates = hits;

  std::optional<std::size_t> chosen;
  for (const ControlPathNet& path : paths) {
    if (path.net == nullptr) continue;
    for (const IrNetMember& member : path.net->members) {
      const auto found = std::ranges::find(ir.components, member.component, &IrComponent::id);
      // A net may name a member that the netlist has no component for; such a member cannot decide
      // the stage.
      if (found == ir.components.end()) continue;
      const auto index = static_cast<std::size_t>(found - ir.components.begin());
      if (std::ranges::find(candidates, index) == candidates.end()) continue;
      const std::vector<StageKind> kinds = stage_kinds(found->stereotypes);
      // Being on the net is not enough: the stereotypes, or the display text read together with
      // them, must give the row's kind. Otherwise a net that merely passes a candidate of another
      // kind would choose it.
      if (has_kind(kinds, row.kind) ||
          stage_kind_of(component_display_text(*found), kinds) == row.kind) {
        chosen = index;
        feature.note = fill("the design's \"{}\" path (net \"{}\") reaches this block",
                                   path.control, path.net->name);
        break;
      }
    }
    // The inner break leaves only the member loop; this one stops the path loop, so a later
    // control cannot replace the choice or its note.
    if (chosen) break;
  }
  if (!chosen) {
    // The candidates cannot be empty here, so the result may be dereferenced. Of equal candidates
    // min_element keeps the earliest.
    chosen = *std::ranges::min_element(candidates, [&](std::size_t a, std::size_t b) {
      return stage_candidate_less(ir.components, row.kind, a, b);
    });
    const std::string& name = design.components[*chosen].name;
    const std::vector<std::string> helpers = service_candidate_labels(ir.components, hits, *chosen);
    if (helpers.empty()) {
      feature.note =
          fill("the design names a block \"{}\" for this stage and its stereotypes agree", name);
    } else {
      // Selects the grammar: one helper reads "X also carries the name but is", two read "X, Y
      // also carry the name but are".
      const bool one = helpers.size() == 1;
      feature.note = fill(
          "the design names a block \"{}\" for this stage and its stereotypes agree; {} also "
          "carr{} the name but {} a clock's, a control path's or the computer's block, not the "
          "signal stage",
          name, joined(helpers, ", "), one ? "ies" : "y", one ? "is" : "are");
    }
  }
  feature.component = chosen;
  feature.label = design.components[*chosen].name;
  return feature;
}

// The first entry of the name is taken whether it is on or off, which matters for names the table
// lists twice; has_feature instead looks on for one that is on.
const DesignFeature* first_feature(std::span<const DesignFeature> features, std::string_view name) {
  const auto found = std::ranges::find(features, name, &DesignFeature::name);
  return found == features.end() ? nullptr : &*found;
}

// Looks for another block of the stage already chosen under `base`, so design.features must hold
// the first features. Each early return hands back a feature without a component, with the
// one-block note.
DesignFeature second_feature(const EngineDesign& design, std::string_view name,
                             std::string_view base, const StageFeatureRow& base_row) {
  DesignFeature feature;
  feature.name = std::string(name);
  const std::string one_block = fill("the design draws one {} block, so there is no second", base);
  feature.note = one_block;
  if (name == "envelope2") {
    // A second envelope is accepted only beside at least one of these features being on;
    // "oscillator2" is itself an output of this function.
    constexpr std::array<std::string_view, 6> kMultiOscillator{"bank",     "quint",    "triple",
                                                               "partials", "wavebank", "oscillator2"};
    const bool multi = std::ranges::any_of(kMultiOscillator, [&](std::string_view f) {
      return std::ranges::any_of(design.features, [&](const DesignFeature& d) {
        return d.on() && d.name == f;
      });
    });
    if (!multi) return feature;
  }
  const DesignFeature* first = first_feature(design.features, base);
  // The test for on() guards the dereference of first->component in the loop below.
  if (first == nullptr || !first->on()) return feature;
  for (std::size_t index = 0; index < design.ir.components.size(); ++index) {
    // The chosen block would pass the name and kind tests again, so it is excluded by index.
    if (index == *first->component) continue;
    const IrComponent& c = design.ir.components[index];
    const std::string slug = slugify(component_display_text(c));
    const bool named = std::ranges::any_of(
        row_keys(base_row), [&](std::string_view key) { return slug.starts_with(slugify(key)); });
    // Both name and kind must agree, which is stricter than feature_hits, where a name alone is
    // enough for a core row. The first match in netlist order is taken.
    if (!named || !has_kind(stage_kinds(c.stereotypes), base_row.kind)) continue;
    feature.component = index;
    feature.label = design.components[index].name;
    feature.note = fill("the design draws a second {} block, \"{}\", beside the one chosen for the {} stage",
                               base, *feature.label, base);
    return feature;
  }
  return feature;
}

std::vector<DesignFeature> design_features(const EngineDesign& design) {
  const std::vector<ControlPathNet> paths = control_path_nets(design.ir);
  std::vector<DesignFeature> features;
  for (std::size_t row = 0; row < kStageFeatures.size(); ++row) {
    // The row number alone tells core stages from word-matched ones, so kCoreStageRows has to
    // change along with the head of the table. Entry n of the result belongs to row n.
    features.push_back(stage_feature(design, kStageFeatures[row], row < kCoreStageRows, paths));
  }
  return features;
}

// Upper and lower case are equal here. A letter other than A or B, C included, gives the reverse
// audio taper.
std::uint8_t taper_of(char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      return kAudioTaper;
    case 'B':
    case 'b':
      return kLinearTaper;
    default:
      return kReverseAudioTaper;
  }
}

// Here the default is linear, unlike taper_of, whose default is reverse audio.
std::string_view taper_name(std::uint8_t taper) {
  switch (taper) {
    case kAudioTaper:
      return "audio";
    case kReverseAudioTaper:
      return "reverse audio";
    default:
      return "linear";
  }
}

// Supplies wording for the notes and bends no value. At p = 0.5 the audio formula gives (10 - 1) /
// 99 = 0.091 and the reverse one 1 - 0.091 = 0.909; both run from 0 at p = 0 to 1 at p = 1.
std::string_view taper_description(std::uint8_t taper) {
  switch (taper) {
    case kAudioTaper:
      return "the engine's approximation of an A (audio) taper: (10^(2p) - 1) / 99, about a tenth "
             "of the travel at the midpoint";
    case kReverseAudioTaper:
      return "the engine's approximation of a C (reverse audio) taper: 1 - (10^(2(1-p)) - 1) / 99";
    default:
      return "the position is the fraction of the travel";
  }
}

}  // namespace

// The span views a table with static storage, so a caller may keep it.
std::span<const StageFeatureRow> stage_feature_rows() { return kStageFeatures; }

std::span<const std::string_view> stage_feature_words(const StageFeatureRow& row) {
  // Cuts off unfilled places. An empty key left in would match every component in the prefix test,
  // as any name starts with the empty text.
  const auto end = std::ranges::find(row.keys, std::string_view{});
  return {row.keys.begin(), end};
}

ControlTaper control_taper(const EngineDesign& design, const Control& control) {
  ControlTaper out;
  out.control = std::string(control.name);
  const auto net = std::ranges::find(design.control_nets, control.name, &ControlNet::control);
  const bool has_net = net != design.control_nets.end();
  if (has_net) {
    out.net = net->net;
    std::vector<std::string_view> taken;
    for (const std::string& member : net->members) {
      // Members are written as component, dot, port, so "RV1.2" gives "RV1". Without a dot, find
      // returns npos and substr keeps the whole text.
      const std::string_view designator = std::string_view(member).substr(0, member.find('.'));
      const auto component = std::ranges::find(design.ir.components, designator, &IrComponent::id);
      if (component == design.ir.components.end() || !is_part_component(*component)) continue;
      // A part with several pins on the net appears once per pin among the members; this keeps it
      // to one entry.
      if (std::ranges::find(taken, designator) != taken.end()) continue;
      taken.push_back(designator);
      std::optional<DesignPart> part = design_part(design.manual.components, designator);
      if (!part) {
        // A part the manual does not list still gets an entry with its designator as name, so the
        // note can mention it instead of saying the net has no part.
        part.emplace();
        part->name = std::string(designator);
      }
      out.parts.push_back(std::move(*part));
    }
  }
  // The first part in net order with a printed taper decides. The search waits until the list is
  // complete, because a later push_back could invalidate the iterator.
  const auto tapered = std::ranges::find_if(out.parts, [](const DesignPart& part) {
    return part.value && part.value->taper;
  });
  // Tested before the taper: a control in another unit is not a knob position, so a taper printed
  // on its net is ignored, though its parts stay listed.
  if (control.unit != "0 to 1") {
    out.note = fill("the control is in {}, not a position; no taper applies", control.unit);
  } else if (tapered != out.parts.end()) {
    out.taper = taper_of(*tapered->value->taper);
    out.note = fill("{} taper, read from {} printed {} on page(s) {}: {}", taper_name(out.taper),
                           tapered->name, tapered->value_text.value_or(tapered->value->text),
                           page_list_text(tapered->pages), taper_description(out.taper));
  } else if (!has_net) {
    out.note = "linear, the engine's own: the design has no net for this control";
  } else if (!out.parts.empty()) {
    std::vector<std::string> names;
    for (const DesignPart& part : out.parts) names.push_back(part.name);
    out.note = fill("linear, the engine's own: the manual prints no taper for the part(s) on net {} ({})",
                           net->net, joined(names, ", "));
  } else {
    out.note = fill("linear, the engine's own: the design puts no part on net {}", net->net);
  }
  return out;
}

namespace {

// Overwrites the note stage_feature or second_feature gave when the chosen block has a stage
// entry. It therefore runs after both second features are in the list.
void replace_stage_notes(EngineDesign& design) {
  for (DesignFeature& feature : design.features) {
    // Must come first, as the component is dereferenced on the next step.
    if (!feature.on()) continue;
    const StageEntry* stage = stage_for(design.stages, design.ir.components[*feature.component].id);
    if (stage == nullptr) continue;
    std::string pages;
    if (!stage->pages.empty()) pages = ", page(s) " + page_list_text(stage->pages);
    feature.note = fill(
        "{}: the compiled IR draws no block for this stage; the engine added \"{}\" for it — {}{}",
        stage->provenance, feature.label.value_or(""), stage->text, pages);
  }
}

}  // namespace

bool has_feature(const EngineDesign& design, std::string_view name) {
  for (const DesignFeature& feature : design.features) {
    // Goes on past an entry of this name that is off, since another of the same name may be on.
    if (feature.on() && feature.name == name) return true;
  }
  return false;
}

bool has_model_component(const EngineDesign& design, std::string_view id) { return design_has_component(design, id); }

// Turns the netlist round: nets list their members, while the table gives the net for each port. A
// member whose component or port is unknown is skipped, and its net keeps its other members.
PortNets index_ir(const Ir& ir) {
  const auto index = component_index(ir.components);
  PortNets port_nets = empty_port_nets(ir.components);
  for (std::size_t n = 0; n < ir.nets.size(); ++n) {
    for (const IrNetMember& member : ir.nets[n].members) {
      const auto found = index.find(member.component);
      if (found == index.end()) continue;
      const std::vector<IrPort>& ports = ir.components[found->second].ports;
      const auto port = std::ranges::find(ports, member.port, &IrPort::name);
      if (port == ports.end()) continue;
      // Nets are visited in order, so a port listed on two nets keeps the later one.
      port_nets[found->second][static_cast<std::size_t>(port - ports.begin())] = n;
    }
  }
  return port_nets;
}

// Scores each net against each key: 3 when the slugs are equal, 2 when the net's leading words run
// together into the key, 1 when the key's words stand in a row anywhere in the name. A higher
// score wins, then the earlier key, then the shorter net name, then the earlier net. Null when no
// net scores.
const IrNet* find_control_net(std::span<const IrNet> nets, std::span<const std::string_view> keys) {
  const IrNet* best = nullptr;
  int best_quality = 0;
  std::size_t best_key = 0;
  // The keys' slugs and words once, not once per net: a design's build asks
  // this for every control over every net.
  std::vector<std::string> key_slugs;
  std::vector<std::vector<std::string>> key_words_of;
  key_slugs.reserve(keys.size());
  key_words_of.reserve(keys.size());
  for (const std::string_view key : keys) {
    key_slugs.push_back(slugify(key));
    key_words_of.push_back(slug_words(key));
  }
  for (const IrNet& net : nets) {
    const std::string net_slug = slugify(net.name);
    if (net_slug.empty()) continue;
    std::vector<std::string> net_words;
    for (const std::string& word : split_words(net.name)) net_words.push_back(slugify(word));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string& key_slug = key_slugs[k];
      if (key_slug.empty()) continue;
      int quality = 0;
      if (net_slug == key_slug) {
        quality = 3;
      } else {
        std::string run;
        // For the key "cutoff" and a net "CUT OFF POT" the run grows to "cut", then "cutoff", and
        // stops at six characters with quality 2. A net "CUTOFFS" overshoots with seven and does
        // not match this way.
        for (const std::string& word : net_words) {
          run += word;
          if (run.size() >= key_slug.size()) break;
        }
        if (run == key_slug) {
          quality = 2;
        } else {
          const std::vector<std::string>& key_words = key_words_of[k];
          // The words must be adjacent and in order: "env mod" is found in "FILTER ENV MOD" but
          // not in "ENV FILTER MOD". A miss comes back as an empty range.
          const auto in_row = std::ranges::search(net_words, key_words);
          if (!key_words.empty() && !in_row.empty()) quality = 1;
        }
      }
      if (quality == 0) continue;
      // While best is null, best_quality is 0 and the first test already holds, so best->name is
      // not reached. The strict comparisons leave the earlier net in place on a full tie.
      const bool better = quality > best_quality ||
                          (quality == best_quality && k < best_key) ||
                          (quality == best_quality && k == best_key && net.name.size() < best->name.size());
      if (best == nullptr || better) {
        best = &net;
        best_quality = quality;
        best_key = k;
      }
    }
  }
  return best;
}

std::vector<JackSpec> modular_jack_names(const DesignModules& modules) {
  std::vector<JackSpec> jacks;
  for (const DesignModule& module : modules.modules) {
    for (const DesignJack& jack : module.jacks) jacks.push_back({jack.key, jack.dir == "out"});
  }
  for (const IoJack& jack : modules.io) jacks.push_back({jack.key, jack.dir == "out"});
  // Fixes the search range before aliases are appended, so an alias resolves to a listed jack and
  // never to another alias, whatever their order.
  const std::size_t listed = jacks.size();
  for (const auto& [alias, target] : modules.aliases) {
    // The end is worked out from begin() on each round, because push_back may move the vector's
    // storage.
    const auto found = std::find_if(jacks.begin(), jacks.begin() + static_cast<std::ptrdiff_t>(listed),
                                    [&](const JackSpec& jack) { return jack.name == target; });
    // An alias whose target is not a listed jack is left out.
    if (found == jacks.begin() + static_cast<std::ptrdiff_t>(listed)) continue;
    // The alias takes its direction from the target and is prefixed with the module set's key_id
    // and a colon.
    jacks.push_back({modules.key_id + ":" + alias, found->is_output});
  }
  return jacks;
}

ManualModel clone_manual_model(const ManualModel& manual) { return manual; }

std::expected<EngineDesign, std::string> instantiate_design(Ir ir, ManualModel manual,
                                                            std::optional<DesignModules> modules,
                                                            std::uint32_t features) {
  if (ir.components.empty()) {
    return std::unexpected(std::string("the IR has no components; there is nothing to instantiate"));
  }
  EngineDesign design;
  // The catalogue works on the design's own copy of the netlist, which
  // keeps the stage components it adds.
  design.stages = model_stages(ir, manual);
  // Runs after model_stages, whose added components need rows in the table too, and before the
  // move below, which takes the contents of `ir`.
  design.port_nets = index_ir(ir);
  design.ir = std::move(ir);
  design.manual = std::move(manual);
  {
    // The index holds pointers into design.manual.blocks, so it is built after the manual has been
    // moved there. The braces end its life before later steps run.
    const auto blocks = block_index(design.manual.blocks);
    for (std::size_t index = 0; index < design.ir.components.size(); ++index) {
      // Appending in netlist order makes components[i] describe ir.components[i], which the
      // feature steps rely on when they use one index for both.
      design.components.push_back(design_component(design, index, blocks));
    }
  }
  ManualControls stated = manual_controls(design.manual);
  design.controls = std::move(stated.controls);
  design.figures = std::move(stated.figures);
  design.build_features = features;

  design.features = design_features(design);
  // Positions of the "oscillator" and "envelope" rows in kStageFeatures.
  const std::size_t oscillator_row = 0;
  const std::size_t envelope_row = 3;
  design.features.push_back(
      second_feature(design, "oscillator2", "oscillator", kStageFeatures[oscillator_row]));
  // Follows the "oscillator2" step because second_feature looks for that feature among those
  // already stored when it judges a second envelope.
  design.features.push_back(
      second_feature(design, "envelope2", "envelope", kStageFeatures[envelope_row]));
  replace_stage_notes(design);

  // The tapers further down are made from the controls as these steps leave them.
  apply_control_tables(design, control_table_steps());

  for (const ControlNetRow& row : kControlNetKeys) {
    const IrNet* net = find_control_net(design.ir.nets, row_keys(row));
    // A row without a net gets no entry. A row with one gets an entry even if the design has no
    // control of that name.
    if (net == nullptr) continue;
    ControlNet entry{std::string(row.control), net->name, {}};
    for (const IrNetMember& member : net->members) {
      entry.members.push_back(member.component + "." + member.port);
    }
    design.control_nets.push_back(std::move(entry));
  }
  design.stage_graph = build_stage_graph(design.ir, design.features);
  for (const Control& control : design.controls) {
    // Covers the control list as it stands now; the module step below edits that list afterwards.
    design.tapers.push_back(control_taper(design, control));
  }

  if (modules) {
    if (modules->kind == "modular" && !modules->modules.empty()) {
      // Stored here because controls_in_use reads it on the next line. It is worked out again
      // after the block, once the module step has changed the controls.
      design.unused_controls = unused_control_notes(design);
      design_module_controls(design.controls.edit(), *modules, controls_in_use(design));
    }
    // Moved only after the module step has read it. Module sets of another kind, or without
    // modules, are kept as well.
    design.modules = std::move(modules);
  }
  // Kept for every later reader: the document store, the tempo source.
  design.unused_controls = unused_control_notes(design);
  bind_kinds(design);
  // Comes last because the index records the lengths of the lists; a later change in one of those
  // lengths would leave it unused and send the lookups back to walking.
  design.names = index_design_names(design);
  return design;
}

// Keeps the order of the control list. During instantiate_design the name index does not exist
// yet, so the test for unused names walks the stored list.
std::vector<std::string_view> controls_in_use(const EngineDesign& design) {
  std::vector<std::string_view> names;
  names.reserve(design.controls.size());
  for (const Control& control : design.controls) {
    if (!design_leaves_unused(design, control.name)) names.push_back(control.name);
  }
  return names;
}

bool control_in_use(const EngineDesign& design, std::string_view name) {
  // The first test is needed because a name that belongs to no control need not be on the unused
  // list either.
  return design_control(design, name) != nullptr && !design_leaves_unused(design, name);
}

}  // namespace engine
