#pragma once
// The native pickers behind both roads to them: the editor's picks through
// the socket (`NativeFilePicker`) and the module's exported pickers for
// other code in the process (C texts and a C callback). Both go through the
// one process-wide `PickerService`, which turns each request into a job for
// the dialog thread. Every call returns at once; the answer comes later,
// exactly once.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_picker.h"
#include "host/pick_dialogs.h"

namespace host {

class HostEngine;

inline constexpr std::string_view kUntitledName = "Untitled";

// The exports' callback: (context, paths, count); a null array and 0 when
// nothing was chosen.
using PickCallback = void (*)(void* context, const char* const* paths, std::size_t count);

// Calls the completion once, an empty list turned into none, and destroys it.
void deliver_pick_result(PickCompletion completion, PickedPaths paths);

// An open request on its way to the dialog thread. A job destroyed without
// having answered answers none, so that no request goes unanswered.
struct PickOpenJob final : DialogJob {
  PickOpenJob(std::vector<std::string> pieces, bool multiple, bool folders,
              std::shared_ptr<const NativeDialogs> dialogs, PickCompletion completion);
  PickOpenJob(const PickOpenJob&) = delete;
  PickOpenJob& operator=(const PickOpenJob&) = delete;
  ~PickOpenJob() override;
  void run() override;

  std::vector<std::string> pieces;
  bool multiple = false;
  bool folders = false;
  std::shared_ptr<const NativeDialogs> dialogs;
  PickCompletion completion;
};

struct PickSaveJob final : DialogJob {
  PickSaveJob(std::string name, std::string extension, std::shared_ptr<const NativeDialogs> dialogs,
              PickCompletion completion);
  PickSaveJob(const PickSaveJob&) = delete;
  PickSaveJob& operator=(const PickSaveJob&) = delete;
  ~PickSaveJob() override;
  void run() override;

  std::string name;
  std::string extension;
  std::shared_ptr<const NativeDialogs> dialogs;
  PickCompletion completion;
};

class PickerService {
 public:
  PickerService(std::shared_ptr<const DialogSpawner> spawner, std::shared_ptr<const NativeDialogs> dialogs)
      : spawner_(std::move(spawner)), dialogs_(std::move(dialogs)) {}

  // The process's one service over the system's dialogs: made on first use
  // and never destroyed, as a dialog thread may still answer while the
  // process ends.
  static const PickerService& instance();

  // `filter`: extensions separated by commas, each piece passed on as it is.
  void open(std::string_view filter, bool multiple, bool folders, PickCompletion completion) const;
  // The extension goes on without leading dots, in small ASCII letters.
  void save(std::string_view name, std::string_view extension, PickCompletion completion) const;

 private:
  std::shared_ptr<const DialogSpawner> spawner_;
  std::shared_ptr<const NativeDialogs> dialogs_;
};

// A completion that answers the callback in the C form: the paths as
// NUL-terminated UTF-8 (a path holding a NUL left out) in list order, or a
// null array and 0; the texts are freed when the callback returns. If every
// copy of it goes without being called, the callback still gets the cancel
// form once. A null callback is never called.
PickCompletion c_pick_completion(PickCallback callback, void* context);

// The exports' work over a service: null texts read as empty, invalid
// UTF-8 replaced.
void pick_open_c(const PickerService& service, const char* filter, bool multiple, bool folders,
                 PickCallback callback, void* context);
void pick_save_c(const PickerService& service, const char* name, const char* extension, PickCallback callback,
                 void* context);

// The exports' road for callers inside the module: texts and a completion
// go through the same C steps as the exports.
class NativePicker {
 public:
  explicit NativePicker(const PickerService& service) : service_(service) {}
  // Over the process's service.
  static std::shared_ptr<const NativePicker> shared();

  void open(const std::string& filter, bool multiple, bool folders, PickCompletion completion) const;
  void save(const std::string& name, const std::string& extension, PickCompletion completion) const;

 private:
  const PickerService& service_;
};

// The picker an editor attach installs in its instance's engine. Its gate
// is open while the engine lives and has an editor open; it never keeps
// the engine alive.
class NativeFilePicker final : public FilePicker {
 public:
  NativeFilePicker(std::shared_ptr<const NativePicker> picker, std::weak_ptr<HostEngine> engine)
      : picker_(std::move(picker)), engine_(std::move(engine)) {}

  // With the gate closed the completion gets none at once and no dialog is
  // shown.
  void pick(PickRequest request, PickCompletion completion) override;

 private:
  bool gate_open() const;

  std::shared_ptr<const NativePicker> picker_;
  std::weak_ptr<HostEngine> engine_;
};

// The last component of `name` read as a path; "Untitled" without one.
std::string suggested_save_name(const std::optional<std::string>& name);

}  // namespace host
