#pragma once
// File picks and drops for the editor, which can neither open the system's
// dialogs nor read dropped files: `pick-file` is answered at once with a
// request id and its result arrives later as "plugin.picked"; a drop on the
// editor window goes to the socket as "plugin.drop". Both hand the page
// tokens instead of paths.
//
// An engine holds a picker only once an editor attached in panel mode; any
// other pick ends as a cancelled one.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/command_error.h"
#include "host/file_picker.h"
#include "host/vrel_answers.h"
#include "host/vrel_registry.h"

namespace host {

class HostEngine;

inline constexpr std::string_view kDropEvent = "plugin.drop";
inline constexpr std::string_view kNoPickerWarning =
    "plugin.pick-file: no file picker is installed in this host; answering `cancelled`";
inline constexpr std::string_view kUnknownDropWarning =
    "a file drop arrived for an instance the Vrel socket does not know";
inline constexpr std::string_view kPickKindMessage =
    "kind: expected sound, material, tuning, folder, save-sound or save-material";
inline constexpr std::string_view kPickNameMessage = kNameParamMessage;

// The kind of a `kind` text; none for any other text.
std::optional<PickKind> pick_kind_of(std::string_view text);
// Sound, material and tuning picks may pick several files.
bool pick_kind_allows_multiple(PickKind kind);

// "rq-" and the next number of the process's request counter (1 first).
std::string next_pick_request_id();

// `pick-file`: params `kind`, `multiple`, `name`. Answers {"request": id};
// the dialog, or without a picker a cancelled pick, completes it later.
std::expected<nlohmann::json, CommandError> pick_file_request(const VrelContext& socket,
                                                              const std::shared_ptr<HostEngine>& engine,
                                                              const nlohmann::json& params);

// At an editor's attach: installs the native picker unless one is.
void ensure_file_picker(const std::shared_ptr<HostEngine>& engine);

// The editor window's drop handler. `socket` is the running socket's, null
// when none runs.
void editor_file_drop(const VrelContext* socket, std::string_view instance_id,
                      std::vector<std::filesystem::path> paths, double x, double y);
// Sends "plugin.drop" for a registered instance; false when it is not.
bool deliver_file_drop(const VrelContext& socket, std::string_view instance_id,
                       std::vector<std::filesystem::path> paths, double x, double y);

}  // namespace host
