#include "vrel-socket/command.h"

#include <algorithm>
#include <utility>

namespace vrel {

std::string_view TrelkCommand::namespace_() const {
  const std::string_view method_text = method;
  return method_text.substr(0, method_text.find('.'));
}

std::string_view TrelkCommand::action() const {
  const std::string_view method_text = method;
  const std::size_t dot = method_text.find('.');
  return dot == std::string_view::npos ? std::string_view() : method_text.substr(dot + 1);
}

std::expected<TrelkCommand, common::ReadError> read_trelk_command(std::string_view text) {
  return common::read_json_text(text, [](const common::Node& node) -> std::expected<TrelkCommand, common::ReadError> {
    TrelkCommand command;
    auto read_target = common::optional_of(&common::read_string);
    auto read = common::read_record(
        node, "struct TrelkCommand",
        {{"id", common::into(command.id)},
         {"method", common::into(command.method)},
         {"target", common::into(command.target, read_target), common::Presence::OptionalInObject},
         {"params", common::into(command.params)}});
    if (!read) return std::unexpected(std::move(read.error()));
    return command;
  });
}

namespace {

bool is_method_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

}  // namespace

bool check_command(const TrelkCommand& command) {
  if (command.id.size() > kMaxIdBytes) return false;
  if (command.method.size() > kMaxMethodBytes) return false;
  if (!std::all_of(command.method.begin(), command.method.end(), is_method_byte)) return false;
  if (command.params.is_null()) return true;
  if (!command.params.is_object()) return false;
  for (const auto& [key, value] : command.params.items()) {
    if (value.is_string() && value.get_ref<const std::string&>().size() > kMaxParamStringBytes) return false;
  }
  return true;
}

}  // namespace vrel
