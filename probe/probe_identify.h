// What a device at an expander address shows to plain reads. The probe
// reads first and writes only to a device that reads like an expander:
// other chips live at these addresses too (a BH1750 light sensor at 0x23,
// an AHT20 at 0x38), and a byte written to one of them is a command.
#pragma once
#include <cstdint>

enum PROBE_READS {
    READS_OTHER,      // not an expander's answer: left alone
    READS_PORT,       // every byte alike: a PCF8574's pins, or an MCP23008 whose pointer stays put
    READS_REGISTERS,  // the eleven registers of an MCP23008 over and over
};

// Twice an MCP23008's register file, so that its repetition shows.
constexpr int PROBE_READ_BYTES = 22;

// The kind of answer in bytes, n of them read in one transfer.
int probe_reads_kind(const uint8_t *bytes, int n);
// The controller whose status byte bytes repeat, at an OLED module's
// address (0x3C, or 0x3D with SA0 high, inside the PCF8574A's range): a
// read there returns the status over and over, D7 set while the controller
// is busy, D6 while the display is off, D5 and D4 clear; the low bits are
// the controller's own (the SH1106's datasheet has them 0: "SH1106";
// others: "SSD1306", the common one). Null for anything else. A PCF8574A
// there whose outputs were left with P4 and P5 low reads alike; it is taken
// for the OLED, so the probe never writes to it; after power-on its pins
// read 0xFF.
const char *probe_oled_model(int address, const uint8_t *bytes, int n);
// Selects address on fd and reads PROBE_READ_BYTES in one transfer, again
// up to twice while they do not read like an expander (an MCP23008's
// undriven inputs may move between the two passes). The kind, or -1 with
// errno when the device cannot be read.
int probe_identify(int fd, int address, uint8_t bytes[PROBE_READ_BYTES]);
