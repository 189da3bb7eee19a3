#include "plugins/plinthwork-norb44/definition.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/src/controls/switched_off_controls.h"
#include "host/param_desc.h"
#include "host/product_info.h"
#include "plugins/plinthwork-norb44/exported_records.h"
#include "plugins/plinthwork-norb44/params.h"
#include "plugins/plinthwork-norb44/plugin_audio.h"

namespace norb44 {
namespace {

double rate_of(const std::unique_ptr<host::PluginAudio>& audio) {
  const auto* stand_in = dynamic_cast<const PluginAudio*>(audio.get());
  return stand_in != nullptr ? stand_in->sample_rate() : -1.0;
}

TEST(Definition, NamesTheInstrument) {
  const host::ProductDescriptor& d = definition();
  EXPECT_EQ(&d, &definition());
  EXPECT_EQ(d.id, "plinthwork-norb44");
  EXPECT_EQ(d.name, "Norb44");
  EXPECT_EQ(d.vendor, "Velmor");
  EXPECT_EQ(d.version, "1.0.1");
  EXPECT_EQ(d.category, "Instrument|Synth");
  EXPECT_EQ(d.au_view_factory, "VelmorNorb44AUViewFactory");
  EXPECT_EQ(d.outputs, (std::vector<std::string>{"norb44:out"}));
  EXPECT_EQ(d.inputs, (std::vector<std::string>{"norb44:note", "norb44:voct", "norb44:gate"}));
  EXPECT_EQ(d.editor_width, 1984u);
  EXPECT_EQ(d.editor_height, 1174u);
  EXPECT_EQ(d.editor_min_width, 1587u);
  EXPECT_EQ(d.editor_min_height, 939u);
  EXPECT_EQ(d.au_type, 0x61756D75u);          // 'aumu'
  EXPECT_EQ(d.au_subtype, 0x4E623434u);       // 'Nb44'
  EXPECT_EQ(d.au_manufacturer, 0x566C6D72u);  // 'Vlmr'
  EXPECT_EQ(d.kind, 1);
  EXPECT_TRUE(d.scope);
  EXPECT_EQ(d.params().data(), params().data());
  EXPECT_EQ(d.params().size(), 124u);
}

TEST(Definition, PresetsHoldEveryParameterInRange) {
  std::vector<host::Preset> first = definition().presets();
  const std::vector<host::Preset> second = definition().presets();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first, second);
  const host::Preset& preset = first[0];
  EXPECT_EQ(preset.name, "As exported");
  ASSERT_TRUE(preset.cables.has_value());
  EXPECT_TRUE(preset.cables->empty());
  ASSERT_EQ(preset.params.size(), params().size());
  for (const host::ParamDesc& row : params()) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(preset.params.contains(row.key));
    const double value = preset.params.at(row.key);
    EXPECT_GE(value, row.min);
    EXPECT_LE(value, row.max);
    EXPECT_EQ(value, host::param_clamp(row, row.default_value));
  }
  EXPECT_EQ(preset.params.at("voices_active"), 0.0);

  first[0].params.at("a_f_cutoff") = 100.0;
  EXPECT_EQ(definition().presets()[0].params.at("a_f_cutoff"), 2400.0);
}

TEST(Definition, NoCablesAndNoWire) {
  EXPECT_TRUE(definition().default_cables().empty());
  const host::WireDeclaration wire = definition().wire_declaration();
  EXPECT_TRUE(wire.ports.empty());
  EXPECT_FALSE(wire.input_port.has_value());
  EXPECT_FALSE(wire.output_port.has_value());
  EXPECT_FALSE(wire.clock_port.has_value());
  EXPECT_FALSE(wire.hub);
}

TEST(Definition, ProcessorTakesOnlyPositiveRates) {
  const auto& make = definition().processor;
  EXPECT_EQ(rate_of(make(0.0)), 44100.0);
  EXPECT_EQ(rate_of(make(-1.0)), 44100.0);
  EXPECT_EQ(rate_of(make(std::numeric_limits<double>::quiet_NaN())), 44100.0);
  EXPECT_EQ(rate_of(make(48000.0)), 48000.0);
}

TEST(Definition, ProductInformationCarriesTheExportTime) {
  (void)definition().processor(44100.0);
  (void)definition().processor(96000.0);
  const nlohmann::json info = host::product_info_json(definition());
  EXPECT_EQ(info.at("built"), read_summary().exported);
  EXPECT_EQ(info.at("id"), "plinthwork-norb44");
  EXPECT_EQ(definition().build_info_map(), (nlohmann::json{{"built", read_summary().exported}}));
}

TEST(Definition, SoundCommandsAreRefusedByName) {
  EXPECT_FALSE(engine::build_feature_on(kBuildFeatures, "sound"));
  const std::string reason =
      ": the Norb44's document is switched off in this build (the `sound` feature, "
      "docs/norb44/features.json)";
  const nlohmann::json state = {{"params", {{"a", 1}}}};
  const nlohmann::json document = {{"routes", nlohmann::json::array()}};
  for (const char* command : {"route.add", "xy.dice", "", "not a command"}) {
    const auto answer = definition().sound_command_entry(state, document, command, nlohmann::json::object());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), command + reason);
  }
  EXPECT_EQ(state, (nlohmann::json{{"params", {{"a", 1}}}}));
}

}  // namespace
}  // namespace norb44
