#include "host/file_pickers.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_engine.h"
#include "host/tests/fake_dialogs.h"
#include "host/tests/learn_product.h"
#include "host/tests/log_capture.h"
#include "platform/platform.h"

namespace host {
namespace {

using std::filesystem::path;
using testing::FakeDialogs;

const FilterSpec kAllFiles{"All files (*.*)", "*.*"};

// What the C callback was called with, each time.
struct Calls {
  struct Call {
    bool null_array = false;
    std::vector<std::string> paths;
    std::thread::id thread;
  };
  std::vector<Call> calls;

  static void record(void* context, const char* const* paths, std::size_t count) {
    Call call{paths == nullptr, {}, std::this_thread::get_id()};
    for (std::size_t i = 0; i < count; ++i) call.paths.emplace_back(paths[i]);
    static_cast<Calls*>(context)->calls.push_back(std::move(call));
  }
};

path with_nul(std::string_view before, std::string_view after) {
  std::string text(before);
  text.push_back('\0');
  text += after;
  return path(text);
}

class FilePickersTest : public ::testing::Test {
 protected:
  FilePickersTest() { testing::forget_all_parent_windows(); }

  std::shared_ptr<FakeDialogs> system_ = std::make_shared<FakeDialogs>();
  std::shared_ptr<const NativeDialogs> dialogs_ = std::make_shared<const NativeDialogs>(system_);
  PickerService service_{std::make_shared<const DialogSpawner>(testing::run_inline), dialogs_};
};

TEST_F(FilePickersTest, OpenFiltersReachTheDialogPieceByPiece) {
  const struct {
    const char* filter;
    std::vector<FilterSpec> filters;
  } cases[] = {
      {nullptr, {kAllFiles}},
      {"", {kAllFiles}},
      // An empty piece, a blank one, capitals with a dot and a plain one:
      // the dialog keeps the last two.
      {", ,.WAV,flac", {{"WAV, FLAC (*.wav;*.flac)", "*.wav;*.flac"}, kAllFiles}},
      {"json,,json", {{"JSON, JSON (*.json;*.json)", "*.json;*.json"}, kAllFiles}},
  };
  for (const auto& c : cases) {
    system_->opens.clear();
    Calls calls;
    pick_open_c(service_, c.filter, true, false, Calls::record, &calls);
    ASSERT_EQ(system_->opens.size(), 1u);
    EXPECT_EQ(system_->opens[0].filters, c.filters) << (c.filter ? c.filter : "null");
    EXPECT_TRUE(system_->opens[0].multiple);
    EXPECT_FALSE(system_->opens[0].folders);
    EXPECT_EQ(calls.calls.size(), 1u);
  }
  Calls calls;
  pick_open_c(service_, "wav", false, true, Calls::record, &calls);
  EXPECT_TRUE(system_->opens.back().folders);
  EXPECT_FALSE(system_->opens.back().multiple);
}

TEST_F(FilePickersTest, SaveAsksForTheExtensionWithoutDotsInSmallLetters) {
  Calls calls;
  pick_save_c(service_, nullptr, "..WAV", Calls::record, &calls);
  ASSERT_EQ(system_->saves.size(), 1u);
  EXPECT_EQ(system_->saves[0].default_extension, "wav");
  EXPECT_EQ(system_->saves[0].filters, (std::vector<FilterSpec>{{"WAV (*.wav)", "*.wav"}, kAllFiles}));
  EXPECT_EQ(system_->saves[0].file_name, "");

  pick_save_c(service_, "My Take.wav", nullptr, Calls::record, &calls);
  EXPECT_EQ(system_->saves[1].default_extension, std::nullopt);
  EXPECT_EQ(system_->saves[1].filters, std::vector<FilterSpec>{kAllFiles});
  EXPECT_EQ(system_->saves[1].file_name, "My Take.wav");

  // The chosen file gets the extension, and the answer is one path.
  system_->outcomes.push_back(std::vector<path>{"C:/t/take"});
  pick_save_c(service_, "take", "WAV", Calls::record, &calls);
  ASSERT_EQ(calls.calls.size(), 3u);
  EXPECT_EQ(calls.calls[2].paths, std::vector<std::string>{platform::path_to_utf8(path("C:/t/take.wav"))});
}

TEST_F(FilePickersTest, TheCallbackIsCalledOnceInTheCForm) {
  const path a = "C:/a.wav";
  const path b = "C:/b.wav";
  const path c = "C:/c.wav";
  const struct {
    std::string name;
    platform::DialogResult outcome;
    bool null_array;
    std::vector<std::string> paths;
  } cases[] = {
      {"cancelled", std::unexpected(platform::kDialogCancelled), true, {}},
      {"no dialog", std::unexpected(0x80004005u), true, {}},
      {"nothing chosen", std::vector<path>{}, true, {}},
      {"three in order", std::vector<path>{c, a, b}, false, {"C:/c.wav", "C:/a.wav", "C:/b.wav"}},
      {"a path with a NUL is left out", std::vector<path>{a, with_nul("C:/x", ".wav"), b}, false,
       {"C:/a.wav", "C:/b.wav"}},
      {"only paths with a NUL", std::vector<path>{with_nul("C:/x", "")}, true, {}},
  };
  for (const auto& t : cases) {
    system_->outcomes.push_back(t.outcome);
    Calls calls;
    pick_open_c(service_, "wav", true, false, Calls::record, &calls);
    ASSERT_EQ(calls.calls.size(), 1u) << t.name;
    EXPECT_EQ(calls.calls[0].null_array, t.null_array) << t.name;
    EXPECT_EQ(calls.calls[0].paths, t.paths) << t.name;
  }
}

TEST(CPickCompletion, AnswersExactlyOnceEvenWhenNeverCalled) {
  Calls calls;
  {
    PickCompletion completion = c_pick_completion(Calls::record, &calls);
    PickCompletion copy = completion;
    copy(std::vector<path>{"C:/a"});
    completion(std::vector<path>{"C:/b"});
  }
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(calls.calls[0].paths, std::vector<std::string>{"C:/a"});

  // A request dropped on its way still gets its cancel.
  calls.calls.clear();
  { PickCompletion dropped = c_pick_completion(Calls::record, &calls); }
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_TRUE(calls.calls[0].null_array);

  // A null callback is never called.
  PickCompletion nothing = c_pick_completion(nullptr, nullptr);
  nothing(std::vector<path>{"C:/a"});
}

TEST_F(FilePickersTest, AJobThatNeverRunsStillAnswers) {
  Calls calls;
  // A starter that takes the body but never runs it, as a thread that ends
  // before its work.
  const PickerService lost(std::make_shared<const DialogSpawner>([](std::function<void()>) { return true; }),
                           dialogs_);
  pick_open_c(lost, "wav", false, false, Calls::record, &calls);
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_TRUE(calls.calls[0].null_array);
  EXPECT_TRUE(system_->opens.empty());
}

TEST_F(FilePickersTest, WithoutAThreadTheCallbackRunsBeforeTheCallReturns) {
  testing::LogCapture log;
  const PickerService no_threads(std::make_shared<const DialogSpawner>([](std::function<void()>) { return false; }),
                                 dialogs_);
  // Outside an apartment the system refuses to create the dialog.
  system_->outcomes.push_back(std::unexpected(0x800401F0u));
  Calls calls;
  pick_save_c(no_threads, "a", "wav", Calls::record, &calls);
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_TRUE(calls.calls[0].null_array);
  EXPECT_EQ(calls.calls[0].thread, std::this_thread::get_id());
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0].message, "pickdlg-v1 no thread for a dialog: answering as a cancel");
  EXPECT_EQ(log.events[1].message, "pickdlg-v1 save: no dialog (0x800401f0): answering as a cancel");
}

TEST(SuggestedSaveName, TheLastComponentOrUntitled) {
  const struct {
    std::optional<std::string> name;
    std::string suggested;
  } cases[] = {
      {std::nullopt, "Untitled"},
      {"", "Untitled"},
      {"/", "Untitled"},
      {"..", "Untitled"},
      {"take", "take"},
      {"My Sound.json", "My Sound.json"},
      {"/home/me/sounds/pad.json", "pad.json"},
      {"sounds/pads/", "pads"},
      {"sounds/pads/.", "pads"},
#if defined(_WIN32)
      {"C:\\Users\\me\\pad.json", "pad.json"},
      {"C:\\", "Untitled"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggested_save_name(c.name), c.suggested) << c.name.value_or("(none)");
  }
}

class NativeFilePickerTest : public FilePickersTest {
 protected:
  NativeFilePickerTest() { engine_->raise_editor_count(); }

  PickedPaths pick(PickRequest request) {
    PickedPaths answer;
    int answers = 0;
    picker_.pick(std::move(request), [&](PickedPaths paths) {
      ++answers;
      answer = std::move(paths);
    });
    EXPECT_EQ(answers, 1);
    return answer;
  }

  testing::LearnProduct product_;
  std::shared_ptr<HostEngine> engine_ = HostEngine::create(product_.descriptor, PluginFormat::Vst3, {});
  NativeFilePicker picker_{std::make_shared<const NativePicker>(service_), engine_};
};

TEST_F(NativeFilePickerTest, EachKindOpensItsDialog) {
  const struct {
    PickKind kind;
    bool multiple;
    std::vector<FilterSpec> open_filters;  // an open dialog's
    bool folders;
    std::optional<std::string> save_extension;  // a save dialog's
  } cases[] = {
      {PickKind::Sound, true, {{"JSON (*.json)", "*.json"}, kAllFiles}, false, std::nullopt},
      {PickKind::Material, false,
       {{"WAV, FLAC, AIF, AIFF, AIFC, SFZ (*.wav;*.flac;*.aif;*.aiff;*.aifc;*.sfz)",
         "*.wav;*.flac;*.aif;*.aiff;*.aifc;*.sfz"},
        kAllFiles},
       false, std::nullopt},
      {PickKind::Tuning, true, {{"SCL, KBM, TUN (*.scl;*.kbm;*.tun)", "*.scl;*.kbm;*.tun"}, kAllFiles}, false,
       std::nullopt},
      {PickKind::Folder, true, {}, true, std::nullopt},
      {PickKind::Folder, false, {}, true, std::nullopt},
      {PickKind::SaveSound, false, {}, false, "json"},
      {PickKind::SaveMaterial, false, {}, false, "wav"},
  };
  for (const auto& c : cases) {
    system_->opens.clear();
    system_->saves.clear();
    pick(PickRequest{std::nullopt, c.multiple, c.kind});
    const auto name = static_cast<int>(c.kind);
    if (c.save_extension) {
      ASSERT_EQ(system_->saves.size(), 1u) << name;
      EXPECT_TRUE(system_->opens.empty()) << name;
      EXPECT_EQ(system_->saves[0].default_extension, c.save_extension) << name;
      EXPECT_EQ(system_->saves[0].file_name, "Untitled") << name;
    } else {
      ASSERT_EQ(system_->opens.size(), 1u) << name;
      EXPECT_TRUE(system_->saves.empty()) << name;
      EXPECT_EQ(system_->opens[0].filters, c.open_filters) << name;
      EXPECT_EQ(system_->opens[0].folders, c.folders) << name;
      EXPECT_EQ(system_->opens[0].multiple, c.multiple) << name;
    }
  }
}

TEST_F(NativeFilePickerTest, ChosenPathsComeBackAsPaths) {
  const path chosen = platform::path_from_utf8("C:/Kl\xC3\xA4nge/T\xC3\xB6ne.wav");
  system_->outcomes.push_back(std::vector<path>{chosen, "C:/b.flac"});
  EXPECT_EQ(pick(PickRequest{std::nullopt, true, PickKind::Material}), (std::vector<path>{chosen, "C:/b.flac"}));
  system_->outcomes.push_back(std::unexpected(platform::kDialogCancelled));
  EXPECT_EQ(pick(PickRequest{std::nullopt, true, PickKind::Material}), std::nullopt);
}

TEST_F(NativeFilePickerTest, SaveKindsSuggestTheNamesLastComponent) {
  pick(PickRequest{"/home/me/sounds/pad.json", false, PickKind::SaveSound});
  pick(PickRequest{"", false, PickKind::SaveMaterial});
  // A name that cannot be a C text goes as the empty name.
  pick(PickRequest{with_nul("pad", ".json").string(), false, PickKind::SaveSound});
  ASSERT_EQ(system_->saves.size(), 3u);
  EXPECT_EQ(system_->saves[0].file_name, "pad.json");
  EXPECT_EQ(system_->saves[1].file_name, "Untitled");
  EXPECT_EQ(system_->saves[2].file_name, "");
}

TEST_F(NativeFilePickerTest, AClosedGateAnswersNoneAtOnceWithoutADialog) {
  testing::LogCapture log;
  engine_->lower_editor_count();
  EXPECT_EQ(pick(PickRequest{std::nullopt, false, PickKind::Sound}), std::nullopt);
  engine_->raise_editor_count();
  const std::weak_ptr<HostEngine> gone = engine_;
  engine_.reset();
  ASSERT_TRUE(gone.expired());  // the picker does not keep it alive
  EXPECT_EQ(pick(PickRequest{std::nullopt, false, PickKind::SaveSound}), std::nullopt);
  EXPECT_TRUE(system_->opens.empty());
  EXPECT_TRUE(system_->saves.empty());
  EXPECT_TRUE(log.events.empty());
}

}  // namespace
}  // namespace host
