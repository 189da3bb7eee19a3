#pragma once
// The circuit netlist ("the IR"): the design's components with their ports,
// the nets joining those ports, and its clocks, read strictly from JSON.
// Every record takes the object form or the array form of its fields in
// the order declared here; keys a record does not have are skipped.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_read.h"

namespace engine {

struct IrPort {
  std::string name;
  std::string dir;
  std::string type;
  std::vector<nlohmann::json> args;
  std::uint32_t width = 0;
  std::string side;
  std::string visibility;
};

struct IrComponent {
  std::string id;
  std::string name;
  std::optional<std::string> parent;  // null and absence both read as none
  std::string kind;
  // Empty: the component is shown and matched by its id.
  std::string label;
  std::vector<std::string> stereotypes;
  // A key repeated in the document keeps its later value.
  std::map<std::string, nlohmann::json> attrs;
  std::vector<IrPort> ports;
  std::vector<nlohmann::json> children;
};

// A component id and one of its port names. Nothing here checks that they
// exist: the engine passes over a member that names nothing.
struct IrNetMember {
  std::string component;
  std::string port;
};

struct IrNet {
  std::string name;
  std::string scope;
  std::vector<std::string> classes;
  std::map<std::string, nlohmann::json> attrs;
  std::vector<IrNetMember> members;
};

struct IrClock {
  std::string name;
  double value = 0.0;
  std::string unit;
};

struct Ir {
  std::string format;  // any text is accepted
  std::string design;
  std::vector<nlohmann::json> stackup;
  std::vector<IrComponent> components;
  std::vector<IrNet> nets;
  std::vector<nlohmann::json> constraints;
  std::vector<IrClock> clocks;
  std::vector<nlohmann::json> elaboration;
};

// The whole document: one root record and nothing but JSON white space
// after it. The error text carries its line and column; callers put their
// own words in front of it.
std::expected<Ir, common::ReadError> read_ir(std::string_view text);

std::expected<Ir, common::ReadError> read_ir_record(const common::Node& node);
std::expected<IrComponent, common::ReadError> read_ir_component(const common::Node& node);
std::expected<IrPort, common::ReadError> read_ir_port(const common::Node& node);
std::expected<IrNet, common::ReadError> read_ir_net(const common::Node& node);
std::expected<IrNetMember, common::ReadError> read_ir_net_member(const common::Node& node);
std::expected<IrClock, common::ReadError> read_ir_clock(const common::Node& node);

}  // namespace engine
