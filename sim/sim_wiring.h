// How the emulated module hangs on the host's bus, read from the same display
// section the daemon reads (Model, Bus, Controllers, Size/Size1..4, Bits,
// Port, Device, InvertDataBits, Wire.*, Expander, a Backpack's wiring where
// Wire.* keys do not say otherwise, and Charset; for Driver 'OLED' Model,
// Bus, Size in pixels, Port, Device, Offset, Chip, Wire.DC and Wire.RESET)
// with the project's configuration store. The shim and vitrelune-sim call it
// once before the device opens.
#pragma once
#include <cstdint>
#include <string>

#include "sim/oled_model.h"
#include "sim/sim_board.h"

enum { SIM_BUS_PARPORT = 1, SIM_BUS_I2C = 2, SIM_BUS_GPIO = 3, SIM_BUS_CHARLCD = 4, SIM_BUS_SPI = 5 };
enum { SIM_PANEL_CHARACTER = 0, SIM_PANEL_OLED = 1 };
enum { SIM_PCF8574 = 0, SIM_MCP23008 = 1 };

// The emulated GPIO chip: lines named GPIO0..GPIO53, as on a Raspberry Pi.
constexpr int SIM_GPIO_LINES = 54;

// One display signal: the host line it hangs on. mask 0 = not wired (GND).
struct SIM_LINE {
    uint8_t mask;
    bool on_data;   // parallel port: a data line instead of a control line
    bool inverted;  // "-" in front: an inverter between port and module
};

enum SIM_SIGNAL {
    SIG_RS,
    SIG_RW,
    SIG_E1,
    SIG_E2,
    SIG_E3,
    SIG_E4,
    SIG_BACKLIGHT,
    SIG_GPO,
    SIG_GPI,
    SIG_POWER,
    SIG_COUNT
};

struct SIM_WIRING {
    int bus;
    int panel;        // SIM_PANEL_CHARACTER: an HD44780 module; SIM_PANEL_OLED
    OLED_PANEL oled;  // the graphic module
    int bits;         // 4 or 8: how many DB lines the module has connected
    bool lcm162;      // fixed LCM-162 wiring with its keypad
    SIM_GEOMETRY geometry;
    std::string port;     // device path
    int address;          // I2C slave address
    int expander;         // I2C: SIM_PCF8574 or SIM_MCP23008
    uint8_t invert_data;  // inverters on the parallel port's data lines
    SIM_LINE line[SIG_COUNT];
    SIM_LINE db[4];  // I2C: the expander outputs carrying DB4..DB7
    // GPIO: the chip's line offset of each signal and of DB0..DB7, -1 not
    // wired; line[].inverted marks an active-low backlight.
    int gpio_line[SIG_COUNT];
    int gpio_db[8];
    std::string chip_name, chip_label;
    // OLED on SPI: the GPIO chip's node and the lines of D/C and RESET
    // (-1: RESET not wired, the module resets itself at power-on).
    std::string chip;
    int gpio_dc, gpio_reset;
    bool dc_inverted, reset_inverted;
};

// Reads section ("Display:NAME"); 0, or -1 after a message naming the key.
int sim_wiring_read(const char *section, SIM_WIRING *w);
// The section named by the top-level Display key, or "" after a message.
std::string sim_wiring_section(void);
// Loads the configuration file and reads the wiring of display NAME, or of
// the one its top-level Display key names when display is empty; 0, or -1
// after a message.
int sim_wiring_load(const char *config, const std::string &display, SIM_WIRING *w);
