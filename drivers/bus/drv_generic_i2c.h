// One I2C slave (an 8-bit port expander wired to a display) through i2c-dev:
// opens the bus, finds or selects the slave, speaks its expander's protocol
// (PCF8574 or MCP23008), maps display signals to expander outputs, with the
// defaults of a known backpack board, and sends output bytes. Used by the
// HD44780 I2C transport; the scan also by vitrelune-probe.
#pragma once
#include "drivers/hd44780/drv_i2c_backpack.h"

enum { I2C_WIRE_ERROR = 255 };  // a wiring call's configuration error

// Reads and checks Port (bus device), Backpack, Expander and Device (7-bit
// address, or 'auto': the one expander that answers the scan); opens
// nothing. 0 or -1.
int drv_generic_i2c_configure(const char *section, const char *driver);
// The same, then opens the bus, scans it for 'auto', selects the slave and
// sets an MCP23008 up; 0 or -1.
int drv_generic_i2c_open(const char *section, const char *driver);
int drv_generic_i2c_close(void);  // 0
// After a loss: opens the bus again and selects the slave, which must
// acknowledge; without a word; 0 or -1.
int drv_generic_i2c_reopen(void);
// The bus device configure read ("/dev/i2c-1"), or "" before.
const char *drv_generic_i2c_path(void);

// The expander addresses a scan tries: PCF8574 and MCP23008 0x20..0x27,
// PCF8574A 0x38..0x3F.
extern const unsigned char I2C_EXPANDER_ADDRESSES[16];
// Addresses of I2C_EXPANDER_ADDRESSES that acknowledge an SMBus quick write
// on the open bus fd, in order, into found; their number. The last address
// tried stays selected.
int drv_generic_i2c_scan(int fd, unsigned char found[16]);

// Shared with other I2C slaves' drivers (the OLED panels):
// The open of the bus device path failed (errno): says so, with a hint
// where the device is missing; -1.
int drv_generic_i2c_open_failed(const char *section, const char *driver, const char *path);
// Device text: decimal, hexadecimal ('0x3c') or 'auto'. The 7-bit address,
// -1 for 'auto', or -2 after a message naming section.Device and giving example.
int drv_generic_i2c_parse_device(const char *section, const char *driver, const char *text, const char *example);
// Whether a slave acknowledges address (an SMBus quick write) on the open
// bus fd; address stays selected.
bool drv_generic_i2c_answers(int fd, int address);

// Mask of the expander output that signal name is wired to (Wire.<name>, or
// the board's wiring, or deflt): "DB0".."DB7"; 0 for GND; 255 after
// reporting a configuration error.
unsigned char drv_generic_i2c_wire(const char *name, const char *deflt);
// The same, and a leading "-" marks an active-low output (*inverted becomes 1).
unsigned char drv_generic_i2c_wire_polarity(const char *name, const char *deflt, int *inverted);

// Sets all outputs: PCF8574, one SMBus byte-data write carrying data twice;
// MCP23008, a byte-data write of its output latch.
void drv_generic_i2c_data(unsigned char data);
// One SMBus block write of at most 32 bytes after the command byte; a
// PCF8574 shows the command, the count and then each byte in turn.
void drv_generic_i2c_command(unsigned char command, const unsigned char *data, int length);
// One plain write() of at most 32 output states: exactly these states in turn.
void drv_generic_i2c_write(const unsigned char *data, int length);
