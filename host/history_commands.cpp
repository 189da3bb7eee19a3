/*
 * Turns the params of the history methods into engine calls and the engine's results into JSON.
 * The readers at the top treat a param of the wrong type like an absent one, the answer helpers
 * pass an engine error through command_error_of, and the handlers join the two. No state is kept
 * here. register_history_handlers must have run before the table can find a handler by its
 * method's name.
 */
#include "host/history_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "host/host_engine.h"
#include "host/vrel_answers.h"

namespace host {
namespace {

// ---- params ----

// 0 stands for a missing count where the method says so.
std::uint64_t count_param(const nlohmann::json& params, std::string_view name, std::uint64_t missing) {
  // A text, -1 or 2.5 is no whole number, so `missing` takes its place: the journal passes its
  // default length, the other callers 0.
  return whole_number(param_member(params, name)).value_or(missing);
}

std::optional<std::string> text_param(const nlohmann::json& params, std::string_view name) {
  const nlohmann::json* value = param_member(params, name);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

// ---- answers ----

nlohmann::json seq_revision_of(const SeqRevision& done) { return seq_revision_json(done.seq, done.revision); }

HistoryAnswer seq_revision_answer(std::expected<SeqRevision, HostError> done) {
  if (!done) {
    return std::unexpected(command_error_of(done.error()));
  }
  return seq_revision_of(*done);
}

HistoryAnswer ok_answer(std::expected<void, HostError> done) {
  if (!done) {
    return std::unexpected(command_error_of(done.error()));
  }
  return nlohmann::json{{"ok", true}};
}

// An empty object when no run was open.
HistoryAnswer browse_keep_answer(HostEngine& engine) {
  // The result has two layers: the outer one holds an engine error, the inner one is empty when
  // there was no run to keep. Both have to be tested before the value is reached.
  const auto kept = engine.browse_keep();
  if (!kept) {
    return std::unexpected(command_error_of(kept.error()));
  }
  return *kept ? seq_revision_of(**kept) : nlohmann::json::object();
}

}  // namespace

CommandError command_error_of(const HostError& error) {
  return CommandError{error.message, std::string(host_error_kind_name(error.kind)), error.code};
}

HistoryAnswer handle_preset_load(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  // A name wins over a path; the end of a run is looked at only without both.
  std::optional<LoadRequest> request;
  // The type is tested and not the content, so an empty `name` still wins over a `path` and goes
  // to the engine as it is.
  if (std::optional<std::string> name = text_param(params, "name")) {
    request = LoadRequest{LoadRequest::PresetName{*std::move(name)}, false};
  } else if (std::optional<std::string> path = text_param(params, "path")) {
    request = LoadRequest{LoadRequest::Path{*std::move(path)}, false};
  }
  if (request) {
    // Set here once for both kinds of request, so a name and a path obey `preview` alike.
    request->preview = flag_param(params, "preview");
    const auto loaded = engine->load_sound_request(*request);
    if (!loaded) {
      return std::unexpected(command_error_of(loaded.error()));
    }
    return seq_revision_json(loaded->seq, loaded->revision);
  }
  // A name of the wrong type counts as absent, so {"name": 5, "end": true} gets here and ends the
  // run.
  if (flag_param(params, "end")) {
    return browse_keep_answer(*engine);
  }
  // The message speaks of a token although none is read here: resolve_file_token has by then put a
  // `path` in its place.
  return std::unexpected(json_error_invalid(kPresetLoadNothingMessage));
}

HistoryAnswer handle_journal(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  // The engine caps the count at 200.
  nlohmann::json rows = nlohmann::json::array();
  for (nlohmann::json& row : engine->journal_entries(count_param(params, "limit", HostEngine::kJournalListDefault))) {
    rows.push_back(std::move(row));
  }
  return rows;
}

HistoryAnswer handle_browse_keep(const std::shared_ptr<HostEngine>& engine, const nlohmann::json&) {
  return browse_keep_answer(*engine);
}

HistoryAnswer handle_group_begin(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  // `label` has to outlive the call, since begin_group is given only a view of its text.
  const std::optional<std::string> label = text_param(params, "label");
  const auto opened = engine->begin_group(label ? std::optional<std::string_view>(*label) : std::nullopt);
  if (!opened) {
    return std::unexpected(command_error_of(opened.error()));
  }
  return nlohmann::json{{"opened", *opened}};
}

HistoryAnswer handle_group_end(const std::shared_ptr<HostEngine>& engine, const nlohmann::json&) {
  return seq_revision_answer(engine->end_group());
}

HistoryAnswer handle_branch_list(const std::shared_ptr<HostEngine>& engine, const nlohmann::json&) {
  return json_array_from_branches(engine->list_branches());
}

HistoryAnswer handle_branch_restore(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  // A missing or mistyped id goes on as 0; whether that names a branch is left to the engine.
  return seq_revision_answer(engine->restore_branch(count_param(params, "id", 0)));
}

HistoryAnswer handle_bookmark_set(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  const std::optional<std::string> name = text_param(params, "name");
  return ok_answer(engine->set_bookmark(count_param(params, "seq", 0),
                                        name ? std::optional<std::string_view>(*name) : std::nullopt));
}

HistoryAnswer handle_bookmark_clear(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  // The outcome of the call is not looked at, so the answer is the same whether or not that seq
  // had a bookmark.
  engine->clear_bookmark(count_param(params, "seq", 0));
  return nlohmann::json{{"ok", true}};
}

HistoryAnswer handle_bookmark_jump(const std::shared_ptr<HostEngine>& engine, const nlohmann::json& params) {
  const auto jumped = engine->jump_to_bookmark(count_param(params, "seq", 0));
  if (!jumped) {
    return std::unexpected(command_error_of(jumped.error()));
  }
  return jumped->to_json_value();
}

void register_history_handlers(ProductHandlerTable& table) {
  // Plain function pointers keep the table constexpr and let one loop enter the handlers, so a new
  // method needs just one more row.
  struct Entry {
    std::string_view name;
    HistoryAnswer (*handler)(const std::shared_ptr<HostEngine>&, const nlohmann::json&);
  };
  // The order the socket's start has always entered them in.
  constexpr Entry kEntries[] = {
      {"preset-load", handle_preset_load},   {"browse-keep", handle_browse_keep},
      {"group-begin", handle_group_begin},   {"group-end", handle_group_end},
      {"branch-list", handle_branch_list},   {"branch-restore", handle_branch_restore},
      {"bookmark-set", handle_bookmark_set}, {"journal", handle_journal},
      {"bookmark-clear", handle_bookmark_clear}, {"bookmark-jump", handle_bookmark_jump},
  };
  for (const Entry& entry : kEntries) {
    table.register_(entry.name, entry.handler);
  }
}

}  // namespace host
