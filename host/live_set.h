#pragma once
// The Live Set offer: a bundle may ship a Live Set in a "live" folder beside
// its UI folder, and the editor offers once to copy it into the user's Live
// User Library. The user's answer is kept per product in a marker file, so
// the editor does not ask again.
//
// Nothing here logs, and nothing holds a lock: two installs at the same
// moment are left to the file system.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kLibraryDirVariable = "TRELK_SET_LIBRARY_DIR";
inline constexpr std::string_view kSetStateDirVariable = "TRELK_SET_STATE_DIR";
// The variable naming the user's profile folder. Linux has no USERPROFILE;
// HOME is its counterpart there.
#ifdef _WIN32
inline constexpr std::string_view kProfileVariable = "USERPROFILE";
#else
inline constexpr std::string_view kProfileVariable = "HOME";
#endif

// The marker texts, 9 bytes each, written without a line end; a marker that
// reads as neither is "pending".
inline constexpr std::string_view kOfferInstalled = "installed";
inline constexpr std::string_view kOfferDismissed = "dismissed";
inline constexpr std::string_view kOfferPending = "pending";

// TRELK_SET_LIBRARY_DIR when it is set (even when empty), else the profile
// folder joined with "Music/Ableton/User Library". May be relative: an
// install refuses a relative library.
std::filesystem::path live_user_library_dir();

// TRELK_SET_STATE_DIR, else APPDATA/Plinthwork, else profile/Plinthwork,
// each only when set and not empty; else per_user_base_dir()/Plinthwork.
// An empty value would put the marker under the host's working folder.
std::filesystem::path live_set_state_dir();

// The first entry, in byte order of the name, of `ui_dir`'s sibling "live"
// whose extension is exactly "als"; none when the folder cannot be listed or
// holds none.
std::optional<std::filesystem::path> find_bundled_live_set(const std::filesystem::path& ui_dir);
// The same beside the module's own UI folder.
std::optional<std::filesystem::path> find_bundled_live_set();

// "installed", "dismissed" or "pending", read from the product's marker in
// live_set_state_dir().
std::string live_set_offer_status(std::string_view product_id);

// Records "dismissed" in live_set_state_dir().
std::expected<void, std::string> dismiss_live_set_offer(std::string_view product_id);

// Copies the shipped set into the library as "{stem}.als", or "{stem} {n}.als"
// (n = 2, 3, ...) when a different file holds the name; a copy already
// there with the same bytes is answered as the install. Then records
// "installed". The installed file's path, or the error text.
std::expected<std::filesystem::path, std::string> install_live_set(std::string_view product_id,
                                                                   const std::filesystem::path& set,
                                                                   const std::filesystem::path& library);

// Writes `marker` as the whole content of state_dir/"{product_id}.set-offer",
// creating the folder and its missing parents. A relative state folder is
// refused as missing rather than made under the host's working folder.
std::expected<void, std::string> write_offer_marker(const std::filesystem::path& state_dir,
                                                    std::string_view product_id, std::string_view marker);

}  // namespace host
