#!/usr/bin/env python3
"""Writes builtin_netlist.cpp, the circuit netlist the module carries.

The document is built from the two tables below and pretty-printed in the
form the module ships (two-space indent, keys in record order, a line feed
at the end); its size is checked so that a slip in a table cannot pass
unnoticed. Run it after editing a table and commit both files; the build
only compiles the generated .cpp.

    python3 engine/src/builtins/tools/make_builtin_netlist.py
"""

import json
import pathlib
import sys

# Every port of a component: inputs first, then outputs, in table order.
# (id, class, inputs, outputs); the class is the second stereotype.
COMPONENTS = [
    ("PANEL",               "Input",       "", "MODE SPLIT BALANCE PART_DETUNE MASTER"),
    ("KEYBOARD",            "Input",       "", "NOTE VELOCITY GATE"),
    ("MODE_ROUTER",         "Router",      "NOTE VELOCITY MODE SPLIT", "NOTE_A NOTE_B"),
    ("VOICE_POOL",          "Synthesizer", "NOTE_A NOTE_B PART_DETUNE MOD_A MOD_B", "VOICE_A VOICE_B"),
    ("PEL_VOICES",          "Router",      "NOTE VELOCITY", "GATE KEY"),
    ("PEL_MODULATORS",      "Lfo",         "GATE KEY", "OUT"),
    ("PEL_PERFORMANCE",     "Input",       "", "OUT"),
    ("PEL_MATRIX",          "Router",      "MODS PERF", "ROUTE_A ROUTE_B"),
    ("OSC_1_A",             "Oscillator",  "VOICE LFO_PITCH", "OUT"),
    ("OSC_2_A",             "Oscillator",  "VOICE OSC1_SYNC LFO_PITCH", "OUT"),
    ("MIXER_A",             "Mixer",       "OSC1 OSC2", "MIX"),
    ("FILTER_LEFT_A",       "Filter",      "IN FENV LFO_FILTER", "OUT"),
    ("FILTER_RIGHT_A",      "Filter",      "IN FENV LFO_FILTER", "OUT"),
    ("FILTER_ENVELOPE_A",   "Envelope",    "GATE", "ENV"),
    ("AMP_ENVELOPE_A",      "Envelope",    "GATE", "ENV"),
    ("LFO_A",               "Lfo",         "VOICE", "OUT"),
    ("PART_OUT_A",          "Amplifier",   "LEFT RIGHT AENV LFO_AMP PEL", "OUT_L OUT_R"),
    ("OSC_1_B",             "Oscillator",  "VOICE LFO_PITCH", "OUT"),
    ("OSC_2_B",             "Oscillator",  "VOICE OSC1_SYNC LFO_PITCH", "OUT"),
    ("MIXER_B",             "Mixer",       "OSC1 OSC2", "MIX"),
    ("FILTER_LEFT_B",       "Filter",      "IN FENV LFO_FILTER", "OUT"),
    ("FILTER_RIGHT_B",      "Filter",      "IN FENV LFO_FILTER", "OUT"),
    ("FILTER_ENVELOPE_B",   "Envelope",    "GATE", "ENV"),
    ("AMP_ENVELOPE_B",      "Envelope",    "GATE", "ENV"),
    ("LFO_B",               "Lfo",         "VOICE", "OUT"),
    ("PART_OUT_B",          "Amplifier",   "LEFT RIGHT AENV LFO_AMP PEL", "OUT_L OUT_R"),
    ("STRIP_A",             "Mixer",       "IN_L IN_R BALANCE", "OUT_L OUT_R SEND_DIST SEND_SPRING SEND_DELAY SEND_AUX"),
    ("STRIP_B",             "Mixer",       "IN_L IN_R BALANCE", "OUT_L OUT_R SEND_DIST SEND_SPRING SEND_DELAY SEND_AUX"),
    ("DISTORTION",          "Effect",      "IN_A IN_B", "RETURN"),
    ("SPRING_TANK",         "Effect",      "IN_A IN_B", "RETURN"),
    ("DELAY",               "Delay",       "IN_A IN_B", "RETURN"),
    ("CONSOLE_BUS",         "Mixer",       "A_L A_R B_L B_R DISTORTION SPRING DELAY AUX", "MIX_L MIX_R"),
    ("MASTER_FILTER_LEFT",  "Filter",      "IN FENV LFO", "OUT"),
    ("MASTER_FILTER_RIGHT", "Filter",      "IN FENV LFO", "OUT"),
    ("MASTER_FILTER_ENV",   "Envelope",    "GATE", "ENV"),
    ("MASTER_FILTER_LFO",   "Lfo",         "", "OUT"),
    ("PEL_SOURCE_1_A",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SOURCE_2_A",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SOURCE_3_A",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SUB_A",           "Oscillator",  "VOICE", "OUT"),
    ("PEL_NOISE_A",         "Oscillator",  "VOICE", "OUT"),
    ("PEL_CORE_A",          "Filter",      "FRONT S1 S2 S3 SUB NOISE", "F1_IN"),
    ("PEL_FILTER_2_A",      "Filter",      "IN", "OUT"),
    ("PEL_SOURCE_1_B",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SOURCE_2_B",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SOURCE_3_B",      "Oscillator",  "VOICE", "OUT"),
    ("PEL_SUB_B",           "Oscillator",  "VOICE", "OUT"),
    ("PEL_NOISE_B",         "Oscillator",  "VOICE", "OUT"),
    ("PEL_CORE_B",          "Filter",      "FRONT S1 S2 S3 SUB NOISE", "F1_IN"),
    ("PEL_FILTER_2_B",      "Filter",      "IN", "OUT"),
    ("PEL_ARP_A",           "Sequencer",   "NOTE", "NOTES"),
    ("PEL_RACK_A",          "Effect",      "IN_L IN_R", "OUT_L OUT_R"),
    ("PEL_ARP_B",           "Sequencer",   "NOTE", "NOTES"),
    ("PEL_RACK_B",          "Effect",      "IN_L IN_R", "OUT_L OUT_R"),
    ("PEL_RACK_AUX",        "Effect",      "SEND_A SEND_B", "RETURN"),
    ("PEL_RACK_MASTER",     "Effect",      "IN_L IN_R", "OUT_L OUT_R"),
    ("OUTPUT",              "Output",      "L R MASTER", "MAIN_L MAIN_R"),
    ("AUDIO_OUT",           "Output",      "L R", ""),
]

# Each net's first member is the output driving it, the rest the inputs it
# feeds. (name, driver, receivers), members as COMPONENT.PORT.
NETS = [
    ("KB_NOTE",           "KEYBOARD.NOTE",           "MODE_ROUTER.NOTE PEL_VOICES.NOTE"),
    ("KB_VELOCITY",       "KEYBOARD.VELOCITY",       "MODE_ROUTER.VELOCITY PEL_VOICES.VELOCITY"),
    ("PEL_GATE",          "PEL_VOICES.GATE",         "PEL_MODULATORS.GATE"),
    ("PEL_KEY",           "PEL_VOICES.KEY",          "PEL_MODULATORS.KEY"),
    ("PEL_MODS",          "PEL_MODULATORS.OUT",      "PEL_MATRIX.MODS"),
    ("PEL_PERF",          "PEL_PERFORMANCE.OUT",     "PEL_MATRIX.PERF"),
    ("PEL_ROUTE_A",       "PEL_MATRIX.ROUTE_A",      "VOICE_POOL.MOD_A"),
    ("PEL_ROUTE_B",       "PEL_MATRIX.ROUTE_B",      "VOICE_POOL.MOD_B"),
    ("MODE",              "PANEL.MODE",              "MODE_ROUTER.MODE"),
    ("SPLIT",             "PANEL.SPLIT",             "MODE_ROUTER.SPLIT"),
    ("PART_DETUNE",       "PANEL.PART_DETUNE",       "VOICE_POOL.PART_DETUNE"),
    ("BALANCE",           "PANEL.BALANCE",           "STRIP_A.BALANCE STRIP_B.BALANCE"),
    ("MASTER",            "PANEL.MASTER",            "OUTPUT.MASTER"),
    ("NOTE_A",            "MODE_ROUTER.NOTE_A",      "PEL_ARP_A.NOTE"),
    ("ARP_A",             "PEL_ARP_A.NOTES",         "VOICE_POOL.NOTE_A"),
    ("VOICE_A",           "VOICE_POOL.VOICE_A",      "OSC_1_A.VOICE OSC_2_A.VOICE FILTER_ENVELOPE_A.GATE AMP_ENVELOPE_A.GATE LFO_A.VOICE PEL_SOURCE_1_A.VOICE PEL_SOURCE_2_A.VOICE PEL_SOURCE_3_A.VOICE PEL_SUB_A.VOICE PEL_NOISE_A.VOICE"),
    ("OSC1_A",            "OSC_1_A.OUT",             "OSC_2_A.OSC1_SYNC MIXER_A.OSC1"),
    ("OSC2_A",            "OSC_2_A.OUT",             "MIXER_A.OSC2"),
    ("MIX_A",             "MIXER_A.MIX",             "FILTER_LEFT_A.IN FILTER_RIGHT_A.IN PEL_CORE_A.FRONT"),
    ("FENV_A",            "FILTER_ENVELOPE_A.ENV",   "FILTER_LEFT_A.FENV FILTER_RIGHT_A.FENV"),
    ("AENV_A",            "AMP_ENVELOPE_A.ENV",      "PART_OUT_A.AENV"),
    ("LFO_A",             "LFO_A.OUT",               "OSC_1_A.LFO_PITCH OSC_2_A.LFO_PITCH FILTER_LEFT_A.LFO_FILTER FILTER_RIGHT_A.LFO_FILTER PART_OUT_A.LFO_AMP"),
    ("FL_A",              "FILTER_LEFT_A.OUT",       "PART_OUT_A.LEFT"),
    ("FR_A",              "FILTER_RIGHT_A.OUT",      "PART_OUT_A.RIGHT"),
    ("OUT_A_L",           "PART_OUT_A.OUT_L",        "PEL_RACK_A.IN_L"),
    ("OUT_A_R",           "PART_OUT_A.OUT_R",        "PEL_RACK_A.IN_R"),
    ("RACK_A_L",          "PEL_RACK_A.OUT_L",        "STRIP_A.IN_L"),
    ("RACK_A_R",          "PEL_RACK_A.OUT_R",        "STRIP_A.IN_R"),
    ("STRIP_A_L",         "STRIP_A.OUT_L",           "CONSOLE_BUS.A_L"),
    ("STRIP_A_R",         "STRIP_A.OUT_R",           "CONSOLE_BUS.A_R"),
    ("NOTE_B",            "MODE_ROUTER.NOTE_B",      "PEL_ARP_B.NOTE"),
    ("ARP_B",             "PEL_ARP_B.NOTES",         "VOICE_POOL.NOTE_B"),
    ("VOICE_B",           "VOICE_POOL.VOICE_B",      "OSC_1_B.VOICE OSC_2_B.VOICE FILTER_ENVELOPE_B.GATE AMP_ENVELOPE_B.GATE LFO_B.VOICE PEL_SOURCE_1_B.VOICE PEL_SOURCE_2_B.VOICE PEL_SOURCE_3_B.VOICE PEL_SUB_B.VOICE PEL_NOISE_B.VOICE"),
    ("OSC1_B",            "OSC_1_B.OUT",             "OSC_2_B.OSC1_SYNC MIXER_B.OSC1"),
    ("OSC2_B",            "OSC_2_B.OUT",             "MIXER_B.OSC2"),
    ("MIX_B",             "MIXER_B.MIX",             "FILTER_LEFT_B.IN FILTER_RIGHT_B.IN PEL_CORE_B.FRONT"),
    ("FENV_B",            "FILTER_ENVELOPE_B.ENV",   "FILTER_LEFT_B.FENV FILTER_RIGHT_B.FENV"),
    ("AENV_B",            "AMP_ENVELOPE_B.ENV",      "PART_OUT_B.AENV"),
    ("LFO_B",             "LFO_B.OUT",               "OSC_1_B.LFO_PITCH OSC_2_B.LFO_PITCH FILTER_LEFT_B.LFO_FILTER FILTER_RIGHT_B.LFO_FILTER PART_OUT_B.LFO_AMP"),
    ("FL_B",              "FILTER_LEFT_B.OUT",       "PART_OUT_B.LEFT"),
    ("FR_B",              "FILTER_RIGHT_B.OUT",      "PART_OUT_B.RIGHT"),
    ("OUT_B_L",           "PART_OUT_B.OUT_L",        "PEL_RACK_B.IN_L"),
    ("OUT_B_R",           "PART_OUT_B.OUT_R",        "PEL_RACK_B.IN_R"),
    ("RACK_B_L",          "PEL_RACK_B.OUT_L",        "STRIP_B.IN_L"),
    ("RACK_B_R",          "PEL_RACK_B.OUT_R",        "STRIP_B.IN_R"),
    ("STRIP_B_L",         "STRIP_B.OUT_L",           "CONSOLE_BUS.B_L"),
    ("STRIP_B_R",         "STRIP_B.OUT_R",           "CONSOLE_BUS.B_R"),
    ("SEND_DIST_A",       "STRIP_A.SEND_DIST",       "DISTORTION.IN_A"),
    ("SEND_SPRING_A",     "STRIP_A.SEND_SPRING",     "SPRING_TANK.IN_A"),
    ("SEND_DELAY_A",      "STRIP_A.SEND_DELAY",      "DELAY.IN_A"),
    ("SEND_AUX_A",        "STRIP_A.SEND_AUX",        "PEL_RACK_AUX.SEND_A"),
    ("SEND_DIST_B",       "STRIP_B.SEND_DIST",       "DISTORTION.IN_B"),
    ("SEND_SPRING_B",     "STRIP_B.SEND_SPRING",     "SPRING_TANK.IN_B"),
    ("SEND_DELAY_B",      "STRIP_B.SEND_DELAY",      "DELAY.IN_B"),
    ("SEND_AUX_B",        "STRIP_B.SEND_AUX",        "PEL_RACK_AUX.SEND_B"),
    ("RETURN_DISTORTION", "DISTORTION.RETURN",       "CONSOLE_BUS.DISTORTION"),
    ("RETURN_SPRING",     "SPRING_TANK.RETURN",      "CONSOLE_BUS.SPRING"),
    ("RETURN_DELAY",      "DELAY.RETURN",            "CONSOLE_BUS.DELAY"),
    ("RETURN_AUX",        "PEL_RACK_AUX.RETURN",     "CONSOLE_BUS.AUX"),
    ("BUS_L",             "CONSOLE_BUS.MIX_L",       "MASTER_FILTER_LEFT.IN"),
    ("BUS_R",             "CONSOLE_BUS.MIX_R",       "MASTER_FILTER_RIGHT.IN"),
    ("MF_L",              "MASTER_FILTER_LEFT.OUT",  "PEL_RACK_MASTER.IN_L"),
    ("RACKM_L",           "PEL_RACK_MASTER.OUT_L",   "OUTPUT.L"),
    ("RACKM_R",           "PEL_RACK_MASTER.OUT_R",   "OUTPUT.R"),
    ("MF_GATE",           "KEYBOARD.GATE",           "MASTER_FILTER_ENV.GATE"),
    ("MF_ENV",            "MASTER_FILTER_ENV.ENV",   "MASTER_FILTER_LEFT.FENV MASTER_FILTER_RIGHT.FENV"),
    ("MF_LFO",            "MASTER_FILTER_LFO.OUT",   "MASTER_FILTER_LEFT.LFO MASTER_FILTER_RIGHT.LFO"),
    ("MF_R",              "MASTER_FILTER_RIGHT.OUT", "PEL_RACK_MASTER.IN_R"),
    ("PEL_S1_A",          "PEL_SOURCE_1_A.OUT",      "PEL_CORE_A.S1"),
    ("PEL_S2_A",          "PEL_SOURCE_2_A.OUT",      "PEL_CORE_A.S2"),
    ("PEL_S3_A",          "PEL_SOURCE_3_A.OUT",      "PEL_CORE_A.S3"),
    ("PEL_SUBO_A",        "PEL_SUB_A.OUT",           "PEL_CORE_A.SUB"),
    ("PEL_NOISEO_A",      "PEL_NOISE_A.OUT",         "PEL_CORE_A.NOISE"),
    ("PEL_F1_A",          "PEL_CORE_A.F1_IN",        "PEL_FILTER_2_A.IN"),
    ("PEL_F2O_A",         "PEL_FILTER_2_A.OUT",      "PART_OUT_A.PEL"),
    ("PEL_S1_B",          "PEL_SOURCE_1_B.OUT",      "PEL_CORE_B.S1"),
    ("PEL_S2_B",          "PEL_SOURCE_2_B.OUT",      "PEL_CORE_B.S2"),
    ("PEL_S3_B",          "PEL_SOURCE_3_B.OUT",      "PEL_CORE_B.S3"),
    ("PEL_SUBO_B",        "PEL_SUB_B.OUT",           "PEL_CORE_B.SUB"),
    ("PEL_NOISEO_B",      "PEL_NOISE_B.OUT",         "PEL_CORE_B.NOISE"),
    ("PEL_F1_B",          "PEL_CORE_B.F1_IN",        "PEL_FILTER_2_B.IN"),
    ("PEL_F2O_B",         "PEL_FILTER_2_B.OUT",      "PART_OUT_B.PEL"),
    ("MAIN_L",            "OUTPUT.MAIN_L",           "AUDIO_OUT.L"),
    ("MAIN_R",            "OUTPUT.MAIN_R",           "AUDIO_OUT.R"),
]

EXPECTED_SIZE = 88210


def port(name, direction):
    return {
        "name": name,
        "dir": direction,
        "type": "Signal",
        "args": [],
        "width": 1,
        "side": "left" if direction == "in" else "right",
        "visibility": "public",
    }


def component(ident, cls, inputs, outputs):
    return {
        "id": ident,
        "name": ident,
        "parent": None,
        "kind": "primitive",
        "label": ident,
        "stereotypes": ["Block", cls],
        "attrs": {},
        "ports": [port(p, "in") for p in inputs.split()]
        + [port(p, "out") for p in outputs.split()],
        "children": [],
    }


def member(text):
    comp, port_name = text.split(".")
    return {"component": comp, "port": port_name}


def net(name, driver, receivers):
    return {
        "name": name,
        "scope": "",
        "classes": ["Signal"],
        "attrs": {},
        "members": [member(driver)] + [member(m) for m in receivers.split()],
    }


def document():
    return {
        "format": "circuitml-netlist/1",
        "design": "norb44",
        "stackup": [],
        "components": [component(*row) for row in COMPONENTS],
        "nets": [net(*row) for row in NETS],
        "constraints": [],
        "clocks": [],
        "elaboration": [],
    }


def check(doc):
    """A typing slip in a table shows up here rather than in the engine."""
    directions = {}
    for comp in doc["components"]:
        for p in comp["ports"]:
            key = (comp["id"], p["name"])
            assert key not in directions, f"port {key} listed twice"
            directions[key] = p["dir"]
    on_net = set()
    for n in doc["nets"]:
        for i, m in enumerate(n["members"]):
            key = (m["component"], m["port"])
            assert key in directions, f"net {n['name']}: no port {key}"
            want = "out" if i == 0 else "in"
            assert directions[key] == want, f"net {n['name']}: {key} is not an {want}put"
            assert key not in on_net, f"port {key} is on two nets"
            on_net.add(key)
    missing = set(directions) - on_net
    assert not missing, f"ports on no net: {sorted(missing)}"


def cpp_source(text):
    assert ")json\"" not in text
    return (
        "// Generated by tools/make_builtin_netlist.py; edit the tables there, not this file.\n"
        "#include \"engine/src/builtins/builtin_netlist.h\"\n"
        "\n"
        "namespace engine {\n"
        "\n"
        "namespace {\n"
        "\n"
        "constexpr std::string_view kBuiltinNetlist = R\"json(" + text + ")json\";\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::string_view builtin_netlist_text() noexcept { return kBuiltinNetlist; }\n"
        "\n"
        "}  // namespace engine\n"
    )


def main():
    doc = document()
    check(doc)
    text = json.dumps(doc, indent=2, ensure_ascii=True) + "\n"
    if len(text) != EXPECTED_SIZE:
        sys.exit(f"netlist text is {len(text)} bytes, expected {EXPECTED_SIZE}")
    out = pathlib.Path(__file__).resolve().parent.parent / "builtin_netlist.cpp"
    out.write_text(cpp_source(text), encoding="ascii", newline="\n")
    print(f"wrote {out} ({len(text)} bytes of netlist)")


if __name__ == "__main__":
    main()
