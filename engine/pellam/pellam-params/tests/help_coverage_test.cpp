// The help files and the row builders are written apart; these checks keep
// them in step: every row finds its help, and no help line is left serving
// no row (a renamed key would otherwise leave both a row without help and a
// dead line).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-params/fx_rows.h"
#include "engine/pellam/pellam-params/help_texts.h"
#include "engine/pellam/pellam-params/layer_rows.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/sound_rows.h"
#include "engine/pellam/pellam-params/tests/unit_rows.h"

namespace pellam {
namespace {

// The sound-wide rows and both layers' rows, as the table holds them.
std::vector<ParamRow> sound_and_layer_rows() {
  RowBuilder builder;
  build_sound_wide_rows(builder);
  builder.scope = kScopeLayerA;
  build_layer_rows(builder);
  builder.scope = kScopeLayerB;
  build_layer_rows(builder);
  return std::move(builder.rows);
}

using testing::unit_rows;

std::set<std::string_view> entry_keys_of(std::string_view file) {
  std::set<std::string_view> keys;
  for (const HelpLine& entry : help_entries()) {
    if (entry.file == file) keys.insert(entry.key);
  }
  return keys;
}

TEST(HelpCoverage, EverySoundAndLayerRowHasItsHelp) {
  const std::vector<ParamRow> rows = sound_and_layer_rows();
  ASSERT_FALSE(rows.empty());
  for (const ParamRow& row : rows) {
    const auto help = help_for_key(row.key);
    ASSERT_TRUE(help.has_value()) << row.key;
    EXPECT_FALSE(help->sentence.empty()) << row.key;
    EXPECT_EQ(help->sentence.find("{n}"), std::string::npos) << row.key;
    EXPECT_EQ(help->try_text.find("{n}"), std::string::npos) << row.key;
  }
}

TEST(HelpCoverage, EverySoundAndLayerLineServesARow) {
  std::set<std::string_view> unused = entry_keys_of("help/sound.txt");
  const std::set<std::string_view> layer = entry_keys_of("help/layer.txt");
  unused.insert(layer.begin(), layer.end());
  for (const ParamRow& row : sound_and_layer_rows()) {
    if (const auto match = help_lookup(split_layer_key(row.key).second)) unused.erase(match->entry.key);
  }
  for (const std::string_view key : unused) ADD_FAILURE() << "no row for help line " << key;
}

TEST(HelpCoverage, EveryEffectUnitRowCarriesItsUnitHelp) {
  const std::vector<ParamRow>& rows = unit_rows();
  ASSERT_FALSE(rows.empty());
  std::set<std::string_view> unused = entry_keys_of("help/units.txt");
  for (const ParamRow& row : rows) {
    const auto help = unit_help(row.key);
    ASSERT_TRUE(help.has_value()) << row.key;
    EXPECT_EQ(row.help, help->sentence) << row.key;
    EXPECT_EQ(row.try_text, help->try_text) << row.key;
    const std::string key = type_relative_key(row.key);
    unused.erase(key);
  }
  for (const std::string_view key : unused) ADD_FAILURE() << "no row for help line " << key;
}

}  // namespace
}  // namespace pellam
