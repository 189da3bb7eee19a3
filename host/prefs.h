#pragma once
// The user's preferences for one product, shared by every instance and
// project: today only the editor's zoom, in base/<product id>/prefs.json.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

inline constexpr double kZoomMin = 0.75;
inline constexpr double kZoomMax = 2.0;
inline constexpr double kZoomDefault = 1.0;

// Clamped to kZoomMin..kZoomMax; a value that is not finite is the default.
double clamp_zoom(double zoom);

// Non-empty, ASCII letters, digits, '-' and '_' only: the id becomes a
// folder name, so nothing in it may climb out of the base folder.
bool is_safe_product_id(std::string_view product_id);

// base/<product id>/prefs.json; none for an unsafe product id.
std::optional<std::filesystem::path> prefs_file_in(const std::filesystem::path& base,
                                                   std::string_view product_id);

// The stored zoom, clamped; the default when the file is missing,
// unreadable, not JSON, or holds no finite number under "zoom".
double read_zoom(const std::filesystem::path& file);

// Writes {"zoom": clamp_zoom(zoom)} to a temporary file beside the file and
// moves it over the file (platform::replace_file), so a reader never sees
// half a file and a failed write leaves the old one. Answers the stored
// value, or the error text for the editor.
std::expected<double, std::string> write_zoom(const std::filesystem::path& file, double zoom);

}  // namespace host
