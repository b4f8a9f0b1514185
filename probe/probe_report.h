// The lines of vitrelune-probe's report that sum up what it looked at: the
// device nodes of each kind with their kernel module, and, when no display
// turned up, which buses were tried and why each gave nothing.
#pragma once
#include <string>
#include <vector>

// "I2C buses: /dev/i2c-0 /dev/i2c-1", or "none" and whether module (a
// /sys/module name, shown with modprobe's dash) is loaded; given: the
// buses named on the command line, which are the ones looked at then.
// A null module needs none.
std::string probe_listing(const char *what, const std::vector<std::string> &found,
                          const std::vector<std::string> &given, const char *module, bool loaded);

// What one bus gave.
struct PROBE_BUS_RESULT {
    std::string bus;
    int open_errno;  // 0: it opened
    int answering;   // addresses that answered the scan
    int expanders;   // of them, those that read like an expander
};

// The closing line when no known board was found on any of buses (empty:
// there was none to look at, with i2c-dev loaded or not).
std::string probe_nothing_found(const std::vector<PROBE_BUS_RESULT> &buses, bool i2c_dev_loaded);
