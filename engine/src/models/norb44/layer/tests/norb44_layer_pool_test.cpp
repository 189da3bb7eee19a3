/*
 * Tests the pool that lends layer voices by handle and keeps their sources and filters ready. The
 * caller says which handles are still held, and the pool lends one of the part's others, reset to
 * its starting state. Stock for a set of layer parameters has to be prepared before notes and
 * blocks use it; the tests then count heap calls to show that playing, switching and going back
 * allocate nothing. The suite shares DSP tables that are warmed once at the start.
 */
#include "engine/src/models/norb44/layer/norb44_layer_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/src/models/norb44/layer/tests/norb44_layer_voice_fixture.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

constexpr std::size_t kPoolTestN = 16;

// The filter-1 types the host's filter type selects without the extra
// filter types: low-pass, band-pass, high-pass.
FilterTypeSet pool_test_filter1_types() { return FilterTypeSet{6, 7, 8}; }

// Builds a layer from three source codes and a filter 2 type. Sub, noise, filter 2 and its FM are
// all on, so a rendered block passes through more than the sources.
LayerParams pool_test_params(std::array<std::uint8_t, 3> codes, std::uint8_t type2) {
  LayerParams params;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // A slot that is off keeps its default state and gets no parameters.
    if (codes[i] == kSourceOff) continue;
    SourceParams source = test::layer_fixture_source(codes[i]);
    source.level = 0.7f;
    source.balance = 0.0f;
    params.sources[i].engine = codes[i];
    params.sources[i].params = source;
  }
  params.sub.enabled = 1;
  params.sub.level = 0.4f;
  params.noise.on = 1;
  params.noise.level = 0.1f;
  params.filters.on2 = true;
  params.filters.type2 = type2;
  params.filters.fm2 = 0.5f;
  return params;
}

class LayerVoicePoolTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so building these tables doesn't land inside a heap
  // count.
  static void SetUpTestSuite() { pellam::warm_pellam_tables(); }
};

TEST_F(LayerVoicePoolTest, LendsEachPartsSixteenVoicesByHandle) {
  LayerVoicePool pool(48000.0f, pool_test_filter1_types());
  for (const std::uint8_t part : {0, 1}) {
    SCOPED_TRACE(part == 0 ? "part A" : "part B");
    LayerHandleSet held;
    held.insert(255);  // a voice without a layer voice holds no handle
    std::set<std::uint8_t> seen;
    for (std::size_t i = 0; i < kLayerVoicesPerPart; ++i) {
      const std::optional<std::uint8_t> handle = pool.acquire(part, held);
      ASSERT_TRUE(handle.has_value());
      // A handle is part * voices per part + index. With sixteen voices, part A has handles 0 to
      // 15 and part B 16 to 31, and the division gives the part back.
      EXPECT_EQ(*handle / kLayerVoicesPerPart, part);
      EXPECT_EQ(pool.voice(*handle).layer(), part);
      EXPECT_TRUE(seen.insert(*handle).second);
      // The held set is what marks a voice as taken. Without this insert the pool would be free to
      // lend the same handle again.
      held.insert(*handle);
    }
    // With all of the part's handles held, the pool returns nothing instead of taking a voice from
    // a note.
    EXPECT_FALSE(pool.acquire(part, held).has_value());
  }
}

TEST_F(LayerVoicePoolTest, AHandleGivenBackComesBackAsANewVoice) {
  LayerVoicePool pool(48000.0f, pool_test_filter1_types());
  const LayerParams params = pool_test_params({0, kSourceOff, kSourceOff}, 0);
  pool.prepare_stock(0, params);
  LayerHandleSet none;
  const std::uint8_t handle = *pool.acquire(0, none);
  // This reference stays in use across the second acquire below, which is how the test sees the
  // reset of that very voice.
  LayerVoice& layer = pool.voice(handle);
  layer.note_on(test::layer_fixture_note(1), 0);
  std::array<float, kPoolTestN> in{};
  std::array<float, kPoolTestN> left{};
  std::array<float, kPoolTestN> right{};
  VoiceFilterSettings settings;
  settings.type = 8;
  // Rendering gives the voice a source and a filter type to play, so the reset checks have state
  // that must be undone.
  layer.render(in, in, 60.0, params, settings, left, right);
  ASSERT_NE(layer.source_voice(0), nullptr);

  // Nothing holds the handle any more: the same voice is lent again, reset.
  EXPECT_EQ(pool.acquire(0, none), handle);
  EXPECT_FALSE(layer.held_note().has_value());
  EXPECT_EQ(layer.source_voice(0), nullptr);
  EXPECT_EQ(layer.recorded_type1(), kLayerStartType1);
  EXPECT_EQ(layer.filter_core().slots()[0].current_kind, kLayerStartUnit1);
}

TEST_F(LayerVoicePoolTest, PrepareStockBuildsOnlyWhatIsMissing) {
  LayerVoicePool pool(48000.0f, pool_test_filter1_types());
  const LayerParams first = pool_test_params({0, 1, kSourceOff}, 3);
  pool.prepare_stock(1, first);
  // The first handle of part B, the part whose stock was just prepared.
  const LayerVoice& layer = pool.voice(kLayerVoicesPerPart);
  const std::size_t sources = layer.stocked_source_voices();
  const std::size_t pairs = layer.stocked_filter_pairs();
  EXPECT_EQ(sources, 2u);
  // Types 6, 7, 8 and 4 for filter 1; 3 and 0 for filter 2.
  EXPECT_EQ(pairs, 6u);
  {
    test::CountedHeapCalls heap;
    // The same parameters again find everything in stock, so neither the heap nor the counts may
    // move.
    pool.prepare_stock(1, first);
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(layer.stocked_source_voices(), sources);
  EXPECT_EQ(layer.stocked_filter_pairs(), pairs);
  // Part A's voices are not touched.
  EXPECT_EQ(pool.voice(0).stocked_source_voices(), 0u);
}

TEST_F(LayerVoicePoolTest, NotesBlocksAndChangesPreparedBeforeAllocateNothing) {
  LayerVoicePool pool(48000.0f, pool_test_filter1_types());
  const LayerParams first = pool_test_params({0, 1, 6}, 0);
  // Compared with the first layer, code 6 moves to another slot, code 5 and filter 2 type 9 are
  // new, and one slot goes off.
  const LayerParams second = pool_test_params({6, kSourceOff, 5}, 9);
  pool.prepare_stock(0, first);
  pool.prepare_stock(1, first);

  std::array<float, kPoolTestN> in{};
  std::array<float, kPoolTestN> left{};
  std::array<float, kPoolTestN> right{};
  for (std::size_t k = 0; k < kPoolTestN; ++k) in[k] = 0.01f * static_cast<float>(k);
  VoiceFilterSettings settings;
  settings.fm = 1.0f;
  // Captures the settings by reference, so a later change of settings.type takes effect from the
  // next block played.
  const auto play = [&](LayerVoice& layer, const LayerParams& params, std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) layer.render(in, in, 60.0, params, settings, left, right);
  };

  // The first lending and the first blocks settle every lazily made table.
  LayerHandleSet held;
  const std::uint8_t warm = *pool.acquire(0, held);
  pool.voice(warm).note_on(test::layer_fixture_note(1), 3);
  play(pool.voice(warm), first, 4);
  held.insert(warm);

  std::uint8_t a = 0;
  {
    test::CountedHeapCalls heap;
    // The warm voice is in the held set, so this is a second voice of part A, playing for the
    // first time under the count.
    a = *pool.acquire(0, held);
    held.insert(a);
    const std::uint8_t b = *pool.acquire(1, held);
    held.insert(b);
    for (const std::uint8_t handle : {a, b}) {
      pool.voice(handle).note_on(test::layer_fixture_note(handle), 0);
      play(pool.voice(handle), first, 3);
    }
    // Type 7 is among the filter 1 types given to the pool at construction, so its filter is
    // already in stock.
    settings.type = 7;
    play(pool.voice(a), first, 2);
    pool.voice(a).note_off();
    play(pool.voice(a), first, 2);
    EXPECT_EQ(heap.calls(), 0u);
  }

  // A command changes part A's layer: the objects are built off the audio
  // thread first, then the blocks switch to them.
  pool.prepare_stock(0, second);
  {
    test::CountedHeapCalls heap;
    // The settings carry over between voices: the second one starts with type 6, left there by the
    // first.
    for (const std::uint8_t handle : {warm, a}) {
      play(pool.voice(handle), second, 3);
      pool.voice(handle).note_on(test::layer_fixture_note(40), 1);
      settings.type = 8;
      play(pool.voice(handle), second, 2);
      // And back to what was playing before.
      settings.type = 6;
      // Preparing the second layer must not discard the first one's stock, or going back here
      // would allocate.
      play(pool.voice(handle), first, 2);
    }
    EXPECT_EQ(heap.calls(), 0u);
  }
}

TEST_F(LayerVoicePoolTest, TheHostCanStepFilterOneThroughEveryTypeItSelectsWithoutAllocating) {
  FilterTypeSet every_type;
  for (std::uint8_t type = 0; type < pellam::kFilterTypeCount; ++type) every_type.insert(type);
  LayerVoicePool pool(48000.0f, every_type);
  const LayerParams params = pool_test_params({0, kSourceOff, kSourceOff}, 0);
  pool.prepare_stock(0, params);
  LayerHandleSet held;
  LayerVoice& layer = pool.voice(*pool.acquire(0, held));
  std::array<float, kPoolTestN> in{};
  std::array<float, kPoolTestN> left{};
  std::array<float, kPoolTestN> right{};
  VoiceFilterSettings settings;
  layer.note_on(test::layer_fixture_note(7), 0);
  layer.render(in, in, 60.0, params, settings, left, right);

  test::CountedHeapCalls heap;
  // Down and up again, so that every type also comes back from the stock.
  for (int step = 0; step < 2 * pellam::kFilterTypeCount; ++step) {
    // The second half mirrors the first. For a count of N, step N - 1 and step N both give type N
    // - 1, and the last step, 2N - 1, gives type 0.
    const int type = step < pellam::kFilterTypeCount ? step : 2 * pellam::kFilterTypeCount - 1 - step;
    settings.type = static_cast<std::uint8_t>(type);
    layer.render(in, in, 60.0, params, settings, left, right);
    // Slots 0 and 2 both have to follow filter 1's type within the block that asks for it.
    ASSERT_EQ(layer.filter_core().slots()[0].current_kind, settings.type);
    ASSERT_EQ(layer.filter_core().slots()[2].current_kind, settings.type);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace engine
