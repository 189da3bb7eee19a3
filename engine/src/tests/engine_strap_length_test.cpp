// The Strap's sequence length as the manual states it, from the bound
// design's table to the step recording: the length caps the steps LOAD
// stores, and the refusal names the limit.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/controls/control.h"
#include "engine/src/engine.h"
#include "engine/src/engine_apply_command.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

// The Strap fixture whose manual states a sequencer length of 16.
EngineDesign strap_length_design() {
  // The length is added to the manual before the fixture is instantiated, so the seq_steps range
  // is derived from it by the binding and not set by hand.
  test::DesignFixture fixture = test::read_design_fixture("strap");
  ModelBehaviour sequencer;
  sequencer.id = "step-sequencer";
  sequencer.block = "sequencer";
  sequencer.kind = "specification";
  ModelParameter length;
  length.name = "sequencer length";
  // The figure is text, as a manual states it. Value and unit are quoted together in the refusal
  // as "16 steps", and the page is named there too.
  length.value = "16";
  length.unit = "steps";
  length.pages = {12};
  sequencer.parameters.push_back(std::move(length));
  fixture.manual.behaviours.push_back(std::move(sequencer));
  return test::instantiate_fixture(std::move(fixture));
}

CommandRequest strap_length_note_on(int note) {
  auto request =
      command_request_from_text(R"({"type":"note.on","payload":{"note":)" + std::to_string(note) + "}}");
  // A failed parse is recorded here and an empty request returned, so the caller goes on to its
  // own check instead of reading an empty optional.
  EXPECT_TRUE(request.has_value());
  return request.value_or(CommandRequest{});
}

TEST(StrapSequenceLength, TheManualsLengthRefusesTheSeventeenthStep) {
  EngineDesign design = strap_length_design();
  const Control* steps = find_control(design.controls, "seq_steps");
  ASSERT_NE(steps, nullptr);
  // The stated 16 becomes both the maximum and the default, and the minimum is 1.
  EXPECT_EQ(steps->min, 1);
  EXPECT_EQ(steps->max, 16);
  EXPECT_EQ(steps->default_value, 16);
  EXPECT_TRUE(steps->range_from_manual);
  EXPECT_EQ(steps->pages, PageList{12});

  // LOAD has to be on before the notes arrive, as it is what makes them stored steps.
  test::store(design, {{"seq_load", 1.0}});
  DocumentStore store = design_document_store(design);
  for (int step = 0; step < 16; ++step) {
    // Notes 40 to 55 fill all 16 places, and the last of them is still accepted.
    const CommandOutcome outcome = engine_apply_command(design, store, strap_length_note_on(40 + step));
    ASSERT_EQ(outcome.result, OutcomeResult::Applied) << step << ": " << outcome.reason;
  }
  ASSERT_EQ(design.document.sequence.size(), 16u);
  // Taken when the sequence is full, so that the refused step can be shown to add no history
  // entry.
  const std::size_t entries = store.vrel_store().history().size();

  const CommandOutcome refused = engine_apply_command(design, store, strap_length_note_on(60));
  EXPECT_EQ(refused.result, OutcomeResult::Rejected);
  EXPECT_EQ(refused.reason,
            "the sequence holds 16 steps (\"16 steps\", the manual's figure, page 12) and has 16: the next "
            "step is refused (clear it with sequence.set, or lengthen seq_steps)");
  // A refusal returns the document unchanged, and the sequence and the history keep their sizes.
  EXPECT_EQ(refused.state, design.document);
  EXPECT_EQ(design.document.sequence.size(), 16u);
  EXPECT_EQ(store.vrel_store().history().size(), entries);
}

}  // namespace
}  // namespace engine
