#pragma once
// The process-wide table of loaded materials, keyed by content hash, so a
// file or a content loaded twice is held once. It remembers where each
// material was read from (with the file's size and modification time, so an
// unchanged file is not decoded again), keeps the analysis beside the
// material, and drops the least recently used materials once it holds more
// than its byte budget. Read by the materials threads and written by the
// loader thread; never touched on the audio thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"

namespace pellam {

using AnalysisRef = std::shared_ptr<const SoundAnalysis>;

// For unordered containers keyed by hash: the digest's first bytes are
// already uniform.
struct MaterialHashHasher {
  std::size_t operator()(const MaterialHash& hash) const noexcept;
};

// A copy of one entry of the table.
struct MaterialLoadEntry {
  std::optional<std::string> located_path;
  std::uint8_t status = 0;  // returned as stored
  MaterialRef material;
  std::uint64_t last_use = 0;
  // Of the located file when it was recorded; 0 when the file system could
  // not give them.
  std::uint64_t file_size = 0;
  std::int64_t file_modified = 0;
  AnalysisRef analysis;
};

class MaterialLoadTable {
 public:
  static constexpr std::uint64_t kDefaultBudget = 1'073'741'824;  // 1 GiB

  // Told, after the table's lock is released, which hashes an eviction
  // removed, so that holders of derived copies can let theirs go too.
  using EvictionListener = std::function<void(std::span<const MaterialHash>)>;

  explicit MaterialLoadTable(std::uint64_t budget = kDefaultBudget);
  ~MaterialLoadTable();
  MaterialLoadTable(const MaterialLoadTable&) = delete;
  MaterialLoadTable& operator=(const MaterialLoadTable&) = delete;

  // The material held under the hash, or null; a hit marks it just used.
  MaterialRef material(const MaterialHash& hash) const;

  // The material last loaded from this path when the file still has the
  // size and modification time it had then; null otherwise (or when that
  // material has since been evicted).
  MaterialRef find_unchanged_file(std::string_view path) const;

  // Stores the material under its hash, or answers the one already held
  // (the new one is dropped) after recording the path for it if it had
  // none. `status` is kept as the entry's status byte.
  MaterialRef insert(MaterialRef material, const std::optional<std::string>& path, bool status);
  MaterialRef insert_at_path(MaterialRef material, std::string_view path);

  // Keeps the analysis with the hash's entry (dropped when there is none),
  // then evicts to the budget.
  void set_analysis(const MaterialHash& hash, AnalysisRef analysis);
  AnalysisRef analysis(const MaterialHash& hash) const;

  // Removes least recently used entries while the table holds more than its
  // budget.
  void evict_to_budget();

  std::optional<MaterialLoadEntry> get(const MaterialHash& hash) const;

  std::uint64_t bytes_held() const;
  std::uint64_t budget() const { return budget_; }
  std::size_t size() const;

  // One listener; a later call replaces it, an empty function removes it.
  void set_eviction_listener(EvictionListener listener);

 private:
  struct State;
  void tell_evicted(const std::vector<MaterialHash>& evicted);

  const std::uint64_t budget_;
  std::unique_ptr<State> state_;
};

// The process-wide table, made on first use with the 1 GiB budget.
const std::shared_ptr<MaterialLoadTable>& material_load_table();

}  // namespace pellam
