#include "engine/pellam/pellam-model/state_param_table.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-params/param_table.h"

namespace pellam::state_param_table_tests {
namespace {

ParamRow named_row(const char* key) {
  ParamRow row;
  row.key = key;
  return row;
}

// The table is set once per process, so each check runs in a process of its
// own and reports by its exit code, leaving this one's table untouched.
void expect_in_own_process(void (*check)()) {
  EXPECT_EXIT(
      {
        check();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

void first_call_sets_and_later_calls_leave_it() {
  EXPECT_EQ(state_param_table(), nullptr);
  const std::vector<ParamRow> first = {named_row("own.one"), named_row("own.two")};
  init_state_param_table(first);
  const std::vector<ParamRow>* table = state_param_table();
  ASSERT_NE(table, nullptr);
  const std::vector<ParamRow>& global = param_table();
  ASSERT_EQ(table->size(), global.size() + 2);
  for (std::size_t i = 0; i < global.size(); ++i) ASSERT_EQ((*table)[i].key, global[i].key);
  EXPECT_EQ((*table)[global.size()].key, "own.one");
  EXPECT_EQ((*table)[global.size() + 1].key, "own.two");

  const std::vector<ParamRow> second = {named_row("other")};
  init_state_param_table(second);
  EXPECT_EQ(state_param_table(), table);
  EXPECT_EQ(state_param_table()->size(), global.size() + 2);
  EXPECT_EQ(state_param_table()->back().key, "own.two");
}

void no_rows_of_its_own_is_the_global_table() {
  init_state_param_table({});
  ASSERT_NE(state_param_table(), nullptr);
  EXPECT_EQ(state_param_table()->size(), param_table().size());
}

}  // namespace

TEST(StateParamTableDeathTest, SetOnceByTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  expect_in_own_process(first_call_sets_and_later_calls_leave_it);
  expect_in_own_process(no_rows_of_its_own_is_the_global_table);
}

}  // namespace pellam::state_param_table_tests
