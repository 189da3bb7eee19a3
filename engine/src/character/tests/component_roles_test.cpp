/*
 * Pins down how a design and its command journal become a circuit character. Small builders make
 * components, features, blocks, manual parts and journal entries, and table-driven tests feed
 * these to the steps one at a time: listing parts by role, counting panel use, wiring entries into
 * events, and turning conductor life and wear into control records. The later tests run the whole
 * chain through component_roles, first on hand-made journals and then on a DocumentStore driven by
 * real commands. Expected numbers are worked out in the tests, so a changed wear constant or panel
 * rating has to be changed here too.
 */
#include "engine/src/character/component_roles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/commands/command_request.h"
#include "engine/src/commands/document_store.h"

namespace engine {
namespace {

using PartRow = std::tuple<std::string, std::string, std::string>;  // name, block, stage

// Keeps three fields of each part and its position, so the comparisons built on it check order and
// duplicates but are blind to anything else a PartEntry holds.
std::vector<PartRow> rows_of(const std::vector<PartEntry>& parts) {
  std::vector<PartRow> rows;
  for (const PartEntry& part : parts) rows.emplace_back(part.name, part.block, part.stage);
  return rows;
}

// The name doubles as the id. It has to be copied into id before the move into name, since the
// other order would leave id with a moved-from string.
DesignComponent component_named(std::string name, std::optional<std::string> block = std::nullopt) {
  DesignComponent component;
  component.id = name;
  component.name = std::move(name);
  component.block = std::move(block);
  return component;
}

// The component is an index into the design's component list, not an id. Nothing checks it here,
// so a test can pass none or one that is out of range.
DesignFeature feature_on(std::string name, std::optional<std::size_t> component) {
  DesignFeature feature;
  feature.name = std::move(name);
  feature.component = component;
  return feature;
}

ModelBlock block_of(std::string id, std::string name) {
  ModelBlock block;
  block.id = std::move(id);
  block.name = std::move(name);
  return block;
}

ModelComponent manual_part(std::string refdes, std::string block, std::string value) {
  ModelComponent part;
  part.refdes = std::move(refdes);
  part.block = std::move(block);
  part.value = std::move(value);
  return part;
}

// Only the low half of the id is filled from the argument. Entries built without an id or time
// share the defaults, so tests that depend on ordering or identity must pass them.
vrel::JournalEntry entry_of(std::string type, nlohmann::json payload, std::uint64_t ts = 0,
                            std::uint64_t id = 0) {
  vrel::JournalEntry entry;
  entry.id.lo = id;
  entry.type_ = std::move(type);
  entry.ts = ts;
  entry.payload = std::move(payload);
  return entry;
}

vrel::JournalEntry panel_set(std::string key, std::uint64_t id = 0) {
  return entry_of("panel.set", {{"key", std::move(key)}, {"value", 0.5}}, 0, id);
}

TEST(RoleParts, FeaturesFindTheirBlocksOrStandInParts) {
  EngineDesign design;
  design.components = {component_named("IC7 filter core"), component_named("Q9 amp", "vca_main"),
                       component_named("VCO board"), component_named("unused")};
  design.manual.blocks = {block_of("env", "Envelope"), block_of("vco_b", "Oscillator B"),
                          block_of("vco_a", "VCO A"), block_of("vca_main", "Amplifier")};
  // Parts of the amplifier's own block, listed out of order; the matched
  // oscillator blocks value none.
  design.manual.components = {manual_part("R5", "vca_main", "10k"),
                              manual_part("Q3", "vca_main", "2SC945")};
  // Index 17 is past the four components, and lfo has none at all. Neither may yield a row or
  // fail, even though a block called Envelope exists.
  design.features = {feature_on("filter", 0),   feature_on("amplifier", 1),
                     feature_on("oscillator", 2), feature_on("lfo", std::nullopt),
                     feature_on("envelope", 17)};

  // The order is part of the contract: oscillator rows precede filter rows although the filter
  // feature is listed first, and Q3 precedes R5 although the design lists them the other way
  // round. The oscillator takes vco_a although vco_b is listed before it.
  const std::vector<PartRow> expected{
      // No block of its own and none called VCF or FILTER: nominal parts under
      // the component's name.
      {"R\u00B7oscillator (nominal)", "vco_a", "oscillator"},
      {"TM\u00B7oscillator (nominal)", "vco_a", "oscillator"},
      {"S\u00B7oscillator (nominal)", "vco_a", "oscillator"},
      {"Q\u00B7filter (nominal)", "IC7 filter core", "filter"},
      {"Q3", "vca_main", "amplifier"},
      {"R5", "vca_main", "amplifier"},
  };
  EXPECT_EQ(rows_of(role_parts(design)), expected);
}

// One feature and one manual part give two identical rows, so the part list must not be
// deduplicated on the way out.
TEST(RoleParts, ARepeatedRowAddsItsPartsAgain) {
  EngineDesign design;
  design.components = {component_named("split card", "split_blk")};
  design.manual.components = {manual_part("R1", "split_blk", "1k")};
  design.features = {feature_on("split", 0)};
  const std::vector<PartRow> expected{{"R1", "split_blk", "split"}, {"R1", "split_blk", "split"}};
  EXPECT_EQ(rows_of(role_parts(design)), expected);
}

// Modules are a fallback. The filter stage already has a part from its feature, so the filter
// module adds nothing; the envelope stage is empty, so its module supplies nominal parts; the
// mixer module adds no rows. The differing case of the type names must not matter.
TEST(RoleParts, DesignModulesFillOnlyBareCoreStages) {
  EngineDesign design;
  design.components = {component_named("IC1")};
  design.features = {feature_on("filter", 0)};
  DesignModules modules;
  for (const char* type : {"MS20-Filters", "ms20-EG1", "ms20-mixer"}) {
    DesignModule module;
    module.type = type;
    modules.modules.push_back(module);
  }
  design.modules = modules;

  const std::vector<PartRow> expected{
      {"Q\u00B7filter (nominal)", "IC1", "filter"},
      {"C\u00B7envelope (nominal)", "envelope module", "envelope"},
      {"Q\u00B7envelope (nominal)", "envelope module", "envelope"},
  };
  EXPECT_EQ(rows_of(role_parts(design)), expected);
}

// An entry counts when its type is exactly panel.set and its payload is an object with a string
// key. That leaves two cutoff sets and one res; the missing key, the numeric key, the array
// payload, the undo record and the other command type are passed over without an error.
TEST(PanelCounts, CountsKeyedPanelSetsOnly) {
  const std::vector<vrel::JournalEntry> journal{
      panel_set("cutoff"),
      panel_set("res"),
      panel_set("cutoff"),
      entry_of("panel.set", {{"value", 0.5}}),
      entry_of("panel.set", {{"key", 3}}),
      entry_of("panel.set", nlohmann::json::array({"cutoff"})),
      entry_of("panel.set#undo", {{"key", "cutoff"}}),
      entry_of("sequence.set", {{"key", "cutoff"}}),
  };
  EXPECT_EQ(panel_counts(journal), (PanelCounts{{"cutoff", 2}, {"res", 1}}));
}

TEST(WireCommand, SplitsSuffixesAndLooksUpTheBaseType) {
  DomainRegistry registry = command_domain_registry();
  // The built-in table gives the meters domain no command type, so one is assigned here to reach a
  // wire kind other than 0.
  registry.assign("meter.read", "meters");
  const CommandWiringMap wiring = domain_table_from_registry(registry);

  struct Case {
    const char* type;
    const char* command;
    const char* domain;
    std::uint8_t flag;
    std::uint8_t wire_kind;
    std::uint8_t journal_kind;
  };
  // The last three columns are the suffix flag, the domain's kind and the journal kind, which is 2
  // for a plain entry, 1 for redo and 0 for undo. A type that is not in the table falls back to
  // the domain "unwired" with wire kind 0, but its suffix is still split off. Suffixes match by
  // exact case.
  const Case cases[] = {
      {"panel.set", "panel.set", "panel", 0, 0, 2},
      {"panel.set#undo", "panel.set", "panel", 1, 0, 0},
      {"note.on#redo", "note.on", "play", 1, 0, 1},
      {"meter.read", "meter.read", "meters", 0, 2, 2},
      {"mystery.cmd", "mystery.cmd", "unwired", 0, 0, 2},
      {"mystery.cmd#undo", "mystery.cmd", "unwired", 1, 0, 0},
      // The suffix alone is no undo record.
      {"#undo", "#undo", "unwired", 0, 0, 2},
      {"panel.set#UNDO", "panel.set#UNDO", "unwired", 0, 0, 2},
  };
  for (const Case& c : cases) {
    const electric::WiredEvent event =
        wire_command(wiring, entry_of(c.type, {{"key", "cutoff"}, {"value", 0.5}}, 77), "ID1");
    // The id comes from the caller's string and the time, 77, from the entry. The size of 28 is
    // the length of the payload as compact JSON text, {"key":"cutoff","value":0.5}.
    const electric::WiredEvent expected{c.command, c.domain,       "ID1",          77,
                                        28,        c.flag,         c.wire_kind,    c.journal_kind};
    EXPECT_EQ(event, expected) << c.type;
  }
  // A null payload still has a size: its JSON text is "null", four characters.
  EXPECT_EQ(wire_command(wiring, entry_of("panel.set", nullptr), "x").size, 4u);
}

// Sorting is by content and not by time: note.on comes first although its timestamp, 9, is the
// latest. The undo record sorts among the panel.set events because its suffix has been removed by
// then.
TEST(CommandWiring, OneEventPerEntrySorted) {
  const CommandWiringMap wiring = command_domain_table();
  vrel::JournalEntry late_note = entry_of("note.on", {{"note", 60}}, 9, 1);
  vrel::JournalEntry undo = entry_of("panel.set#undo", {{"key", "a"}}, 2, 2);
  vrel::JournalEntry early_set = entry_of("panel.set", {{"key", "a"}}, 5, 3);
  const std::vector<vrel::JournalEntry> journal{late_note, undo, early_set, early_set};

  const CommandWiring wired = command_wiring(wiring, journal);
  // The journal holds early_set twice and both copies must survive, since dropping one would
  // understate the load.
  ASSERT_EQ(wired.events.size(), 4u);
  EXPECT_EQ(wired.events[0].command, "note.on");
  // Equal commands and domains: the ids decide, and a repeated id stays.
  EXPECT_EQ(wired.events[1].id, undo.id.to_string());
  EXPECT_EQ(wired.events[1].journal_kind, 0);
  EXPECT_EQ(wired.events[2], wired.events[3]);
  EXPECT_EQ(wired.events[2].id, early_set.id.to_string());
  EXPECT_TRUE(std::ranges::is_sorted(wired.events));

  // The store's committed form wires the same.
  std::vector<vrel::CommittedEntry> committed;
  // The sequence number is extra information in the committed form and must leave the events
  // unchanged.
  for (std::uint64_t seq = 0; seq < journal.size(); ++seq) committed.push_back({journal[seq], seq});
  EXPECT_EQ(command_wiring(wiring, committed), wired);
}

// Life is counted in thousandths, so 800 gives 0.8, but the factor never drops below 0.34: lives
// of 200 and 0 both end there. A report without a panel domain counts as healthy. The patch entry
// with a life of 5 shows that other conductors have no say.
TEST(PanelFactor, FollowsThePanelConductorsLife) {
  struct Case {
    std::optional<std::uint16_t> panel_life;
    double factor;
  };
  const Case cases[] = {{std::nullopt, 1.0}, {200, 0.34}, {340, 0.34}, {800, 0.8}, {1000, 1.0}, {0, 0.34}};
  for (const Case& c : cases) {
    electric::OverloadReport report;
    report.domains.push_back({"patch", 5});
    if (c.panel_life) report.domains.push_back({"panel", *c.panel_life});
    // The 9999 only labels the case without a panel in a failure message; it is not passed to
    // panel_factor.
    EXPECT_DOUBLE_EQ(panel_factor(report), c.factor) << c.panel_life.value_or(9999);
  }
}

// Records follow the order of the controls, while nets and counts are matched by name. The nets
// are therefore listed in another order, one control has no net, and one count belongs to no
// control.
TEST(PanelControlRecords, WearFromUsesAndHours) {
  std::vector<Control> controls(3);
  controls[0].name = "cutoff";
  controls[1].name = "res";
  controls[2].name = "volume";
  const std::vector<ControlNet> nets{{"volume", "n_vol", {}}, {"cutoff", "n_cut", {}}};
  const PanelCounts counts{{"cutoff", 20}, {"unknown", 5}};

  struct Case {
    double hours;
    double factor;
    // w of cutoff (20 uses) and of the unused controls.
    double w_cutoff;
    double w_idle;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Wear w is (uses + 2 * hours) / 200, held between 0 and 1. With 20 uses and 10 hours it is 40 /
  // 200 = 0.2, and 0.1 for an idle control; 500 hours would give 5 and is cut to 1. Negative and
  // NaN hours count as zero, while infinity means full wear.
  const Case cases[] = {{10.0, 0.8, 0.2, 0.1}, {0.0, 1.0, 0.1, 0.0},  {-4.0, 1.0, 0.1, 0.0},
                        {nan, 1.0, 0.1, 0.0},  {500.0, 0.5, 1.0, 1.0}, {inf, 1.0, 1.0, 1.0}};
  for (const Case& c : cases) {
    const auto records = panel_control_records(controls, counts, nets, c.hours, c.factor);
    ASSERT_EQ(records.size(), 3u);
    const std::optional<std::string> expected_nets[] = {"n_cut", std::nullopt, "n_vol"};
    const std::uint64_t expected_uses[] = {20, 0, 0};
    for (std::size_t i = 0; i < records.size(); ++i) {
      const double w = i == 0 ? c.w_cutoff : c.w_idle;
      EXPECT_EQ(records[i].name, controls[i].name);
      EXPECT_EQ(records[i].net, expected_nets[i]);
      EXPECT_EQ(records[i].domain, "panel");
      EXPECT_EQ(records[i].uses, expected_uses[i]);
      // Full wear takes 5 percent off the scale and shifts the offset by -0.02. At w = 0.2 that
      // makes 0.99 and -0.004.
      EXPECT_DOUBLE_EQ(records[i].scale, 1.0 - 0.05 * w) << c.hours << " " << i;
      EXPECT_DOUBLE_EQ(records[i].offset, -0.02 * w) << c.hours << " " << i;
      // The factor goes into every record as it is, whatever the wear of the control, so an exact
      // comparison is right here.
      EXPECT_EQ(records[i].gain, c.factor);
    }
  }
  // Untouched, unplayed and healthy: a record that changes nothing.
  const auto idle = panel_control_records(controls, {}, nets, 0.0, 1.0);
  EXPECT_EQ(std::tie(idle[1].scale, idle[1].offset, idle[1].gain), std::make_tuple(1.0, 0.0, 1.0));
}

// The smallest design that has both parts and controls. Its components have no blocks, so the
// filter and envelope rely on nominal parts, and it carries no vintage until a test sets one.
EngineDesign playable_design() {
  EngineDesign design;
  design.components = {component_named("VCF"), component_named("ENV")};
  design.features = {feature_on("filter", 0), feature_on("envelope", 1)};
  design.controls.resize(2);
  design.controls.edit()[0].name = "cutoff";
  design.controls.edit()[1].name = "res";
  return design;
}

// Neutral means equal to a default CircuitCharacter, which must hold for a design with nothing in
// it and for one that has parts but nothing to age or trim.
TEST(ComponentRoles, AnEmptyDesignIsNeutral) {
  const CommandWiringMap wiring = command_domain_table();
  EXPECT_EQ(component_roles(EngineDesign{}, wiring, std::span<const vrel::JournalEntry>{}),
            CircuitCharacter{});
  // Parts and commands without a vintage or controls age nothing.
  const std::vector<vrel::JournalEntry> journal{panel_set("cutoff"), entry_of("odd", {})};
  EngineDesign design = playable_design();
  // With the controls gone, the journaled cutoff set has no control left to trim.
  design.controls.clear();
  EXPECT_EQ(component_roles(design, wiring, journal), CircuitCharacter{});
}

TEST(ComponentRoles, PanelUseAndHoursTrimTheControls) {
  const CommandWiringMap wiring = command_domain_table();
  EngineDesign design = playable_design();

  // 64 sets heat the panel conductor to its limit; the 65th overheats it
  // and costs it a life, which every control's gain shows. Played hours
  // have warmed it already: 50 of them make 50 of 64 sets overheat.
  struct Case {
    double hours;
    int sets;
    double gain;
  };
  // The gain is the panel's remaining life over 1000: one overheating set leaves 999, and fifty
  // leave 994. Both are far above the floor in panel_factor.
  const Case cases[] = {{0.0, 64, 1.0}, {0.0, 65, 0.999}, {50.0, 64, 0.994}};
  for (const Case& c : cases) {
    Vintage vintage;
    vintage.hours = c.hours;  // no years: the parts stay as new
    design.document.vintage = vintage;
    std::vector<vrel::JournalEntry> journal;
    for (int i = 0; i < c.sets; ++i) journal.push_back(panel_set("cutoff", i));

    // The same wear formula as in the record test, without the limits because no case reaches 1.
    // For 50 hours and 64 sets, cutoff gets (64 + 100) / 200 = 0.82 and res, which is never set,
    // gets 100 / 200 = 0.5.
    const double w_cutoff = (c.sets + 2.0 * c.hours) / 200.0;
    const double w_res = 2.0 * c.hours / 200.0;
    CircuitCharacter expected;
    expected.control_trims["cutoff"] = {1.0 - 0.05 * w_cutoff, -0.02 * w_cutoff, c.gain};
    // A trim that would change nothing is left out of the map. After 64 sets at zero hours res has
    // no entry; with the 65th it gets one for the gain alone.
    if (w_res != 0.0 || c.gain != 1.0) {
      expected.control_trims["res"] = {1.0 - 0.05 * w_res, -0.02 * w_res, c.gain};
    }
    EXPECT_EQ(component_roles(design, wiring, journal), expected) << c.hours << " " << c.sets;
  }
}

// Ageing draws on the seed, so the result has to repeat exactly for equal inputs and differ when
// only the seed changes.
TEST(ComponentRoles, SameInputsGiveTheSameCharacter) {
  const CommandWiringMap wiring = command_domain_table();
  EngineDesign design = playable_design();
  Vintage vintage;
  vintage.years = 40.0;
  vintage.hours = 12.0;
  vintage.climate = "humid";
  vintage.seed = 11;
  design.document.vintage = vintage;
  std::vector<vrel::JournalEntry> journal;
  // Every third set goes to res, giving 27 for res and 53 for cutoff. Together they pass the 64
  // that the panel conductor bears.
  for (int i = 0; i < 80; ++i) journal.push_back(panel_set(i % 3 ? "cutoff" : "res", i));
  // The undo record adds no use to res, because panel_counts skips suffixed types, but it is still
  // wired as a panel event.
  journal.push_back(entry_of("panel.set#undo", {{"key", "res"}}, 3, 500));

  const CircuitCharacter first = component_roles(design, wiring, journal);
  EXPECT_NE(first, CircuitCharacter{});
  EXPECT_NE(first.resonance_loss, 0.0);  // the filter's nominal transistor aged
  EXPECT_NE(first.decay_scale, 1.0);
  EXPECT_EQ(component_roles(design, wiring, journal), first);

  // Another seed ages the same parts differently.
  design.document.vintage->seed = 12;
  EXPECT_NE(component_roles(design, wiring, journal), first);
}

TEST(ComponentRoles, ReadsAStoresWiringAndHistory) {
  const ControlSpec specs[] = {{"cutoff", 0.0, 1.0, 0.5}, {"res", 0.0, 1.0, 0.0}};
  DocumentStore store = DocumentStore::create(specs);
  // Seventy sets are enough to pass the panel's limit of 64, which the gain check at the end
  // needs. They all write the same value, and each must still be applied and counted.
  for (int i = 0; i < 70; ++i) {
    auto request = command_request_from_text(R"({"type":"panel.set","payload":{"key":"cutoff","value":0.25}})");
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(reduce_command(store, std::move(*request)).result, OutcomeResult::Applied);
  }
  const EngineDesign design = playable_design();
  const CircuitCharacter character = component_roles(design, store);
  // The store overload must agree with passing the store's own domain table and history by hand.
  // That comparison relies on the history still holding all of the commands.
  EXPECT_EQ(character, component_roles(design, store.domains(), store.vrel_store().history()));
  ASSERT_TRUE(character.control_trims.contains("cutoff"));
  EXPECT_LT(character.control_trims.at("cutoff").gain, 1.0);
}

// Once a store passes its history limit, older entries are folded together and history() alone
// would undercount the wear. The test keeps its own full record and compares against that.
TEST(ComponentRoles, AStoreWhoseHistoryWasFoldedStillCountsEveryCommand) {
  const ControlSpec specs[] = {{"cutoff", 0.0, 1.0, 0.5}, {"res", 0.0, 1.0, 0.0}};
  DocumentStore store = DocumentStore::create(specs);
  std::vector<vrel::JournalEntry> applied;
  // Each entry is copied as soon as it is committed, when it is the newest in the history, because
  // a later fold may remove it. The subscription has to precede the first command.
  store.vrel_store().subscribe(
      [&](const DocumentVrelStore& s) { applied.push_back(s.history().back().entry); });
  for (std::size_t i = 0; i < kDocumentHistoryLimit + 100; ++i) {
    auto request = command_request_from_text(
        i % 2 == 0 ? R"({"type":"panel.set","payload":{"key":"cutoff","value":0.25}})"
                   : R"({"type":"panel.set","payload":{"key":"res","value":0.5}})");
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(reduce_command(store, std::move(*request), false).result, OutcomeResult::Applied);
  }
  // Proves that a fold really took place. Without it the final comparison could pass on a complete
  // history and show nothing.
  ASSERT_EQ(store.vrel_store().history().front().entry.type_, "state.replace");
  const EngineDesign design = playable_design();
  EXPECT_EQ(component_roles(design, store), component_roles(design, store.domains(), applied));
}

}  // namespace
}  // namespace engine
