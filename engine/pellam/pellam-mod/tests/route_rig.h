/*
 * Builds parameter rows and routes in memory, so that a test names just the fields it needs and
 * the rest keep their defaults. A RigTable owns its rows, and slot_of looks a key up through a
 * fresh view of them.
 */
#pragma once
// Small parameter tables and routes for the compiler and ordering tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-mod/sound_route.h"
#include "engine/pellam/pellam-params/param_row.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam::route_rig {

// Rows in the order added; view() is valid until the next add.
struct RigTable {
  std::vector<ParamRow> rows;

  // The reference returned points into the vector, so a later add may leave it dangling; finish
  // with one row before adding the next.
  ParamRow& add(std::string_view key, std::uint16_t flags = 0, double min = 0.0, double max = 1.0,
                ParamLaw law = ParamLaw::Linear) {
    ParamRow row;
    row.key = std::string(key);
    row.flags = flags;
    row.min = min;
    row.max = max;
    row.law = law;
    rows.push_back(std::move(row));
    return rows.back();
  }

  // The key has to be in the table, since the result of find is dereferenced without a check.
  std::uint16_t slot_of(std::string_view key) const { return *view().find(key); }

  RowTableView view() const { return RowTableView(rows); }
};

inline void add_fine_rows(RigTable& table) {
  for (const char* key : {"a.s1.fine", "a.s2.fine", "a.s3.fine", "b.s1.fine", "b.s2.fine", "b.s3.fine"}) {
    table.add(key, param_flags::kLevelPitch, -100.0, 100.0);
  }
}

inline SoundRoute route(std::uint8_t slot, std::string_view src, std::string_view dst) {
  SoundRoute r;
  r.slot = slot;
  r.src = std::string(src);
  r.dst = std::string(dst);
  return r;
}

inline SoundRoute muted(SoundRoute r) {
  r.mute = true;
  return r;
}

}  // namespace pellam::route_rig
