#pragma once
// The discovery file: how other local programs of the same user find the
// running control socket (its process, port, token, URL and origins). It
// lies in the per-user log folder, one per process; the start of a later
// process removes those whose process has ended. Everything around it is a
// convenience: every failure is ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kDiscoveryPrefix = "vrel-";
inline constexpr std::string_view kDiscoverySuffix = ".json";

// "vrel-{pid}-{port}.json"
std::string discovery_file_name(std::uint32_t pid, std::uint16_t port);

// {"origins","pid","port","token","url"}, compact, members in that order.
std::string discovery_file_text(std::uint32_t pid, std::uint16_t port, std::string_view token,
                                const std::vector<std::string>& origins);

// The process id that a discovery file's name names: the digits between
// "vrel-" and the next "-" (or the end), one leading "+" allowed, within 32
// bits. None for any other name.
std::optional<std::uint32_t> discovery_file_pid(std::string_view name);

// Deletes the discovery files of processes that no longer run. Only regular
// files are deleted, never a link or a folder of that name.
void clean_discovery_files(const std::filesystem::path& folder);

// Makes the folder private (the token is in the file), cleans up and writes
// this process's file. Without a private folder nothing is cleaned or
// written.
void write_discovery_file_in(const std::filesystem::path& folder, std::uint16_t port, std::string_view token,
                             const std::vector<std::string>& origins);

// The same in the per-user log folder; on Windows only when that folder is
// under LOCALAPPDATA.
void write_discovery_file(std::uint16_t port, std::string_view token, const std::vector<std::string>& origins);

}  // namespace host
