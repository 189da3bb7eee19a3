// The control socket's command frame: any text through the frame reader,
// then what a connection does with a command that reads: the shape check,
// the hold change, its namespace and action, and its reply written back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_target.h"
#include "vrel-socket/command.h"
#include "vrel-socket/held_gestures.h"
#include "vrel-socket/socket_frames.h"

namespace fuzz_vrel_frame {

int test_one_input(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto command = vrel::read_trelk_command(text);
  fuzz::require_reason(command);
  // A refused text is a normal outcome and ends the run here; everything below may then
  // dereference the command.
  if (!command) return 0;

  const std::string_view ns = command->namespace_();
  const std::string_view action = command->action();
  const std::string_view method = command->method;
  if (method.find('.') == std::string_view::npos) {
    fuzz::require(ns == method && action.empty(), "a method without a dot is all namespace");
  } else {
    // With "plugin.begin.x" the namespace is "plugin" and the action "begin.x": 6 + 1 + 7 gives
    // the method's 14 characters.
    fuzz::require(ns.size() + 1 + action.size() == method.size(), "namespace and action split the method at a dot");
    // The length check above has to come first: it makes the namespace shorter than the method, so
    // the index stays in range.
    fuzz::require(method[ns.size()] == '.' && ns.find('.') == std::string_view::npos,
                  "the namespace ends at the first dot");
  }

  const bool valid = vrel::check_command(*command);
  // Only one direction is checked, and a command that fails the shape check still goes on to the
  // hold and reply checks.
  if (valid) {
    fuzz::require(command->id.size() <= vrel::kMaxIdBytes, "a valid id fits");
    fuzz::require(command->params.is_null() || command->params.is_object(), "valid params are null or an object");
  }

  if (const auto change = vrel::hold_change_of(*command)) {
    fuzz::require(method.starts_with("plugin."), "only the plugin namespace holds gestures");
    fuzz::require(command->params.is_object(), "a hold change comes from params that are an object");
    vrel::HeldSet held;
    std::size_t released = 0;
    // Adds up the pairs over both calls below, the update and the final release, so a pair handed
    // out twice would show as 2.
    const vrel::ReleaseHook hook = [&released](const std::vector<vrel::HeldGesture>& pairs) {
      released += pairs.size();
    };
    held.update(*change, vrel::SocketReply{command->id, nlohmann::json{{"opened", true}}}, hook);
    // The bool counts as 1 or 0, so a begin or set must leave exactly one pair and every other
    // kind none.
    fuzz::require(held.size() == (change->kind == vrel::HoldKind::Begin || change->kind == vrel::HoldKind::Set),
                  "an answered begin or set holds its pair");
    held.release_all(hook);
    fuzz::require(held.empty() && released <= 1, "the end releases what was held");
  }

  // The reader takes only UTF-8, so a command's own values always write.
  const auto reply = vrel::encode_reply(vrel::SocketReply{command->id, command->params});
  fuzz::require(reply.has_value(), "a command's own values can be written back");
  const auto read_back = common::parse_json(*reply);
  fuzz::require(read_back.has_value(), "a written reply is JSON");
  // Values are compared, not text, so spacing and key order in the written reply do not matter.
  const nlohmann::json echoed = common::node_to_json(*read_back);
  fuzz::require(echoed.at("id") == command->id && echoed.at("result") == command->params,
                "a written reply reads back as the same id and value");
  return 0;
}

// Initialising this constant is what registers the target; no code here reads it, hence the
// attribute.
[[maybe_unused]] const bool added = fuzz::add_target({"vrel_frame", test_one_input, nullptr});

}  // namespace fuzz_vrel_frame
