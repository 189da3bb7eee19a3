/*
 * Checks the JSON reports a HostEngine gives of itself: the hello message, the newest journal
 * rows, the meter and the transport. Each test puts values into the engine through its setters and
 * compares the report with literal JSON, so a renamed key or a changed type fails here. Several
 * checks tell a missing value, shown as null or as an absent key, from a real zero.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_read.h"
#include "common/json_write.h"
#include "host/host_engine.h"
#include "host/tests/learn_product.h"

namespace host {
namespace {

using host::testing::LearnProduct;

class ReportsTest : public ::testing::Test {
 protected:
  // The two preset names are what hello lists under presets, in this order.
  ReportsTest()
      : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3,
                                   {Preset{"Init", {}, {}}, Preset{"Bright", {{"a_f_cutoff", 100.0}}, {}}})) {}

  LearnProduct product_;
  std::shared_ptr<HostEngine> engine_;
};

TEST_F(ReportsTest, HelloOfAFreshInstanceCarriesEveryKeyInAscendingOrder) {
  const nlohmann::json hello = engine_->hello_json();
  // Compared with the written text below, so a new key has to be added here at its place in byte
  // order.
  const std::vector<std::string> expected = {"editorSize", "format", "history", "host",     "instance",
                                             "jacks",      "kind",   "meter",   "name",     "params",
                                             "presets",    "product", "revision", "seq",    "state",
                                             "step",       "transport", "vendor", "version", "vrelPort"};
  // The written text is what the editor reads: its members must come in
  // ascending byte order, not merely be present.
  const auto node = common::parse_json(common::to_json_text(hello));
  // nlohmann::json keeps object keys sorted by itself, so looking at hello directly would say
  // nothing of the order in the text.
  ASSERT_TRUE(node);
  std::vector<std::string> written;
  for (const common::Member& member : *node->object()) {
    written.push_back(member.key);
  }
  EXPECT_EQ(written, expected);

  EXPECT_EQ(hello["instance"], engine_->instance_id());
  EXPECT_EQ(hello["format"], "vst3");
  EXPECT_EQ(hello["host"], "");
  EXPECT_EQ(hello["product"], "learn-product");
  EXPECT_EQ(hello["kind"], "instrument");
  EXPECT_EQ(hello["vrelPort"], 0);
  EXPECT_EQ(hello["seq"], 0);
  EXPECT_EQ(hello["revision"], 0);
  // -1 means that no step has been set; 0 would be a step.
  EXPECT_EQ(hello["step"], -1);
  EXPECT_EQ(hello["history"], (nlohmann::json{{"redo", 0}, {"undo", 0}}));
  EXPECT_EQ(hello["presets"], (nlohmann::json{"Init", "Bright"}));
  EXPECT_EQ(hello["jacks"], (nlohmann::json{{"outputs", {"t:out"}}, {"inputs", {"t:note", "t:gate"}}}));
  EXPECT_EQ(hello["editorSize"], (nlohmann::json{900, 600}));
  EXPECT_EQ(hello["params"].size(), product_.rows.size());
  EXPECT_EQ(hello["state"]["params"]["a_f_cutoff"], 64.0);
  EXPECT_EQ(hello["meter"], (nlohmann::json{{"in", 0.0}, {"out", 0.0}}));
  // No transport has been stored yet, so the beat is null and not 0, which would be a position.
  EXPECT_EQ(hello["transport"]["beat"], nullptr);
}

TEST_F(ReportsTest, HelloFollowsTheEngine) {
  engine_->set_host_name("Test Host");
  // Only the low 16 bits of a port exist.
  engine_->set_socket_port(0x1'0000 + 4242);
  ASSERT_TRUE(engine_->set_param("a_f_cutoff", 10.0, Source::Ui));
  ASSERT_TRUE(engine_->set_param("a_f_cutoff", 20.0, Source::Ui));
  ASSERT_TRUE(engine_->undo());
  engine_->set_step(7);

  const nlohmann::json hello = engine_->hello_json();
  EXPECT_EQ(hello["host"], "Test Host");
  EXPECT_EQ(hello["vrelPort"], 4242);
  // The two keys count different things: seq is the engine's revision(), while hello's revision
  // counts change events, here two sets and one undo.
  EXPECT_EQ(hello["seq"], engine_->revision());
  EXPECT_EQ(hello["revision"], 3);  // three change events so far
  EXPECT_EQ(hello["history"], (nlohmann::json{{"redo", 1}, {"undo", 1}}));
  EXPECT_EQ(hello["state"]["params"]["a_f_cutoff"], 10.0);
  EXPECT_EQ(hello["step"], 7);
}

TEST_F(ReportsTest, JournalListsTheNewestCommandsFirstUpToTheCap) {
  EXPECT_TRUE(engine_->journal_entries().empty());
  // 260 commands are more than the cap of 200. Alternating between 1 and 2 makes each set a real
  // change, and the last one, at i = 259, sets 2 over 1.
  for (int i = 0; i < 260; ++i) {
    ASSERT_TRUE(engine_->set_param("a_f_cutoff", i % 2 == 0 ? 1.0 : 2.0, Source::Ui));
  }
  const auto history = engine_->applied_commands();

  const struct {
    std::uint64_t limit;
    std::size_t rows;
  } cases[] = {{0, 0}, {1, 1}, {50, 50}, {200, 200}, {1000, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const auto rows = engine_->journal_entries(c.limit);
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // applied_commands lists the oldest first and the report the newest, so row i is history[259
      // - i].
      EXPECT_EQ(rows[i]["seq"], history[history.size() - 1 - i].seq);
    }
  }
  // Without an argument the report has 50 rows.
  EXPECT_EQ(engine_->journal_entries().size(), 50u);

  const nlohmann::json newest = engine_->journal_entries(1).front();
  const vrel::CommittedEntry& last = history.back();
  EXPECT_EQ(newest, (nlohmann::json{{"seq", last.seq},
                                    {"type", "param.set"},
                                    {"ts", last.entry.ts},
                                    {"participant", {{"kind", "User"}, {"id", "ui"}}},
                                    {"reversible", true},
                                    {"payload", {{"key", "a_f_cutoff"}, {"value", 2.0}, {"prev", 1.0}}}}));
}

// The voices key is absent until a count has come, and from then on a count of 0 is shown as 0.
// The engine stores the count plus one in 32 bits, so the largest count does not fit and is shown
// as one less.
TEST_F(ReportsTest, MeterReportsVoicesOnlyOnceACountCame) {
  EXPECT_FALSE(engine_->meter_json().contains("voices"));
  engine_->set_meter(0.5f, 0.25f);
  const struct {
    std::uint32_t reported;
    std::uint64_t shown;
  } cases[] = {{0, 0}, {5, 5}, {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max() - 1}};
  for (const auto& c : cases) {
    engine_->set_voices(c.reported);
    EXPECT_EQ(engine_->meter_json(), (nlohmann::json{{"in", 0.5}, {"out", 0.25}, {"voices", c.shown}}));
  }
  // JSON has no text for NaN or infinity, so both levels are reported as null.
  engine_->set_meter(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(engine_->meter_json()["in"], nullptr);
  EXPECT_EQ(engine_->meter_json()["out"], nullptr);
}

// Seconds are samples over sample rate, and the beat is seconds times tempo over 60 when the host
// gave no position: 96000 / 48000 is 2 seconds, and 2 * 120 / 60 is beat 4. In the first row that
// sum would give 2, but the host's own 3.5 is used. Without a sample rate the seconds are 0 and
// the beat is null.
TEST_F(ReportsTest, TransportReportDerivesSecondsAndBeats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    TransportSnapshot snapshot;
    nlohmann::json seconds;
    nlohmann::json beat;
  } cases[] = {
      {"host position wins", {120.0, 3.5, 48000, 48000.0, 1, 1, 0, 0}, 1.0, 3.5},
      {"beat from tempo and samples", {120.0, nan, 96000, 48000.0, 1, 0, 0, 0}, 2.0, 4.0},
      {"no tempo", {0.0, nan, 96000, 48000.0, 1, 0, 0, 0}, 2.0, nullptr},
      {"no context", {120.0, nan, 96000, 48000.0, 0, 0, 0, 0}, 2.0, nullptr},
      {"no sample rate", {120.0, nan, 96000, 0.0, 1, 0, 0, 0}, 0.0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->store_transport(c.snapshot);
    const nlohmann::json t = engine_->transport_json();
    EXPECT_EQ(t["positionSeconds"], c.seconds);
    EXPECT_EQ(t["beat"], c.beat);
    EXPECT_EQ(t["positionSamples"], c.snapshot.sample_position);
    EXPECT_EQ(t["valid"], c.snapshot.has_context != 0);
    EXPECT_EQ(t["playing"], c.snapshot.playing != 0);
    EXPECT_EQ(t["tempo"], c.snapshot.tempo);
    EXPECT_EQ(t["sampleRate"], c.snapshot.sample_rate);
  }
}

TEST_F(ReportsTest, StoredTransportIsWhatTheSnapshotReturns) {
  const TransportSnapshot fresh = engine_->transport_snapshot();
  // NaN marks a position the host has not given, because 0 is a valid one.
  EXPECT_TRUE(std::isnan(fresh.position));
  EXPECT_EQ(fresh.has_context, 0);
  const TransportSnapshot block{140.0, 8.0, 1234, 44100.0, 1, 1, 0, 0};
  engine_->store_transport(block);
  const TransportSnapshot back = engine_->transport_snapshot();
  EXPECT_EQ(back.tempo, 140.0);
  EXPECT_EQ(back.position, 8.0);
  EXPECT_EQ(back.sample_position, 1234);
  EXPECT_EQ(back.playing, 1);
}

}  // namespace
}  // namespace host
