// The PC parallel port as three registers and a configurable wiring between
// display signals and port lines, through ppdev or (deprecated) raw port I/O.
// Hides the hardware-inverted and user-inverted control lines. Used by the
// HD44780 parallel-port transport and the driver core's backlight line.
#pragma once

// Control register lines (masks of the wiring calls).
enum {
    PARPORT_STROBE = 0x01,  // pin 1, inverted by the port hardware
    PARPORT_AUTOFD = 0x02,  // pin 14, inverted by the port hardware
    PARPORT_INIT = 0x04,    // pin 16
    PARPORT_SLCTIN = 0x08,  // pin 17, inverted by the port hardware
    PARPORT_HW_INVERTED = PARPORT_STROBE | PARPORT_AUTOFD | PARPORT_SLCTIN,
    PARPORT_DIRECTION = 0x20,  // set: data lines are inputs
};

// Status register lines.
enum {
    PARPORT_ERROR = 0x08,     // pin 15
    PARPORT_SELECT = 0x10,    // pin 13
    PARPORT_PAPEROUT = 0x20,  // pin 12
    PARPORT_ACK = 0x40,       // pin 10
    PARPORT_BUSY = 0x80,      // pin 11
};

enum { PARPORT_WIRE_ERROR = 255 };  // a wiring call's configuration error

// Reads Port of the section: a ppdev path or a numeric base address; opens
// nothing. 0 or -1.
int drv_generic_parport_configure(const char *section, const char *driver);
// Opens the port, configuring it first unless that was done; 0 or -1.
int drv_generic_parport_open(const char *section, const char *driver);
int drv_generic_parport_close(void);  // 0 or -1
// After a loss: closes the dead descriptor, opens and claims the port again
// without a word; 0 or -1.
int drv_generic_parport_reopen(void);
// The ppdev node configure read ("/dev/parport0"), or null for a raw port
// address or before.
const char *drv_generic_parport_path(void);

// Mask of the line that display signal name is wired to (Wire.<name>, or
// deflt); 0 for GND, 255 after reporting a configuration error.
unsigned char drv_generic_parport_wire_ctrl(const char *name, const char *deflt);
unsigned char drv_generic_parport_hardwire_ctrl(const char *name, const char *signal);
unsigned char drv_generic_parport_wire_data(const char *name, const char *deflt);
unsigned char drv_generic_parport_wire_status(const char *name, const char *deflt);

void drv_generic_parport_data(unsigned char data);
unsigned char drv_generic_parport_read(void);
unsigned char drv_generic_parport_status(void);  // bits 0..2 always clear
// Sets the control lines in mask to the logical levels of value's bits.
void drv_generic_parport_control(unsigned char mask, unsigned char value);
// Drives bits to level, waits delay ns, drives them back: an enable pulse.
void drv_generic_parport_toggle(unsigned char bits, int level, unsigned int delay);
void drv_generic_parport_direction(int direction);  // 0 output, else input
void drv_generic_parport_debug(void);
