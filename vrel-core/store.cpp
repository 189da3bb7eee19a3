/*
 * Numbers committed entries and keeps the undo and redo stacks. The in-memory persistence holds on
 * to the last sequence number alone, not the entries. Persistence errors go to stderr.
 */
#include "vrel-core/store.h"

#include <cstdio>
#include <string>

namespace vrel {

CommittedEntry CounterSequencer::stamp(JournalEntry entry) {
  return CommittedEntry{std::move(entry), next_++};
}

void CounterSequencer::observe(std::uint64_t seq) {
  // Only ever raises the counter: at 9, observing 4 leaves it at 9.
  if (next_ < seq) next_ = seq;
}

std::expected<void, PersistenceError> MemoryPersistence::append(const CommittedEntry& entry) {
  last_ = entry.seq;
  return {};
}

std::optional<std::uint64_t> MemoryPersistence::last_persisted() const { return last_; }

std::expected<void, PersistenceError> MemoryPersistence::replace_all(const CommittedEntry& entry) {
  last_ = entry.seq;
  return {};
}

void CommandStack::record(CommittedEntry entry) {
  undo.push_back(std::move(entry));
  // A new command makes the undone ones unreachable; push_undo leaves redo alone, so entries still
  // waiting there survive.
  redo.clear();
}

void CommandStack::push_undo(CommittedEntry entry) { undo.push_back(std::move(entry)); }

void CommandStack::push_redo(CommittedEntry entry) { redo.push_back(std::move(entry)); }

void CommandStack::clear() {
  undo.clear();
  redo.clear();
}

void report_persistence_error(const PersistenceError& error) {
  // One write per line, so that lines from several stores do not mix.
  const std::string line = "[vrel] persistence error: " + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vrel
