/*
 * Checks the helpers that remove controls from a list in place, each choosing by name what goes.
 * Every test builds its list with controls_named, runs one helper and compares what
 * names_and_labels reads back. The labels keep the original positions, so the expected texts show
 * both which records stayed and that their order held.
 */
#include "engine/src/controls/control_edits.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

// Each control gets a label made from its position, so a test can tell that
// the controls that stay are the same records, moved intact.
std::vector<Control> controls_named(std::vector<std::string_view> names) {
  std::vector<Control> controls;
  for (auto name : names) {
    Control c;
    c.name = name;
    // The size is read before the push, so the first control gets "#0".
    c.label = "#" + std::to_string(controls.size());
    controls.push_back(c);
  }
  return controls;
}

// "name#position" for each control, in list order.
std::vector<std::string> names_and_labels(const std::vector<Control>& controls) {
  std::vector<std::string> out;
  for (const auto& c : controls) out.push_back(std::string(c.name) + c.label);
  return out;
}

// The tests below use the first name, the last one and "voices" from the middle, so a search that
// skips either end of the twelve shows up.
const TwelveNames kFourPartialNames = {
    "attack",   "decay",      "sustain",    "release",          "lfo_rate",    "lfo_depth",
    "lfo_delay", "voices",    "pitch_bend", "articulator_mode", "filter_mode", "lfo_destination"};

// Removal takes every control whose whole name is listed, whatever the order of the names. Taking
// "voices" and "tempo" out of four controls leaves "cutoff#1" and "resonance#3": the labels are
// not renumbered.
TEST(ControlEdits, RemoveControlsByName) {
  struct Case {
    const char* what;
    std::vector<std::string_view> list;
    std::vector<std::string_view> names;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"names from the middle and the ends",
       {"tempo", "cutoff", "voices", "resonance"},
       {"voices", "tempo"},
       {"cutoff#1", "resonance#3"}},
      {"names that do not occur", {"tempo", "cutoff"}, {"volume", "drive"}, {"tempo#0", "cutoff#1"}},
      {"a name given twice in the list", {"cutoff", "tempo", "cutoff", "drive"}, {"cutoff"},
       {"tempo#1", "drive#3"}},
      {"only whole, exact names",
       {"tempo", "Tempo", "tempo_sync", "temp", " tempo"},
       {"tempo"},
       {"Tempo#1", "tempo_sync#2", "temp#3", " tempo#4"}},
      {"every control", {"a", "b", "a"}, {"b", "a"}, {}},
      {"an empty name list", {"tempo", "cutoff"}, {}, {"tempo#0", "cutoff#1"}},
      {"an empty control list", {}, {"tempo"}, {}},
  };
  for (const auto& c : cases) {
    // The helper edits its argument, so each case gets a list of its own.
    auto controls = controls_named(c.list);
    remove_controls(controls, c.names);
    EXPECT_EQ(names_and_labels(controls), c.expected) << c.what;
  }
}

TEST(ControlEdits, RemoveControlsNamedInAnotherList) {
  auto controls = controls_named({"tempo", "cutoff", "voices", "cutoff", "drive"});
  // Here "cutoff" is labelled "#0", while the two in the first list are "#1" and "#3". Both still
  // go, so only names are compared, and "volume", found only here, changes nothing.
  const auto other = controls_named({"cutoff", "volume", "drive"});
  remove_controls_named_in(controls, other);
  EXPECT_EQ(names_and_labels(controls), (std::vector<std::string>{"tempo#0", "voices#2"}));

  auto unchanged = controls_named({"tempo", "cutoff"});
  remove_controls_named_in(unchanged, {});
  EXPECT_EQ(names_and_labels(unchanged), (std::vector<std::string>{"tempo#0", "cutoff#1"}));
}

// "Attack" differs in case and "lfo" is only the beginning of some of the twelve names, so both
// stay.
TEST(ControlEdits, RemoveControlsOfTwelve) {
  auto controls =
      controls_named({"attack", "cutoff", "lfo_destination", "Attack", "voices", "lfo"});
  remove_controls_of_twelve(controls, kFourPartialNames);
  EXPECT_EQ(names_and_labels(controls),
            (std::vector<std::string>{"cutoff#1", "Attack#3", "lfo#5"}));
}

// A control goes only if the other list names it and the twelve do not. "resonance" and "drive"
// stay because the other list lacks them.
TEST(ControlEdits, RemoveSharedControlsKeepsTheTwelve) {
  auto controls = controls_named({"attack", "cutoff", "resonance", "voices", "drive"});
  const auto other = controls_named({"attack", "cutoff", "voices", "volume"});
  remove_shared_controls_except(controls, other, kFourPartialNames);
  // "attack" and "voices" are shared but among the twelve; "cutoff" is only shared.
  EXPECT_EQ(names_and_labels(controls),
            (std::vector<std::string>{"attack#0", "resonance#2", "voices#3", "drive#4"}));

  // Being outside the twelve is no reason to go by itself: with nothing shared, "cutoff" stays.
  auto unchanged = controls_named({"cutoff"});
  remove_shared_controls_except(unchanged, {}, kFourPartialNames);
  EXPECT_EQ(names_and_labels(unchanged), (std::vector<std::string>{"cutoff#0"}));
}

// Both copies go, at the first and the last place, while the other case and the longer name stay.
TEST(ControlEdits, RemovePitchBendIsExact) {
  auto controls =
      controls_named({"pitch_bend", "Pitch_bend", "pitch_bend_range", "cutoff", "pitch_bend"});
  remove_pitch_bend(controls);
  EXPECT_EQ(names_and_labels(controls),
            (std::vector<std::string>{"Pitch_bend#1", "pitch_bend_range#2", "cutoff#3"}));
}

}  // namespace
}  // namespace engine
