/*
 * Finds, reads and writes the small JSON file that holds a product's editor zoom. Reading answers
 * a number within range whatever the file holds, while writing reports a failure as text. Both
 * sides limit the value, so neither a hand-edited file nor a caller can bring in a zoom outside
 * the range.
 */
#include "host/prefs.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/json_read.h"
#include "common/json_write.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr std::string_view kFolderError = "cannot make the preferences folder: ";
constexpr std::string_view kWriteError = "cannot write preferences: ";

bool is_id_char(char c) {
  // Plain ranges, unlike std::isalnum, do not depend on the locale. Without '.' and '/', an id
  // such as ../x is refused.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

// std::clamp would hand NaN straight back, so finiteness is tested first. 3.0 becomes 2.0, but
// infinity becomes 1.0.
double clamp_zoom(double zoom) { return std::isfinite(zoom) ? std::clamp(zoom, kZoomMin, kZoomMax) : kZoomDefault; }

bool is_safe_product_id(std::string_view product_id) {
  return !product_id.empty() && std::all_of(product_id.begin(), product_id.end(), is_id_char);
}

std::optional<std::filesystem::path> prefs_file_in(const std::filesystem::path& base, std::string_view product_id) {
  if (!is_safe_product_id(product_id)) {
    return std::nullopt;
  }
  return base / std::string(product_id) / "prefs.json";
}

double read_zoom(const std::filesystem::path& file) {
  const std::optional<std::string> text = read_text(file);
  if (!text) {
    return kZoomDefault;
  }
  const auto root = common::parse_json(*text);
  if (!root) {
    return kZoomDefault;
  }
  const common::Node* zoom = root->find("zoom");
  if (zoom == nullptr) {
    return kZoomDefault;
  }
  const auto number = common::read_f64(*zoom);
  if (!number || !std::isfinite(*number)) {
    return kZoomDefault;
  }
  return std::clamp(*number, kZoomMin, kZoomMax);
}

std::expected<double, std::string> write_zoom(const std::filesystem::path& file, double zoom) {
  const double stored = clamp_zoom(zoom);
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    return std::unexpected(std::string(kFolderError) + ec.message());
  }
  // Earlier versions wrote through this fixed name and left it behind when
  // a write failed; the writer now cleans its own temporaries.
  std::filesystem::path legacy_temporary = file;
  legacy_temporary += ".tmp";
  // ec is not looked at: a leftover that cannot be removed does not stop the save.
  std::filesystem::remove(legacy_temporary, ec);
  // The text holds zoom alone, so other members of an existing file are not carried over.
  const std::string text = "{\n  \"zoom\": " + common::json_number_text(stored) + "\n}";
  auto written = platform::replace_file(file.parent_path(), platform::path_to_utf8(file.filename()), text);
  if (!written) {
    return std::unexpected(std::string(kWriteError) + written.error().error.message);
  }
  return stored;
}

}  // namespace host
