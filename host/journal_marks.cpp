// The journal's Branch and budget operations. Until Branches are written
// here, giving up a redo line keeps the journal's byte count right but
// saves no Branch.

#include "host/host_engine.h"
#include "host/journal.h"

namespace host {

void Journal::branch_off(HostEngine& /*engine*/, EngineLocked& locked) {
  JournalState& journal = locked.journal;
  std::vector<RowCost> taken;
  taken.swap(journal.redo_rows);
  journal.tip.reset();
  for (const RowCost& row : taken) {
    journal.resident_bytes = journal.resident_bytes > row.bytes ? journal.resident_bytes - row.bytes : 0;
  }
}

std::uint64_t Journal::trim_to_budget(JournalState& journal, std::uint64_t limit) {
  while (journal.total_bytes() > limit && !journal.branches.empty()) {
    journal.branches.erase(journal.branches.begin());
  }
  while (journal.total_bytes() > limit && !journal.bookmarks.empty()) {
    journal.bookmarks.erase(journal.bookmarks.begin());
  }
  return journal.total_bytes();
}

}  // namespace host
