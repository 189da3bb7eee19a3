#include "engine/src/design/design_detection.h"

#include <cstddef>
#include <iterator>

#include "engine/src/documents/name_helpers.h"

namespace engine {

namespace {

// Whether the slug of `text` contains `key`, without building the slug:
// the dispatchers ask on the audio thread.
bool slug_contains(std::string_view text, std::string_view key) {
  if (key.empty()) return true;
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (slug_char(text[start]) != key[0]) continue;
    std::size_t matched = 0;
    for (std::size_t i = start; i < text.size() && matched < key.size(); ++i) {
      const char c = slug_char(text[i]);
      if (c == 0) continue;
      if (c != key[matched]) break;
      ++matched;
    }
    if (matched == key.size()) return true;
  }
  return false;
}

}  // namespace

bool has_block(std::span<const ModelBlock> blocks, std::string_view key) {
  for (const ModelBlock& block : blocks) {
    if (slug_contains(block.name, key)) return true;
    for (const std::string& alias : block.aliases) {
      if (slug_contains(alias, key)) return true;
    }
  }
  return false;
}

bool has_block_ids(std::span<const ModelBlock> blocks,
                   std::initializer_list<std::string_view> ids) {
  for (const std::string_view id : ids) {
    bool found = false;
    for (const ModelBlock& block : blocks) {
      if (block.id == id) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool has_block_ids(const EngineDesign& design, std::initializer_list<std::string_view> ids) {
  return has_block_ids(design.manual.blocks, ids);
}

bool is_modular_design(const EngineDesign& design) {
  return design.modules && is_modular(*design.modules);
}

namespace {

bool blocks_all(const EngineDesign& design, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (!has_block(design.manual.blocks, key)) return false;
  }
  return true;
}

}  // namespace

bool is_click_design(const EngineDesign& design) {
  return blocks_all(design, {"analogvoicegenerator", "digitalvoicegenerator"});
}
bool is_song_design(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks,
                       {"pattern-and-song-modes", "sequence-memory", "key-assign"});
}
bool is_steps_design(const EngineDesign& design) {
  return blocks_all(design, {"commontrigger", "voicetriggergates"});
}
bool is_grid_design(const EngineDesign& design) {
  return blocks_all(design, {"drumsoundgenerator", "muxdrums"});
}
bool is_console_design(const EngineDesign& design) {
  return blocks_all(design, {"voicecards", "keypaddisplay"});
}
bool is_pads_design(const EngineDesign& design) {
  return blocks_all(design, {"sds5modulecct", "sdsvrigpcb"});
}
bool is_dust_design(const EngineDesign& design) {
  return blocks_all(design, {"soundmemory", "leveldac", "demux"});
}
bool is_spark_design(const EngineDesign& design) {
  return blocks_all(design, {"voicegenerator", "rhythmpatterns", "bdvoice"});
}
bool is_touch_design(const EngineDesign& design) {
  return blocks_all(design, {"model259", "model221"});
}
bool is_operator_design(const EngineDesign& design) { return has_feature(design, "operator"); }
bool is_vector_design(const EngineDesign& design) { return has_feature(design, "vector"); }
bool is_copy_design(const EngineDesign& design) { return has_feature(design, "copy"); }
bool is_stack_design(const EngineDesign& design) { return has_feature(design, "stack"); }
bool is_station_design(const EngineDesign& design) { return has_feature(design, "station"); }
bool is_twin_design(const EngineDesign& design) { return has_feature(design, "twin"); }
bool is_table_design(const EngineDesign& design) { return has_feature(design, "table"); }
bool is_strap_design(const EngineDesign& design) { return has_feature(design, "strap"); }
bool is_strain_design(const EngineDesign& design) { return has_feature(design, "strain"); }
bool is_norb44_design(const EngineDesign& design) { return has_feature(design, "norb44"); }
bool is_octet_design(const EngineDesign& design) {
  return has_feature(design, "octet") || has_feature(design, "horn") ||
         has_feature(design, "split") || has_feature(design, "quint");
}
bool is_titan_design(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks,
                       {"tone-selectors", "touch-response", "ring-modulator", "memory-banks"});
}
bool is_wave_design(const EngineDesign& design) { return has_feature(design, "wavebank"); }
bool is_clav_design(const EngineDesign& design) { return has_feature(design, "clav"); }
bool is_pocket_design(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks, {"tombola", "tape-tricks", "synth-mode"});
}
bool is_a440_design(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks,
                       {"oscillator-bank", "loudness-contour", "modulation-mix"});
}

bool is_two_osc_design(const EngineDesign& design) {
  if (has_feature(design, "triple") || is_a440_design(design) || is_octet_design(design) ||
      is_stack_design(design) || is_operator_design(design) || is_wave_design(design) ||
      is_twin_design(design) || is_click_design(design) || is_song_design(design) ||
      is_steps_design(design) || is_grid_design(design) || is_console_design(design) ||
      is_pads_design(design) || is_dust_design(design) || is_spark_design(design) ||
      is_strain_design(design) || is_norb44_design(design)) {
    return false;
  }
  return has_feature(design, "oscillator2");
}

namespace {

bool has_sextet_blocks(const EngineDesign& design) {
  return has_block_ids(design.manual.blocks, {"oscillator-slop", "poly-mod", "arpeggiator"});
}

}  // namespace

bool is_duophonic_design(const EngineDesign& design) {
  if (has_sextet_blocks(design) ||
      is_titan_design(design) || !has_feature(design, "oscillator") ||
      (!has_feature(design, "suboscillator") && !has_feature(design, "noise")) ||
      is_two_osc_design(design) || has_feature(design, "triple") || is_a440_design(design) ||
      is_octet_design(design) || is_stack_design(design) || is_operator_design(design) ||
      is_vector_design(design) || is_wave_design(design) || is_table_design(design) ||
      is_strap_design(design) || is_twin_design(design) || is_click_design(design) ||
      is_song_design(design) || is_steps_design(design) || is_grid_design(design) ||
      is_console_design(design) || is_pads_design(design) || is_touch_design(design) ||
      is_dust_design(design) || is_spark_design(design) || is_strain_design(design) ||
      is_norb44_design(design)) {
    return false;
  }
  return true;
}

EngineModel engine_model(const EngineDesign& design) {
  using enum EngineModel;
  if (is_click_design(design)) return Click;
  if (is_song_design(design)) return Song;
  if (is_steps_design(design)) return Steps;
  if (is_grid_design(design)) return Grid;
  if (is_console_design(design)) return Console;
  if (is_pads_design(design)) return Pads;
  if (is_dust_design(design)) return Dust;
  if (is_spark_design(design)) return Spark;
  if (is_touch_design(design)) return Touch;
  if (is_operator_design(design)) return Operator;
  if (is_vector_design(design)) return Vector;
  if (is_copy_design(design)) return Copy;
  if (is_stack_design(design)) return Stack;
  if (is_station_design(design)) return Station;
  if (is_twin_design(design)) return Twin;
  if (is_table_design(design)) return Table;
  if (is_strap_design(design)) return Strap;
  if (is_strain_design(design)) return Strain;
  if (is_norb44_design(design)) return Norb44;
  if (is_octet_design(design)) return Octet;
  if (is_modular_design(design)) return Modular;
  return Generic;
}

VoiceModel select_voice_model(const EngineDesign& design) {
  if (has_feature(design, "triple")) return VoiceModel::Pilot;
  if (is_a440_design(design)) return VoiceModel::Mini;
  if (is_pocket_design(design)) return VoiceModel::Pocket;
  if (is_titan_design(design)) return VoiceModel::Titan;
  if (is_strap_design(design)) return VoiceModel::Strap;
  if (is_wave_design(design)) return VoiceModel::Wave;
  if (has_sextet_blocks(design)) return VoiceModel::Sextet;
  if (has_feature(design, "pin")) return VoiceModel::Pin;
  if (is_clav_design(design)) return VoiceModel::Clav;
  if (is_octet_design(design)) return VoiceModel::Octet;
  if (has_feature(design, "partials")) return VoiceModel::Partials;
  if (is_two_osc_design(design)) return VoiceModel::TwoOsc;
  if (is_duophonic_design(design)) return VoiceModel::Duophonic;
  return VoiceModel::Generic;
}

DesignKinds detect_kinds(const EngineDesign& design) {
  using enum DesignFamily;
  struct Test {
    DesignFamily family;
    bool (*holds)(const EngineDesign&);
  };
  static constexpr Test kTests[] = {
      {Click, is_click_design},
      {Song, is_song_design},
      {Steps, is_steps_design},
      {Grid, is_grid_design},
      {Console, is_console_design},
      {Pads, is_pads_design},
      {Dust, is_dust_design},
      {Spark, is_spark_design},
      {Touch, is_touch_design},
      {Operator, is_operator_design},
      {Vector, is_vector_design},
      {Copy, is_copy_design},
      {Stack, is_stack_design},
      {Station, is_station_design},
      {Twin, is_twin_design},
      {Table, is_table_design},
      {Strap, is_strap_design},
      {Strain, is_strain_design},
      {Norb44, is_norb44_design},
      {Octet, is_octet_design},
      {Modular, is_modular_design},
      {Titan, is_titan_design},
      {Wave, is_wave_design},
      {Clav, is_clav_design},
      {Pocket, is_pocket_design},
      {Mini, is_a440_design},
      {Pilot, [](const EngineDesign& d) { return has_feature(d, "triple"); }},
      {Sextet, has_sextet_blocks},
      {Pin, [](const EngineDesign& d) { return has_feature(d, "pin"); }},
      {Partials, [](const EngineDesign& d) { return has_feature(d, "partials"); }},
      {TwoOsc, is_two_osc_design},
      {Duophonic, is_duophonic_design},
  };
  static_assert(std::size(kTests) == static_cast<std::size_t>(Count));
  DesignKinds kinds;
  kinds.engine = engine_model(design);
  kinds.voice = select_voice_model(design);
  for (const Test& test : kTests) {
    if (test.holds(design)) {
      kinds.families |= std::uint64_t{1} << static_cast<unsigned>(test.family);
    }
  }
  return kinds;
}

DesignKinds design_kinds(const EngineDesign& design) {
  return design.kinds ? *design.kinds : detect_kinds(design);
}

void bind_kinds(EngineDesign& design) {
  if (!design.kinds) design.kinds = detect_kinds(design);
}

}  // namespace engine
