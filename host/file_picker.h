#pragma once
// The editor's file picker service as the socket uses it: a request for one
// of the system's open, save or folder dialogs, and the completion that the
// picker calls once with the chosen paths, or with nothing when the user
// cancels. The native picker shows the dialogs on the dialog thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The codes are the ones the socket's pick requests carry.
enum class PickKind : std::uint8_t {
  Sound = 0,
  Material = 1,
  Tuning = 2,
  Folder = 3,
  SaveSound = 4,
  SaveMaterial = 5,
};

inline constexpr std::size_t kPickNameLimit = 128;

struct PickRequest {
  // At most kPickNameLimit bytes.
  std::optional<std::string> suggested_name;
  bool multiple = false;
  PickKind kind = PickKind::Sound;

  friend bool operator==(const PickRequest&, const PickRequest&) = default;
};

// Called exactly once, on the dialog's thread: the chosen paths, or none.
using PickCompletion = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Shows the dialog and returns without waiting for it.
  virtual void pick(PickRequest request, PickCompletion completion) = 0;
};

}  // namespace host
