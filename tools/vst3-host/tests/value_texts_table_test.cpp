// The module's own text of parameter values as a host reads them
// (getParamStringByValue), over every row: its ends, its default, points
// between (ties of the third place among them) and points past its ends,
// which the module clamps before it writes them. The editor page writes its
// values itself, and its browser test (editor_panel_test.py) holds the page
// to this table: with TRELK_VALUE_TEXTS_OUT set, the table is written there.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/json_write.h"
#include "platform/platform.h"
#include "tools/vst3-host/host_commands.h"
#include "tools/vst3-host/host_objects.h"
#include "tools/vst3-host/tests/test_module.h"
#include "tools/vst3-host/vst3_ref.h"

namespace vst3host {
namespace {

constexpr std::int32_t kTableRowCount = 124;
// 0.0625 and 0.53125 give the tie 0.0625 on the rows of 0 to 1 and of -1
// to 1, which a plain number writes with three places.
constexpr std::array<double, 9> kTableBetween = {0.0625, 0.1, 0.25, 0.37, 0.5, 0.53125, 0.8, 0.9, 0.999};
// How far past each end, as a share of the row's span.
constexpr double kTablePast = 0.25;

struct TableValue {
  double value = 0.0;
  std::string text;
};

struct TableRow {
  vst::ParamID id = 0;
  std::string title;
  std::vector<TableValue> values;
};

std::string table_text_at(const ControllerRef& controller, vst::ParamID id, double normalized) {
  char16_t text[128] = {};
  EXPECT_EQ(controller.ops().get_param_string_by_value(controller.get(), id, normalized, text), vst::kResultOk);
  return text_of(text, 128);
}

std::vector<TableRow> table_rows(const ControllerRef& controller) {
  std::vector<TableRow> rows;
  const std::int32_t count = controller.ops().get_parameter_count(controller.get());
  for (std::int32_t i = 0; i < count; ++i) {
    vst::ParameterInfo info{};
    if (controller.ops().get_parameter_info(controller.get(), i, &info) != vst::kResultOk) {
      ADD_FAILURE() << "getParameterInfo(" << i << ")";
      continue;
    }
    TableRow row{info.id, text_of(info.title, 128), {}};
    const auto plain = [&](double normalized) {
      return controller.ops().normalized_param_to_plain(controller.get(), info.id, normalized);
    };
    std::vector<double> normalized = {0.0, 1.0, info.default_normalized_value};
    normalized.insert(normalized.end(), kTableBetween.begin(), kTableBetween.end());
    for (const double n : normalized) row.values.push_back({plain(n), table_text_at(controller, info.id, n)});
    const double low = plain(0.0);
    const double high = plain(1.0);
    for (const double past : {low - kTablePast * (high - low), high + kTablePast * (high - low)}) {
      const double n = controller.ops().plain_param_to_normalized(controller.get(), info.id, past);
      row.values.push_back({past, table_text_at(controller, info.id, n)});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

nlohmann::json value_table_json(const std::vector<TableRow>& rows) {
  nlohmann::json table = nlohmann::json::array();
  for (const TableRow& row : rows) {
    nlohmann::json values = nlohmann::json::array();
    for (const TableValue& v : row.values) values.push_back({{"value", v.value}, {"text", v.text}});
    table.push_back({{"id", row.id}, {"title", row.title}, {"values", std::move(values)}});
  }
  return table;
}

TEST(EditorValueTexts, EveryRowWritesEachValueAndTheTableGoesToTheEditorCheck) {
  ASSERT_TRUE(testing::loaded().module.has_value()) << testing::loaded().module.error();
  const FactoryRef factory = testing::loaded().module->factory();
  ASSERT_TRUE(factory);
  const auto class_id = audio_class_id(factory);
  ASSERT_TRUE(class_id.has_value());
  const auto component = create_instance<vst::IComponentVtbl>(factory, *class_id, vst::kIComponentIid);
  ASSERT_TRUE(component);
  const auto controller = query<vst::IEditControllerVtbl>(component.get(), vst::kIEditControllerIid);
  ASSERT_TRUE(controller);
  HostApplication app;
  ASSERT_EQ(component.ops().initialize(component.get(), app.get()), vst::kResultOk);
  // The editor check runs this test alone, so the process ends right after
  // it: the first setupProcessing waits for the design the module builds on
  // a thread of its own, which must not be under way as the process ends.
  const auto processor = query<vst::IAudioProcessorVtbl>(component.get(), vst::kIAudioProcessorIid);
  ASSERT_TRUE(processor);
  vst::ProcessSetup setup{0, vst::kSample32, 512, 48000.0};
  EXPECT_EQ(processor.ops().setup_processing(processor.get(), &setup), vst::kResultOk);

  const std::vector<TableRow> rows = table_rows(controller);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kTableRowCount));
  for (const TableRow& row : rows) {
    for (const TableValue& v : row.values) EXPECT_FALSE(v.text.empty()) << row.title << " at " << v.value;
  }
  // The plug-in's own rows write their units whatever the row's unit says:
  // Trim at its default of 1 and Age at its default of 0.
  const auto default_text = [&](std::string_view title) {
    for (const TableRow& row : rows) {
      if (row.title == title) return row.values[2].text;
    }
    return std::string("no row ") + std::string(title);
  };
  EXPECT_EQ(default_text("service Trim"), "100%");
  EXPECT_EQ(default_text("service Age"), "0 yr");

  if (const auto out = platform::env_var("TRELK_VALUE_TEXTS_OUT"); out && !out->empty()) {
    std::ofstream file(platform::path_from_utf8(*out), std::ios::binary);
    file << common::to_json_text(value_table_json(rows));
    EXPECT_TRUE(file.good()) << *out;
  }
  EXPECT_EQ(component.ops().terminate(component.get()), vst::kResultOk);
}

}  // namespace
}  // namespace vst3host
