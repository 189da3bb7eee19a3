#include "engine/pellam/pellam-model/lock_set.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pellam::lock_set_tests {

using nlohmann::json;
using Texts = std::vector<std::string>;

struct ReadCase {
  const char* what;
  json section;
  Texts prefixes, keys, never;
  bool routes = false, tuning = false, mpe = false;
};

TEST(LockSet, ReadsWhatFitsAndPassesOverTheRest) {
  const ReadCase cases[] = {
      {"non-text elements are skipped and only true sets a flag",
       json{{"prefixes", json::array({"a.s1", 7})}, {"routes", "yes"}},
       {"a.s1"}, {}, {}},
      {"every member read", json{{"prefixes", json::array({"b"})}, {"keys", json::array({"out.vol", "a.f1.cut"})},
                                 {"never", json::array({"xy.x"})}, {"routes", true}, {"tuning", true}, {"mpe", true}},
       {"b"}, {"out.vol", "a.f1.cut"}, {"xy.x"}, true, true, true},
      {"order and duplicates kept", json{{"keys", json::array({"z", "a", "z"})}}, {}, {"z", "a", "z"}, {}},
      {"lists that are no arrays are empty",
       json{{"prefixes", "a.s1"}, {"keys", json{{"a", 1}}}, {"never", nullptr}}, {}, {}, {}},
      {"null, arrays and objects inside a list are skipped",
       json{{"never", json::array({nullptr, json::array({"a"}), json{{"k", "v"}}, "lfo.1.rate", true})}},
       {}, {}, {"lfo.1.rate"}},
      {"flags that are not true stay off", json{{"routes", 1}, {"tuning", "true"}, {"mpe", false}}, {}, {}, {}},
      {"an empty text is a text", json{{"keys", json::array({""})}}, {}, {""}, {}},
      {"a section that is an array is nothing", json::array({json{{"routes", true}}}), {}, {}, {}},
      {"a section that is a text is nothing", json("locks"), {}, {}, {}},
      {"an empty object is nothing", json::object(), {}, {}, {}},
  };
  for (const ReadCase& c : cases) {
    for (const bool through_doc : {false, true}) {
      WorkingDoc doc;
      doc.sections["locks"] = c.section;
      const LockSet got = through_doc ? read_locks(doc) : parse_lock_set(&c.section);
      SCOPED_TRACE(std::string(c.what) + (through_doc ? " (document)" : ""));
      EXPECT_EQ(got.prefixes, c.prefixes);
      EXPECT_EQ(got.keys, c.keys);
      EXPECT_EQ(got.never, c.never);
      EXPECT_EQ(got.routes, c.routes);
      EXPECT_EQ(got.tuning, c.tuning);
      EXPECT_EQ(got.mpe, c.mpe);
    }
  }
}

TEST(LockSet, NoSectionLocksNothing) {
  WorkingDoc doc;
  doc.sections["lock"] = json{{"routes", true}};  // a near name is not the section
  for (const LockSet& locks : {parse_lock_set(nullptr), read_locks(doc)}) {
    EXPECT_TRUE(locks.prefixes.empty() && locks.keys.empty() && locks.never.empty());
    EXPECT_FALSE(locks.routes || locks.tuning || locks.mpe);
  }
}

TEST(LockSet, KeyTest) {
  LockSet prefixed;
  prefixed.prefixes = {"a.s1", "fxm"};
  prefixed.keys = {"out.vol"};
  prefixed.never = {"a.f1.cut"};
  LockSet tuning;
  tuning.tuning = true;
  LockSet mpe;
  mpe.mpe = true;
  LockSet routes;
  routes.routes = true;
  struct Case {
    const LockSet* locks;
    std::string_view key;
    bool locked;
  };
  const Case cases[] = {
      {&prefixed, "a.s1", true},
      {&prefixed, "a.s1.lvl", true},
      {&prefixed, "a.s1.sh1.amt", true},
      {&prefixed, "a.s10", false},  // the same letters without the "."
      {&prefixed, "a.s", false},
      {&prefixed, "a.s1x.lvl", false},
      {&prefixed, "fxm.eq1.on", true},
      {&prefixed, "out.vol", true},
      {&prefixed, "out.vol.x", false},  // keys are exact, not prefixes
      {&prefixed, "out.vo", false},
      {&prefixed, "A.S1", false},       // byte for byte
      {&prefixed, "a.f1.cut", false},   // the never list is no lock
      {&prefixed, "tun", false},
      {&tuning, "tun", true},
      {&tuning, "tun.a4", true},
      {&tuning, "tune", false},
      {&tuning, "tu", false},
      {&tuning, "a.tun", false},
      {&tuning, "vox.mpe", false},
      {&mpe, "vox.mpe", true},
      {&mpe, "vox.mpebend", true},
      {&mpe, "vox.mpe.x", false},
      {&mpe, "vox.poly", false},
      {&mpe, "vox", false},
      {&mpe, "tun", false},
      {&routes, "mod.1.amount", false},  // the routes flag is read by its callers
      {&routes, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_key_locked(*c.locks, c.key), c.locked) << c.key;
  }
}

TEST(LockSet, AnEmptyPrefixLocksOnlyTheEmptyKey) {
  LockSet locks;
  locks.prefixes = {""};
  EXPECT_TRUE(is_key_locked(locks, ""));
  EXPECT_TRUE(is_key_locked(locks, ".x"));
  EXPECT_FALSE(is_key_locked(locks, "a.s1"));
}

}  // namespace pellam::lock_set_tests
