// vitrelune-probe's access to one expander through i2c-dev: tells a PCF8574
// from an MCP23008, sets output states, makes pins inputs and reads them.
// Only devices that answered the scan and read like an expander are ever
// written to.
#pragma once
#include <cstdint>

struct PROBE_EXPANDER {
    int fd;  // the bus, opened read-write
    int address;
    int kind;        // I2C_EXPANDER_KIND
    uint8_t inputs;  // pins the host does not drive (PCF8574: latched high)
};

// Selects address on fd, a device that reads like an expander
// (probe_identify.h), and tells the kind: an MCP23008 keeps a value written
// to its DEFVAL register, a PCF8574 reads back its pins instead; with
// registers_seen its reads already showed an MCP23008's registers. A
// PCF8574 is left with every output low, an MCP23008 with every pin an
// output, its latch low and its pointer fixed (IOCON.SEQOP). 0 or -1.
int probe_expander_open(PROBE_EXPANDER *x, int fd, int address, bool registers_seen);
// Output states in turn, in one transfer; pins in x->inputs stay undriven
// (high on a PCF8574). 0 or -1.
int probe_expander_states(PROBE_EXPANDER *x, const uint8_t *states, int n);
// Which pins the host leaves undriven from now on. 0 or -1.
int probe_expander_inputs(PROBE_EXPANDER *x, uint8_t inputs);
// The levels of all eight pins. 0 or -1.
int probe_expander_read(PROBE_EXPANDER *x, uint8_t *pins);
