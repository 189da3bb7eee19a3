#include "engine/src/character/character_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/src/character/component_roles.h"
#include "engine/src/commands/command_request.h"
#include "engine/src/engine.h"
#include "engine/src/parts/vintage_circuit.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ---- the stress check from counts ---------------------------------------------

struct DomainRow {
  std::string name;
  std::uint64_t heat_limit;
  std::uint64_t surge_limit;
  std::uint64_t excess_damage;
  std::uint64_t overheat_damage;
  std::uint64_t preheat;
};

struct TypeRow {
  std::string type;
  std::string domain;  // empty: not in the wiring map
  std::uint64_t draw;
  std::uint64_t count;
};

// The same runs as wired events through the check itself and as counts.
TEST(TalliedDomainReports, MatchTheCheckOverTheEventsTheCountsStandFor) {
  struct Case {
    std::string_view what;
    std::vector<DomainRow> domains;
    std::vector<TypeRow> types;
  };
  // Reports count whole lives (1,000 health), so the damages here are large
  // enough that one draw more or less shows.
  const Case cases[] = {
      {"within every limit", {{"a", 100, 5, 1000, 1000, 0}}, {{"t", "a", 2, 40}}},
      {"overheats after the limit", {{"a", 101, 5, 1000, 1000, 0}}, {{"t", "a", 2, 400}}},
      {"pre-heated past the limit", {{"a", 100, 5, 1000, 1300, 150}}, {{"t", "a", 1, 7}}},
      {"every draw over the surge limit", {{"a", 1000, 2, 700, 1000, 0}}, {{"t", "a", 5, 300}}},
      {"drawn to nothing", {{"a", 10, 0, 1'000'000, 0, 0}}, {{"t", "a", 3, 2}}},
      {"a draw of 0 changes nothing", {{"a", 0, 0, 10, 10, 0}}, {{"t", "a", 0, 1000}}},
      {"a draw of 0 on a hot domain", {{"a", 0, 0, 10, 10, 5}}, {{"t", "a", 0, 1000}}},
      {"an unreachable heat limit", {{"a", kMax, kMax, 1, 1, kMax - 3}}, {{"t", "a", 2, 50}}},
      {"saturating losses", {{"a", 1, 0, kMax, kMax, 0}}, {{"t", "a", kMax, 3}}},
      {"types in byte order share a domain's heat",
       {{"a", 60, 8, 1000, 2000, 0}, {"b", 30, 1, 1000, 1500, 0}},
       {{"Zed", "a", 3, 15}, {"alpha", "a", 4, 10}, {"beta", "b", 2, 20}, {"gamma", "a", 9, 2}}},
      {"unwired and unknown domains drive nothing",
       {{"a", 5, 1, 100, 100, 0}},
       {{"loose", "", 1, 100}, {"lost", "nowhere", 1, 100}, {"t", "a", 1, 3}}},
  };
  for (const Case& c : cases) {
    electric::CircuitModel model;
    CommandWiringMap wiring;
    for (const DomainRow& d : c.domains) {
      electric::electric_add_part(model, d.name, d.heat_limit, d.surge_limit);
      electric::electric_rating_new(model, d.name, d.excess_damage, d.overheat_damage);
      electric::set_preheat(model, d.name, d.preheat);
      wiring.domains.push_back(CommandDomain{d.name, 0});
    }
    wiring.domains.push_back(CommandDomain{"nowhere", 0});
    BaseTypeCounts counts;
    std::vector<electric::WiredEvent> events;
    for (const TypeRow& t : c.types) {
      electric::electric_circuit_new(model, t.type, t.draw);
      if (!t.domain.empty()) wiring.types[t.type] = t.domain;
      counts[t.type] = t.count;
      for (std::uint64_t i = 0; i < t.count; ++i) {
        events.push_back(electric::WiredEvent{t.type, t.domain.empty() ? "unwired" : t.domain,
                                              std::to_string(i), i, i % 7, 0, 0, 2});
      }
    }
    std::ranges::sort(events);
    EXPECT_EQ(tallied_domain_reports(model, wiring, counts),
              electric::overload_check(model, events).domains)
        << c.what;
  }
}

// ---- a design and its store ---------------------------------------------------

EngineDesign roles_design(std::initializer_list<test::ControlSpec> controls = {
                              {"cutoff", 0, 1, 0.5}, {"res", 0, 1, 0}}) {
  EngineDesign design = test::design_with({"filter", "envelope", "amplifier"}, {}, controls);
  for (std::string name : {"VCF", "ENV", "VCA"}) {
    DesignComponent component;
    component.id = name;
    component.name = name;
    design.components.push_back(component);
  }
  for (std::size_t i = 0; i < design.features.size(); ++i) design.features[i].component = i;
  return design;
}

// A type no domain is wired for; applying it changes nothing.
class PassReducer final : public vrel::Reducer<InstrumentDocument> {
 public:
  vrel::CommandType command_type() const override { return vrel::CommandType{"meter.read"}; }
  std::expected<void, std::string> apply(InstrumentDocument&, const vrel::CommittedEntry&) override {
    return {};
  }
  std::expected<void, std::string> invert(InstrumentDocument&, const vrel::CommittedEntry&) override {
    return {};
  }
};

// A store over the design's controls that also keeps its own copy of every
// entry it applies, which a fold cannot take away.
struct RecordedStore {
  RecordedStore() {
    const ControlSpec specs[] = {{"cutoff", 0.0, 1.0, 0.5}, {"res", 0.0, 1.0, 0.0}};
    store = std::make_unique<DocumentStore>(DocumentStore::create(specs));
    DocumentVrelStore& vrel = store->vrel_store();
    vrel.register_command_type(vrel::CommandTypeSpec{vrel::CommandType{"meter.read"}, false, false});
    vrel.register_reducer(std::make_unique<PassReducer>());
    vrel.subscribe([this](const DocumentVrelStore& s) { applied.push_back(s.history().back().entry); });
  }

  void run(const nlohmann::json& request) {
    auto parsed = command_request_from_text(request.dump());
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(reduce_command(*store, std::move(*parsed), false).result, OutcomeResult::Applied)
        << request.dump();
  }

  // The character straight from every entry applied, under the store's
  // vintage as it stands.
  CircuitCharacter direct(EngineDesign design) const {
    design.document.vintage = store->document().vintage;
    return component_roles(design, store->domains(), applied);
  }

  std::unique_ptr<DocumentStore> store;
  std::vector<vrel::JournalEntry> applied;
};

nlohmann::json panel_request(std::string_view key, double value) {
  return {{"type", "panel.set"}, {"payload", {{"key", key}, {"value", value}}}};
}

nlohmann::json vintage_request(double years, double hours, std::uint64_t seed) {
  return {{"type", "vintage.set"},
          {"payload", {{"years", years}, {"hours", hours}, {"climate", "humid"}, {"seed", seed}}}};
}

// One round of every kind of entry: keyed and unkeyed panel sets, their
// undos and redos, notes, patches, an unwired type and, now and then, a
// vintage.
void mixed_round(RecordedStore& r, int round) {
  r.run(panel_request(round % 3 == 0 ? "res" : "cutoff", 0.01 * (round % 90)));
  r.run({{"type", "note.on"}, {"payload", {{"note", 40 + round % 30}}}});
  r.run({{"type", "note.off"}, {"payload", {{"note", 40 + round % 30}}}});
  r.run({{"type", "patch.connect"}, {"payload", {{"from", "out" + std::to_string(round)}, {"to", "vcf"}}}});
  r.run({{"type", "meter.read"}, {"payload", {{"key", "cutoff"}}}});
  if (round % 4 == 0) {
    // The patch, then the panel set, unless a fold emptied the undo list
    // between them; then the panel set again.
    DocumentVrelStore& vrel = r.store->vrel_store();
    for (int k = 0; k < 2 && !vrel.stacks().undo.empty(); ++k) ASSERT_TRUE(vrel.undo().has_value());
    if (!vrel.stacks().redo.empty()) {
      ASSERT_TRUE(vrel.redo().has_value());
    }
  }
  if (round % 250 == 7) r.run(vintage_request(10.0 + round / 25.0, 3.0, 17));
}

TEST(CharacterBoard, EqualsTheDirectCharacterAcrossHistoryFolds) {
  const EngineDesign design = roles_design();
  RecordedStore r;
  const std::shared_ptr<CharacterBoard> board = make_character_board(design, *r.store);
  EXPECT_EQ(board->take(), r.direct(design));
  EXPECT_FALSE(board->recompute());  // nothing applied yet

  bool folded = false;
  for (int round = 0; round < 1500; ++round) {
    mixed_round(r, round);
    if (round % 150 != 149) continue;
    ASSERT_TRUE(board->recompute());
    ASSERT_EQ(board->take(), r.direct(design)) << "after round " << round;
    // The store's own history was folded: the character still counts what
    // the fold replaced.
    const auto& history = r.store->vrel_store().history();
    if (history.front().entry.type_ == "state.replace") folded = true;
    if (!folded) {
      EXPECT_EQ(history.size(), r.applied.size());
    }
  }
  EXPECT_TRUE(folded);
  EXPECT_GT(r.applied.size(), 2 * kDocumentHistoryLimit);
  const CircuitCharacter& last = board->take();
  EXPECT_NE(last, CircuitCharacter{});
  ASSERT_TRUE(last.control_trims.contains("cutoff"));
  EXPECT_LT(last.control_trims.at("cutoff").gain, 1.0);  // the panel conductor wore
  EXPECT_NE(last.decay_scale, 1.0);                      // the vintage aged the parts
}

TEST(CharacterBoard, CommandsThatLeaveItsMakingAloneRepublishNothing) {
  const EngineDesign design = roles_design();
  RecordedStore r;
  const std::shared_ptr<CharacterBoard> board = make_character_board(design, *r.store);
  r.run(panel_request("cutoff", 0.3));
  ASSERT_TRUE(board->recompute());
  const CircuitCharacter* before = &board->take();
  // Notes and unwired types load no part the sound reads.
  for (int n = 0; n < 50; ++n) {
    r.run({{"type", "note.on"}, {"payload", {{"note", 40 + n}}}});
    r.run({{"type", "note.off"}, {"payload", {{"note", 40 + n}}}});
    r.run({{"type", "meter.read"}, {"payload", {{"key", "cutoff"}}}});
  }
  EXPECT_FALSE(board->recompute());
  EXPECT_EQ(&board->take(), before);
  EXPECT_EQ(*before, r.direct(design));
  r.run(panel_request("res", 0.5));
  EXPECT_TRUE(board->recompute());
  EXPECT_EQ(board->take(), r.direct(design));
}

TEST(CharacterBoard, SameCommandsAndSeedGiveTheSameCharacter) {
  const EngineDesign design = roles_design();
  const auto character_after = [&](std::uint64_t seed) {
    RecordedStore r;
    const auto board = make_character_board(design, *r.store);
    for (int round = 0; round < 40; ++round) mixed_round(r, round);
    r.run(vintage_request(30.0, 5.0, seed));
    board->recompute();
    return board->take();
  };
  const CircuitCharacter first = character_after(5);
  EXPECT_EQ(character_after(5), first);
  EXPECT_NE(character_after(6), first);
}

// The board keeps what the last character was made of and works out again
// only what moved; whatever moved, what it hands over is what the tallies
// give from scratch. The run crosses each thing the board may skip: keys
// whose wear is full while others still wear, a key of the store that no
// control reads, a control never set, the panel conductor worn to its
// floor, vintages that raise and lower the hours, and one whose hours alone
// wear every control out.
TEST(CharacterBoard, HandsOverTheTalliedCharacterAfterEveryRecomputeOfALongRun) {
  const EngineDesign design = roles_design({{"cutoff", 0, 1, 0.5},
                                            {"res", 0, 1, 0},
                                            {"drive", 0, 1, 0},
                                            {"decay", 0, 1, 0},
                                            {"attack", 0, 1, 0},
                                            {"idle", 0, 1, 0}});
  const ControlSpec specs[] = {{"cutoff", 0, 1, 0.5}, {"res", 0, 1, 0},    {"drive", 0, 1, 0},
                               {"decay", 0, 1, 0},    {"attack", 0, 1, 0}, {"stray", 0, 1, 0}};
  DocumentStore store = DocumentStore::create(specs);
  InstrumentDocument live;
  const auto board = make_character_board(design, store);
  const CharacterInputs inputs = character_inputs(design, store.domains());
  TallyReader check = store.tally_reader();
  TalliedJournal tallied;

  struct Key {
    std::string_view name;
    int weight;
  };
  const Key keys[] = {{"cutoff", 40}, {"res", 20}, {"drive", 8},
                      {"decay", 3},   {"attack", 1}, {"stray", 4}};
  struct Aged {
    int step;
    VintageSet vintage;
  };
  const Aged vintages[] = {
      // Hours past the derated heat limit overheat the panel from the first
      // set on; without them a few dozen sets leave it whole again, and a
      // control never set neutral.
      {10, {20.0, 50.0, "humid", 5}},
      {25, {20.0, 0.0, "humid", 5}},
      {3000, {20.0, 30.0, "humid", 5}},      // hours wear every control a little
      {6000, {45.0, 0.0, "dry", 8}},         // and then no longer
      {8000, {10.0, -5.0, "temperate", 8}},  // negative hours count as none
      {8500, {10.0, -5.0, "temperate", 8}},  // the same again
      {9500, {60.0, 150.0, "tropical", 1}},  // the hours alone wear every control out
  };
  std::vector<int> weights;
  for (const Key& key : keys) weights.push_back(key.weight);
  std::discrete_distribution<std::size_t> pick_key(weights.begin(), weights.end());
  std::uniform_int_distribution<int> roll(0, 99);
  std::uniform_int_distribution<int> gap(1, 40);
  std::mt19937_64 random(20'240'611);

  CircuitCharacter last = board->take();
  const CircuitCharacter* last_at = &board->take();
  int checks = 0;
  int quiet = 0;         // published nothing though panel sets arrived
  bool mixed = false;    // one control worn out while another still wore
  bool floored = false;  // the panel conductor at its floor
  bool aged = false;     // a vintage changed the sound's fields
  bool panel_since = false;
  std::optional<std::uint8_t> held;
  std::size_t next_vintage = 0;
  int until = 1;
  constexpr int kSteps = 11'000;
  for (int step = 0; step < kSteps; ++step) {
    if (next_vintage < std::size(vintages) && vintages[next_vintage].step == step) {
      ASSERT_EQ(store.apply(live, vintages[next_vintage++].vintage, "hand"),
                CommandAnswer::Applied);
    }
    if (const int r = roll(random); r < 90) {
      ASSERT_EQ(store.apply(live, PanelSet{keys[pick_key(random)].name, 0.1 * (r % 10)}, "hand"),
                CommandAnswer::Applied);
      panel_since = true;
    } else if (held) {
      ASSERT_EQ(store.apply(live, NoteOff{*held}, "hand"), CommandAnswer::Applied);
      held.reset();
    } else {
      held = static_cast<std::uint8_t>(40 + r % 30);
      ASSERT_EQ(store.apply(live, NoteOn{*held, 1.0}, "hand"), CommandAnswer::Applied);
    }
    if (--until > 0 && step + 1 < kSteps) continue;
    // Close together while the first vintages come and go.
    until = step < 100 ? 1 + gap(random) % 4 : gap(random);

    const bool published = board->recompute();
    (void)check.read(tallied);
    const CircuitCharacter& taken = board->take();
    ASSERT_EQ(taken, tallied_character(inputs, tallied.tallies, tallied.vintage))
        << "step " << step;
    // Published exactly when the character differs.
    ASSERT_EQ(published, taken != last) << "step " << step;
    if (!published) {
      EXPECT_EQ(&taken, last_at) << "step " << step;
      if (panel_since) ++quiet;
    }
    ++checks;
    const auto& trims = taken.control_trims;
    const auto worn_out = [&](std::string_view name) {
      const auto trim = trims.find(name);
      return trim != trims.end() && trim->second.scale == 1.0 - 0.05;
    };
    const auto wearing = [&](std::string_view name) {
      const auto trim = trims.find(name);
      return trim != trims.end() && trim->second.scale > 1.0 - 0.05 && trim->second.scale < 1.0;
    };
    if (worn_out("cutoff") && (wearing("attack") || wearing("decay"))) mixed = true;
    if (trims.contains("cutoff") && trims.at("cutoff").gain == 0.34) floored = true;
    if (taken.decay_scale != last.decay_scale) aged = true;
    EXPECT_FALSE(trims.contains("stray"));
    last = taken;
    last_at = &taken;
    panel_since = false;
  }
  EXPECT_GT(checks, 400);
  EXPECT_GT(quiet, 20);
  EXPECT_TRUE(mixed);
  EXPECT_TRUE(floored);
  EXPECT_TRUE(aged);
  // The control never set wears only through the panel conductor.
  EXPECT_EQ(last.control_trims.at("idle"), (ControlTrim{1.0 - 0.05, -0.02, 0.34}));
}

// While controls move the worker refills the characters the audio thread
// handed back; its drain and the reader's copy aside, nothing is allocated.
TEST(CharacterBoard, RecomputingAsAControlMovesAllocatesNothingOnceWarm) {
  const ControlSpec specs[] = {{"cutoff", 0.0, 1.0, 0.5}, {"res", 0.0, 1.0, 0.0}};
  DocumentStore store = DocumentStore::create(specs);
  InstrumentDocument live;
  const auto board = make_character_board(roles_design(), store);
  TallyReader drain = store.tally_reader();
  TalliedJournal drained;
  // Both keys counted and past the panel conductor's heat limit, so that
  // its health falls while the counted sets arrive and every trim is in the
  // character already.
  for (int n = 0; n < 100; ++n) {
    ASSERT_EQ(store.apply(live, PanelSet{n == 0 ? "cutoff" : "res", 0.5}, "hand"),
              CommandAnswer::Applied);
    board->recompute();
    (void)board->take();
  }
  for (int n = 0; n < 60; ++n) {
    ASSERT_EQ(store.apply(live, PanelSet{"cutoff", 0.5}, "hand"), CommandAnswer::Applied);
    (void)drain.read(drained);
    bool published = false;
    std::size_t calls = 0;
    {
      test::CountedHeapCalls heap;
      published = board->recompute();
      calls = heap.calls();
    }
    EXPECT_TRUE(published) << n;
    EXPECT_EQ(calls, 0u) << n;
    (void)board->take();
  }
}

// ---- through the engine ---------------------------------------------------------

TEST(CharacterBoard, EngineHandsItsCoreTheCharacterOfEveryCommandApplied) {
  const EngineDesign design = roles_design();
  Engine engine(design);
  const std::function<void()> drain = engine.journal_drain();
  std::vector<vrel::JournalEntry> sent;
  const auto entry = [&](std::string type, nlohmann::json payload) {
    vrel::JournalEntry e;
    e.type_ = std::move(type);
    e.payload = std::move(payload);
    sent.push_back(std::move(e));
  };
  const auto direct = [&] {
    EngineDesign now = design;
    now.document.vintage = engine.document_store().document().vintage;
    return component_roles(now, engine.document_store().domains(), sent);
  };
  const auto core_character = [&] {
    (void)engine.render(0);
    return EngineTestAccess::core(engine).character();
  };
  EXPECT_EQ(core_character(), direct());

  for (int n = 0; n < 5000; ++n) {
    const std::string_view key = n % 5 == 0 ? "res" : "cutoff";
    ASSERT_EQ(engine.apply_command(PanelSet{key, 0.3}, "hand"), CommandAnswer::Applied);
    entry("panel.set", {{"key", key}});
    const auto note = static_cast<std::uint8_t>(50 + n % 20);
    ASSERT_EQ(engine.apply_command(n % 2 == 0 ? DocumentCommand{NoteOn{note, 1.0}}
                                              : DocumentCommand{NoteOff{note}},
                                   "hand"),
              CommandAnswer::Applied);
    entry(n % 2 == 0 ? "note.on" : "note.off", {});
    if (n % 1000 == 0) drain();
  }
  drain();
  EXPECT_EQ(engine.document_store().vrel_store().history().front().entry.type_, "state.replace");
  const CircuitCharacter worn = core_character();
  EXPECT_EQ(worn, direct());

  // A vintage is picked up at the next drain, not before.
  ASSERT_EQ(engine.apply_command(VintageSet{45.0, 20.0, "tropical", 3}, "hand"),
            CommandAnswer::Applied);
  entry("vintage.set", {});
  EXPECT_EQ(core_character(), worn);
  drain();
  const CircuitCharacter aged = core_character();
  EXPECT_EQ(aged, direct());
  EXPECT_NE(aged.decay_scale, worn.decay_scale);
  EXPECT_EQ(core_character(), aged);
}

TEST(CharacterBoard, TakingAllocatesNothing) {
  RecordedStore r;
  const auto board = make_character_board(roles_design(), *r.store);
  for (int round = 0; round < 30; ++round) {
    r.run(panel_request("cutoff", 0.5));
    // Every other round nothing new is published; the rest hand one back.
    if (round % 2 == 0) board->recompute();
    const CircuitCharacter* taken = nullptr;
    std::size_t calls = 0;
    {
      test::CountedHeapCalls heap;
      taken = &board->take();
      calls = heap.calls();
    }
    EXPECT_EQ(calls, 0u) << round;
    EXPECT_TRUE(taken->control_trims.contains("cutoff"));
  }
}

// The audio thread takes while the worker publishes; every character it
// sees is whole and none is older than one it saw before (more panel sets
// only ever wear a control further).
TEST(CharacterBoardThreads, TheAudioSideSeesEachPublishedCharacterWholeAndInOrder) {
  const ControlSpec specs[] = {{"cutoff", 0.0, 1.0, 0.5}, {"res", 0.0, 1.0, 0.0}};
  DocumentStore store = DocumentStore::create(specs);
  const EngineDesign design = roles_design();
  const auto board = make_character_board(design, store);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) {
      board->recompute();
      std::this_thread::yield();
    }
  });

  InstrumentDocument live;
  double last_scale = 2.0;
  constexpr int kSets = 3000;
  for (int n = 0; n < kSets; ++n) {
    ASSERT_EQ(store.apply(live, PanelSet{"cutoff", 0.1}, "hand"), CommandAnswer::Applied);
    const CircuitCharacter& seen = board->take();
    const auto trim = seen.control_trims.find("cutoff");
    if (trim == seen.control_trims.end()) continue;
    ASSERT_LE(trim->second.scale, last_scale);
    last_scale = trim->second.scale;
  }
  done.store(true);
  worker.join();
  board->recompute();
  std::vector<vrel::JournalEntry> applied(kSets);
  for (vrel::JournalEntry& entry : applied) {
    entry.type_ = "panel.set";
    entry.payload = {{"key", "cutoff"}};
  }
  EXPECT_EQ(board->take(), component_roles(design, store.domains(), applied));
}

}  // namespace
}  // namespace engine
