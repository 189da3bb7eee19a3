#include "host/file_pickers.h"

#include <utility>

#include "common/text.h"
#include "host/host_engine.h"
#include "platform/platform.h"

namespace host {
namespace {

struct PickKindRoute {
  PickKind kind;
  bool save = false;
  std::string_view text;  // the open filter, or the save extension
  bool folders = false;
};

constexpr PickKindRoute kPickRoutes[] = {
    {PickKind::Sound, false, "json", false},
    {PickKind::Material, false, "wav,flac,aif,aiff,aifc,sfz", false},
    {PickKind::Tuning, false, "scl,kbm,tun", false},
    {PickKind::Folder, false, "", true},
    {PickKind::SaveSound, true, "json", false},
    {PickKind::SaveMaterial, true, "wav", false},
};

const PickKindRoute* route_of(PickKind kind) {
  for (const PickKindRoute& route : kPickRoutes) {
    if (route.kind == kind) return &route;
  }
  return nullptr;
}

void answer_none_if_pending(PickCompletion& completion) noexcept {
  if (!completion) return;
  try {
    deliver_pick_result(std::exchange(completion, {}), std::nullopt);
  } catch (...) {
    // Destructors must not throw; the completion's own failure is its own.
  }
}

std::string text_of(const char* text) { return text == nullptr ? std::string() : common::lossy_utf8(text); }

// A C string cannot carry a NUL: such a text goes as the empty text.
std::string c_string_of(const std::string& text) {
  return text.find('\0') == std::string::npos ? text : std::string();
}

std::vector<std::string> split_at_commas(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    pieces.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return pieces;
}

std::string save_extension_of(std::string_view text) {
  std::string out(text.substr(std::min(text.find_first_not_of('.'), text.size())));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The C callback answers once: a completion that every copy of left
// uncalled still gives the cancel form when the last copy goes.
class CAnswer {
 public:
  CAnswer(PickCallback callback, void* context) : callback_(callback), context_(context) {}
  CAnswer(const CAnswer&) = delete;
  CAnswer& operator=(const CAnswer&) = delete;
  ~CAnswer() {
    if (answered_ || callback_ == nullptr) return;
    try {
      callback_(context_, nullptr, 0);
    } catch (...) {
      // A callback of the module's own that failed; nothing is left to tell.
    }
  }

  void answer(const PickedPaths& paths) {
    if (answered_) return;
    answered_ = true;
    if (callback_ == nullptr) return;
    std::vector<std::string> texts;
    if (paths) {
      for (const std::filesystem::path& path : *paths) {
        std::string text = common::lossy_utf8(platform::path_to_utf8(path));
        if (text.find('\0') == std::string::npos) texts.push_back(std::move(text));
      }
    }
    if (texts.empty()) {
      callback_(context_, nullptr, 0);
      return;
    }
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    callback_(context_, pointers.data(), pointers.size());
  }

 private:
  PickCallback callback_;
  void* context_;
  bool answered_ = false;
};

// The other end of the C form, for the module's own callers: back to paths
// and the completion; the box goes with the one answer.
struct CompletionBox {
  PickCompletion completion;
};

void answer_box(void* context, const char* const* paths, std::size_t count) {
  std::unique_ptr<CompletionBox> box(static_cast<CompletionBox*>(context));
  PickedPaths picked;
  if (paths != nullptr && count > 0) {
    picked.emplace();
    for (std::size_t i = 0; i < count; ++i) {
      if (paths[i] != nullptr) picked->push_back(platform::path_from_utf8(common::lossy_utf8(paths[i])));
    }
  }
  deliver_pick_result(std::move(box->completion), std::move(picked));
}

}  // namespace

void deliver_pick_result(PickCompletion completion, PickedPaths paths) {
  if (paths && paths->empty()) paths.reset();
  if (completion) completion(std::move(paths));
}

PickOpenJob::PickOpenJob(std::vector<std::string> pieces_in, bool multiple_in, bool folders_in,
                         std::shared_ptr<const NativeDialogs> dialogs_in, PickCompletion completion_in)
    : pieces(std::move(pieces_in)),
      multiple(multiple_in),
      folders(folders_in),
      dialogs(std::move(dialogs_in)),
      completion(std::move(completion_in)) {}

PickOpenJob::~PickOpenJob() { answer_none_if_pending(completion); }

void PickOpenJob::run() {
  PickedPaths picked = dialogs->open_file_dialog(pieces, multiple, folders);
  deliver_pick_result(std::exchange(completion, {}), std::move(picked));
}

PickSaveJob::PickSaveJob(std::string name_in, std::string extension_in,
                         std::shared_ptr<const NativeDialogs> dialogs_in, PickCompletion completion_in)
    : name(std::move(name_in)),
      extension(std::move(extension_in)),
      dialogs(std::move(dialogs_in)),
      completion(std::move(completion_in)) {}

PickSaveJob::~PickSaveJob() { answer_none_if_pending(completion); }

void PickSaveJob::run() {
  PickedPaths picked;
  if (std::optional<std::filesystem::path> path = dialogs->save_file_dialog(name, extension)) {
    picked.emplace().push_back(std::move(*path));
  }
  deliver_pick_result(std::exchange(completion, {}), std::move(picked));
}

const PickerService& PickerService::instance() {
  static const PickerService* service =
      new PickerService(std::make_shared<const DialogSpawner>(), std::make_shared<const NativeDialogs>());
  return *service;
}

void PickerService::open(std::string_view filter, bool multiple, bool folders, PickCompletion completion) const {
  spawner_->spawn_dialog_job(
      std::make_unique<PickOpenJob>(split_at_commas(filter), multiple, folders, dialogs_, std::move(completion)));
}

void PickerService::save(std::string_view name, std::string_view extension, PickCompletion completion) const {
  spawner_->spawn_dialog_job(std::make_unique<PickSaveJob>(std::string(name), save_extension_of(extension), dialogs_,
                                                           std::move(completion)));
}

PickCompletion c_pick_completion(PickCallback callback, void* context) {
  auto answer = std::make_shared<CAnswer>(callback, context);
  return [answer](PickedPaths paths) { answer->answer(paths); };
}

void pick_open_c(const PickerService& service, const char* filter, bool multiple, bool folders,
                 PickCallback callback, void* context) {
  service.open(text_of(filter), multiple, folders, c_pick_completion(callback, context));
}

void pick_save_c(const PickerService& service, const char* name, const char* extension, PickCallback callback,
                 void* context) {
  service.save(text_of(name), text_of(extension), c_pick_completion(callback, context));
}

std::shared_ptr<const NativePicker> NativePicker::shared() {
  static const auto* picker = new std::shared_ptr<const NativePicker>(
      std::make_shared<const NativePicker>(PickerService::instance()));
  return *picker;
}

void NativePicker::open(const std::string& filter, bool multiple, bool folders, PickCompletion completion) const {
  auto box = std::make_unique<CompletionBox>(CompletionBox{std::move(completion)});
  pick_open_c(service_, c_string_of(filter).c_str(), multiple, folders, answer_box, box.release());
}

void NativePicker::save(const std::string& name, const std::string& extension, PickCompletion completion) const {
  auto box = std::make_unique<CompletionBox>(CompletionBox{std::move(completion)});
  pick_save_c(service_, c_string_of(name).c_str(), c_string_of(extension).c_str(), answer_box, box.release());
}

bool NativeFilePicker::gate_open() const {
  const std::shared_ptr<HostEngine> engine = engine_.lock();
  return engine != nullptr && engine->editor_count() > 0;
}

void NativeFilePicker::pick(PickRequest request, PickCompletion completion) {
  const PickKindRoute* route = route_of(request.kind);
  if (route == nullptr || !gate_open()) {
    deliver_pick_result(std::move(completion), std::nullopt);
    return;
  }
  const std::string text(route->text);
  if (route->save) {
    picker_->save(suggested_save_name(request.suggested_name), text, std::move(completion));
  } else {
    picker_->open(text, request.multiple, route->folders, std::move(completion));
  }
}

std::string suggested_save_name(const std::optional<std::string>& name) {
  if (!name) return std::string(kUntitledName);
  const std::filesystem::path path = platform::path_from_utf8(*name);
  std::string last;
  for (const std::filesystem::path& part : path.relative_path()) {
    // "dir/" and "dir/." name the folder itself.
    if (!part.empty() && part != ".") last = platform::path_to_utf8(part);
  }
  if (last.empty() || last == "." || last == "..") return std::string(kUntitledName);
  return common::lossy_utf8(last);
}

}  // namespace host
