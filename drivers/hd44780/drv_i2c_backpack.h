// The I2C backpack boards we know, by their pin map: which expander, which of
// its outputs carries each display signal, and the backlight's polarity.
// drv_generic_i2c takes Wire.* and Expander defaults from here; the emulator
// and vitrelune-probe take their candidate boards from here.
#pragma once
#include <cstddef>

enum I2C_EXPANDER_KIND { I2C_PCF8574 = 0, I2C_MCP23008 = 1 };

struct I2C_BACKPACK {
    const char *name;    // the map, lowest output first
    int expander;        // I2C_EXPANDER_KIND
    const char *pin[8];  // signal on P0..P7 (GP0..GP7): "RS", "RW", "ENABLE", "BACKLIGHT", "DB4".."DB7"; null: none
    bool backlight_low;  // the backlight lights on a low output
};

extern const I2C_BACKPACK I2C_Backpacks[];
extern const int I2C_BACKPACK_COUNT;

// The board named name (case-insensitive), or null.
const I2C_BACKPACK *i2c_backpack_find(const char *name);
// The Wire.<signal> value of board b: "DBn", "-DBn" for an active-low
// backlight, "GND" where the board does not wire the signal. Into buffer.
const char *i2c_backpack_wire(const I2C_BACKPACK *b, const char *signal, char *buffer, size_t size);
// "'a', 'b' or 'c'": every board's name, for messages.
const char *i2c_backpack_names(char *buffer, size_t size);

// "PCF8574", "MCP23008"; the kind of a name (case-insensitive), or -1.
const char *i2c_expander_name(int kind);
int i2c_expander_find(const char *name);
