// Arbitrary values through every check: none throws or changes what it is
// given, and repairing a meta twice changes nothing the second time.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/pellam/pellam-model/validate.h"
#include "engine/pellam/pellam-model/validate_drawn.h"

namespace pellam::validate_random_tests {
namespace {

using nlohmann::json;

// Keys the checks look for, so that random objects reach past the first
// rules, and a few they do not know.
const char* const kKeys[] = {"pts",  "st",    "pk",      "sus",  "loop",  "a",     "slots", "len",  "lock",
                             "dice", "gate",  "chance",  "pitch", "octave", "vel", "dur",   "ratchet", "mod",
                             "t",    "l",     "c",       "name", "scl",   "kbm",   "tun",   "key",  "lo",
                             "hi",   "note",  "description", "usage", "author", "category", "clip", "bars",
                             "notes", "tips", "tags",    "x",    ""};

// Draws nested JSON from one seeded generator, so a failing run can be repeated. Each draw
// advances rng_, which means that adding or reordering draws changes all later values.
class Values {
 public:
  explicit Values(std::uint32_t seed) : rng_(seed) {}

  // At depth 0 the pick is among the seven scalar cases, which ends the recursion; above that,
  // lists take two chances in ten and objects one. Case 2 gives -5 to 64, so indices fall on both
  // sides of their limits. Case 4 gives whole numbers stored as doubles. Case 6 is the largest
  // unsigned 64-bit value, which does not fit a signed integer.
  json value(int depth) {
    switch (pick(depth > 0 ? 10 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return static_cast<std::int64_t>(pick(70)) - 5;
      case 3: return std::uniform_real_distribution<double>(-2.0, 70.0)(rng_);
      case 4: return static_cast<double>(pick(40));
      case 5: return std::string(pick(300), "x \xC3\xA9"[pick(3)]);
      case 6: return std::uint64_t{18446744073709551615ULL};
      case 7:
      case 8: return list(depth);
      default: return object(depth);
    }
  }

 private:
  // n must be at least 1, since 0 - 1 would wrap to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  json list(int depth) {
    json out = json::array();
    // Sometimes the exact lengths the rules turn on: 2, 3, 4, 32.
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 7, 32, 33};
    const std::size_t n = sizes[pick(std::size(sizes))];
    for (std::size_t i = 0; i < n; ++i) out.push_back(value(depth - 1));
    return out;
  }

  // Makes up to five draws, but a key drawn twice is overwritten, so the object may hold fewer
  // members.
  json object(int depth) {
    json out = json::object();
    const std::size_t n = pick(6);
    for (std::size_t i = 0; i < n; ++i) out[kKeys[pick(std::size(kKeys))]] = value(depth - 1);
    return out;
  }

  std::mt19937 rng_;
};

// The values hold ill-formed UTF-8 on purpose; dump() would throw on it.
std::string shown(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The results are discarded, as either answer is acceptable for a random value. The kind loop runs
// from 0 to Combiner, so a kind numbered after Combiner would go untested until the bound is
// moved.
TEST(ValidateRandomValues, NoCheckThrowsOrChangesItsInput) {
  Values values(20261219);
  for (int i = 0; i < 4000; ++i) {
    const json value = values.value(4);
    const json before = value;
    EXPECT_NO_THROW({
      (void)validate_meta(value);
      (void)validate_tip(value);
      (void)validate_seed(value);
      (void)validate_scale(value);
      (void)validate_tuning(value);
      (void)validate_macro_name(value);
      for (std::uint8_t kind = 0; kind <= static_cast<std::uint8_t>(DrawnKind::Combiner); ++kind) {
        (void)validate_drawn(static_cast<DrawnKind>(kind), value);
      }
      (void)validate_pattern(value);
      (void)validate_pattern_slot(value);
      for (std::string_view lane : kStepLaneNames) (void)validate_lane(lane, value);
    }) << shown(value);
    // Works because the generator makes no NaN, which would compare unequal even to its own copy.
    EXPECT_EQ(value, before);
  }
}

// The first repair may change anything; the second must leave the value equal and add no notes.
TEST(ValidateRandomValues, RepairingMetaTwiceChangesNothingMore) {
  Values values(7);
  for (int i = 0; i < 4000; ++i) {
    json meta = values.value(4);
    std::vector<std::string> notes;
    // Asserts rather than expects, since after a throw meta could be half repaired and the
    // comparisons below would mean little.
    ASSERT_NO_THROW(repair_meta(meta, notes)) << shown(meta);
    const json once = meta;
    std::vector<std::string> again;
    repair_meta(meta, again);
    EXPECT_EQ(meta, once);
    EXPECT_TRUE(again.empty()) << shown(once);
    // What repair leaves can only fail on the members it does not repair.
    if (meta.is_object()) {
      // Copies over just the four members judged here, so that a fault in another, such as name or
      // tags, cannot fail the check.
      json repaired_only = json::object();
      for (const char* key : {"description", "usage", "clip", "tips"}) {
        if (meta.contains(key)) repaired_only[key] = meta[key];
      }
      const Checked<> checked = validate_meta(repaired_only);
      // A null tips counts as not a list and is excused, whereas a null description, usage or clip
      // is not excused and so has to pass validate_meta.
      const bool tips_not_a_list = repaired_only.contains("tips") && !repaired_only["tips"].is_array();
      const bool description_not_text = repaired_only.contains("description") &&
                                         !repaired_only["description"].is_string() &&
                                         !repaired_only["description"].is_null();
      const bool usage_not_text =
          repaired_only.contains("usage") && !repaired_only["usage"].is_string() && !repaired_only["usage"].is_null();
      const bool clip_not_object =
          repaired_only.contains("clip") && !repaired_only["clip"].is_object() && !repaired_only["clip"].is_null();
      if (!tips_not_a_list && !description_not_text && !usage_not_text && !clip_not_object) {
        // The streamed text is built only on failure, so error() is read only when there is an
        // error.
        EXPECT_TRUE(checked.has_value()) << shown(repaired_only) << ": " << checked.error();
      }
    }
  }
}

}  // namespace pellam::validate_random_tests
