// vitrelune-import's translation of an LCDd.conf into a vitrelune
// configuration: the [server] settings that mean something here go to the
// Clients section, the [hd44780] section's connection types this daemon
// drives (the parallel-port wirings 4bit, 8bit, winamp and lcm162, and the
// i2c port expander) become the Display section, and a Clients widget
// fills the display. Every setting in effect that has no counterpart is
// named with the reason.
#pragma once
#include <string>
#include <vector>

#include "import/lcdd_conf.h"

// A setting not carried over, or carried with a remark.
struct IMPORT_NOTE {
    int line;          // in the LCDd.conf; 0 for a setting it does not give
    std::string text;  // "[section] Key=Value: why"
};

struct IMPORT_RESULT {
    bool ok = false;
    std::string config;              // the vitrelune configuration
    std::vector<IMPORT_NOTE> notes;  // in the order of the file
    IMPORT_NOTE error;               // why there is no configuration (ok false)
};

// The connection types translated, for messages: "4bit, 8bit, winamp, lcm162 and i2c".
extern const char IMPORT_CONNECTION_TYPES[];

// "line N: text", or the text alone for line 0.
std::string import_note_text(const IMPORT_NOTE &n);
// source names the file in the output's heading; parport_dir is where the
// kernel lists the parallel ports with their I/O addresses
// (/proc/sys/dev/parport), to find the /dev/parportN at LCDd's Port.
IMPORT_RESULT import_lcdd(const LCDD_CONF &conf, const std::string &source, const std::string &parport_dir);
