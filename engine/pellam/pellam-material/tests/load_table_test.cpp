/*
 * Tests the table that holds loaded materials by content hash: sharing of equal content, the
 * analysis kept beside an entry, the look-up of unchanged files, and eviction to a byte budget.
 * Materials are built in memory by table_test_material, so equal seeds and lengths stand for equal
 * content. The eviction test joins the table to SharingCache through the eviction listener and
 * follows reference counts to see who keeps a material alive. Sizes are compared through
 * material_memory_estimate, not as fixed numbers.
 */
#include "engine/pellam/pellam-material/load_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/material_records.h"

namespace pellam {
namespace {

namespace fs = std::filesystem;

// A Recording of `samples` samples whose content (and hash) `seed` sets.
MaterialRef table_test_material(float seed, std::size_t samples = 1000) {
  Recording recording;
  recording.samples.assign(samples, seed);
  Material material;
  // The hash must be taken before the next line moves the samples away.
  material.content_hash = hash_samples(recording.samples);
  material.payload = std::move(recording);
  return std::make_shared<const Material>(std::move(material));
}

TEST(MaterialLoadTable, EqualContentIsHeldOnceAndKeepsItsFirstPath) {
  MaterialLoadTable table;
  const MaterialRef first = table_test_material(0.5f);
  // insert returns the reference the table holds, here the one passed in, as nothing equal was
  // there before.
  EXPECT_EQ(table.insert(first, std::nullopt, false), first);
  EXPECT_EQ(table.get(first->content_hash)->located_path, std::nullopt);

  const MaterialRef twin = table_test_material(0.5f);
  EXPECT_EQ(table.insert_at_path(twin, "/nowhere/a.wav"), first);  // the new one is dropped
  EXPECT_EQ(table.get(first->content_hash)->located_path, "/nowhere/a.wav");
  EXPECT_EQ(table.insert_at_path(twin, "/nowhere/b.wav"), first);
  EXPECT_EQ(table.get(first->content_hash)->located_path, "/nowhere/a.wav");  // the first path stays

  EXPECT_EQ(table.size(), 1u);
  // Three inserts of equal content still count as one material in the total.
  EXPECT_EQ(table.bytes_held(), material_memory_estimate(*first));
  EXPECT_EQ(table.material(table_test_material(0.25f)->content_hash), nullptr);
  EXPECT_EQ(table.get(table_test_material(0.25f)->content_hash), std::nullopt);
}

TEST(MaterialLoadTable, AnalysisIsKeptWithItsEntryAndCounted) {
  MaterialLoadTable table;
  const MaterialRef material = table_test_material(0.5f);
  table.insert(material, std::nullopt, false);
  const std::uint64_t bare = table.bytes_held();

  auto analysis = std::make_shared<SoundAnalysis>();
  analysis->partials.resize(10);
  table.set_analysis(material->content_hash, analysis);
  EXPECT_EQ(table.analysis(material->content_hash), analysis);
  // The carrier is a copy with the analysis attached, so its estimate is what the table's total
  // should be with material and analysis together.
  Material carrier = *material;
  carrier.analysis = analysis;
  EXPECT_EQ(table.bytes_held(), material_memory_estimate(carrier));

  // Replaced, the total follows; for a hash not held, dropped.
  table.set_analysis(material->content_hash, std::make_shared<SoundAnalysis>());
  EXPECT_LT(table.bytes_held(), material_memory_estimate(carrier));
  // Even an analysis without partials costs something, so the total ends between the bare material
  // and the one with ten partials.
  EXPECT_GT(table.bytes_held(), bare);
  const MaterialRef absent = table_test_material(0.75f);
  table.set_analysis(absent->content_hash, analysis);
  EXPECT_EQ(table.analysis(absent->content_hash), nullptr);
  EXPECT_EQ(table.size(), 1u);
}

TEST(MaterialLoadTable, UnchangedFileLookUpComparesSizeAndTime) {
  // The clock value keeps runs from sharing a folder.
  const fs::path folder = fs::temp_directory_path() /
                          ("load-table-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  const std::string path = (folder / "a.wav").string();
  { std::ofstream(path) << "0123456789"; }
  MaterialLoadTable table;
  const MaterialRef material = table_test_material(0.5f);
  table.insert_at_path(material, path);
  EXPECT_EQ(table.find_unchanged_file(path), material);
  EXPECT_EQ(table.find_unchanged_file((folder / "b.wav").string()), nullptr);

  const auto stamp = fs::last_write_time(path);
  // Only the time changes here; the bytes and the size stay the same.
  fs::last_write_time(path, stamp + std::chrono::seconds(3));
  EXPECT_EQ(table.find_unchanged_file(path), nullptr);
  fs::last_write_time(path, stamp);
  { std::ofstream(path, std::ios::app) << "x"; }
  // Appending changed the time as well, so it is put back; the size, 11 bytes against 10, is then
  // the only difference.
  fs::last_write_time(path, stamp);
  EXPECT_EQ(table.find_unchanged_file(path), nullptr);  // one byte longer
  fs::remove(path);
  // A file that has gone must give null, not an exception.
  EXPECT_EQ(table.find_unchanged_file(path), nullptr);
  fs::remove_all(folder);
}

// Stands for a cache that shares the table's materials: on eviction it lets
// go of those nothing else holds.
struct SharingCache {
  std::mutex mutex;
  std::map<std::string, MaterialRef> entries;

  void publish(const MaterialRef& material) {
    std::lock_guard<std::mutex> lock(mutex);
    entries[material->content_hash.to_text()] = material;
  }
  void evicted(std::span<const MaterialHash> hashes) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const MaterialHash& hash : hashes) {
      const auto it = entries.find(hash.to_text());
      // A count of 1 means the map holds the last reference. This works only if the table has let
      // go of its own before it calls the listener; otherwise the count would be 2 and the entry
      // would stay.
      if (it != entries.end() && it->second.use_count() == 1) entries.erase(it);
    }
  }
  bool holds(const MaterialRef& material) {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.contains(material->content_hash.to_text());
  }
};

TEST(MaterialLoadTable, EvictsTheLeastRecentlyUsedDownToTheBudget) {
  // All materials in this test have 1000 samples, so one estimate serves for each of them.
  const std::uint64_t one = material_memory_estimate(*table_test_material(0.0f));
  MaterialLoadTable table(2 * one + 10);  // room for two
  SharingCache cache;
  table.set_eviction_listener([&cache](std::span<const MaterialHash> hashes) { cache.evicted(hashes); });

  MaterialRef a = table_test_material(0.1f);
  MaterialRef b = table_test_material(0.2f);
  MaterialRef c = table_test_material(0.3f);
  MaterialRef d = table_test_material(0.4f);
  // The braces copy the four references into a temporary list that ends with the loop, so those
  // copies do not disturb the later use counts.
  for (const MaterialRef& m : {a, b, c, d}) cache.publish(m);
  const std::weak_ptr<const Material> a_alive = a;

  table.insert(a, std::nullopt, false);
  table.insert(b, std::nullopt, false);
  table.evict_to_budget();
  EXPECT_EQ(table.size(), 2u);  // within the budget: nothing goes

  // A look-up counts as a use. The order from oldest to newest becomes b, a and then, after the
  // next insert, c.
  table.material(a->content_hash);  // a is now more recent than b
  table.insert(c, std::nullopt, false);
  // A voice still plays b.
  const MaterialRef voice = b;
  // Our own references go before the eviction, since the cache would otherwise find every material
  // still held elsewhere.
  a.reset();
  b.reset();
  c.reset();
  table.evict_to_budget();
  EXPECT_EQ(table.size(), 2u);
  EXPECT_LE(table.bytes_held(), table.budget());
  EXPECT_EQ(table.material(voice->content_hash), nullptr);  // b was the oldest
  EXPECT_TRUE(cache.holds(voice));                          // but the voice keeps it

  table.insert(d, std::nullopt, false);
  d.reset();
  table.evict_to_budget();
  // a was older than c and d: it leaves the table, and the cache lets it go.
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(a_alive.expired());
  // The cache keeps b through the voice, and c and d through the table.
  EXPECT_EQ(cache.entries.size(), 3u);
}

TEST(MaterialLoadTable, TheProcessTableIsOneWithTheGibibyteBudget) {
  EXPECT_EQ(material_load_table(), material_load_table());
  // 1024 * 1024 * 1024 bytes.
  EXPECT_EQ(material_load_table()->budget(), 1'073'741'824u);
}

}  // namespace
}  // namespace pellam
