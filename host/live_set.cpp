/*
 * Finds the Live Set shipped beside the UI folder, copies it into a library folder and keeps the
 * answer to the offer in a marker file per product. An install checks the library, reads the
 * shipped bytes, settles on a name, writes the copy and only then the marker, so a failed copy
 * leaves the earlier answer in place. The functions share no state in memory; what links them is
 * the marker, whose folder is worked out again on each call. Failures to write or install come
 * back as finished text, while a failed lookup reads as none or pending.
 */
#include "host/live_set.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "host/asset_server.h"
#include "host/user_dirs.h"
#include "host/vrel_answers.h"
#include "platform/platform.h"

namespace host {
namespace {

constexpr std::string_view kLibraryUnderProfile = "Music/Ableton/User Library";
constexpr std::string_view kStateFolder = "Plinthwork";
constexpr std::string_view kMarkerSuffix = ".set-offer";
constexpr std::string_view kShippedSetFolder = "live";
constexpr std::string_view kSetExtension = ".als";
constexpr std::string_view kStemFallback = "Set";

// These templates are formatted through fmt::runtime, so their placeholders are not checked at
// compile time: one placeholder more than the arguments given would throw when the error is
// reported.
constexpr std::string_view kMarkerFolderError = "cannot create {}: {}";
constexpr std::string_view kSetFileWriteError = "cannot write {}: {}";
constexpr std::string_view kLibraryMissing =
    "Live's User Library was not found at {} - open Live once, or set it in Live's Preferences > Library";
constexpr std::string_view kReadSetError = "cannot read the shipped set {}: {}";

// A value that is set and not empty; an empty one would make the folder
// built on it relative to the host's working folder.
std::optional<std::string> non_empty_variable(std::string_view name) {
  auto value = platform::env_var(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Gathers the file in pieces of up to 64 KiB until a read gives 0 bytes. An error part way drops
// what was gathered, so callers get the whole content or none. The buffer takes 65536 bytes of the
// caller's stack.
std::expected<std::string, platform::OsError> read_set_file(const std::filesystem::path& path) {
  auto file = platform::open_regular_file(path);
  if (!file) return std::unexpected(file.error());
  std::string bytes;
  std::array<std::uint8_t, 64 * 1024> buffer{};
  for (;;) {
    auto read = file->read_some(buffer);
    if (!read) return std::unexpected(read.error());
    if (*read == 0) return bytes;
    // Only the first *read bytes belong to this piece; the rest of the buffer may still hold the
    // one before.
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
}

std::expected<void, platform::OsError> write_set_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = platform::create_file(path);
  if (!file) return std::unexpected(file.error());
  return file->write_all(bytes);
}

// The id becomes part of the file name as it stands: "synth" gives "synth.set-offer". Reading and
// writing both build the path here, so they agree on it.
std::filesystem::path marker_path(const std::filesystem::path& state_dir, std::string_view product_id) {
  return state_dir / platform::path_from_utf8(std::string(product_id) + std::string(kMarkerSuffix));
}

// The shipped file's name without its extension, when that is a name.
std::string set_stem(const std::filesystem::path& set) {
  const std::string stem = platform::path_to_utf8(set.stem());
  if (stem.empty() || !common::is_valid_utf8(stem)) return std::string(kStemFallback);
  return stem;
}

// A failed query counts as free. Were it taken, the naming loop in install_live_set would go on
// counting in a folder that cannot be queried; this way the write is tried and reports the error.
bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// Only an absolute folder that exists can be the library: a relative one
// (no profile folder, or a relative TRELK_SET_LIBRARY_DIR) would put the
// copy under the host's working folder.
bool is_library_folder(const std::filesystem::path& library) {
  // The error_code overload makes a folder that cannot be queried read as false instead of
  // throwing.
  std::error_code ec;
  return library.is_absolute() && std::filesystem::is_directory(library, ec);
}

}  // namespace

std::filesystem::path live_user_library_dir() {
  if (auto dir = platform::env_var(kLibraryDirVariable)) {
    return platform::path_from_utf8(*dir);
  }
  // One piece with its forward slashes, as the library's own path is
  // usually written.
  return platform::path_from_utf8(platform::env_var(kProfileVariable).value_or(std::string())) /
         platform::path_from_utf8(kLibraryUnderProfile);
}

std::filesystem::path live_set_state_dir() {
  if (auto dir = non_empty_variable(kSetStateDirVariable)) {
    return platform::path_from_utf8(*dir);
  }
  if (auto app_data = non_empty_variable("APPDATA")) {
    return platform::path_from_utf8(*app_data) / kStateFolder;
  }
  if (auto profile = non_empty_variable(kProfileVariable)) {
    return platform::path_from_utf8(*profile) / kStateFolder;
  }
  // With no per-user folder either, this is the bare relative "Plinthwork", which
  // write_offer_marker refuses.
  return per_user_base_dir().value_or(std::filesystem::path()) / kStateFolder;
}

std::optional<std::filesystem::path> find_bundled_live_set(const std::filesystem::path& ui_dir) {
  // For "/bundle/ui" this is "/bundle/live". With a trailing slash, parent_path() only strips the
  // slash and the search would go to "/bundle/ui/live".
  const std::filesystem::path folder = ui_dir.parent_path() / kShippedSetFolder;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return std::nullopt;
  // Directory order is unspecified, so the smallest name seen is kept to give the same answer each
  // time: of "a.als" and "B.als" it is "B.als", as B (66) sorts before a (97).
  std::optional<std::string> first;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(ec)) {
    // A listing that fails part way keeps what it had read.
    if (ec) break;
    const std::filesystem::path name = entries->path().filename();
    // The case must match, so "Demo.ALS" is passed over. So is a file named just ".als", which has
    // no extension for std::filesystem.
    if (platform::path_to_utf8(name.extension()) != kSetExtension) continue;
    std::string text = platform::path_to_utf8(name);
    // std::string compares as unsigned bytes: UTF-8's byte order.
    if (!first || text < *first) first = std::move(text);
  }
  if (!first) return std::nullopt;
  return folder / platform::path_from_utf8(*first);
}

std::optional<std::filesystem::path> find_bundled_live_set() { return find_bundled_live_set(locate_ui_dir()); }

std::string live_set_offer_status(std::string_view product_id) {
  const auto text = read_set_file(marker_path(live_set_state_dir(), product_id));
  if (!text || !common::is_valid_utf8(*text)) return std::string(kOfferPending);
  // A marker edited by hand may end in a line break: "installed\n" still counts, while "Installed"
  // is pending.
  const std::string_view answer = common::trim_white_space(*text);
  if (answer == kOfferInstalled || answer == kOfferDismissed) return std::string(answer);
  return std::string(kOfferPending);
}

// The marker text is not checked here; any text other than the two answers would read back as
// pending.
std::expected<void, std::string> write_offer_marker(const std::filesystem::path& state_dir,
                                                    std::string_view product_id, std::string_view marker) {
  const std::filesystem::path file = marker_path(state_dir, product_id);
  std::error_code ec;
  // A relative folder (no per-user folder could be found) would put the
  // marker under the host's working folder: it is refused as missing.
  if (!state_dir.is_absolute()) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  // Reached from both branches, so a relative folder is reported with the same text as one that
  // could not be created.
  if (ec) {
    return std::unexpected(fmt::format(fmt::runtime(kMarkerFolderError), path_text(file.parent_path()), ec.message()));
  }
  if (auto written = write_set_file(file, marker); !written) {
    return std::unexpected(fmt::format(fmt::runtime(kSetFileWriteError), path_text(file), written.error().message));
  }
  return {};
}

std::expected<void, std::string> dismiss_live_set_offer(std::string_view product_id) {
  return write_offer_marker(live_set_state_dir(), product_id, kOfferDismissed);
}

std::expected<std::filesystem::path, std::string> install_live_set(std::string_view product_id,
                                                                   const std::filesystem::path& set,
                                                                   const std::filesystem::path& library) {
  // Tested before anything is read or written; the library folder is never created here.
  if (!is_library_folder(library)) {
    return std::unexpected(fmt::format(fmt::runtime(kLibraryMissing), path_text(library)));
  }
  // The same bytes serve for the comparison and for the copy, so a change to the shipped file in
  // between cannot mix two versions.
  const auto bytes = read_set_file(set);
  if (!bytes) {
    return std::unexpected(fmt::format(fmt::runtime(kReadSetError), path_text(set), bytes.error().message));
  }
  const std::string stem = set_stem(set);
  std::filesystem::path target = library / platform::path_from_utf8(stem + std::string(kSetExtension));
  // With different files at "Demo.als" and "Demo 2.als", the first pass moves on to "Demo 2.als",
  // the second to "Demo 3.als", which is free and ends the loop.
  for (std::uint64_t n = 2; taken(target); ++n) {
    // A file that cannot be read counts as a different one: its name is left alone and the next
    // number is tried.
    const auto there = read_set_file(target);
    if (there && *there == *bytes) {
      // Already installed: answer that copy rather than adding another.
      if (auto marked = write_offer_marker(live_set_state_dir(), product_id, kOfferInstalled); !marked) {
        return std::unexpected(marked.error());
      }
      return target;
    }
    target = library / platform::path_from_utf8(fmt::format("{} {}{}", stem, n, kSetExtension));
  }
  if (auto written = write_set_file(target, *bytes); !written) {
    return std::unexpected(fmt::format(fmt::runtime(kSetFileWriteError), path_text(target), written.error().message));
  }
  // If this fails the copy is already in the library, yet the caller gets the error. A repeated
  // install then finds the same bytes and only has to write the marker.
  if (auto marked = write_offer_marker(live_set_state_dir(), product_id, kOfferInstalled); !marked) {
    return std::unexpected(marked.error());
  }
  return target;
}

}  // namespace host
