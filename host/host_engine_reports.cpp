// The editor's hello message and the reports beside it: journal listing,
// transport and meters, and the transport hand-over from the audio thread.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "host/host_engine.h"
#include "host/journal.h"

namespace host {
namespace {

constexpr std::string_view kReportsTarget = "trelk_plugin_host::engine";

// A poisoned transport lock means a failure escaped while a snapshot was
// being copied; a report built on it could lie about the host's position.
[[noreturn]] void transport_poisoned() {
  common::log_error(kReportsTarget, "a lock of the host engine is poisoned", {{"lock", "transport"}});
  std::fputs("host engine: the transport lock is poisoned\n", stderr);
  std::abort();
}

nlohmann::json number_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json participant_json(const vrel::Participant& participant) {
  return nlohmann::json{{"kind", participant.kind == vrel::ParticipantKind::Ai ? "Ai" : "User"},
                        {"id", participant.id}};
}

}  // namespace

nlohmann::json HostEngine::hello_json() {
  nlohmann::json hello = nlohmann::json::object();
  hello["instance"] = instance_id_;
  hello["format"] = plugin_format_name(static_cast<std::uint8_t>(format_));
  hello["host"] = host_name();
  hello["product"] = descriptor_.id;
  hello["kind"] = plugin_kind_name(descriptor_.kind);
  hello["name"] = descriptor_.name;
  hello["vendor"] = descriptor_.vendor;
  hello["version"] = descriptor_.version;
  // The socket's port is a TCP port: its low 16 bits are all there is.
  hello["vrelPort"] = static_cast<std::uint16_t>(socket_port());
  hello["seq"] = revision();
  hello["revision"] = event_seq_.load(std::memory_order_acquire);
  hello["state"] = reported_state().to_json_value();
  hello["params"] = json_array_from_params(rows_);
  hello["jacks"] = nlohmann::json{{"outputs", json_array_from_strings(descriptor_.outputs)},
                                  {"inputs", json_array_from_strings(descriptor_.inputs)}};
  nlohmann::json names = nlohmann::json::array();
  for (const Preset& preset : presets_) {
    names.push_back(preset.name);
  }
  hello["presets"] = std::move(names);
  if (const std::optional<BrowseSummary> browse = browse_summary()) hello["browse"] = browse->to_json_value();
  hello["history"] = history().to_json_value();
  hello["transport"] = transport_json();
  hello["meter"] = meter_json();
  hello["step"] = step();
  hello["editorSize"] = nlohmann::json::array({descriptor_.editor_width, descriptor_.editor_height});
  return hello;
}

std::vector<nlohmann::json> HostEngine::journal_entries(std::uint64_t limit) {
  const std::uint64_t count = std::min(limit, kJournalListCap);
  std::vector<nlohmann::json> rows;
  auto inner = lock_inner();
  const std::vector<vrel::CommittedEntry>& history = inner->store.history();
  if (product_table_) {
    // The product renders its own rows; without its hook there is nobody
    // to render them.
    if (!product_hook_) return rows;
    const JournalState& journal = inner->journal;
    std::vector<JournalListRow> listed;
    const auto add = [&](const RowCost& cost, bool undone) {
      const auto found = std::lower_bound(history.begin(), history.end(), cost.seq,
                                          [](const vrel::CommittedEntry& row, std::uint64_t seq) { return row.seq < seq; });
      if (found != history.end() && found->seq == cost.seq) listed.push_back(JournalListRow{&*found, undone});
    };
    // The count is taken before rows gone from the store are dropped.
    std::uint64_t taken = 0;
    for (const RowCost& cost : journal.redo_rows) {
      if (taken++ < count) add(cost, true);
    }
    for (auto it = journal.rows.rbegin(); it != journal.rows.rend(); ++it) {
      if (taken++ < count) add(*it, false);
    }
    return journal_rows_to_json(listed, *product_hook_);
  }
  rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, history.size())));
  for (auto it = history.rbegin(); it != history.rend() && rows.size() < count; ++it) {
    const vrel::JournalEntry& entry = it->entry;
    rows.push_back(nlohmann::json{{"seq", it->seq},
                                  {"type", entry.type_},
                                  {"ts", entry.ts},
                                  {"participant", participant_json(entry.participant)},
                                  {"reversible", entry.reversible},
                                  {"payload", entry.payload}});
  }
  return rows;
}

TransportSnapshot HostEngine::transport_snapshot() {
  auto guard = transport_.lock();
  if (guard.was_poisoned()) {
    transport_poisoned();
  }
  return *guard;
}

void HostEngine::store_transport(const TransportSnapshot& snapshot) {
  // The audio thread never waits: a reader holding the lock costs this
  // block's snapshot, and the next block brings a fresh one.
  auto guard = transport_.try_lock();
  if (!guard || guard->was_poisoned()) {
    return;
  }
  **guard = snapshot;
}

nlohmann::json HostEngine::transport_json() {
  const TransportSnapshot t = transport_snapshot();
  const bool valid = t.has_context != 0;
  const double seconds = t.sample_rate > 0.0 ? static_cast<double>(t.sample_position) / t.sample_rate : 0.0;
  nlohmann::json beat(nullptr);
  if (std::isfinite(t.position)) {
    beat = t.position;
  } else if (valid && t.tempo > 0.0 && t.sample_rate > 0.0) {
    // Hosts that keep no musical position still give tempo and samples.
    beat = number_or_null(t.tempo * seconds / 60.0);
  }
  return nlohmann::json{{"valid", valid},
                        {"playing", t.playing != 0},
                        {"tempo", number_or_null(t.tempo)},
                        {"sampleRate", number_or_null(t.sample_rate)},
                        {"positionSamples", t.sample_position},
                        {"positionSeconds", number_or_null(seconds)},
                        {"beat", std::move(beat)}};
}

nlohmann::json HostEngine::meter_json() const {
  nlohmann::json meter{{"in", number_or_null(static_cast<double>(meter_in()))},
                       {"out", number_or_null(static_cast<double>(meter_out()))}};
  // The stored count is one more than the reported one, so that 0 can mean
  // that the audio side has not reported yet.
  if (const std::uint32_t voices = voices_reported(); voices != 0) {
    meter["voices"] = voices - 1;
  }
  return meter;
}

}  // namespace host
