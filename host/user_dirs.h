#pragma once
// The per-user folders of the module: the log folder and the web view's data
// folder, under one base folder.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// LOCALAPPDATA when it is set and not empty, else the platform's per-user
// fallback (the temporary folder on Windows, which is per user there; the
// private state folder on Linux). None when neither exists.
std::optional<std::filesystem::path> per_user_base_dir();
std::optional<std::filesystem::path> per_user_base_dir(const std::optional<std::string>& local_app_data);

// base/TrelkPlugin/Logs
std::optional<std::filesystem::path> log_dir();

// The folder of the user's preferences and patches: PLINTHWORK_PATCH_BASE
// when it is set and not empty (used whole); else HOME/Library/Application
// Support/Plinthwork when HOME is set and not empty; else
// per_user_base_dir()/Plinthwork. Never a folder shared between users, and
// never relative to the host's working directory. None when no folder is
// found.
std::optional<std::filesystem::path> patch_base_dir();
std::optional<std::filesystem::path> patch_base_dir(const std::optional<std::string>& patch_base,
                                                    const std::optional<std::string>& home,
                                                    const std::optional<std::filesystem::path>& per_user_base);

// base/TrelkPlugin/WebView2-dpi{n} for a DPI-aware calling thread (n its
// awareness: 1 system, 2 per monitor), base/TrelkPlugin/WebView2 otherwise.
// The web view keeps its profile there, and profiles made under different
// awareness must not be shared.
std::optional<std::filesystem::path> webview_data_dir();
std::filesystem::path webview_data_dir_in(const std::filesystem::path& base, std::optional<int> dpi_awareness);

}  // namespace host
