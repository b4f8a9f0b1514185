// Faults of the emulated device that a test or a user asks for: the device
// node going away (and coming back), one enable strobe the controller never
// sees, a brown-out of the module, an I2C expander that stops acknowledging.
// One table names each fault's vitrelune-sim option and the variable that
// carries it into the shim (sim_options describes them); sim_device fires
// them on its transfer count.
#pragma once
#include <cerrno>
#include <string>
#include <vector>

struct SIM_FAULTS {
    long vanish_after = -1;     // transfers before the device node goes away; -1 never
    int vanish_errno = ENODEV;  // what requests on a descriptor opened before then answer
    long return_ms = -1;        // the node is back this long after it went; -1 never
    long absent_ms = -1;        // the node is not there at the start, and appears this long after; -1 there
    long lose_after = -1;       // transfers before one write strobe goes unseen
    long power_after = -1;      // transfers before the module browns out
    long no_ack_after = -1;     // I2C: transfers before the expander stops acknowledging
    long no_ack_ms = 0;         // for this long
    int no_ack_errno = ENXIO;   // what the adapter reports meanwhile
};

struct SIM_FAULT_OPTION {
    const char *option;                              // "--vanish"
    const char *env;                                 // "VITRELUNE_SIM_VANISH"
    bool (*parse)(const char *text, SIM_FAULTS *f);  // false: not a valid value
    std::string (*format)(const SIM_FAULTS &f);      // "" when the fault is not set
};

extern const SIM_FAULT_OPTION Sim_Fault_Options[];
extern const int Sim_Fault_Option_Count;

// "ENODEV" -> ENODEV for the errors a vanishing bus gives; 0 for anything else.
int sim_fault_errno(const char *name);
const char *sim_fault_errno_name(int err);
// The vitrelune-sim arguments that ask for f: {"--vanish", "400:EIO", ...}.
std::vector<std::string> sim_fault_args(const SIM_FAULTS &f);
