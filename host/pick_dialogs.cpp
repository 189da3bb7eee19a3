#include "host/pick_dialogs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "common/poison_mutex.h"
#include "common/text.h"
#include "host/editor.h"
#include "platform/platform.h"

namespace host {
namespace {

// Set while a dialog is being prepared or shown anywhere in the process: the
// system shows one modal file dialog per owner at best, and two pickers up
// at once would leave the user guessing which answer goes where.
std::atomic<bool> g_dialog_up{false};

// Clears the flag on every way out of a dialog function that set it.
struct DialogUpScope {
  DialogUpScope() = default;
  DialogUpScope(const DialogUpScope&) = delete;
  DialogUpScope& operator=(const DialogUpScope&) = delete;
  ~DialogUpScope() { g_dialog_up.store(false, std::memory_order_release); }
};

// True when this call raised the flag; false when a dialog was already up.
bool raise_dialog_up() { return !g_dialog_up.exchange(true, std::memory_order_acq_rel); }

// Shared by the caller and the new thread: whichever needs the job takes it.
using JobSlot = common::PoisonMutex<std::unique_ptr<DialogJob>>;

std::unique_ptr<DialogJob> take_job(JobSlot& slot) {
  auto guard = slot.lock();
  return std::move(*guard);
}

void run_discarding(std::unique_ptr<DialogJob> job) noexcept {
  try {
    if (job) job->run();
    job.reset();
  } catch (...) {
    // A job's failure must not end the host's process; its completion
    // answers none when the job goes without answering.
  }
}

// The dialog thread's body: one job in a single-threaded apartment, which
// the Shell's dialogs require.
void sta_worker(const std::shared_ptr<JobSlot>& slot) noexcept {
  std::unique_ptr<DialogJob> job = take_job(*slot);
  const bool entered = platform::enter_dialog_apartment();
  // The job is gone before the apartment is left.
  run_discarding(std::move(job));
  if (entered) platform::leave_dialog_apartment();
}

class SystemDialogs final : public DialogSystem {
 public:
  platform::DialogResult show_open(const platform::OpenDialogSetup& setup) override {
    return platform::show_open_dialog(setup);
  }
  platform::DialogResult show_save(const platform::SaveDialogSetup& setup) override {
    return platform::show_save_dialog(setup);
  }
  bool window_exists(void* window) const override { return platform::window_exists(window); }
  void* root_window(void* window) const override { return platform::root_window(window); }
  void* foreground_window() const override { return platform::foreground_window(); }
};

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

bool start_pick_thread(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      platform::set_current_thread_name(kPickThreadName);
      body();
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

void DialogSpawner::spawn_dialog_job(std::unique_ptr<DialogJob> job) const {
  auto slot = std::make_shared<JobSlot>(std::move(job));
  bool started = false;
  try {
    started = starter_([slot] { sta_worker(slot); });
  } catch (...) {
    started = false;
  }
  if (started) return;
  common::log_warn(kPickDialogTarget, kNoDialogThreadWarning);
  // Outside any apartment the dialog cannot be created, so the job ends
  // through its no-dialog answer instead of blocking this thread.
  run_discarding(take_job(*slot));
}

std::shared_ptr<DialogSystem> system_dialogs() {
  static const std::shared_ptr<DialogSystem> system = std::make_shared<SystemDialogs>();
  return system;
}

PickedPaths NativeDialogs::open_file_dialog(const std::vector<std::string>& pieces, bool multiple,
                                            bool folders) const {
  if (!raise_dialog_up()) {
    common::log_info(kPickDialogTarget, kOpenAlreadyUp);
    return std::nullopt;
  }
  const DialogUpScope up;
  const std::string_view kind = folders ? "folder" : "open";
  platform::OpenDialogSetup setup;
  if (!folders) setup.filters = dialog_filter_specs(pieces);
  setup.multiple = multiple;
  setup.folders = folders;
  setup.owner = dialog_owner_window(*system_);
  return finish_dialog(kind, system_->show_open(setup));
}

std::optional<std::filesystem::path> NativeDialogs::save_file_dialog(const std::string& name,
                                                                     std::string_view extension) const {
  if (!raise_dialog_up()) {
    common::log_info(kPickDialogTarget, kSaveAlreadyUp);
    return std::nullopt;
  }
  const DialogUpScope up;
  const std::optional<std::string> clean = normalise_extension(extension);
  platform::SaveDialogSetup setup;
  setup.filters = dialog_filter_specs(clean ? std::vector<std::string>{*clean} : std::vector<std::string>{});
  setup.default_extension = clean;
  setup.file_name = name;
  setup.owner = dialog_owner_window(*system_);
  platform::DialogResult outcome = system_->show_save(setup);
  if (outcome && !outcome->empty()) {
    // The dialog answers one file; anything more is not the user's choice.
    outcome->resize(1);
    outcome->front() = ensure_extension(outcome->front(), clean);
  }
  PickedPaths chosen = finish_dialog("save", outcome);
  if (!chosen) return std::nullopt;
  return std::move(chosen->front());
}

std::optional<std::string> normalise_extension(std::string_view text) {
  std::u32string chars = common::utf8_to_utf32(text);
  const auto first = std::find_if_not(chars.begin(), chars.end(), common::is_white_space);
  const auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), common::is_white_space).base();
  auto start = first;
  while (start != last && *start == U'.') ++start;
  const auto count = static_cast<std::size_t>(last - start);
  if (count == 0 || count > kExtensionLimit || !std::all_of(start, last, is_ascii_alnum)) return std::nullopt;
  std::string out;
  out.reserve(count);
  for (auto it = start; it != last; ++it) out.push_back(ascii_lower(static_cast<char>(*it)));
  return out;
}

std::vector<FilterSpec> dialog_filter_specs(const std::vector<std::string>& extensions) {
  std::vector<FilterSpec> specs;
  std::string names;
  std::string pattern;
  for (const std::string& text : extensions) {
    const std::optional<std::string> extension = normalise_extension(text);
    if (!extension) continue;
    if (!pattern.empty()) {
      names += ", ";
      pattern += ';';
    }
    for (char c : *extension) names.push_back(ascii_upper(c));
    pattern += "*." + *extension;
  }
  if (!pattern.empty()) specs.push_back({names + " (" + pattern + ")", pattern});
  specs.push_back({"All files (*.*)", "*.*"});
  return specs;
}

void* dialog_owner_window(const DialogSystem& system) {
  const std::vector<void*> windows =
      forget_parent_windows_if([&system](void* window) { return !system.window_exists(window); });
  std::vector<void*> roots;
  roots.reserve(windows.size());
  for (void* window : windows) {
    if (void* root = system.root_window(window)) roots.push_back(root);
  }
  if (roots.empty()) return nullptr;
  // The user is looking at the foreground window: a dialog owned by any
  // other editor's window would come up behind it.
  void* foreground = system.foreground_window();
  if (foreground != nullptr && std::find(roots.begin(), roots.end(), foreground) != roots.end()) return foreground;
  return roots.back();
}

std::filesystem::path ensure_extension(const std::filesystem::path& path, const std::optional<std::string>& extension) {
  if (!extension) return path;
  const std::string own = platform::path_to_utf8(path.extension());
  if (!own.empty() && equal_ignoring_ascii_case(std::string_view(own).substr(1), *extension)) return path;
  std::filesystem::path out = path;
  out += platform::path_from_utf8("." + *extension);
  return out;
}

std::string dialog_code_text(std::uint32_t code) { return fmt::format("0x{:08x}", code); }

PickedPaths finish_dialog(std::string_view kind, const platform::DialogResult& outcome) {
  if (!outcome) {
    if (outcome.error() == platform::kDialogCancelled) {
      common::log_info(kPickDialogTarget, fmt::format("pickdlg-v1 {}: cancelled", kind));
    } else {
      common::log_warn(kPickDialogTarget, fmt::format("pickdlg-v1 {}: no dialog ({}): answering as a cancel", kind,
                                                      dialog_code_text(outcome.error())));
    }
    return std::nullopt;
  }
  if (outcome->empty()) {
    common::log_info(kPickDialogTarget, fmt::format("pickdlg-v1 {}: nothing chosen", kind));
    return std::nullopt;
  }
  common::log_info(kPickDialogTarget, fmt::format("pickdlg-v1 {}: {} chosen", kind, outcome->size()));
  return *outcome;
}

}  // namespace host
