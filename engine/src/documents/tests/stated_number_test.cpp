#include "engine/src/documents/stated_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

ModelValue stated(std::string value, std::optional<std::string> unit) {
  ModelValue record;
  record.name = "pitch modulation range";
  record.value = std::move(value);
  record.unit = std::move(unit);
  return record;
}

TEST(StatedNumber, OneRecordValueAndUnitTexts) {
  const struct {
    std::string value;
    std::optional<std::string> unit;
    const char* wanted;
    std::optional<double> number;
  } cases[] = {
      {"about 1200 cents either way", "cents", "cents", 1200},
      {"+/- 2 octaves", "Octaves", "octaves", 2},
      {"0.5", "octave (approx.)", "OCTAVE", 0.5},
      {"12.25 semitones", "semi-tones", "semitones", 12.25},
      {"3.", "cents", "cents", 3},  // a trailing point still reads whole
      {"1.5.2 octaves", "octaves", "octaves", std::nullopt},
      {"0 cents", "cents", "cents", std::nullopt},
      {"0.0", "cents", "cents", std::nullopt},
      {"none stated", "cents", "cents", std::nullopt},
      {"", "cents", "cents", std::nullopt},
      {"-5 cents", "cents", "cents", 5},  // the sign is not part of the run
      {"1200 cents", "cents", "octaves", std::nullopt},
      {"1200 cents", "cent", "cents", std::nullopt},  // the record's unit must hold the wanted one
      {"1200", std::nullopt, "cents", std::nullopt},
      {"1200", std::nullopt, "", 1200},
      {"7 Hz", "Hz", "h-z", 7},  // slugs compare, punctuation aside
      // Too many digits for a double: no finite figure is stated.
      {"1" + std::string(400, '0') + " cents", "cents", "cents", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<ModelValue> records{stated(c.value, c.unit)};
    EXPECT_EQ(stated_number_by_unit(records, c.wanted), c.number)
        << '"' << c.value << "\" in " << c.unit.value_or("(no unit)") << " wanted as " << c.wanted;
  }
}

TEST(StatedNumber, FirstQualifyingRecordWins) {
  const std::vector<ModelValue> records{
      stated("3 octaves", "octaves"),   // wrong unit
      stated("1.5.2", "cents"),         // no number
      stated("0 cents", "cents"),       // not above 0
      stated("50 cents", "cents"),
      stated("100 cents", "cents"),
  };
  EXPECT_EQ(stated_number_by_unit(records, "Cents"), 50.0);
  // An empty wanted unit takes the first record with a positive number.
  EXPECT_EQ(stated_number_by_unit(records, ""), 3.0);
  EXPECT_EQ(stated_number_by_unit({}, "cents"), std::nullopt);
}

TEST(StatedNumber, ReadingAllocatesNothing) {
  const std::vector<ModelValue> records{stated("1.5.2", "cents (each way)"),
                                        stated("about 1200 cents either way", "cents")};
  std::optional<double> number;
  std::size_t calls = 0;
  {
    const test::CountedHeapCalls heap;
    number = stated_number_by_unit(records, "CENTS");
    calls = heap.calls();
  }
  EXPECT_EQ(number, 1200.0);
  EXPECT_EQ(calls, 0u);
}

}  // namespace
}  // namespace engine
