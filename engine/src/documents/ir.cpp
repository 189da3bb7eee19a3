/*
 * Turns netlist JSON text into an Ir tree. read_ir passes the text and the root reader to the
 * shared JSON code; each record reader then pairs its keys with the fields they fill and names the
 * reader for each nested record list, so control descends from the root to components and their
 * ports, nets and their members, and clocks. A reader fills a local value and returns it after the
 * whole record has read. On failure it moves the error up instead, so a partly filled record never
 * reaches a caller.
 */
#include "engine/src/documents/ir.h"

#include <utility>

namespace engine {

using common::into;
using common::Node;
using common::Presence;
using common::ReadError;
using common::seq_of;

std::expected<Ir, ReadError> read_ir(std::string_view text) {
  return common::read_json_text(text, read_ir_record);
}

std::expected<Ir, ReadError> read_ir_record(const Node& node) {
  Ir ir;
  // The entries must stay in the order the header declares the fields, because the array form is
  // matched by position: swapping two entries would put array values in the wrong fields while the
  // object form still worked.
  auto read = common::read_record(
      node, "struct Ir",
      {{"format", into(ir.format)},
       {"design", into(ir.design)},
       {"stackup", into(ir.stackup), Presence::Optional},
       {"components", into(ir.components, seq_of(&read_ir_component))},
       {"nets", into(ir.nets, seq_of(&read_ir_net))},
       {"constraints", into(ir.constraints), Presence::Optional},
       {"clocks", into(ir.clocks, seq_of(&read_ir_clock)), Presence::Optional},
       {"elaboration", into(ir.elaboration), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return ir;
}

std::expected<IrComponent, ReadError> read_ir_component(const Node& node) {
  IrComponent component;
  // Without "id", "name" or "kind" the component is refused. Other fields keep the header's
  // defaults when their key is absent. "children" stays raw JSON; no component reader descends
  // into it.
  auto read = common::read_record(
      node, "struct IrComponent",
      {{"id", into(component.id)},
       {"name", into(component.name)},
       {"parent", into(component.parent), Presence::Optional},
       {"kind", into(component.kind)},
       {"label", into(component.label), Presence::Optional},
       {"stereotypes", into(component.stereotypes), Presence::Optional},
       {"attrs", into(component.attrs), Presence::Optional},
       {"ports", into(component.ports, seq_of(&read_ir_port)), Presence::Optional},
       {"children", into(component.children), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return component;
}

std::expected<IrPort, ReadError> read_ir_port(const Node& node) {
  IrPort port;
  // {"name": "A"} is enough: width stays 0 and the texts and args stay empty.
  auto read = common::read_record(node, "struct IrPort",
                                  {{"name", into(port.name)},
                                   {"dir", into(port.dir), Presence::Optional},
                                   {"type", into(port.type), Presence::Optional},
                                   {"args", into(port.args), Presence::Optional},
                                   {"width", into(port.width), Presence::Optional},
                                   {"side", into(port.side), Presence::Optional},
                                   {"visibility", into(port.visibility), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return port;
}

std::expected<IrNet, ReadError> read_ir_net(const Node& node) {
  IrNet net;
  // A net without "members" reads as one that joins nothing.
  auto read = common::read_record(
      node, "struct IrNet",
      {{"name", into(net.name)},
       {"scope", into(net.scope), Presence::Optional},
       {"classes", into(net.classes), Presence::Optional},
       {"attrs", into(net.attrs), Presence::Optional},
       {"members", into(net.members, seq_of(&read_ir_net_member)), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return net;
}

std::expected<IrNetMember, ReadError> read_ir_net_member(const Node& node) {
  IrNetMember member;
  // Both halves are required, so {"component": "U1"} alone fails, and the error passes up through
  // the net to the whole document.
  auto read = common::read_record(node, "struct IrNetMember",
                                  {{"component", into(member.component)},
                                   {"port", into(member.port)}});
  if (!read) return std::unexpected(std::move(read.error()));
  return member;
}

std::expected<IrClock, ReadError> read_ir_clock(const Node& node) {
  IrClock clock;
  // The value is stored as written and no unit is applied to it here; without "unit" that text is
  // empty.
  auto read = common::read_record(node, "struct IrClock",
                                  {{"name", into(clock.name)},
                                   {"value", into(clock.value)},
                                   {"unit", into(clock.unit), Presence::Optional}});
  if (!read) return std::unexpected(std::move(read.error()));
  return clock;
}

}  // namespace engine
