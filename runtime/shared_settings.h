#pragma once

namespace quarvel {

// The settings that a recorded ghost and a netplay session both carry from
// the machine: the widescreen margins, the HUD placement and the six-button
// pads. A record with members of these names uses them through these two.
template <typename Record, typename MachineType>
void take_shared_settings(Record& record, MachineType const& machine) {
    record.wide = machine.wide;
    record.wide_bottom = machine.wide_bottom;
    record.wide_on = machine.wide_on;
    record.wide_everywhere = machine.wide_everywhere;
    record.hud_edges = machine.hud_edges;
    record.six[0] = machine.six[0] ? 1 : 0;
    record.six[1] = machine.six[1] ? 1 : 0;
}

template <typename Record, typename MachineType>
void give_shared_settings(Record const& record, MachineType& machine) {
    machine.wide = record.wide;
    machine.wide_bottom = record.wide_bottom;
    machine.wide_on = record.wide_on;
    machine.wide_everywhere = record.wide_everywhere;
    machine.hud_edges = record.hud_edges;
    machine.six[0] = record.six[0] != 0;
    machine.six[1] = record.six[1] != 0;
}

}  // namespace quarvel
