// The kinds of the violations the emulator reported, in order, for the
// tests of its models and buses: a fixture watches them from its SetUp.
#pragma once
#include <string>
#include <vector>

#include "sim/sim_event.h"

inline std::vector<std::string> violations;

inline void collect_violation(const SIM_EVENT &e)
{
    if (std::string(e.type) == "violation") violations.push_back(e.kind);
}

// Empties violations, resets the event log and makes violations its sink.
inline void watch_violations(void)
{
    violations.clear();
    sim_event_reset();
    sim_event_set_sink(collect_violation);
}
