// Windows implementation of file_dialogs.h over the Shell's COM dialogs.

#include "platform/file_dialogs.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

// Holds one reference of a COM interface and gives it back.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Copying is barred because two holders of one pointer would each call Release on a single
  // reference.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  // For a call that writes a new reference into the holder. It must still be empty: the old
  // pointer would be overwritten without a Release.
  T** out() { return &ptr_; }
  void** out_void() { return reinterpret_cast<void**>(&ptr_); }

 private:
  T* ptr_ = nullptr;
};

// The cast keeps the bits: a cancel arrives as the negative HRESULT -2147023673 and becomes
// 0x800704C7, which equals kDialogCancelled.
std::uint32_t code_of(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

std::wstring wide(std::string_view utf8) { return path_from_utf8(utf8).wstring(); }

// The dialog keeps its own copies of the texts once SetFileTypes returns.
HRESULT set_file_types(IFileDialog& dialog, const std::vector<DialogFilterSpec>& filters) {
  // With no filters SetFileTypes is not called at all, and the setup goes on as a success.
  if (filters.empty()) return S_OK;
  // Owns the converted strings that the specs below only point into, so it must be filled
  // completely first and live until SetFileTypes returns. A string added later could move the
  // others and leave their pointers dangling.
  std::vector<std::pair<std::wstring, std::wstring>> texts;
  texts.reserve(filters.size());
  for (const DialogFilterSpec& spec : filters) texts.emplace_back(wide(spec.name), wide(spec.pattern));
  std::vector<COMDLG_FILTERSPEC> specs;
  specs.reserve(texts.size());
  for (const auto& [name, pattern] : texts) specs.push_back({name.c_str(), pattern.c_str()});
  return dialog.SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

// SetOptions replaces the whole set of flags, so the current ones are read first and the extra
// ones joined to them; the dialog's defaults stay on.
HRESULT add_options(IFileDialog& dialog, FILEOPENDIALOGOPTIONS extra) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (HRESULT hr = dialog.GetOptions(&options); FAILED(hr)) return hr;
  return dialog.SetOptions(options | extra);
}

// A value the dialog fails to give leaves its probe field as it was.
void fill_probe(IFileDialog& dialog, DialogProbe& probe) {
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog.GetOptions(&options))) probe.options = static_cast<std::uint32_t>(options);
  PWSTR name = nullptr;
  if (SUCCEEDED(dialog.GetFileName(&name)) && name != nullptr) {
    probe.file_name = path_to_utf8(std::filesystem::path(std::wstring(name)));
    // The dialog allocated this text for the caller, who frees it once it has been copied.
    CoTaskMemFree(name);
  }
}

// The configured dialog: answered without being shown when probed, else
// shown. A result when the call ends here, none when the user chose.
std::optional<DialogResult> probe_or_show(IFileDialog& dialog, void* owner, DialogProbe* probe) {
  if (probe != nullptr) {
    fill_probe(dialog, *probe);
    return DialogResult(std::vector<std::filesystem::path>{});
  }
  // Show blocks until the dialog closes. The user's cancel is a failed HRESULT too, so it takes
  // this same path as an error.
  if (HRESULT hr = dialog.Show(static_cast<HWND>(owner)); FAILED(hr)) return DialogResult(std::unexpected(code_of(hr)));
  return std::nullopt;
}

// The item's file-system path; none when the item has none.
std::optional<std::filesystem::path> item_path(IShellItem& item) {
  PWSTR text = nullptr;
  if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, &text)) || text == nullptr) return std::nullopt;
  std::filesystem::path path{std::wstring(text)};
  CoTaskMemFree(text);
  return path;
}

}  // namespace

DialogResult show_open_dialog(const OpenDialogSetup& setup, DialogProbe* probe) {
  ComRef<IFileOpenDialog> dialog;
  if (HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    dialog.out_void());
      FAILED(hr)) {
    return std::unexpected(code_of(hr));
  }
  // FOS_NOCHANGEDIR matters inside a host: the current directory belongs to the whole process, and
  // browsing must not move it.
  FILEOPENDIALOGOPTIONS extra = FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  extra |= setup.folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (setup.multiple) extra |= FOS_ALLOWMULTISELECT;
  if (HRESULT hr = add_options(*dialog.get(), extra); FAILED(hr)) return std::unexpected(code_of(hr));
  if (!setup.folders) {
    if (HRESULT hr = set_file_types(*dialog.get(), setup.filters); FAILED(hr)) return std::unexpected(code_of(hr));
  }
  // Everything that configures the dialog has to come before this call, as it either reads the
  // setup back or shows it.
  if (auto done = probe_or_show(*dialog.get(), setup.owner, probe)) return *done;

  ComRef<IShellItemArray> results;
  if (HRESULT hr = dialog->GetResults(results.out()); FAILED(hr)) return std::unexpected(code_of(hr));
  DWORD count = 0;
  if (HRESULT hr = results->GetCount(&count); FAILED(hr)) return std::unexpected(code_of(hr));
  std::vector<std::filesystem::path> paths;
  for (DWORD i = 0; i < count; ++i) {
    // Declared inside the loop so that each item's reference is released before the next is
    // fetched.
    ComRef<IShellItem> item;
    // One item that cannot be fetched fails the whole call, and the paths gathered so far are
    // dropped.
    if (HRESULT hr = results->GetItemAt(i, item.out()); FAILED(hr)) return std::unexpected(code_of(hr));
    // An item outside the file system (a library, a phone) is passed over.
    if (auto path = item_path(*item.get())) paths.push_back(std::move(*path));
  }
  return paths;
}

DialogResult show_save_dialog(const SaveDialogSetup& setup, DialogProbe* probe) {
  ComRef<IFileSaveDialog> dialog;
  if (HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                    dialog.out_void());
      FAILED(hr)) {
    return std::unexpected(code_of(hr));
  }
  // Unlike the open dialog there is no FOS_FILEMUSTEXIST, since a new name is a normal choice; an
  // existing one makes the dialog ask before it is overwritten.
  if (HRESULT hr =
          add_options(*dialog.get(), FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
      FAILED(hr)) {
    return std::unexpected(code_of(hr));
  }
  if (HRESULT hr = set_file_types(*dialog.get(), setup.filters); FAILED(hr)) return std::unexpected(code_of(hr));
  if (setup.default_extension) {
    if (HRESULT hr = dialog->SetDefaultExtension(wide(*setup.default_extension).c_str()); FAILED(hr)) {
      return std::unexpected(code_of(hr));
    }
  }
  if (HRESULT hr = dialog->SetFileName(wide(setup.file_name).c_str()); FAILED(hr)) {
    return std::unexpected(code_of(hr));
  }
  if (auto done = probe_or_show(*dialog.get(), setup.owner, probe)) return *done;

  ComRef<IShellItem> item;
  if (HRESULT hr = dialog->GetResult(item.out()); FAILED(hr)) return std::unexpected(code_of(hr));
  std::vector<std::filesystem::path> paths;
  // An item without a file-system path gives an empty list, which is still a success.
  if (auto path = item_path(*item.get())) paths.push_back(std::move(*path));
  return paths;
}

bool enter_dialog_apartment() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE means the thread was already in such an apartment; that call counts as well and needs
  // its own CoUninitialize. On a failure, such as a thread already in the multithreaded apartment,
  // nothing was entered and leave_dialog_apartment must not be called.
  return hr == S_OK || hr == S_FALSE;
}

void leave_dialog_apartment() { CoUninitialize(); }

bool window_exists(void* window) { return window != nullptr && IsWindow(static_cast<HWND>(window)) != FALSE; }

// GA_ROOT climbs the chain of parents but not of owners, so a child window leads to its top-level
// frame while an owned popup is its own root.
void* root_window(void* window) { return window != nullptr ? GetAncestor(static_cast<HWND>(window), GA_ROOT) : nullptr; }

// Null when no window has the foreground, for instance while activation is passing between
// windows.
void* foreground_window() { return GetForegroundWindow(); }

}  // namespace platform
