/*
 * Sends doc-command to small products whose handlers are the stub functions below, and checks what
 * reaches a handler, what the engine commits and what comes back. A handler gets the current
 * document and may answer with a new one. The command commits it if the document has not changed
 * meanwhile, and otherwise runs the handler again, up to a limit. The stubs are plain functions,
 * so they share their log and the interfering hook through one global, which the test class clears
 * around each test.
 */
#include "host/vrel_doc_command.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/vrel_fixture.h"
#include "host/vst3_shell.h"

namespace host {
namespace {

using nlohmann::json;

// What the handlers saw, and a change that another command makes while the
// handler computes.
struct HandlerCalls {
  // Gets one entry for each handler run, so its size is the number of attempts the command made.
  std::vector<json> documents;
  std::vector<json> args;
  // Runs inside record(), after the command took its snapshot and before the handler's answer is
  // back, which is the window where a conflict can arise. Left empty, it is skipped.
  std::function<void()> meanwhile;
};
HandlerCalls g_calls;

void record(const json& document, const json& args) {
  g_calls.documents.push_back(document);
  g_calls.args.push_back(args);
  if (g_calls.meanwhile) g_calls.meanwhile();
}

// Counts up the document's `n`, setting the cutoff with it.
std::expected<DocCommandAnswer, std::string> count_up(const json&, const json& document, std::string_view command,
                                                      const json& args) {
  record(document, args);
  // A null document, or one without `n`, counts as 0, so the first count on a fresh instance
  // answers 1.
  const int n = document.is_object() ? document.value("n", 0) : 0;
  return DocCommandAnswer{std::string(command), json{{"n", n + 1}}, json{{"n", n + 1}}, {{"a_f_cutoff", 20.0}}};
}

// Changes nothing.
std::expected<DocCommandAnswer, std::string> look_only(const json&, const json& document, std::string_view,
                                                       const json& args) {
  record(document, args);
  return DocCommandAnswer{"look", json{{"seen", true}}, std::nullopt, {{"a_f_cutoff", 1.0}}};
}

std::expected<DocCommandAnswer, std::string> refuse(const json&, const json& document, std::string_view,
                                                    const json& args) {
  record(document, args);
  return std::unexpected(std::string("lock.set: nothing to lock"));
}

// A document the engine refuses to commit: it names a parameter the
// product does not have.
std::expected<DocCommandAnswer, std::string> set_unknown(const json&, const json& document, std::string_view,
                                                         const json& args) {
  record(document, args);
  return DocCommandAnswer{"bad", json::object(), json{{"n", 99}}, {{"zzz", 1.0}}};
}

// Builds one product per stub and registers it. The id and the entry are in place before
// registration because handlers are looked up by that id. The unique_ptr keeps a descriptor at its
// address while the vector grows.
struct Products {
  Products() {
    const std::pair<const char*, SoundCommandEntry> entries[] = {
        {"doc-count-up", count_up}, {"doc-look-only", look_only}, {"doc-refuse", refuse},
        {"doc-set-unknown", set_unknown}};
    for (const auto& [id, entry] : entries) {
      auto& product = products.emplace_back(std::make_unique<testing::LearnProduct>());
      product->descriptor.id = id;
      product->descriptor.sound_command_entry = entry;
      vst3::register_product_commands(product->descriptor);
    }
    // Gets an id but is not registered, so looking up a handler for it finds none.
    nameless.descriptor.id = "doc-none";
  }
  const ProductDescriptor& of(std::string_view id) const {
    for (const auto& product : products) {
      if (product->descriptor.id == id) return product->descriptor;
    }
    // An id that is not in the list also lands here, so a misspelt product in a test shows up as
    // doc-none having no document.
    return nameless.descriptor;
  }
  std::vector<std::unique_ptr<testing::LearnProduct>> products;
  testing::LearnProduct nameless;
};

const Products& products() {
  // The static local registers the products once per process, on first use, and keeps their
  // descriptors alive past the engines that the tests build from them.
  static const Products registered;
  return registered;
}

// Clears the log on both sides of a test. The clearing at the end also drops `meanwhile`, whose
// closures refer to local variables of the finished test body.
class VrelDocCommandTest : public ::testing::Test, protected testing::VrelFixture {
 protected:
  VrelDocCommandTest() { g_calls = {}; }
  ~VrelDocCommandTest() override { g_calls = {}; }

  std::shared_ptr<HostEngine> instance_of(std::string_view product) { return add_instance(products().of(product)); }
};

// Calls products() itself, so the result does not depend on another test having registered the
// handlers first.
TEST_F(VrelDocCommandTest, HandlersAreFoundByTheProductId) {
  (void)products();
  EXPECT_EQ(find_doc_command_handler("doc-count-up"), count_up);
  EXPECT_EQ(find_doc_command_handler("doc-none"), std::nullopt);
}

// Both calls leave out `command`. The first still complains about the product, so the handler
// lookup comes before the parameter is read.
TEST_F(VrelDocCommandTest, AProductWithoutAHandlerFailsBeforeTheCommandIsRead) {
  auto engine = instance_of("doc-none");
  EXPECT_EQ(call("doc-command", engine),
            std::unexpected(invalid_params_error("doc-none has no document")));
  auto counting = instance_of("doc-count-up");
  EXPECT_EQ(call("doc-command", counting), std::unexpected(invalid_params_error("missing string param `command`")));
}

TEST_F(VrelDocCommandTest, ArgumentsReachTheHandlerAsSent) {
  auto engine = instance_of("doc-look-only");
  ASSERT_TRUE(call("doc-command", engine, json{{"command", "look"}}));
  ASSERT_TRUE(call("doc-command", engine, json{{"command", "look"}, {"args", {{"sample", 5}, {"x", 1}}}}));
  ASSERT_EQ(g_calls.args.size(), 2u);
  // Missing args arrive as JSON null, not as an empty object.
  EXPECT_EQ(g_calls.args[0], nullptr);
  // A sample id that is no text is no sample id: no path is added.
  EXPECT_EQ(g_calls.args[1], (json{{"sample", 5}, {"x", 1}}));
}

// A text `sample` is looked up in the library first; the empty log shows that the handler did not
// run.
TEST_F(VrelDocCommandTest, ASampleIdTheLibraryDoesNotListFailsBeforeTheHandler) {
  auto engine = instance_of("doc-look-only");
  EXPECT_EQ(call("doc-command", engine, json{{"command", "look"}, {"args", {{"sample", "x"}}}}),
            std::unexpected(invalid_params_error(
                "not-found (-32023): the library lists no sample x (open a folder in the library first)")));
  EXPECT_TRUE(g_calls.args.empty());
}

TEST_F(VrelDocCommandTest, AnAnswerWithoutADocumentCommitsNothing) {
  auto engine = instance_of("doc-look-only");
  ASSERT_TRUE(engine->set_param("a_f_cutoff", 10.0, Source::Ui));
  const std::size_t rows = engine->history_length();
  const auto answer = call("doc-command", engine, json{{"command", "look"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (json{{"seq", engine->revision()},
                           {"label", "look"},
                           {"reply", {{"seen", true}}},
                           {"doc", nullptr},
                           {"state", engine->current_state().to_json_value()}}));
  EXPECT_EQ(engine->history_length(), rows);
  // The set entries went with the document that was not there.
  EXPECT_EQ(engine->current_state().params.at("a_f_cutoff"), 10.0);
}

TEST_F(VrelDocCommandTest, TheNewDocumentIsCommittedAsOneDocApply) {
  auto engine = instance_of("doc-count-up");
  const auto answer = call("doc-command", engine, json{{"command", "count"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["seq"], engine->revision());
  EXPECT_EQ((*answer)["label"], "count");
  EXPECT_EQ((*answer)["doc"], (json{{"n", 1}}));
  EXPECT_EQ((*answer)["state"]["params"]["a_f_cutoff"], 20.0);
  // The newest row is the document's commit. Its label is the one the handler answered, which
  // count_up takes from the command name.
  const vrel::JournalEntry last = engine->applied_commands().back().entry;
  EXPECT_EQ(last.type_, "doc.apply");
  EXPECT_EQ(last.payload["label"], "count");
}

TEST_F(VrelDocCommandTest, HandlerAndDocApplyRefusalsChangeNothing) {
  // The first product fails in its handler, the second after the handler has answered, when the
  // engine meets the unknown parameter.
  for (const char* product : {"doc-refuse", "doc-set-unknown"}) {
    auto engine = instance_of(product);
    ASSERT_TRUE(engine->apply_doc({}, json{{"n", 5}}, "start", Source::Ui));
    const json state = engine->current_state().to_json_value();
    // The names follow the members of an answer: `seq` is the engine's revision(), while
    // `revision` is its event_seq().
    const std::uint64_t seq = engine->revision();
    const std::uint64_t revision = engine->event_seq();
    const History history = engine->history();
    const std::size_t rows = engine->history_length();
    const auto answer = call("doc-command", engine, json{{"command", "go"}});
    ASSERT_FALSE(answer) << product;
    EXPECT_EQ(answer.error().kind, vrel::RouteErrorKind::InvalidParams);
    EXPECT_EQ(answer.error().text, std::string(product) == "doc-refuse" ? "lock.set: nothing to lock"
                                                                        : "unknown param zzz");
    EXPECT_EQ(engine->current_state().to_json_value(), state) << product;
    EXPECT_EQ(engine->revision(), seq) << product;
    EXPECT_EQ(engine->event_seq(), revision) << product;
    EXPECT_EQ(engine->history(), history) << product;
    EXPECT_EQ(engine->history_length(), rows) << product;
  }
}

// A change committed while the handler computes is not overwritten: the
// handler runs again on the newer document.
TEST_F(VrelDocCommandTest, AChangeMadeMeanwhileIsNotLost) {
  auto engine = instance_of("doc-count-up");
  ASSERT_TRUE(engine->apply_doc({}, json{{"n", 10}}, "start", Source::Ui));
  int changes = 0;
  g_calls.meanwhile = [&] {
    // Interferes in the first run only. That run sees 10 and would answer 11, but 50 has been
    // committed by then; the second run sees 50 and its 51 is kept.
    if (changes++ == 0) {
      // Another command's document, committed between the snapshot and the
      // commit.
      ASSERT_TRUE(engine->apply_doc({}, json{{"n", 50}}, "other", Source::Ui));
    }
  };
  const auto answer = call("doc-command", engine, json{{"command", "count"}});
  ASSERT_TRUE(answer) << answer.error().message();
  ASSERT_EQ(g_calls.documents.size(), 2u);
  EXPECT_EQ(g_calls.documents[0], (json{{"n", 10}}));
  EXPECT_EQ(g_calls.documents[1], (json{{"n", 50}}));
  EXPECT_EQ(engine->doc_json(), (json{{"n", 51}}));
  EXPECT_EQ((*answer)["doc"], (json{{"n", 51}}));
}

TEST_F(VrelDocCommandTest, AnUndoMeanwhileIsAChangeToo) {
  auto engine = instance_of("doc-count-up");
  ASSERT_TRUE(engine->apply_doc({}, json{{"n", 1}}, "one", Source::Ui));
  ASSERT_TRUE(engine->apply_doc({}, json{{"n", 2}}, "two", Source::Ui));
  bool undone = false;
  g_calls.meanwhile = [&] {
    if (!undone) {
      undone = true;
      ASSERT_TRUE(engine->undo());
    }
  };
  ASSERT_TRUE(call("doc-command", engine, json{{"command", "count"}}));
  // The undo brings back 1 and the rerun counts it up to 2. Had the undo gone unnoticed, the first
  // run's answer, made from document 2, would have left 3.
  EXPECT_EQ(engine->doc_json(), (json{{"n", 2}}));
  EXPECT_EQ(g_calls.documents.size(), 2u);
}

TEST_F(VrelDocCommandTest, ThreeConflictsInARowGiveUp) {
  auto engine = instance_of("doc-count-up");
  ASSERT_TRUE(engine->apply_doc({}, json{{"n", 0}}, "start", Source::Ui));
  int other = 100;
  // Commits in every run: 101, 102 and 103 turn up during the three attempts, so none of them
  // finds its snapshot still current.
  g_calls.meanwhile = [&] { ASSERT_TRUE(engine->apply_doc({}, json{{"n", ++other}}, "other", Source::Ui)); };
  const std::size_t rows = engine->history_length();
  EXPECT_EQ(call("doc-command", engine, json{{"command", "layer.copy"}}),
            std::unexpected(invalid_params_error("conflict: the Sound changed while layer.copy ran")));
  EXPECT_EQ(g_calls.documents.size(), kDocCommandAttempts);
  EXPECT_EQ(kDocCommandAttempts, 3u);
  // Only the other command's changes were committed.
  EXPECT_EQ(engine->history_length(), rows + 3);
  EXPECT_EQ(engine->doc_json(), (json{{"n", 103}}));
}

}  // namespace
}  // namespace host
