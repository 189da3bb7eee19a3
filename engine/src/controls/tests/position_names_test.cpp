#include "engine/src/controls/position_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/src/controls/norb44_controls.h"

namespace engine {
namespace {

TEST(ListedPositions, ReadsTheListWhereverTheSentencePutsIt) {
  struct Case {
    std::string_view help;
    std::vector<NamedPosition> listed;
  };
  const Case cases[] = {
      {"positions (0, SAW; 1, PULSE; 2, SQUARE); oscillator 1 of the part",
       {{0, "SAW"}, {1, "PULSE"}, {2, "SQUARE"}}},
      {"oscillator 1's range, positions (0, Lo; 1, Hi): Lo sounds the knob's pitch", {{0, "Lo"}, {1, "Hi"}}},
      // Names keep their own spaces, slashes and signs.
      {"positions (0, 2 POLE; 1, 4 POLE; 2, 1/4D; 3, S&H)", {{0, "2 POLE"}, {1, "4 POLE"}, {2, "1/4D"}, {3, "S&H"}}},
      // A parenthesis inside a name, and a separator inside that, belong to the name.
      {"positions (0, Filter (LP; steep); 1, Off) and more", {{0, "Filter (LP; steep)"}, {1, "Off"}}},
      {"positions (-1, Down; 0, Centre; 1, Up)", {{-1, "Down"}, {0, "Centre"}, {1, "Up"}}},
      // Only the first list counts.
      {"positions (0, A); then positions (0, B)", {{0, "A"}}},
      {"the cutoff in hertz, 20 to 20000", {}},
      {"positions (see the manual)", {}},
      {"positions (0, SAW; 1, )", {}},
      {"positions (0, SAW; one, PULSE)", {}},
      {"positions (0, SAW; 1, PULSE", {}},
      {"positions ()", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    EXPECT_EQ(listed_positions(c.help), c.listed);
  }
}

TEST(PositionNames, NamesEachPositionFromTheFirstOrNone) {
  constexpr std::string_view kHelp = "positions (2, C; 0, A; 1, B); written out of order";
  EXPECT_EQ(position_names(kHelp, 0, 3), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(position_names(kHelp, 1, 2), (std::vector<std::string>{"B", "C"}));
  EXPECT_TRUE(position_names(kHelp, 0, 4).empty());
  EXPECT_TRUE(position_names(kHelp, -1, 2).empty());
  EXPECT_TRUE(position_names("no list here", 0, 1).empty());
}

// Every control of the table counted in positions names all of them, from
// its min to its max, under either feature word (the filter type rows
// change their list with it): a panel never falls back to numbers.
TEST(PositionNames, EveryPositionsRowOfTheNorb44TableNamesAllItsPositions) {
  for (const std::uint32_t features : {0x140u, 0x7FFu}) {
    SCOPED_TRACE(features);
    std::size_t named = 0;
    for (const Control& control : norb44_row_controls(features)) {
      if (control.unit != "positions") continue;
      SCOPED_TRACE(control.name);
      ASSERT_EQ(control.min, std::round(control.min));
      const auto count = static_cast<std::size_t>(std::llround(control.max - control.min)) + 1;
      const std::vector<std::string> names =
          position_names(control.note, static_cast<std::int64_t>(control.min), count);
      EXPECT_EQ(names.size(), count);
      ++named;
    }
    EXPECT_GT(named, 300u);
  }
}

}  // namespace
}  // namespace engine
