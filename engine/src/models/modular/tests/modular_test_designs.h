/*
 * Pairs patch texts with cord lists, and modular_test_design turns such a pair into an
 * EngineDesign. The text gives the modules and their controls; cords and stored values go into the
 * design's document instead, so one text can serve several set-ups. The part of a cord's end
 * before the colon is the keyId of the text it belongs to (k, p or c here), so a list fits only a
 * text with that keyId. The texts are parsed when a fixture is built, so a slip in one shows up at
 * run time and not in the compiler.
 */
#pragma once
// Modular designs built by hand for the model's tests and benchmark: a
// design whose modules are read from a small text, with stored values, the
// cords in its document and a "voices" control for the polyphony; and the
// patches they play.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/documents/design_modules.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine::test {

// The polyphony a fixture plays unless its values say otherwise.
inline constexpr double kModularTestVoices = 4.0;

// Takes the design from design_with({}), adds the voices control, reads the modules, then fills
// the document with the values and cords. Values go by control key: {"vcf_cut", 500} stores 500 in
// the document, while the control in the text keeps its default of 3000. Neither keys nor ranges
// are checked here, so a mistyped key is stored without an error and the control it was meant for
// keeps its own setting.
inline EngineDesign modular_test_design(std::string_view modules_json,
                                        std::vector<std::pair<std::string, double>> values = {},
                                        std::vector<PatchCord> cords = {}) {
  EngineDesign design = design_with({});
  // None of the patch texts below holds a voices control, so it joins the design's own controls
  // and not a module's. A "voices" entry in the values goes to the document and leaves this 4 as
  // it is.
  design.controls.push_back(Control::make("test", "voices", "voices", 1, 16, kModularTestVoices, "", ""));
  // The result holds either the modules or an error, so it must be tested before the dereference
  // that moves the modules out.
  auto read = read_design_modules(modules_json);
  // A fixture that does not read is the test's own fault: it stops there.
  if (!read) throw std::runtime_error("modules text: " + read.error().message);
  // The assignment replaces the design's whole module list: what the text names is all the patch
  // has.
  design.modules = std::move(*read);
  // Values are assigned in the order given, so a key that comes twice keeps the later one:
  // vca_gain at -12 and then at -3 leaves -3.
  for (const auto& [name, value] : values) design.document.controls[name] = value;
  // The vector is this function's own copy, so its cords can be moved out without touching the
  // caller's list.
  for (PatchCord& cord : cords) design.document.patches.insert(std::move(cord));
  return design;
}

// keyboard -> oscillator -> filter -> vca (opened by the envelope) ->
// output. The oscillator's freq is middle C, so a note plays its own pitch.
inline constexpr std::string_view kGenericPatch = R"({"study": "generic", "keyId": "k", "kind": "modular",
  "modules": [
    {"id": "kb", "type": "keyboard", "controls": [
      {"key": "kb_oct", "param": "oct", "kind": "knob", "min": -2, "max": 2, "default": 0}]},
    {"id": "osc1", "type": "oscillator", "controls": [
      {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000,
       "default": 261.6255653005986, "unit": "Hz"},
      {"key": "osc1_wave", "param": "wave", "kind": "switch", "min": 0, "max": 4, "default": 2}]},
    {"id": "vcf", "type": "filter", "controls": [
      {"key": "vcf_cut", "param": "cut", "kind": "knob", "min": 20, "max": 20000, "default": 3000,
       "unit": "Hz"},
      {"key": "vcf_emph", "param": "emph", "kind": "knob", "min": 0, "max": 1, "default": 0.1},
      {"key": "vcf_mode", "param": "mode", "kind": "switch", "min": 0, "max": 2, "default": 0}]},
    {"id": "env1", "type": "envelope", "controls": [
      {"key": "env1_att", "param": "att", "kind": "knob", "min": 0, "max": 10, "default": 0.005, "unit": "s"},
      {"key": "env1_dec", "param": "dec", "kind": "knob", "min": 0, "max": 10, "default": 0.3, "unit": "s"},
      {"key": "env1_sus", "param": "sus", "kind": "knob", "min": 0, "max": 1, "default": 0.7},
      {"key": "env1_rel", "param": "rel", "kind": "knob", "min": 0, "max": 10, "default": 0.2, "unit": "s"}]},
    {"id": "vca", "type": "vca", "controls": [
      {"key": "vca_gain", "param": "gain", "kind": "knob", "min": -60, "max": 0, "default": -6},
      {"key": "vca_cv1", "param": "cv1", "kind": "knob", "min": 0, "max": 4, "default": 1}]},
    {"id": "out", "type": "output", "controls": [
      {"key": "out_vol", "param": "vol", "kind": "knob", "min": -60, "max": 6, "default": 0}]}
  ]})";

// The generic patch's cords, short ends and full ones.
inline std::vector<PatchCord> generic_patch_cords() {
  // Each cord is written source first, then destination. Full ends such as k:vcf.in1 name a module
  // id and one of its ports, so a module renamed in kGenericPatch must be renamed here too. Short
  // ends such as k:osc, k:env, k:voct and k:gate have no port part, and k:osc is not the id in the
  // text, which is osc1; they rest on how the patch reads them. Keep both spellings, since
  // together they exercise both forms. bad_patch_cords builds on this list, so a change here
  // reaches that fixture as well.
  return {{"k:kb.cv", "k:voct"},      {"k:kb.gate", "k:gate"},   {"k:osc", "k:vcf.in1"},
          {"k:vcf.out", "k:vca.in"},  {"k:env", "k:vca.cv"},     {"k:vca.out", "k:out.l"}};
}

// The two-panel patch: its thirteen units pre-wired, no cords needed.
inline constexpr std::string_view kTwoPanelPatch = R"({"study": "two-panel", "keyId": "m", "kind": "modular",
  "modules": [
    {"id": "kbd", "type": "ms20-keyboard", "controls": [
      {"key": "kbd_porta", "param": "porta", "kind": "knob", "min": 0, "max": 2, "default": 0}]},
    {"id": "mg", "type": "ms20-mg", "controls": [
      {"key": "mg_rate", "param": "rate", "kind": "knob", "min": 0.01, "max": 200, "default": 5},
      {"key": "mg_wave", "param": "wave", "kind": "switch", "min": 0, "max": 3, "default": 1}]},
    {"id": "vco1", "type": "ms20-vco", "controls": [
      {"key": "vco1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 262},
      {"key": "vco1_wave", "param": "wave", "kind": "switch", "min": 0, "max": 3, "default": 1},
      {"key": "vco1_mgmod", "param": "mgmod", "kind": "knob", "min": 0, "max": 1, "default": 0},
      {"key": "vco1_pw", "param": "pw", "kind": "knob", "min": 0.05, "max": 0.95, "default": 0.5}]},
    {"id": "vco2", "type": "ms20-vco", "controls": [
      {"key": "vco2_pitch", "param": "pitch", "kind": "knob", "min": -24, "max": 24, "default": 12},
      {"key": "vco2_wave", "param": "wave", "kind": "switch", "min": 0, "max": 3, "default": 0}]},
    {"id": "noise", "type": "ms20-noise", "controls": []},
    {"id": "mix", "type": "ms20-mixer", "controls": [
      {"key": "mix_vco1", "param": "vco1", "kind": "knob", "min": 0, "max": 1, "default": 1},
      {"key": "mix_vco2", "param": "vco2", "kind": "knob", "min": 0, "max": 1, "default": 0}]},
    {"id": "vcf", "type": "ms20-filters", "controls": [
      {"key": "vcf_hpcut", "param": "hpcut", "kind": "knob", "min": 10, "max": 20000, "default": 10},
      {"key": "vcf_lpcut", "param": "lpcut", "kind": "knob", "min": 10, "max": 20000, "default": 4000},
      {"key": "vcf_hppeak", "param": "hppeak", "kind": "knob", "min": 0, "max": 1, "default": 0},
      {"key": "vcf_lppeak", "param": "lppeak", "kind": "knob", "min": 0, "max": 1}]},
    {"id": "eg1", "type": "ms20-eg1", "controls": [
      {"key": "eg1_delay", "param": "delay", "kind": "knob", "min": 0, "max": 2, "default": 0},
      {"key": "eg1_attack", "param": "attack", "kind": "knob", "min": 0, "max": 2, "default": 0.005},
      {"key": "eg1_release", "param": "release", "kind": "knob", "min": 0, "max": 2, "default": 0.2}]},
    {"id": "eg2", "type": "ms20-eg2", "controls": [
      {"key": "eg2_attack", "param": "attack", "kind": "knob", "min": 0, "max": 2, "default": 0.005},
      {"key": "eg2_hold", "param": "hold", "kind": "knob", "min": 0, "max": 2, "default": 0},
      {"key": "eg2_decay", "param": "decay", "kind": "knob", "min": 0, "max": 2, "default": 0.3},
      {"key": "eg2_sustain", "param": "sustain", "kind": "knob", "min": 0, "max": 1, "default": 0.8},
      {"key": "eg2_release", "param": "release", "kind": "knob", "min": 0, "max": 2, "default": 0.2}]},
    {"id": "sh", "type": "ms20-sh", "controls": []},
    {"id": "vca", "type": "ms20-vca", "controls": [
      {"key": "vca_gain", "param": "gain", "kind": "knob", "min": 0, "max": 1, "default": 0},
      {"key": "vca_egmod", "param": "egmod", "kind": "knob", "min": 0, "max": 1, "default": 1}]},
    {"id": "esp", "type": "ms20-esp", "controls": [
      {"key": "esp_level", "param": "level", "kind": "knob", "min": -60, "max": 0, "default": -60},
      {"key": "esp_ext", "param": "ext", "kind": "switch", "min": 0, "max": 1, "default": 0}]},
    {"id": "out", "type": "ms20-output", "controls": [
      {"key": "out_vol", "param": "vol", "kind": "knob", "min": -60, "max": 6, "default": 0},
      {"key": "out_tune", "param": "tune", "kind": "knob", "min": -1200, "max": 1200, "default": 0}]}
  ]})";

// A key presses a pad of the touch plate, whose voltage plays the
// oscillator and whose gate opens the low-pass gate.
inline constexpr std::string_view kPlatePatch = R"({"study": "plate", "keyId": "p", "kind": "modular",
  "modules": [
    {"id": "touch", "type": "plate-touch", "controls": [
      {"key": "touch_sens", "param": "sens", "kind": "knob", "min": 0, "max": 1, "default": 0.5},
      {"key": "touch_v1", "param": "v1", "kind": "knob", "min": 0, "max": 1, "default": 0},
      {"key": "touch_v2", "param": "v2", "kind": "knob", "min": 0, "max": 1, "default": 0.0833333},
      {"key": "touch_v3", "param": "v3", "kind": "knob", "min": 0, "max": 1, "default": 0.1666667},
      {"key": "touch_v4", "param": "v4", "kind": "knob", "min": 0, "max": 1, "default": 0.25},
      {"key": "touch_v5", "param": "v5", "kind": "knob", "min": 0, "max": 1, "default": 0.3333333},
      {"key": "touch_v6", "param": "v6", "kind": "knob", "min": 0, "max": 1, "default": 0.4166667},
      {"key": "touch_mode", "param": "mode", "kind": "switch", "min": 0, "max": 1, "default": 0},
      {"key": "touch_glide", "param": "glide", "kind": "knob", "min": 0, "max": 1, "default": 0}]},
    {"id": "osc1", "type": "oscillator", "controls": [
      {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000,
       "default": 261.6255653005986, "unit": "Hz"},
      {"key": "osc1_wave", "param": "wave", "kind": "switch", "min": 0, "max": 4, "default": 1}]},
    {"id": "lpg", "type": "plate-lpg", "controls": [
      {"key": "lpg_cv", "param": "cv", "kind": "knob", "min": 0, "max": 1, "default": 0.5},
      {"key": "lpg_resp", "param": "resp", "kind": "knob", "min": 0, "max": 1, "default": 0.1},
      {"key": "lpg_mode", "param": "mode", "kind": "switch", "min": 0, "max": 2, "default": 1},
      {"key": "lpg_cut", "param": "cut", "kind": "knob", "min": 10, "max": 20000, "default": 1000}]},
    {"id": "out", "type": "output", "controls": [
      {"key": "out_vol", "param": "vol", "kind": "knob", "min": -60, "max": 6, "default": -6}]}
  ]})";

inline std::vector<PatchCord> plate_patch_cords() {
  // Two paths leave the touch plate and meet at the low-pass gate: touch.sum sets the pitch of
  // osc1, whose saw is the gate's audio input, and touch.gat drives the gate's cv. Without the
  // third cord the oscillator would still reach the gate, but no key would open it through a cord.
  // All ends are full ones, so the ids must match those in kPlatePatch.
  return {{"p:touch.sum", "p:osc1.cv"},
          {"p:osc1.saw", "p:lpg.in"},
          {"p:touch.gat", "p:lpg.cv"},
          {"p:lpg.out", "p:out.l"}};
}

// The generic patch again, with cords that name what it does not have:
// a parameter, an output used as an input's source, a module, an input.
inline constexpr std::string_view kBadCordsPatch = kGenericPatch;
inline std::vector<PatchCord> bad_patch_cords() {
  // The six working cords stay in, so the bad ones are met beside a patch that still has its whole
  // path from keyboard to output.
  std::vector<PatchCord> cords = generic_patch_cords();
  // Each cord has its own fault, in the order of the comment above: vcf has no parameter called
  // nothing; vcf.in1 is an input, as the generic cords use it, yet stands as a source; no module
  // is called nowhere; and vcf has no input called bogus. The fixture works only while
  // kGenericPatch lacks these names, so do not add them there. The list comes to ten cords, six
  // good and four bad.
  cords.insert(cords.end(), {{"k:osc.saw", "k:vcf.nothing.cv"},
                             {"k:vcf.in1", "k:out.r"},
                             {"k:nowhere.out", "k:vcf.in2"},
                             {"k:osc1.sin", "k:vcf.bogus"}});
  return cords;
}

// Two mixers feeding each other, and the output after them.
inline constexpr std::string_view kCyclePatch = R"({"study": "cycle", "keyId": "c", "kind": "modular",
  "modules": [
    {"id": "out", "type": "output", "controls": []},
    {"id": "mixa", "type": "mixer", "controls": [
      {"key": "mixa_lvl1", "param": "lvl1", "kind": "knob", "min": 0, "max": 1, "default": 0.5},
      {"key": "mixa_lvl2", "param": "lvl2", "kind": "knob", "min": 0, "max": 1, "default": 0.5},
      {"key": "mixa_master", "param": "master", "kind": "knob", "min": 0, "max": 1, "default": 1}]},
    {"id": "mixb", "type": "mixer", "controls": [
      {"key": "mixb_lvl1", "param": "lvl1", "kind": "knob", "min": 0, "max": 1, "default": 0.5},
      {"key": "mixb_master", "param": "master", "kind": "knob", "min": 0, "max": 1, "default": 1}]},
    {"id": "osc1", "type": "oscillator", "controls": [
      {"key": "osc1_freq", "param": "freq", "kind": "knob", "min": 20, "max": 2000, "default": 440,
       "unit": "Hz"}]}
  ]})";

inline std::vector<PatchCord> cycle_patch_cords() {
  // The second and third cords close the loop: mixa feeds mixb, and mixb feeds mixa back through
  // in2. The render runs modules one after another, so whichever mixer runs first must read what
  // the other left on the sample before. The output of mixb is the source of two cords, the loop's
  // and the one to the output module. The text lists the output first and the oscillator last,
  // against the flow of the signal, so its order is no guide to a good running order.
  return {{"c:osc1.sin", "c:mixa.in1"},
          {"c:mixa.out", "c:mixb.in1"},
          {"c:mixb.out", "c:mixa.in2"},
          {"c:mixb.out", "c:out.l"}};
}

}  // namespace engine::test
