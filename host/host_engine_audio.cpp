// HostEngine: the audio side's per-block context, the recent output samples
// for the editor's scope, and doc.apply with the Sound document it keeps.

#include "host/host_engine.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace host {
namespace {

// The scope's frames start at a rising zero crossing in the first half of
// the latest window, so successive frames of a steady tone line up.
constexpr std::size_t kRecentWindow = 2048;
// The latest possible start is 1023, which leaves at least 2048 - 1023 = 1025 samples to show.
constexpr std::size_t kCrossingSearch = 1024;

// The pointer leads into the state passed in and must not outlive it. Null means there is no "doc"
// key; a stored JSON null still gives a pointer.
const nlohmann::json* document_of(const PluginState& state) {
  if (!state.ext.is_object()) {
    return nullptr;
  }
  const auto found = state.ext.find("doc");
  return found != state.ext.end() ? &*found : nullptr;
}

}  // namespace

AudioContext HostEngine::audio_context(const TransportSnapshot& transport) {
  AudioContext context;
  context.new_matrix = take_new_matrix();
  context.values = values_;
  // Never throws, unlike shared_from_this(): the audio thread must not.
  context.feedback = weak_from_this().lock();
  context.new_document = take_new_document();
  context.transport = transport;
  return context;
}

// The lock covers the copying of the shared pointer; the caller's share keeps the const document
// valid after the lock is gone.
std::optional<std::shared_ptr<const nlohmann::json>> HostEngine::sound_document() {
  auto inner = lock_inner();
  if (inner->last_document == nullptr) {
    return std::nullopt;
  }
  return inner->last_document;
}

std::vector<float> HostEngine::recent_values(std::size_t n) const {
  const std::uint64_t position = recent_position_.load(std::memory_order_acquire);
  // Slots never written read as 0, so a young engine still has a full window.
  // The position wraps modulo 2^64, a multiple of the slot count.
  std::array<float, kRecentWindow> window{};
  // The position is one past the newest sample: at position 5000 the window runs from 2952 to
  // 4999, each index taken modulo the slot count.
  for (std::size_t k = 0; k < kRecentWindow; ++k) {
    window[k] = recent_[(position - kRecentWindow + k) % kRecentSlots].load(std::memory_order_relaxed);
  }
  std::size_t start = 0;
  // Starts at 1 because each test looks back one sample. With -0.1 at 299 and 0.0 at 300 the start
  // is 300; without a crossing, as in silence, it stays 0.
  for (std::size_t i = 1; i < kCrossingSearch; ++i) {
    if (window[i - 1] < 0.0f && window[i] >= 0.0f) {
      start = i;
      break;
    }
  }
  // A caller can get fewer than n values: with start 300, asking for 2048 gives 1748.
  const std::size_t count = std::min(n, kRecentWindow - start);
  return std::vector<float>(window.begin() + static_cast<std::ptrdiff_t>(start),
                            window.begin() + static_cast<std::ptrdiff_t>(start + count));
}

std::expected<std::uint64_t, std::string> HostEngine::apply_doc(const std::map<std::string, double>& set,
                                                                nlohmann::json doc, std::string label,
                                                                Source source) {
  // Without a commit count no conflict can arise, so the refusal's flag is dropped and its message
  // alone is passed on.
  auto applied = apply_doc_checked(std::nullopt, set, std::move(doc), std::move(label), source);
  if (!applied) {
    return std::unexpected(std::move(applied.error().message));
  }
  return *applied;
}

std::expected<std::uint64_t, HostEngine::ApplyDocRefusal> HostEngine::apply_doc_at(
    std::uint64_t commits, const std::map<std::string, double>& set, nlohmann::json doc, std::string label,
    Source source) {
  return apply_doc_checked(commits, set, std::move(doc), std::move(label), source);
}

std::expected<std::uint64_t, HostEngine::ApplyDocRefusal> HostEngine::apply_doc_checked(
    std::optional<std::uint64_t> commits, const std::map<std::string, double>& set, nlohmann::json doc,
    std::string label, Source source) {
  bool conflict = false;
  const auto payload_of = [&](Inner& inner) -> std::expected<nlohmann::json, std::string> {
    // Compared here, on the same Inner the snapshot is taken from. If the caller read 7 and
    // another commit made it 8, the edit is refused with conflict set, which tells a stale count
    // from an unknown key.
    if (commits && inner.commits != *commits) {
      conflict = true;
      return std::unexpected(std::string("the committed state changed"));
    }
    const PluginState snapshot = snapshot_state(inner);
    nlohmann::json next = nlohmann::json::object();
    nlohmann::json prev = nlohmann::json::object();
    for (const auto& [key, value] : set) {
      const ParamDesc* row = row_by_key(key);
      if (row == nullptr) {
        return std::unexpected(fmt::format("unknown param {}", key));
      }
      // A key the snapshot lacks gets its default, so "prev" has a value for each key in "set".
      const auto held = snapshot.params.find(key);
      prev[key] = held != snapshot.params.end() ? held->second : row->default_value;
      next[key] = value;
    }
    const nlohmann::json* prev_doc = document_of(snapshot);
    nlohmann::json payload = nlohmann::json::object();
    payload["set"] = std::move(next);
    payload["prev"] = std::move(prev);
    // Moves out of the captured arguments, so payload_of is good for one call.
    payload["doc"] = std::move(doc);
    payload["prevDoc"] = prev_doc != nullptr ? *prev_doc : nlohmann::json(nullptr);
    payload["label"] = std::move(label);
    return payload;
  };
  // Committed now: a live value would hide them.
  const auto after = [&](ValueMap& live_values, ValueMap&) {
    for (const auto& [key, value] : set) {
      if (const auto live = live_values.find(key); live != live_values.end()) {
        live_values.erase(live);
      }
    }
  };
  auto committed = commit_edit("doc.apply", source, payload_of, after);
  if (!committed) {
    return std::unexpected(ApplyDocRefusal{conflict, std::move(committed.error())});
  }
  if (source == Source::Ui) {
    for (const auto& [key, value] : set) {
      // The row needs no null check: payload_of refuses a key without a row, and a refused edit
      // has already returned above.
      const ParamDesc* row = row_by_key(key);
      notify_host_edit({HostEditKind::Perform, row->id, param_to_normalized(row->id, param_clamp(*row, value))});
    }
  }
  return committed->event.seq;
}

nlohmann::json HostEngine::doc_json() {
  auto inner = lock_inner();
  const PluginState snapshot = snapshot_state(*inner);
  const nlohmann::json* doc = document_of(snapshot);
  // Copied out, because doc points into the local snapshot.
  return doc != nullptr ? *doc : nlohmann::json(nullptr);
}

}  // namespace host
