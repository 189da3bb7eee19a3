/*
 * Sends patch methods by name with JSON params, through a plugin instance as well as straight to
 * the command functions, and checks the answers and the files they leave. The path runs from the
 * method name and params to a store chosen by the instance's product, and the store's refusals
 * come back as invalid-params errors. An environment variable points the store at a temporary
 * folder, so it has to be set before a command runs.
 */
#include "host/patch_commands.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/error_of.h"
#include "host/tests/env_vars.h"
#include "host/tests/temp_folder.h"
#include "host/tests/vrel_fixture.h"
#include "platform/platform.h"

// Named, so that its helpers keep to this file in a unity build.
using common::test_support::error_of;

namespace host::patch_commands_tests {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScopedEnv;
using testing::TempFolder;

// Wraps a text as the error an instance call answers with, so the tables below need to hold only
// the message.
vrel::RouteError invalid(std::string text) { return {vrel::RouteErrorKind::InvalidParams, std::move(text)}; }

// Joins the instance fixture with a patch base of its own, so that each test starts without any
// saved patch.
class PatchCommandsTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  // Takes the product id from the fixture's product, because a store refuses a document that names
  // another one.
  json patch_named(std::string name, json tone = json::object()) const {
    return json{{"format", "plinthwork-patch"},
                {"version", 1},
                {"name", std::move(name)},
                {"product", product_.descriptor.id},
                {"tone", std::move(tone)}};
  }
  fs::path product_folder() const { return base_.path() / product_.descriptor.id; }

  // Declared before `patch_base_`, whose initialiser reads this path. Members are destroyed in
  // reverse order, so the variable's guard also goes before the folder does.
  TempFolder base_;
  ScopedEnv patch_base_{"PLINTHWORK_PATCH_BASE", platform::path_to_utf8(base_.path())};
};

TEST_F(PatchCommandsTest, ParamsAreCheckedBeforeTheStoreIsAsked) {
  auto engine = add_instance();
  struct Case {
    std::string method;
    json params;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"patch-read", {{"name", 5}}, "missing string param `name`"},
      {"patch-read", json::object(), "missing string param `name`"},
      {"patch-delete", {{"name", nullptr}}, "missing string param `name`"},
      {"patch-export", {{"name", json::array({"Pad"})}}, "missing string param `name`"},
      // `from` is read first.
      {"patch-rename", json::object(), "missing string param `from`"},
      {"patch-rename", {{"to", "x"}}, "missing string param `from`"},
      {"patch-rename", {{"from", "x"}, {"to", 1}}, "missing string param `to`"},
      {"patch-write", json::object(), "missing param `doc`"},
      {"patch-write", {{"overwrite", true}}, "missing param `doc`"},
      // Present, whatever its value: the document check answers.
      {"patch-write", {{"doc", nullptr}}, "the patch is not a patch (not a JSON object)"},
      {"patch-write", {{"doc", json::array()}}, "the patch is not a patch (not a JSON object)"},
      {"patch-favourites-set", {{"keys", json::object()}}, "missing array param `keys`"},
      {"patch-favourites-set", {{"keys", "a"}}, "missing array param `keys`"},
      {"patch-favourites-set", json::object(), "missing array param `keys`"},
      // The store's own unknown names are errors like any other.
      {"patch-", json::object(), "unknown method plugin.patch-"},
      {"patch-nope", json::object(), "unknown method plugin.patch-nope"},
      {"patch-List", json::object(), "unknown method plugin.patch-List"},
  };
  for (const Case& c : cases) {
    // A failed call is an `unexpected` value, so comparing against one checks the error kind and
    // the whole text together.
    EXPECT_EQ(call(c.method, engine, c.params), std::unexpected(invalid(c.error))) << c.method << " " << c.params;
  }
  // Nothing above wrote anything.
  EXPECT_FALSE(fs::exists(product_folder()));
}

TEST_F(PatchCommandsTest, OnlyTheValueTrueOverwrites) {
  auto engine = add_instance();
  ASSERT_TRUE(call("patch-write", engine, {{"doc", patch_named("Pad")}}));
  const MethodAnswer exists = std::unexpected(invalid("exists: a patch named `Pad` is already saved"));
  // Text, numbers, null and objects all count as no overwrite. The name differs from the saved one
  // only in capitals and still meets it, and the error gives the saved spelling.
  for (const json& overwrite : {json("true"), json(1), json(nullptr), json(false), json::object()}) {
    EXPECT_EQ(call("patch-write", engine, {{"doc", patch_named("pad")}, {"overwrite", overwrite}}), exists)
        << overwrite;
  }
  // The file keeps the capitals it was first saved with, while the answer carries the name from
  // the new document.
  EXPECT_EQ(call("patch-write", engine, {{"doc", patch_named("pad")}, {"overwrite", true}}),
            (json{{"file", "Pad.pwpatch.json"}, {"name", "pad"}}));
}

TEST_F(PatchCommandsTest, EveryMethodReachesTheStoreOfTheInstancesProduct) {
  auto engine = add_instance();
  const std::string patches = platform::path_to_utf8(product_folder() / "patches");
  const std::string exports = platform::path_to_utf8(product_folder() / "exports");
  const json empty_list{{"folder", patches}, {"patches", json::array()}, {"skipped", json::array()}};

  // A fresh system lists nothing and makes nothing.
  EXPECT_EQ(call("patch-list", engine), empty_list);
  EXPECT_EQ(call("patch-favourites", engine), (json{{"keys", json::array()}}));
  EXPECT_FALSE(fs::exists(product_folder()));

  // The steps from here on build on each other: the patch is saved as Pad, renamed to Lead,
  // exported, and deleted at the end. Moving one of them changes what the later ones find.
  EXPECT_EQ(call("patch-write", engine, {{"doc", patch_named("Pad", json{{"cut", 0.5}})}}),
            (json{{"file", "Pad.pwpatch.json"}, {"name", "Pad"}}));
  EXPECT_EQ(call("patch-read", engine, {{"name", "Pad"}}), patch_named("Pad", json{{"cut", 0.5}}));
  EXPECT_EQ(call("patch-list", engine),
            (json{{"folder", patches}, {"patches", json::array({patch_named("Pad", json{{"cut", 0.5}})})},
                  {"skipped", json::array()}}));
  EXPECT_EQ(call("patch-rename", engine, {{"from", "Pad"}, {"to", "Lead"}}), (json{{"name", "Lead"}}));
  EXPECT_EQ(call("patch-export", engine, {{"name", "Lead"}}),
            (json{{"folder", exports},
                  {"path", platform::path_to_utf8(product_folder() / "exports" / "Lead.pwpatch.json")}}));
  // The second Lead is dropped, and the answer is the list as saved, not as sent.
  EXPECT_EQ(call("patch-favourites-set", engine, {{"keys", json::array({"Lead", "Lead"})}}),
            (json{{"keys", json::array({"Lead"})}}));
  EXPECT_EQ(call("patch-favourites", engine), (json{{"keys", json::array({"Lead"})}}));
  // Deleting matches in other capitals, and the answer repeats the name as it was asked for.
  EXPECT_EQ(call("patch-delete", engine, {{"name", "lead"}}), (json{{"deleted", "lead"}}));
  EXPECT_EQ(call("patch-read", engine, {{"name", "Lead"}}),
            std::unexpected(invalid("there is no user patch named `Lead`")));
  // Only the patch is gone. The folder exists by now, and an empty one lists just like a missing
  // one.
  EXPECT_EQ(call("patch-list", engine), empty_list);

  // A document of another product is refused by this one's store.
  json other = patch_named("Pad");
  other["product"] = "plinthwork-norb44";
  EXPECT_EQ(call("patch-write", engine, {{"doc", other}}),
            std::unexpected(invalid("the patch is a patch for `plinthwork-norb44`, not for `learn-product`")));
}

TEST_F(PatchCommandsTest, WithoutAPatchBaseTheFolderIsUnderHome) {
  auto engine = add_instance();
  TempFolder home;
  ScopedEnv empty_base("PLINTHWORK_PATCH_BASE", "");
  ScopedEnv home_env("HOME", platform::path_to_utf8(home.path()));
  // The expected path is built from the temporary home, so the test neither reads nor touches the
  // real user's patches.
  const fs::path patches =
      home.path() / "Library" / "Application Support" / "Plinthwork" / product_.descriptor.id / "patches";
  const auto listed = call("patch-list", engine);
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->at("folder"), platform::path_to_utf8(patches));
}

// Calls the command functions without an instance, which shows their own error types before they
// are turned into route errors.
TEST(PatchCommands, AnswerByTheMethodsNameAndTheProduct) {
  TempFolder base;
  ScopedEnv patch_base("PLINTHWORK_PATCH_BASE", platform::path_to_utf8(base.path()));
  // One letter short of the word patch. A name without the full prefix gets its own error kind, so
  // a caller can tell a method that is not for patches from a patch method that was refused.
  const PatchCommandError not_patch{PatchCommandErrorKind::NotPatchMethod, "patc"};
  EXPECT_EQ(handle_patch_command("learn-product", "patc", json::object()), std::unexpected(not_patch));
  EXPECT_EQ(error_of(handle_patch_command("learn-product", "list", json::object())).kind,
            PatchCommandErrorKind::NotPatchMethod);
  // The product becomes a folder name under the base, so a slug with a slash is refused before
  // anything is listed.
  EXPECT_EQ(handle_patch_command("a/b", "patch-list", json::object()),
            std::unexpected(PatchCommandError{PatchCommandErrorKind::Refused, "`a/b` is not a product slug"}));
  // Params that are no object count as all missing.
  const PatchStore store = *PatchStore::open(base.path(), "learn-product");
  EXPECT_EQ(dispatch_patch_method(store, "patch-read", json::array({"Pad"})),
            std::unexpected(std::string("missing string param `name`")));
  // Listing reads no params, so even a bare string in their place does no harm.
  EXPECT_TRUE(dispatch_patch_method(store, "patch-list", json("x")));
}

}  // namespace host::patch_commands_tests
