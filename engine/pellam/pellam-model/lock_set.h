#pragma once
// A Sound's locks: the keys a randomisation, a route edit or a dice roll must
// leave alone, read from the document's "locks" section. Reading never fails;
// whatever does not fit is skipped, so a damaged section locks less, not more.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/working_doc.h"

namespace pellam {

struct LockSet {
  std::vector<std::string> prefixes;  // a key equal to one, or under it after a "."
  std::vector<std::string> keys;      // locked exactly
  std::vector<std::string> never;     // never moved by a randomisation; not a lock
  bool routes = false;                // route amounts are locked
  bool tuning = false;                // "tun" and every "tun." key
  bool mpe = false;                   // "vox.mpe" and "vox.mpebend"
};

// nullptr reads as nothing: every list empty, every flag off.
LockSet parse_lock_set(const nlohmann::json* value);

LockSet read_locks(const WorkingDoc& doc);

// The never list takes no part here; the randomiser checks it on its own.
bool is_key_locked(const LockSet& locks, std::string_view key);

}  // namespace pellam
