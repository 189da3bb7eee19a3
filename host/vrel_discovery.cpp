/*
 * Publishes how to reach the control socket as one small JSON file per process and port, and
 * sweeps away files whose process is gone. The process id in the file name ties the two halves
 * together: discovery_file_pid reads back what discovery_file_name wrote, so both must change
 * together. Control runs from write_discovery_file, which picks the folder, through
 * write_discovery_file_in to the sweep and then the write. Failures end in a plain return, so a
 * caller learns nothing of them.
 */
#include "host/vrel_discovery.h"

#include <charconv>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/json_write.h"
#include "common/text.h"
#include "host/user_dirs.h"
#include "platform/platform.h"

namespace host {

std::string discovery_file_name(std::uint32_t pid, std::uint16_t port) {
  return std::string(kDiscoveryPrefix) + std::to_string(pid) + "-" + std::to_string(port) +
         std::string(kDiscoverySuffix);
}

std::string discovery_file_text(std::uint32_t pid, std::uint16_t port, std::string_view token,
                                const std::vector<std::string>& origins) {
  // A sorted map: the members come out in ascending order of their names.
  nlohmann::json file = nlohmann::json::object();
  file["origins"] = origins;
  file["pid"] = pid;
  file["port"] = port;
  file["token"] = std::string(token);
  file["url"] = "ws://127.0.0.1:" + std::to_string(port) + "/trelk?token=" + std::string(token);
  return common::to_json_text(file);
}

std::optional<std::uint32_t> discovery_file_pid(std::string_view name) {
  if (!name.starts_with(kDiscoveryPrefix)) return std::nullopt;
  std::string_view digits = name.substr(kDiscoveryPrefix.size());
  // Without a second "-" the whole rest is kept, so "vrel-12.json" leaves "12.json", which the
  // full-length check below refuses.
  digits = digits.substr(0, digits.find('-'));
  // std::from_chars takes no leading plus sign, so it is dropped first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The number must use up all the digits: "12x" stops at the x, and 4294967296 is out of range
  // for 32 bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

void clean_discovery_files(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) return;
    const std::string name = common::lossy_utf8(platform::path_to_utf8(entries->path().filename()));
    const auto pid = discovery_file_pid(name);
    if (!pid || platform::process_alive(*pid)) continue;
    // The id parser also accepts "vrel-12", so the suffix needs its own check before anything is
    // deleted.
    if (!name.ends_with(kDiscoverySuffix)) continue;
    // The status of the entry itself: a link named like a discovery file is
    // left alone, and so is whatever it points to.
    std::error_code status_error;
    // The left side fills status_error before the right side reads it, so this order matters.
    if (!std::filesystem::is_regular_file(entries->symlink_status(status_error)) || status_error) continue;
    std::error_code ignored;
    std::filesystem::remove(entries->path(), ignored);
  }
}

void write_discovery_file_in(const std::filesystem::path& folder, std::uint16_t port, std::string_view token,
                             const std::vector<std::string>& origins) {
  if (!platform::ensure_private_dir(folder)) return;
  clean_discovery_files(folder);
  const std::uint32_t pid = platform::current_process_id();
  (void)platform::write_private_file(folder, discovery_file_name(pid, port),
                                     discovery_file_text(pid, port, token, origins));
}

void write_discovery_file(std::uint16_t port, std::string_view token, const std::vector<std::string>& origins) {
#if defined(_WIN32)
  // Only under the user's own LOCALAPPDATA: the log folder's fallback, the
  // temporary folder, can be one that other accounts share (a service's).
  const auto local_app_data = platform::env_var("LOCALAPPDATA");
  // An empty variable counts as a missing one.
  if (!local_app_data || local_app_data->empty()) return;
#endif
  const auto folder = log_dir();
  if (!folder) return;
  write_discovery_file_in(*folder, port, token, origins);
}

}  // namespace host
