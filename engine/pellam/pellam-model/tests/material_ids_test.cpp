#include "engine/pellam/pellam-model/material_ids.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-model/tests/command_roundtrip.h"
#include "engine/pellam/pellam-model/tests/row_cases.h"

namespace pellam::material_ids_tests {
namespace {

using roundtrip::doc_from_text;

using row_cases::repeated_text;

SoundMaterial zone_set(std::string id) {
  return SoundMaterial{std::move(id), "sha256:" + repeated_text("0", 64), "", "zoneset", ""};
}

TEST(NewMaterialId, GivesTheFirstIdNoMaterialOfTheDocumentCarries) {
  struct Case {
    const char* what;
    std::vector<SoundMaterial> listed;
    const char* doc;
    const char* id;
  };
  const Case cases[] = {
      {"an empty Sound", {}, "{}", "m1"},
      {"the gap between m1 and m3", {zone_set("m1"), zone_set("m3")}, "{}", "m2"},
      {"ids that are not of the form count for nothing", {zone_set("x"), zone_set("m01"), zone_set("M1")}, "{}", "m1"},
      {"an id kept aside under unknown", {zone_set("m1")},
       R"({"sections":{"unknown":{"materials":[{"id":"m2"},{"id":7},"m3"]}}})", "m3"},
      {"an unreadable entry of the list", {}, R"({"sections":{"materials":[{"id":"m1","hash":"x"},5]}})", "m2"},
      {"unknown that is no object, or whose materials is no list", {},
       R"({"sections":{"unknown":{"materials":{"id":"m1"}}}})", "m1"},
      {"every kind of taken id at once", {zone_set("m1")},
       R"({"sections":{"materials":[{"id":"m2"}],"unknown":{"materials":[{"id":"m3"}]}}})", "m4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_material_id(c.listed, doc_from_text(c.doc)), c.id) << c.what;
  }
}

TEST(DocMaterials, ReadsTheReadableEntriesInListOrder) {
  const std::string hash = "sha256:" + repeated_text("1", 64);
  const WorkingDoc doc = doc_from_text(R"({"sections":{"materials":[{"id":"b","hash":")" + hash +
                                       R"(","kind":"table"},{"id":"x"},{"id":"a","hash":")" + hash +
                                       R"(","kind":"recording","name":"N","path":"p"}]}})");
  const std::vector<SoundMaterial> want = {{"b", hash, "", "table", ""}, {"a", hash, "N", "recording", "p"}};
  EXPECT_EQ(doc_materials(doc), want);
  EXPECT_TRUE(doc_materials(doc_from_text(R"({"sections":{"materials":{"id":"a"}}})")).empty());
}

TEST(MaterialHash, OnlyTheWrittenFormIsCanonical) {
  const struct {
    std::string hash;
    bool canonical;
  } cases[] = {
      {"sha256:" + repeated_text("0123456789abcdef", 4), true},
      {"sha256:" + repeated_text("0123456789ABCDEF", 4), false},
      {repeated_text("a", 64), false},
      {"sha256:" + repeated_text("a", 63), false},
      {"sha256:" + repeated_text("a", 65), false},
      {"sha256:" + repeated_text("a", 63) + "g", false},
      {"SHA256:" + repeated_text("a", 64), false},
      {"sha256:" + repeated_text("a", 64) + " ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(material_hash_is_canonical(c.hash), c.canonical) << c.hash;
}

TEST(CheckNewMaterial, HoldsTheListAndTheTextsToTheirBounds) {
  const std::string limit = "limit (-32021): a Sound lists at most 64 Materials";
  const std::string texts = "invalid params (-32602): a Material's name is at most 128 characters and its path 512";
  struct Case {
    std::size_t listed;
    std::string name;
    std::string path;
    const std::string* error;
  };
  const Case cases[] = {
      {63, repeated_text("n", 128), repeated_text("p", 512), nullptr},
      {0, repeated_text("\u00e9", 128), "", nullptr},            // characters, not bytes
      {64, "", "", &limit},
      {200, repeated_text("n", 129), "", &limit},                // the count first
      {0, repeated_text("n", 129), "", &texts},
      {0, repeated_text("\u00e9", 129), "", &texts},
      {0, "", repeated_text("\u00e9", 257), &texts},             // the path in bytes
      {0, "", repeated_text("p", 513), &texts},
  };
  for (const Case& c : cases) {
    SoundMaterial material = zone_set("m1");
    material.name = c.name;
    material.path = c.path;
    const CommandResult<void> checked = check_new_material(c.listed, material);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error().text();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.listed;
      EXPECT_EQ(checked.error().text(), *c.error);
    }
  }
  EXPECT_EQ(kMaxSoundMaterials, 64u);
  EXPECT_EQ(kMaterialNameChars, 128u);
  EXPECT_EQ(kMaterialPathBytes, 512u);
}

}  // namespace
}  // namespace pellam::material_ids_tests
