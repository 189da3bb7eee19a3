/*
 * Checks how sound rows are bound to a layer and a source, how a design's controls become row
 * values, and when a layer counts as in use. The binding tests look rows up by key in the real
 * parameter table and compare the key text, so they do not depend on row numbers. The value tests
 * start from rows_design, which builds the design for a given switch word, and pass control values
 * as overrides. One case list, rows_in_use_cases, feeds both the named functions and
 * PellamControlSlots, which must agree for the same values. Lookups by key here dereference the
 * result unchecked, so the keys written in these tests must exist in the table.
 */
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/design/engine_tables.h"
#include "engine/src/models/norb44/tests/norb44_fixture.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

const pellam::ParamTableView& rows_table() { return pellam::param_table_view(); }

// Turns a row index back into its key, so a failed comparison prints a readable name. The index is
// narrowed to 16 bits, which is the width the table's own accessors take.
std::string rows_key_of(std::uint64_t row) { return std::string(rows_table().key(static_cast<std::uint16_t>(row))); }

// A table that holds no rows at all.
class RowsEmptyTable final : public pellam::ParamTableView {
 public:
  // A length of zero goes with find never answering a row. The other accessors return neutral
  // values just to satisfy the interface.
  std::size_t len() const override { return 0; }
  // This is the answer the binding functions have to cope with: no key is ever found, whatever is
  // asked.
  std::optional<std::uint16_t> find(std::string_view) const override { return std::nullopt; }
  std::string_view key(std::uint16_t) const override { return {}; }
  std::pair<float, float> range(std::uint16_t) const override { return {0.0f, 1.0f}; }
  float default_value(std::uint16_t) const override { return 0.0f; }
  pellam::ParamLaw law(std::uint16_t) const override { return {}; }
  std::uint16_t flags(std::uint16_t) const override { return 0; }
  std::uint8_t blend(std::uint16_t) const override { return 0; }
  std::uint16_t choice_count(std::uint16_t) const override { return 0; }
};

TEST(LayerRowBinding, SourceRowsFollowTheLayerByteAndSourceNumber) {
  const pellam::ParamTableView& table = rows_table();
  // Source numbers run from 1 to 3 here, so 0 and 4 are the nearest values outside at either end.
  // Both must give no rows rather than the rows of a neighbour.
  for (const std::uint8_t bad : {std::uint8_t{0}, std::uint8_t{4}}) {
    EXPECT_FALSE(bind_source_rows(table, 0, bad).has_value()) << int(bad);
    EXPECT_FALSE(bind_wavetable_rows(table, 1, bad).has_value()) << int(bad);
  }
  // Root and scale belong to no layer or source, so they are looked up once and every binding
  // below must point at these same two rows.
  const std::uint16_t root = *table.find("key.root");
  const std::uint16_t scale = *table.find("key.scale");
  // Any layer byte but 0 is layer B.
  for (const std::uint8_t layer : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    const std::string l = layer == 0 ? "a" : "b";
    for (std::uint8_t n = 1; n <= 3; ++n) {
      SCOPED_TRACE(l + std::to_string(n));
      const std::optional<SourceRows> rows = bind_source_rows(table, layer, n);
      ASSERT_TRUE(rows.has_value());
      // Source settings sit under "a.s1." style prefixes, while sample, modal, wavetable and
      // analogue rows put the source number after their own group name. For layer byte 2 and
      // source 3 the engine key is "b.s3.engine" and the sample mode key is "b.smp3.mode".
      const std::string s = l + ".s" + std::to_string(n) + ".";
      EXPECT_EQ(rows_key_of(rows->engine), s + "engine");
      EXPECT_EQ(rows_key_of(rows->lvl), s + "lvl");
      EXPECT_EQ(rows_key_of(rows->sh2src), s + "sh2src");
      EXPECT_EQ(rows_key_of(rows->mode), l + ".smp" + std::to_string(n) + ".mode");
      EXPECT_EQ(rows_key_of(rows->exc), l + ".md" + std::to_string(n) + ".exc");
      EXPECT_EQ(rows_key_of(rows->wavetable.pos), l + ".wt" + std::to_string(n) + ".pos");
      // The quality row is shared by the whole sound, so all six layer and source pairs bind the
      // same one.
      EXPECT_EQ(rows_key_of(rows->wavetable.quality), "out.quality");
      EXPECT_EQ(rows_key_of(rows->analogue.wave), l + ".an" + std::to_string(n) + ".wave");
      EXPECT_EQ(rows->root, root);
      EXPECT_EQ(rows->scale, scale);
      EXPECT_EQ(rows->source, n);
      // The stored layer is folded to 0 or 1: a byte of 2 goes in and 1 comes out.
      EXPECT_EQ(rows->layer, layer == 0 ? 0 : 1);
      // The context carries the raw layer byte, 2 included, so the single-row lookups must fold it
      // to layer B in the same way as the full binding.
      const SourceRowContext context{.table = table, .layer = layer, .source = n};
      EXPECT_EQ(find_source_row(context, "uni"), rows->uni);
      // Both sides are optionals. A missing key would make them equal and empty, so this line
      // checks agreement with the table and not presence.
      EXPECT_EQ(find_sample_row(context, "gsize"), table.find(l + ".smp" + std::to_string(n) + ".gsize"));
      EXPECT_FALSE(find_source_row(context, "nothing").has_value());
    }
    const std::optional<SubRows> sub = bind_sub_rows(table, layer);
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(rows_key_of(sub->route), l + ".sub.route");
    // The sub's tuning reference is a sound-wide row without a layer prefix, although it is bound
    // together with the layer's own rows.
    EXPECT_EQ(rows_key_of(sub->a4), "tun.a4");
    const std::optional<NoiseRows> noise = bind_noise_rows(table, layer);
    ASSERT_TRUE(noise.has_value());
    EXPECT_EQ(rows_key_of(noise->type), l + ".noi.type");
  }
}

TEST(LayerRowBinding, ATableWithoutTheRowsBindsNothing) {
  const RowsEmptyTable table;
  EXPECT_FALSE(bind_source_rows(table, 0, 1).has_value());
  EXPECT_FALSE(bind_wavetable_rows(table, 0, 1).has_value());
  EXPECT_FALSE(bind_sub_rows(table, 1).has_value());
  EXPECT_FALSE(bind_noise_rows(table, 1).has_value());
  // The pitch rows report failure by throwing, unlike the bindings above, which answer an empty
  // optional. The message is compared too, so changing its wording breaks this test.
  try {
    (void)bind_source_pitch_rows(table, {1, 2, 3}, "a");
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Pellam's table holds the pitch rows");
  }
}

TEST(LayerRowBinding, EachLayerHasOneTableOfItsOwnRows) {
  // Built once, whichever thread comes first.
  std::vector<const LayerRowTable*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The byte alternates between 1 and 7, since i % 2 * 6 gives 0 or 6. Both mean layer B, so all
    // eight threads must get one address. Each thread writes its own element, so the vector needs
    // no lock.
    threads.emplace_back([&seen, i] { seen[i] = &layer_row_table(static_cast<std::uint8_t>(1 + i % 2 * 6)); });
  }
  // The results may be read only after the joins, which also keep the captured vector alive for as
  // long as a thread uses it.
  for (std::thread& t : threads) t.join();
  for (const LayerRowTable* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_NE(&layer_row_table(0), seen[0]);

  for (const std::uint8_t layer : {std::uint8_t{0}, std::uint8_t{1}}) {
    const std::string l = layer == 0 ? "a" : "b";
    const LayerRowTable& t = layer_row_table(layer);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      // The arrays count from 0 but the stored source number counts from 1, so element 2 holds
      // source 3.
      EXPECT_EQ(t.sources[i].source, i + 1);
      EXPECT_EQ(rows_key_of(t.pitch[i].oct), l + ".s" + n + ".oct");
      EXPECT_EQ(rows_key_of(t.pitch[i].semi), l + ".s" + n + ".semi");
      EXPECT_EQ(rows_key_of(t.pitch[i].fine), l + ".s" + n + ".fine");
      EXPECT_EQ(rows_key_of(t.sample[i].smorph), l + ".smp" + n + ".smorph");
      EXPECT_EQ(rows_key_of(t.harmonic[i].limit), l + ".hm" + n + ".limit");
      EXPECT_EQ(rows_key_of(t.modal[i].damp), l + ".md" + n + ".damp");
    }
    EXPECT_EQ(rows_key_of(t.sub.on), l + ".sub.on");
    EXPECT_EQ(rows_key_of(t.noise.lvl), l + ".noi.lvl");
    EXPECT_EQ(t.filters.layer, layer);
  }
  EXPECT_EQ(out_quality_row(), rows_table().find("out.quality"));
}

// The built-in design as a build with the switches of `word` would make it:
// the switched-off controls hidden, the part filter types' full range when
// "filter_types" is on.
EngineDesign rows_design(std::uint32_t word) {
  // Works on a copy of the built-in design, so one word's changes never reach another case.
  EngineDesign design = test::builtin_norb44_design();
  design.views = norb44_switched_off_controls(word);
  for (Control& control : design.controls.edit()) {
    // The wider range matters because control values are held to their range: with a smaller
    // maximum, a higher filter type could not be reached.
    if (build_feature_on(word, "filter_types") && (control.name == "a_f_type" || control.name == "b_f_type")) {
      control.max = 20.0;
    }
  }
  return design;
}

// "sources", "core" and "filter_types" on.
constexpr std::uint32_t kRowsLayersOn = kShippedBuildFeatures | 0x4 | 0x8 | 0x10;

// The key must exist, because the lookup is dereferenced unchecked. at() then throws if the value
// list is shorter than the table.
float rows_base_at(const std::vector<float>& values, std::string_view key) { return values.at(*rows_table().find(key)); }

TEST(PellamBaseValues, ControlsOverTheRowDefaultsWithTheEngineRemapped) {
  const pellam::ParamTableView& table = rows_table();
  const std::vector<float> defaults = pellam_base_values(rows_design(kRowsLayersOn), {});
  ASSERT_EQ(defaults.size(), table.len());
  // A row no control stands for keeps the row's default.
  std::vector<bool> linked(table.len(), false);
  // Marks the rows some control stands for, so that the loop below checks just the remaining ones
  // against the table's defaults.
  for (const KeyedRow& entry : sound_row_index()) linked[entry.row] = true;
  std::size_t unlinked = 0;
  for (std::uint16_t row = 0; row < table.len(); ++row) {
    if (linked[row]) continue;
    ++unlinked;
    EXPECT_EQ(defaults[row], table.default_value(row)) << table.key(row);
  }
  // Without this the loop could skip every row and still pass.
  EXPECT_GT(unlinked, 0u);
  EXPECT_EQ(rows_base_at(defaults, "a.s1.lvl"), 0.75f);
  EXPECT_EQ(rows_base_at(defaults, "b.sub.oct"), 1.0f);

  const struct {
    std::uint32_t word;
    double engine;
    // The row's engine code is numbered differently from the control. Control 5 becomes 3 and
    // control 3 becomes 4; 4.4 rounds to 4 and becomes 5. 9.0 is first held to the range, ending
    // at 5, and so gives 3 as well.
    float code;
  } cases[] = {
      {kRowsLayersOn, 5.0, 3.0f},
      {kRowsLayersOn, 3.0, 4.0f},
      {kRowsLayersOn, 4.4, 5.0f},
      {kRowsLayersOn, 9.0, 3.0f},  // held to the control's range first
      {kShippedBuildFeatures, 5.0, 0.0f},  // switched off: the default
  };
  for (const auto& c : cases) {
    const std::vector<float> values =
        pellam_base_values(rows_design(c.word), {{"a_s1_engine", c.engine}, {"b_s2_lvl", 0.25}});
    EXPECT_EQ(rows_base_at(values, "a.s1.engine"), c.code) << c.engine << " " << c.word;
    // The second override shows that hiding works per value: 0.25 gets through with the layers on,
    // while the shipped word leaves the default 0.75. Both are exact in binary, so plain equality
    // is enough.
    EXPECT_EQ(rows_base_at(values, "b.s2.lvl"), c.word == kRowsLayersOn ? 0.25f : 0.75f);
    // Source 2 of layer A was not overridden, so a value leaking from source 1 would show here.
    EXPECT_EQ(rows_base_at(values, "a.s2.engine"), 0.0f);
  }
}

struct RowsInUseCase {
  const char* what;
  ControlValues values;
  bool a;
  // Layer B is expected idle unless a case says otherwise, so each layer A trigger also proves
  // that it does not wake the other layer.
  bool b = false;
};

// Several cases sit close to a boundary. An engine counts once it rounds to something other than 0
// and its level is above 0: 0.4 rounds to off, and level 0 silences engine 2, but level 0.1 is
// enough. Filter type 2 does not need the layer, while type 3 does. A negative FM amount counts
// like a positive one.
std::vector<RowsInUseCase> rows_in_use_cases() {
  return {
      {"all off", {}, false},
      {"level without an engine", {{"a_s1_lvl", 1.0}}, false},
      {"an engine at the default level", {{"a_s1_engine", 1.0}}, true},
      {"an engine at level 0", {{"a_s2_engine", 2.0}, {"a_s2_lvl", 0.0}}, false},
      {"an engine rounding to off", {{"a_s3_engine", 0.4}}, false},
      {"source 3", {{"a_s3_engine", 4.0}, {"a_s3_lvl", 0.1}}, true},
      {"sub", {{"a_sub_on", 1.0}}, true},
      {"noise", {{"a_noi_on", 1.0}}, true},
      {"filter 2", {{"a_f2_on", 1.0}}, true},
      {"drive", {{"a_drv_amt", 3.0}}, true},
      {"high-pass", {{"a_hp_cut", 100.0}}, true},
      {"feedback", {{"a_fb_amt", 0.2}}, true},
      {"a three-type filter", {{"a_f_type", 2.0}}, false},
      {"a layer filter type", {{"a_f_type", 3.0}}, true},
      {"filter 1 drive", {{"a_f1_drive", 0.1}}, true},
      {"filter 1 variant", {{"a_f1_var", 0.5}}, true},
      {"filter 1 FM", {{"a_f1_fm", -0.5}}, true},
      {"part B", {{"b_s1_engine", 5.0}, {"b_noi_on", 1.0}}, false, true},
  };
}

TEST(PellamLayerInUse, TriggerByTrigger) {
  for (const RowsInUseCase& c : rows_in_use_cases()) {
    SCOPED_TRACE(c.what);
    const EngineDesign on = rows_design(kRowsLayersOn);
    EXPECT_EQ(pellam_layer_in_use(on, c.values, 0), c.a);
    // Byte 7 stands for layer B here, just as 1 does in the shipped check below.
    EXPECT_EQ(pellam_layer_in_use(on, c.values, 7), c.b);
    // The shipped build hides every one of these controls.
    const EngineDesign shipped = rows_design(kShippedBuildFeatures);
    EXPECT_FALSE(pellam_layer_in_use(shipped, c.values, 0));
    EXPECT_FALSE(pellam_layer_in_use(shipped, c.values, 1));
  }
  const ControlValues sub{{"a_sub_on", 1.0}};
  // The source number counts from 1 and the part is given by letter, unlike the layer byte above.
  EXPECT_TRUE(source_in_use(rows_design(kRowsLayersOn), {{"a_s2_engine", 1.0}}, 'a', 2));
  EXPECT_FALSE(source_in_use(rows_design(kRowsLayersOn), {{"a_s2_engine", 1.0}}, 'a', 1));
  EXPECT_EQ(part_control(rows_design(kRowsLayersOn), sub, 'a', "sub_on"), 1.0);
  // The same override read for part B gives its default, so the part letter really selects the
  // control.
  EXPECT_EQ(part_control(rows_design(kRowsLayersOn), sub, 'b', "sub_on"), 0.0);

  // Without the Pellam stage no layer is in use.
  EngineDesign no_stage = rows_design(kRowsLayersOn);
  // Removes the stage while the sub override still asks for the layer. Both the named form and the
  // slot form must then answer false.
  std::erase_if(no_stage.components, [](const DesignComponent& c) { return c.id == "MODEL_NORB44_PELLAM"; });
  EXPECT_FALSE(pellam_layer_in_use(no_stage, sub, 0));
  EXPECT_FALSE(PellamControlSlots(no_stage, TrimmedSlots(no_stage)).layer_in_use(TrimmedSlots(no_stage), 0));
}

TEST(PellamControlSlots, AnswerAsTheNamedFormsDoWithoutAllocating) {
  std::vector<std::pair<std::string, ControlValues>> sets;
  for (const RowsInUseCase& c : rows_in_use_cases()) sets.emplace_back(c.what, c.values);
  sets.emplace_back("engines and levels", ControlValues{{"a_s1_engine", 3.0}, {"a_s1_lvl", 0.4}, {"b_s3_engine", 5.0},
                                                        {"tun_a4", 432.0}, {"out_quality", 2.0}});
  for (const std::uint32_t word : {kShippedBuildFeatures, kRowsLayersOn}) {
    for (const auto& [what, values] : sets) {
      SCOPED_TRACE(std::string(what) + (word == kRowsLayersOn ? " (layers on)" : " (shipped)"));
      EngineDesign design = rows_design(word);
      // Values go into the document itself because the slots are built from a design and take no
      // overrides. The named forms below can therefore be called with an empty override set.
      for (const auto& [name, value] : values) design.document.controls[name] = value;
      const TrimmedSlots slots(design);
      const PellamControlSlots binding(design, slots);
      // The buffer gets its full size before counting starts. It is filled with -1 so that a row
      // left unwritten shows up in the comparison with the named form.
      std::vector<float> got(rows_table().len(), -1.0f);
      bool in_use[2] = {};
      {
        // Counts heap calls within this block alone. Building the slots and the binding may
        // allocate, but reading base values and layer use through them must not.
        test::CountedHeapCalls heap;
        binding.base_values(slots, got);
        in_use[0] = binding.layer_in_use(slots, 0);
        in_use[1] = binding.layer_in_use(slots, 1);
        EXPECT_EQ(heap.calls(), 0u);
      }
      EXPECT_EQ(got, pellam_base_values(design, {}));
      EXPECT_EQ(in_use[0], pellam_layer_in_use(design, {}, 0));
      EXPECT_EQ(in_use[1], pellam_layer_in_use(design, {}, 1));
      // The same values given as overrides of the plain design.
      EXPECT_EQ(got, pellam_base_values(rows_design(word), values));
      EXPECT_EQ(in_use[0], pellam_layer_in_use(rows_design(word), values, 0));
    }
  }
  // A set bound to nothing leaves the values alone.
  std::vector<float> untouched(3, 7.0f);
  // The buffer has three elements, far fewer than the table has rows, so an unbound set must
  // return before writing anything.
  PellamControlSlots().base_values(TrimmedSlots(), untouched);
  EXPECT_EQ(untouched, std::vector<float>(3, 7.0f));
  EXPECT_FALSE(PellamControlSlots().layer_in_use(TrimmedSlots(), 0));
}

}  // namespace
}  // namespace engine
