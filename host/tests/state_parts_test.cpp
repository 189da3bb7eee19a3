#include "host/state_parts.h"

#include <atomic>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/sha256.h"
#include "common/tests/error_of.h"
#include "host/tests/learn_product.h"
#include "host/tests/test_state_ext.h"

using common::test_support::error_of;

namespace host {
namespace {

using nlohmann::json;
using testing::base64_decode;
using testing::state_of_text_size;

TEST(StateParts, PartCount) {
  const struct {
    std::uint64_t bytes;
    std::uint64_t part_size;
    std::uint64_t parts;
  } cases[] = {{3, 2, 2}, {3, 3, 1}, {0, 3, 1}, {3, 0, 3}, {4, 2, 2}, {~0ull, 1, ~0ull}, {~0ull, 2, (~0ull >> 1) + 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(state_part_count(c.bytes, c.part_size), c.parts) << c.bytes << " / " << c.part_size;
  }
}

TEST(StateParts, MetaGoesOnlyIntoObjects) {
  const StateParts info{std::string(64, 'a'), 2, 3, 0xFFFFFFFFu, nullptr};
  nlohmann::json reply = {{"state", nullptr}, {"parts", "old"}};
  state_parts_meta(info, reply);
  EXPECT_EQ(reply, (nlohmann::json{
                       {"state", nullptr}, {"parts", 2}, {"bytes", 3}, {"crc32", 0xFFFFFFFFu}, {"hash", info.hash}}));
  for (nlohmann::json other : {nlohmann::json::array({1}), nlohmann::json(nullptr), nlohmann::json("text")}) {
    const nlohmann::json before = other;
    state_parts_meta(info, other);
    EXPECT_EQ(other, before);
  }
}

// The seven limits in their order, at the figures an engine without the
// hook uses.
TEST(StateParts, LimitsDefaultToTheStatedFiguresInTheirOrder) {
  const StateExtLimits defaults;
  EXPECT_EQ(defaults, (StateExtLimits{16'777'216, 4'000, 60'000, 45'000, 1'048'576, 64, 33}));
}

TEST(StateParts, WholeUpToTheInlineLimitThenSplitWithChecksumsOfTheText) {
  const StateExtLimits defaults;
  ASSERT_EQ(defaults.inline_state_bytes, 60'000u);
  ASSERT_EQ(defaults.part_bytes, 45'000u);

  const PluginState at_limit = state_of_text_size(60'000);
  ASSERT_EQ(at_limit.json_size(), 60'000u);
  EXPECT_EQ(state_parts_of(at_limit, defaults), StateTransfer(WholeState{60'000}));

  const PluginState over = state_of_text_size(60'001);
  const StateTransfer transfer = state_parts_of(over, defaults);
  ASSERT_TRUE(std::holds_alternative<StateParts>(transfer));
  const StateParts& parts = std::get<StateParts>(transfer);
  const std::string text = over.to_json_string();
  ASSERT_NE(parts.data, nullptr);
  EXPECT_EQ(*parts.data, text);
  EXPECT_EQ(parts.bytes, 60'001u);
  EXPECT_EQ(parts.parts, 2u);
  EXPECT_EQ(parts.crc32, common::crc32(text));
  EXPECT_EQ(parts.hash, common::sha256_hex(text));
  EXPECT_EQ(parts.hash.size(), 64u);
}

TEST(StateParts, WrittenIntoAnAnswer) {
  json whole = {{"state", {{"params", json::object()}}}};
  write_state_transfer(WholeState{90'001}, 45'000, whole);
  EXPECT_EQ(whole, (json{{"state", {{"params", json::object()}}}, {"bytes", 90'001}, {"parts", 3}}));

  const StateParts parts{std::string(64, 'b'), 2, 60'001, 7, nullptr};
  json split = {{"state", {{"params", json::object()}}}, {"seq", 4}};
  write_state_transfer(parts, 45'000, split);
  EXPECT_EQ(split, (json{{"state", nullptr}, {"seq", 4}, {"parts", 2}, {"bytes", 60'001}, {"crc32", 7},
                         {"hash", parts.hash}}));
}

TEST(StateParts, PartsCoverTheTextAndTheLastIsShorter) {
  const struct {
    std::size_t length;
    std::uint64_t parts;
  } cases[] = {{90'000, 2}, {90'001, 3}, {45'000, 1}, {1, 1}};
  for (const auto& c : cases) {
    std::string text(c.length, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    std::string rebuilt;
    for (std::uint64_t part = 0; part < c.parts; ++part) {
      const auto answer = state_part_json(12, text, part, 45'000);
      ASSERT_TRUE(answer.has_value()) << c.length << " part " << part;
      EXPECT_EQ((*answer)["revision"], 12);
      EXPECT_EQ((*answer)["part"], part);
      EXPECT_EQ((*answer)["parts"], c.parts) << c.length;
      const std::string bytes = base64_decode((*answer)["data"].get<std::string>());
      EXPECT_EQ(bytes.size(), part + 1 < c.parts ? 45'000u : c.length - 45'000 * part);
      rebuilt += bytes;
    }
    EXPECT_EQ(rebuilt, text) << c.length;
    const auto past = state_part_json(12, text, c.parts, 45'000);
    ASSERT_FALSE(past.has_value());
    EXPECT_EQ(past.error(), (CommandError{"part: " + std::to_string(c.parts) + " is past the last of " +
                                              std::to_string(c.parts),
                                          "invalid", -32602}));
  }
  EXPECT_EQ(error_of(state_part_json(1, std::string(90'001, 'x'), 3, 45'000)).message,
            "part: 3 is past the last of 3");
}

TEST(StateParts, AnEmptyTextIsOnePartOfNoBytes) {
  EXPECT_EQ(state_part_json(7, "", 0, 45'000), (json{{"revision", 7}, {"part", 0}, {"parts", 1}, {"data", ""}}));
  EXPECT_EQ(error_of(state_part_json(7, "", 1, 45'000)).message, "part: 1 is past the last of 1");
}

TEST(StateParts, APartSizeOfZeroSlicesAsOne) {
  EXPECT_EQ(state_part_json(1, "abc", 2, 0), (json{{"revision", 1}, {"part", 2}, {"parts", 3}, {"data", "Yw=="}}));
}

class StateBytesCacheTest : public ::testing::Test {
 protected:
  StateBytesCacheTest() : engine_(HostEngine::create(product_.descriptor, PluginFormat::Vst3, {})) {
    EXPECT_TRUE(engine_->set_param("a_f_cutoff", 70.0, Source::Ui).has_value());
  }

  testing::LearnProduct product_;
  std::shared_ptr<HostEngine> engine_;
  StateBytesCache cache_;
};

TEST_F(StateBytesCacheTest, TheSnapshotCarriesTheRevisionOfItsState) {
  const auto snapshot = stable_state_snapshot(*engine_);
  EXPECT_EQ(snapshot.revision, engine_->event_seq());
  EXPECT_EQ(snapshot.state, engine_->current_state());
}

TEST_F(StateBytesCacheTest, AnOlderRevisionIsAConflictAndLeavesTheCacheAlone) {
  const std::uint64_t at = engine_->event_seq();
  ASSERT_GT(at, 0u);
  const auto bytes = state_bytes_at(*engine_, cache_, at - 1);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), (CommandError{"stale revision: asked for " + std::to_string(at - 1) +
                                             ", the engine is at " + std::to_string(at),
                                         "conflict", -32022}));
  EXPECT_EQ(cache_.read().bytes, nullptr);
}

TEST_F(StateBytesCacheTest, TwoRequestsForOneRevisionSerialiseOnce) {
  int writes = 0;
  const StateWriter counting = [&](const PluginState& state, std::string& out) {
    ++writes;
    state.write_json(out);
  };
  const std::uint64_t at = engine_->event_seq();
  const auto first = state_bytes_at(*engine_, cache_, at, counting);
  const auto second = state_bytes_at(*engine_, cache_, at, counting);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(**first, engine_->current_state().to_json_string());
  EXPECT_EQ(cache_.read().revision, at);
}

TEST_F(StateBytesCacheTest, AChangeWhileSerialisingIsAConflictNamingTheNewRevision) {
  const std::uint64_t at = engine_->event_seq();
  const StateWriter moving = [&](const PluginState& state, std::string& out) {
    state.write_json(out);
    ASSERT_TRUE(engine_->set_param("a_f_cutoff", 80.0, Source::Ui).has_value());
  };
  const auto bytes = state_bytes_at(*engine_, cache_, at, moving);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(engine_->event_seq(), at + 1);
  EXPECT_EQ(bytes.error().kind, "conflict");
  EXPECT_EQ(bytes.error().message, "stale revision: asked for " + std::to_string(at) + ", the engine is at " +
                                       std::to_string(at + 1));
  EXPECT_EQ(cache_.read().bytes, nullptr);
}

TEST_F(StateBytesCacheTest, AFailingWriteIsAnInternalErrorWithTheWritersText) {
  const StateWriter failing = [](const PluginState&, std::string&) { throw std::runtime_error("disk of JSON full"); };
  const auto bytes = state_bytes_at(*engine_, cache_, engine_->event_seq(), failing);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), (CommandError{"disk of JSON full", "internal", -32010}));
}

TEST_F(StateBytesCacheTest, APoisonedCacheLockIsUsedAllTheSame) {
  try {
    auto held = cache_.entry.lock();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(cache_.entry.is_poisoned());
  const std::uint64_t at = engine_->event_seq();
  const auto first = state_bytes_at(*engine_, cache_, at);
  const auto second = state_bytes_at(*engine_, cache_, at);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
}

// Part readers against a moving engine: whatever they get back is the text
// of the revision they asked for.
TEST_F(StateBytesCacheTest, BytesNeverCarryAnotherRevisionsState) {
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    for (int i = 0; !stop.load(); ++i) (void)engine_->set_param("a_f_cutoff", static_cast<double>(i % 128), Source::Ui);
  });
  std::vector<std::thread> readers;
  std::atomic<int> checked{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto snapshot = stable_state_snapshot(*engine_);
        const auto bytes = state_bytes_at(*engine_, cache_, snapshot.revision);
        if (!bytes) {
          EXPECT_EQ(bytes.error().kind, "conflict");
          continue;
        }
        EXPECT_EQ(**bytes, snapshot.state.to_json_string());
        checked.fetch_add(1);
      }
    });
  }
  for (auto& reader : readers) reader.join();
  stop = true;
  mover.join();
  SUCCEED() << checked.load() << " reads matched";
}

}  // namespace
}  // namespace host
