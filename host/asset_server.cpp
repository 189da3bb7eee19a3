/*
 * Answers the web view's requests for editor files and finds the folder they come from. A
 * request's address is cut down to a relative path, an empty one becomes the start page of the
 * plug-in format, and the path must pass a purely textual check before the pack is opened. A
 * refused path and an asset the pack does not give end in the same logged 404. The folder search
 * is separate: nothing here keeps its result, so the caller passes a folder with each request.
 */
#include "host/asset_server.h"

#include <array>

#include "common/log.h"
#include "common/text.h"
#include "host/ui_pack.h"
#include "platform/platform.h"

namespace host {

namespace {

struct MimeType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<MimeType, 9> kMimeTypes{{
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"woff2", "font/woff2"},
}};
constexpr std::string_view kOctetStream = "application/octet-stream";

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path of the address as sent: without its query, not decoded.
std::string_view address_path(std::string_view uri) {
  if (const auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) {
    uri.remove_prefix(scheme_end + 3);
    const auto path_start = uri.find_first_of("/?");
    uri = path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
  }
  return uri.substr(0, uri.find('?'));
}

// Whether the relative path stays inside the UI folder, read the same way
// on every system: no ".." part, no leading ".", no root, drive or share.
bool stays_inside(std::string_view relative) {
  if (!relative.empty() && is_separator(relative.front())) return false;  // a root, or a share's "\\"
  // "C:x" has no separator but still names a drive, and on Windows joining it could replace the UI
  // folder.
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
    return false;
  }
  bool first = true;
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = at;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::string_view part = relative.substr(at, end - at);
    at = end + 1;
    // Doubled separators are passed over, so "a//b" is accepted. So is "a/./b", but not "./a", and
    // ".." is refused at any depth, even in "a/../b", which would end up inside.
    if (part.empty()) continue;
    if (part == "..") return false;
    if (part == "." && first) return false;
    first = false;
  }
  return true;
}

std::string joined_path_text(const std::filesystem::path& ui_dir, std::string_view relative) {
  return platform::path_to_utf8(ui_dir / platform::path_from_utf8(relative));
}

AssetResponse not_found(const std::filesystem::path& ui_dir, std::string_view relative) {
  common::log_warn(kAssetTarget, "editor asset not found", {{"path", joined_path_text(ui_dir, relative)}});
  return AssetResponse{404, {{"content-type", "text/plain"}}, std::string(kAssetMissingBody)};
}

}  // namespace

std::string_view asset_content_type(std::string_view path) {
  std::size_t last_part = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_separator(path[i])) last_part = i + 1;
  }
  const std::string_view name = path.substr(last_part);
  const auto dot = name.rfind('.');
  // "app.min.js" counts as "js", while ".js" alone is a name without an extension.
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  const std::string_view extension = name.substr(dot + 1);
  if (!common::is_valid_utf8(extension)) return kOctetStream;
  for (const MimeType& mime : kMimeTypes) {
    if (mime.extension == extension) return mime.type;
  }
  return kOctetStream;
}

AssetResponse serve_editor_asset(const std::filesystem::path& ui_dir, PluginFormat format, std::string_view uri) {
  std::string_view relative = address_path(uri);
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  // Has to follow the stripping above, so that "/", "//" and an address without a path all get the
  // start page.
  if (relative.empty()) relative = format == PluginFormat::Au ? "au.html" : "vst.html";
  if (!stays_inside(relative)) return not_found(ui_dir, relative);
  std::optional<std::string> asset = open_ui_pack(ui_dir, relative);
  if (!asset) return not_found(ui_dir, relative);
  return AssetResponse{200,
                       {{"content-type", std::string(asset_content_type(joined_path_text(ui_dir, relative)))},
                        {"cache-control", "no-cache"}},
                       std::move(*asset)};
}

std::filesystem::path locate_ui_dir() { return locate_ui_dir(platform::module_file_path()); }

std::filesystem::path locate_ui_dir(const std::optional<std::filesystem::path>& module_path) {
  const std::filesystem::path relative_fallback = "ui";
  if (!module_path) return relative_fallback;
  const std::filesystem::path module_dir = module_path->parent_path();
  // Two levels up from the file: a bundle's Contents, whose Resources/ui
  // the bundle ships.
  std::optional<std::filesystem::path> bundle;
  // "/P/X.vst3/Contents/MacOS/X" gives "/P/X.vst3/Contents/Resources/ui". A module directly in the
  // root has no second level to go up, so it gets no bundle path.
  if (module_dir.has_relative_path()) bundle = module_dir.parent_path() / "Resources" / "ui";
  // A module standing alone, its resources in a folder named after it.
  std::optional<std::filesystem::path> flat;
  std::string stem = platform::path_to_utf8(module_path->filename());
  if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot != 0) stem.resize(dot);
  // "/P/X.vst3" gives "/P/X/Resources/ui".
  if (!stem.empty()) flat = module_dir / platform::path_from_utf8(stem) / "Resources" / "ui";

  const auto is_folder = [](const std::filesystem::path& path) {
    // The overload with an error code does not throw on a failed lookup; such a folder counts as
    // absent.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  };
  // The bundle wins unless the flat folder alone exists, so with neither on disk the bundle's path
  // is still the answer.
  if (bundle && flat) return is_folder(*flat) && !is_folder(*bundle) ? *flat : *bundle;
  if (bundle) return *bundle;
  if (flat && is_folder(*flat)) return *flat;
  return relative_fallback;
}

}  // namespace host
