// A BH1750 ambient light sensor on the I2C bus, as ROHM's technical note
// describes its bus access: each write transfer carries one opcode (a
// second one without a STOP between is not taken), and a read transfer
// returns the 16-bit data register, high byte first. The note defines no
// third byte: the sensor drives nothing then and the pull-ups read 0xFF.
// The emulated room is dark, which the note gives as a count of 0, so the
// register stays 0 whatever is measured. It is on the bus so that a
// program that scans for expanders meets a device that is not one.
#pragma once
#include <cstdint>

struct SIM_LIGHT_SENSOR {
    uint16_t data;  // the data register
    long opcodes;   // opcodes taken since power-on: anything written to it
};

void bh1750_init(SIM_LIGHT_SENSOR *s);
// One write transfer; returns the time the wire is busy.
int64_t bh1750_write(SIM_LIGHT_SENSOR *s, const uint8_t *bytes, int n);
// Byte index (0 first) of a read transfer; the wire time in *duration.
uint8_t bh1750_read(const SIM_LIGHT_SENSOR *s, int index, int64_t *duration);
