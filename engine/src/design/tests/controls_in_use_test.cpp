/*
 * Checks which of a design's controls its model leaves without effect, first from the notes alone
 * and then by ear. Small designs are built from features, blocks, edges or modules, and the names
 * noted for them are compared as sets, so the order of the notes and any repeats don't matter. One
 * test goes further and renders fixtures through an engine with a control at two values, which
 * ties the "in use" answer to what is heard. The last test checks a name rule that needs no
 * design.
 */
#include "engine/src/design/controls_in_use.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/src/design/owns_control.h"
#include "engine/src/engine.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// Only the views are copied into the set, not the text. The vector is gone when this returns, so
// the names must live elsewhere for as long as the set is used.
std::set<std::string_view> unused(const EngineDesign& design) {
  const std::vector<std::string_view> notes = unused_control_notes(design);
  return {notes.begin(), notes.end()};
}

// These three block ids together select the model; no feature has to be on for it.
std::vector<ModelBlock> sextet_blocks() {
  return {test::block("oscillator-slop"), test::block("poly-mod"), test::block("arpeggiator")};
}

TEST(UnusedControls, WithoutFeaturesOnlyTheStageTableSpeaks) {
  // "mystery" is missing from the expected set: with no model chosen, a control that no stage
  // claims is left alone rather than noted.
  const EngineDesign design = test::design_with(
      {}, {}, {{"reference_pitch", 400, 480, 440}, {"bend", 0, 1, 0}, {"mystery", 0, 1, 0}, {"cutoff", 0, 1, 0}});
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"reference_pitch", "bend", "cutoff"}));
}

TEST(UnusedControls, AStageThatIsOnKeepsItsControls) {
  const EngineDesign design =
      test::design_with({"filter"}, {}, {{"cutoff", 0, 1, 0}, {"resonance", 0, 1, 0}, {"attack", 0, 1, 0}});
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"attack"}));
}

TEST(UnusedControls, TheSextetOwnsItsFilterWithoutTheFilterStage) {
  // The reverse of the plain design: here "cutoff" is kept with no filter feature, and the unknown
  // "mystery" is noted, because the model has its own list of controls.
  const EngineDesign design =
      test::design_with({}, sextet_blocks(), {{"cutoff", 0, 1, 0}, {"mystery", 0, 1, 0}});
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"mystery"}));
}

TEST(UnusedControls, OnlyTheFirstKeyboardModelSpeaks) {
  // The Quint comes before the Horn: a Horn part control is not in use.
  const EngineDesign design =
      test::design_with({"oscillator", "quint", "horn"}, {}, {{"a_freq", 0, 1, 0}, {"upper.o1_octave", 0, 1, 0}});
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"upper.o1_octave"}));
}

TEST(UnusedControls, TheFilterLfoOfATwoOscillatorDesignNeedsItsControlEdge) {
  // Both rounds share the features and the controls, so the lfo-to-filter edge alone decides
  // whether "filter_lfo" is noted. "cutoff" is kept in both, since the filter is on.
  for (const bool edge : {true, false}) {
    EngineDesign design = test::design_with({"oscillator", "oscillator2", "filter", "lfo"}, {},
                                            {{"filter_lfo", 0, 1, 0}, {"cutoff", 0, 1, 0}});
    if (edge) design.stage_graph.edges.push_back(StageEdge{"lfo", "filter", "control"});
    // Present in both rounds, to show that an LFO wired to something else does not keep the
    // filter's LFO control.
    design.stage_graph.edges.push_back(StageEdge{"lfo", "oscillator", "control"});
    const std::set<std::string_view> expected =
        edge ? std::set<std::string_view>{} : std::set<std::string_view>{"filter_lfo"};
    EXPECT_EQ(unused(design), expected) << edge;
  }
}

TEST(UnusedControls, ThePinEnvelopeHasNoGateWidth) {
  EngineDesign design = test::design_with({"envelope", "amplifier"}, {}, {{"attack", 0, 1, 0}, {"accent", 0, 1, 0}});
  StageEntry stage;
  stage.id = "MODEL_PIN_ENVELOPE";
  design.stages.push_back(stage);
  // "gate_pulse_width" is expected although the control list above does not name it: the stage
  // itself brings the note.
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"gate_pulse_width", "accent"}));
  // The notes are stored in the design before the next call asks for the controls that remain.
  // That result is a vector, so its order counts too.
  design.unused_controls = unused_control_notes(design);
  EXPECT_EQ(controls_in_use(design), (std::vector<std::string_view>{"attack"}));
}

TEST(UnusedControls, TheReferencePitchIsKeptOnlyWhereAVoiceReadsIt) {
  DesignModule ms20;
  ms20.type = "ms20-vco";
  DesignModule plate;
  plate.type = "plate-osc";
  // An empty list still gives a document of kind "modular", which is a different case from having
  // no document at all.
  const auto modular = [](std::vector<DesignModule> modules) {
    DesignModules document;
    document.kind = "modular";
    document.modules = std::move(modules);
    return document;
  };
  struct Case {
    const char* what;
    std::vector<std::string_view> features;
    std::string netlist_design;
    std::optional<DesignModules> modules;
    // True where "reference_pitch" must be absent from the notes.
    bool kept;
  };
  // The plain row is the baseline, and each later row changes one thing. A modular document keeps
  // the pitch only if it has modules, and a single "ms20-vco" takes it away again even with a
  // "plate-osc" beside it.
  const Case cases[] = {
      {"plain", {"oscillator"}, "", std::nullopt, false},
      {"strap", {"oscillator", "strap"}, "", std::nullopt, true},
      {"table", {"oscillator", "table"}, "", std::nullopt, true},
      {"cabinet", {"oscillator"}, "velmor_cabinet", std::nullopt, true},
      {"modular", {"oscillator"}, "", modular({plate}), true},
      {"modular without modules", {"oscillator"}, "", modular({}), false},
      {"ms20 patch", {"oscillator"}, "", modular({plate, ms20}), false},
  };
  for (const Case& c : cases) {
    EngineDesign design = test::design_with({}, {}, {{"reference_pitch", 400, 480, 440}});
    for (const std::string_view name : c.features) design.features.push_back(test::feature_on(name));
    design.ir.design = c.netlist_design;
    design.modules = c.modules;
    EXPECT_EQ(!unused(design).contains("reference_pitch"), c.kept) << c.what;
  }
}

TEST(UnusedControls, ADrawnPatchKeepsOnlyItsModulesControls) {
  EngineDesign design = test::design_with({"oscillator"}, {}, {{"tuning", 0, 1, 0}, {"vco.freq", 0, 1, 0}});
  DesignModules modules;
  // With this flag set, the drawn patch decides: the dotted "vco.freq" stays in use, while
  // "tuning" is noted although the oscillator is on.
  modules.own_controls = true;
  design.modules = modules;
  EXPECT_EQ(unused(design), (std::set<std::string_view>{"tuning"}));
}

// Takes absolute values, so a negative swing counts as much as a positive one. An empty span gives
// 0.
float peak_of(std::span<const float> samples) {
  float peak = 0.0F;
  for (const float x : samples) peak = std::max(peak, std::fabs(x));
  return peak;
}

// A model that acts on a control keeps it in use even where the design
// draws no stage of the control's kind; the render shows that it acts.
struct ActedOnCase {
  const char* fixture;
  const char* control;
  double audible;  // the value under which the effect sounds
  double other;    // the value under which it does not
  bool after_release;  // the effect is heard after the key is let go
};

TEST(UnusedControls, AControlTheModelActsOnIsNotNotedUnused) {
  constexpr double kRate = 48000.0;
  // The two volume rows use different scales: 0 is the audible value for the station but the
  // silent one for the strain. The hold rows are judged after the key is released, since hold
  // makes no difference while the key is down.
  const ActedOnCase cases[] = {
      {"station", "volume", 0.0, -60.0, false},  {"station", "hold", 1.0, 0.0, true},
      {"strain", "volume", 0.8, 0.0, false},     {"strain", "hold", 1.0, 0.0, true},
      {"stack", "hold", 1.0, 0.0, true},
  };
  for (const ActedOnCase& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.control);
    const EngineDesign design = test::instantiate_fixture(test::read_design_fixture(c.fixture));
    EXPECT_FALSE(unused(design).contains(c.control));
    // An ASSERT leaves the whole test, so a control that is not in use also skips the renders of
    // the later rows.
    ASSERT_TRUE(control_in_use(design, c.control));
    float peaks[2] = {};
    for (int i = 0; i < 2; ++i) {
      // Each round changes its own copy and builds a new engine from it, so neither the control
      // value nor a sounding voice carries over into the other render.
      EngineDesign valued = design;
      valued.document.controls[c.control] = i == 0 ? c.audible : c.other;
      Engine engine(valued);
      engine.prepare(kRate);
      ASSERT_TRUE(engine.note_on(60.0, kRate, false));
      // 0.3 s at 48000 Hz is 14400 samples, taken while the key is still down.
      std::vector<float> heard = engine.render(static_cast<std::size_t>(0.3 * kRate));
      if (c.after_release) {
        // The 3 s after the release are rendered and dropped to let an ordinary release die away.
        // The next quarter second, 12000 samples, then holds sound only if the note is being held.
        engine.note_off(60.0);
        (void)engine.render(static_cast<std::size_t>(3.0 * kRate));
        heard = engine.render(static_cast<std::size_t>(0.25 * kRate));
      }
      peaks[i] = peak_of(heard);
    }
    // The other value leaves at most an effect tail 40 dB down.
    EXPECT_GT(peaks[0], 1e-3F);
    EXPECT_LT(peaks[1], peaks[0] * 0.01F) << peaks[0];
  }
}

// A part row needs both halves to be right: "upper." or "lower." in front and a known row name
// after it. So "lfo_rate" fails without its part, "upper.hold" fails on the row, and
// "middle.vcf_cut" fails on the part. "voice_assign" stands without a prefix.
TEST(OctetControls, PerformanceNamesAndPartRows) {
  EXPECT_TRUE(is_octet_control("voice_assign"));
  EXPECT_TRUE(is_octet_control("upper.env2_key"));
  EXPECT_TRUE(is_octet_control("lower.lfo_rate"));
  EXPECT_FALSE(is_octet_control("lfo_rate"));
  EXPECT_FALSE(is_octet_control("upper.hold"));
  EXPECT_FALSE(is_octet_control("middle.vcf_cut"));
}

}  // namespace
}  // namespace engine
