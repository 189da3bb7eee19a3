#include "engine/pellam/pellam-material/load_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/poison_mutex.h"
#include "common/poison_shared_mutex.h"
#include "engine/pellam/pellam-material/material_records.h"

namespace pellam {

std::size_t MaterialHashHasher::operator()(const MaterialHash& hash) const noexcept {
  std::size_t value = 0;
  std::memcpy(&value, hash.bytes.data(), sizeof value);
  return value;
}

namespace {

struct LoadFileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

// None when the file system cannot give both.
std::optional<LoadFileStamp> load_file_stamp(std::string_view path) {
  std::error_code error;
  const std::filesystem::path file(std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return LoadFileStamp{static_cast<std::uint64_t>(size),
                       static_cast<std::int64_t>(
                           std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
}

// What an analysis adds to a material's estimate, counted the way the
// budget counts a material that carries one.
std::uint64_t table_analysis_estimate(const AnalysisRef& analysis) {
  if (!analysis) return 0;
  Material carrier;
  const std::uint64_t bare = material_memory_estimate(carrier);
  carrier.analysis = analysis;
  return material_memory_estimate(carrier) - bare;
}

}  // namespace

struct MaterialLoadTable::State {
  struct Entry {
    std::optional<std::string> located_path;
    std::uint8_t status = 0;
    MaterialRef material;
    // Stamped under the read lock by every hand-out.
    mutable std::atomic<std::uint64_t> last_use{0};
    std::uint64_t file_size = 0;
    std::int64_t file_modified = 0;
    AnalysisRef analysis;
    std::uint64_t bytes = 0;  // material and analysis, as counted in the total
  };

  struct Map {
    std::unordered_map<MaterialHash, Entry, MaterialHashHasher> entries;
    // Located path -> hash, for the unchanged-file look-up.
    std::unordered_map<std::string, MaterialHash> by_path;
    std::uint64_t bytes = 0;
  };

  // A poisoned map is used as it stands: every write leaves it whole
  // between statements that could throw only on allocation, which is fatal.
  common::PoisonSharedMutex<Map> map;
  mutable std::atomic<std::uint64_t> use_counter{0};
  common::PoisonMutex<EvictionListener> listener;

  // Least recently used first, while the total is above the budget.
  static std::vector<MaterialHash> evict(Map& map, std::uint64_t budget, std::vector<MaterialRef>& retired);

  std::uint64_t next_use() const {
    return use_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  }
};

MaterialLoadTable::MaterialLoadTable(std::uint64_t budget) : budget_(budget), state_(std::make_unique<State>()) {}

MaterialLoadTable::~MaterialLoadTable() = default;

MaterialRef MaterialLoadTable::material(const MaterialHash& hash) const {
  const auto map = state_->map.read();
  const auto it = map->entries.find(hash);
  if (it == map->entries.end()) return nullptr;
  it->second.last_use.store(state_->next_use(), std::memory_order_relaxed);
  return it->second.material;
}

MaterialRef MaterialLoadTable::find_unchanged_file(std::string_view path) const {
  const std::optional<LoadFileStamp> stamp = load_file_stamp(path);
  if (!stamp) return nullptr;
  std::optional<MaterialHash> hash;
  {
    const auto map = state_->map.read();
    const auto at = map->by_path.find(std::string(path));
    if (at == map->by_path.end()) return nullptr;
    const auto it = map->entries.find(at->second);
    if (it == map->entries.end()) return nullptr;
    const State::Entry& entry = it->second;
    if (entry.file_size != stamp->size || entry.file_modified != stamp->modified) return nullptr;
    hash = at->second;
  }
  return material(*hash);
}

MaterialRef MaterialLoadTable::insert(MaterialRef material, const std::optional<std::string>& path, bool status) {
  // The file is asked before the lock: the file system may be slow.
  LoadFileStamp stamp;
  if (path) stamp = load_file_stamp(*path).value_or(LoadFileStamp{});
  const MaterialHash hash = material->content_hash;

  auto map = state_->map.write();
  const auto it = map->entries.find(hash);
  if (it != map->entries.end()) {
    State::Entry& held = it->second;
    held.last_use.store(state_->next_use(), std::memory_order_relaxed);
    if (path && (!held.located_path || *held.located_path == *path)) {
      // The same path read again (a file touched but not changed): its new
      // size and time are recorded, or every later load would decode it.
      held.located_path = *path;
      held.file_size = stamp.size;
      held.file_modified = stamp.modified;
      map->by_path.insert_or_assign(*path, hash);
    }
    return held.material;
  }

  State::Entry& entry = map->entries[hash];
  entry.located_path = path;
  entry.status = status ? 1 : 0;
  entry.material = std::move(material);
  entry.last_use.store(state_->next_use(), std::memory_order_relaxed);
  entry.file_size = stamp.size;
  entry.file_modified = stamp.modified;
  entry.bytes = material_memory_estimate(*entry.material);
  map->bytes += entry.bytes;
  // The path now holds this content; an older entry read from it earlier
  // keeps its own record but is no longer what the path gives.
  if (path) map->by_path.insert_or_assign(*path, hash);
  return entry.material;
}

MaterialRef MaterialLoadTable::insert_at_path(MaterialRef material, std::string_view path) {
  return insert(std::move(material), std::string(path), false);
}

void MaterialLoadTable::set_analysis(const MaterialHash& hash, AnalysisRef analysis) {
  std::vector<MaterialRef> retired;
  std::vector<MaterialHash> evicted;
  {
    auto map = state_->map.write();
    const auto it = map->entries.find(hash);
    if (it == map->entries.end()) return;
    State::Entry& entry = it->second;
    const std::uint64_t bytes = material_memory_estimate(*entry.material) + table_analysis_estimate(analysis);
    map->bytes = map->bytes - entry.bytes + bytes;
    entry.bytes = bytes;
    entry.analysis = std::move(analysis);
    evicted = State::evict(*map, budget_, retired);
  }
  retired.clear();
  tell_evicted(evicted);
}

std::vector<MaterialHash> MaterialLoadTable::State::evict(Map& map, std::uint64_t budget,
                                                          std::vector<MaterialRef>& retired) {
  std::vector<MaterialHash> evicted;
  if (map.bytes <= budget) return evicted;
  struct Use {
    std::uint64_t stamp;
    std::uint64_t bytes;
    const MaterialHash* hash;
  };
  std::vector<Use> by_use;
  by_use.reserve(map.entries.size());
  for (const auto& [hash, entry] : map.entries) {
    by_use.push_back({entry.last_use.load(std::memory_order_relaxed), entry.bytes, &hash});
  }
  std::sort(by_use.begin(), by_use.end(), [](const Use& a, const Use& b) { return a.stamp < b.stamp; });
  std::uint64_t total = map.bytes;
  for (std::size_t next = 0; total > budget && next < by_use.size(); ++next) {
    total -= by_use[next].bytes;
    evicted.push_back(*by_use[next].hash);
  }
  // Erased only after the walk: the pointers above point into the map.
  for (const MaterialHash& hash : evicted) {
    const auto it = map.entries.find(hash);
    map.bytes -= it->second.bytes;
    if (it->second.located_path) {
      const auto at = map.by_path.find(*it->second.located_path);
      if (at != map.by_path.end() && at->second == hash) map.by_path.erase(at);
    }
    retired.push_back(std::move(it->second.material));
    map.entries.erase(it);
  }
  return evicted;
}

void MaterialLoadTable::evict_to_budget() {
  std::vector<MaterialRef> retired;
  std::vector<MaterialHash> evicted;
  {
    auto map = state_->map.write();
    evicted = State::evict(*map, budget_, retired);
  }
  // The last references go here, outside the lock, before the listener
  // looks at who still holds each material.
  retired.clear();
  tell_evicted(evicted);
}

AnalysisRef MaterialLoadTable::analysis(const MaterialHash& hash) const {
  const auto map = state_->map.read();
  const auto it = map->entries.find(hash);
  return it == map->entries.end() ? nullptr : it->second.analysis;
}

std::optional<MaterialLoadEntry> MaterialLoadTable::get(const MaterialHash& hash) const {
  const auto map = state_->map.read();
  const auto it = map->entries.find(hash);
  if (it == map->entries.end()) return std::nullopt;
  const State::Entry& entry = it->second;
  return MaterialLoadEntry{entry.located_path,  entry.status,        entry.material,
                           entry.last_use.load(std::memory_order_relaxed), entry.file_size, entry.file_modified,
                           entry.analysis};
}

std::uint64_t MaterialLoadTable::bytes_held() const { return state_->map.read()->bytes; }

std::size_t MaterialLoadTable::size() const { return state_->map.read()->entries.size(); }

void MaterialLoadTable::set_eviction_listener(EvictionListener listener) {
  *state_->listener.lock() = std::move(listener);
}

void MaterialLoadTable::tell_evicted(const std::vector<MaterialHash>& evicted) {
  if (evicted.empty()) return;
  EvictionListener listener;
  {
    // A copy, so a listener may replace itself without waiting on this lock.
    listener = *state_->listener.lock();
  }
  if (listener) listener(evicted);
}

const std::shared_ptr<MaterialLoadTable>& material_load_table() {
  static const std::shared_ptr<MaterialLoadTable> table = std::make_shared<MaterialLoadTable>();
  return table;
}

}  // namespace pellam
