#include "vrel-socket/command.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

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

namespace {

// The params' value out of a tree that is thrown away next: its strings and
// keys are moved, and each subtree is freed once it has been taken, so a
// frame's large strings are held once, never as a second copy.
nlohmann::json take_json(common::Node& node) {
  switch (node.kind()) {
    case common::NodeKind::String: return std::move(std::get<std::string>(node.value));
    case common::NodeKind::Array: {
      auto& elements = std::get<common::Node::Array>(node.value);
      nlohmann::json out = nlohmann::json::array();
      out.get_ref<nlohmann::json::array_t&>().reserve(elements.size());
      for (common::Node& element : elements) {
        out.push_back(take_json(element));
        element.value = std::monostate();
      }
      return out;
    }
    case common::NodeKind::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (common::Member& member : std::get<common::Node::Object>(node.value)) {
        // A later repeated key wins, as in every other reading of a value.
        out[std::move(member.key)] = take_json(member.value);
        member.value.value = std::monostate();
      }
      return out;
    }
    default: return common::node_to_json(node);
  }
}

// An upper bound on the text's elements: every value but the first follows
// a comma or opens a container, and brackets and commas inside strings are
// skipped. No allocation: it runs before the tree is built.
bool within_element_limit(std::string_view text) {
  std::size_t elements = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == '[' || c == '{') {
      if (++elements > kMaxCommandElements) return false;
    }
  }
  return true;
}

}  // namespace

std::expected<TrelkCommand, common::ReadError> read_trelk_command(std::string_view text) {
  if (!within_element_limit(text)) {
    return std::unexpected(common::ReadError{"a command holds at most " + std::to_string(kMaxCommandElements) +
                                             " elements"});
  }
  auto root = common::parse_json(text);
  if (!root) return std::unexpected(std::move(root.error()));
  TrelkCommand command;
  const common::Node* params = nullptr;
  auto read_target = common::optional_of(&common::read_string);
  // The params are only found here and taken below, once nothing else can
  // fail: read as a copy they would double the frame's largest values.
  const common::FieldReader find_params = [&params](const common::Node& node)
      -> std::expected<void, common::ReadError> {
    params = &node;
    return {};
  };
  auto read = common::read_record(
      *root, "struct TrelkCommand",
      {{"id", common::into(command.id)},
       {"method", common::into(command.method)},
       {"target", common::into(command.target, read_target), common::Presence::OptionalInObject},
       {"params", find_params}});
  if (!read) return std::unexpected(std::move(read.error()));
  // The tree is this function's own; the reader only saw it as const.
  if (params != nullptr) command.params = take_json(const_cast<common::Node&>(*params));
  return command;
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
