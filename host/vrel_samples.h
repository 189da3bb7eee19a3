#pragma once
// The socket's "samples-" methods over the instance's sample library, and
// the three whose work goes on elsewhere: a folder pick, a rescan and the
// reopening of the folder used last. What a scan or a pick produces later
// reaches the editor as "plugin.samples" events. Scans run on detached
// threads of their own, never on the socket's workers; the library's work
// is in sample_library.h and sample_commands.h.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/vrel_dispatch.h"

namespace host {

// Publishes each progress report of a scan as a "plugin.samples" event of
// the instance.
using SamplesReporter = std::function<void(nlohmann::json report)>;
SamplesReporter make_samples_reporter(const VrelContext& socket, std::shared_ptr<HostEngine> engine);

// The file of the sample with that id in the instance's open library; none
// when no folder is open or the id is not listed.
std::optional<std::filesystem::path> find_sample(HostEngine& engine, std::string_view id);

MethodAnswer samples_state_method(const MethodCall& call);
// samples-search, -tag, -kit, -slot, -load-kit and -audition.
MethodAnswer samples_library_method(const MethodCall& call);
// Answers `picking` true; the picked folder is scanned later.
MethodAnswer samples_pick_request(const MethodCall& call);
// Answers `scanning` true; a thread rescans the open folder.
MethodAnswer start_samples_rescan(const MethodCall& call);
// Reopens the folder used last, rescanning it on a thread, and answers the
// library state at once.
MethodAnswer reopen_last_samples_folder(const MethodCall& call);

inline constexpr std::string_view kScanFailedMessage = "the scan of that folder failed";
inline constexpr std::string_view kSpawnFailedMessage = "failed to spawn thread";

// The picked-folder thread's work: opens the folder as the instance's
// library, scanning it, and publishes what that answers.
void open_picked_samples_folder(const VrelContext& socket, const std::shared_ptr<HostEngine>& engine,
                                const std::filesystem::path& folder);

}  // namespace host
