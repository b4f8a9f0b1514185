// The HD44780 driver core: models and capabilities, controllers and sizes,
// start-up commands, cursor addressing, characters, backlight, brightness and
// the LCM-162 keypad, and the reset by instruction that every bus shares. The
// driver table starts it; its transports (parallel port, I2C expander, GPIO
// lines) plug
// in through HD_TRANSPORT and share HD.
#pragma once
#include "drivers/drv.h"

extern DRIVER drv_HD44780;

// One controller's DDRAM holds 80 characters, which its addressing shows as
// at most four rows (two lines split in halves) of at most 40 columns.
constexpr int HD_CONTROLLER_CHARS = 80, HD_CONTROLLER_ROWS = 4, HD_CONTROLLER_COLS = 40;

// Capability bits of a model.
enum {
    CAP_PARPORT = 0x001,     // usable on the parallel port
    CAP_I2C = 0x002,         // usable behind an I2C port expander
    CAP_GPO = 0x004,         // GPO latch on the data lines
    CAP_BACKLIGHT = 0x008,   // backlight switch line
    CAP_BRIGHTNESS = 0x010,  // brightness command (Noritake VFD)
    CAP_BUSY4BIT = 0x020,    // busy flag readable in 4-bit mode
    CAP_HD66712 = 0x040,     // 32 addresses per line, extended function set
    CAP_LCM162 = 0x080,      // fixed wiring, 8-bit only, keypad on status lines
    CAP_GPI = 0x100,         // general-purpose inputs read through the data lines
    CAP_GPIO = 0x200,        // usable on GPIO lines
};

enum { BUS_PARPORT = 1, BUS_I2C = 2, BUS_GPIO = 3 };

// Instruction set (HD44780U datasheet, table 6). An instruction is known by
// its highest set bit.
constexpr unsigned char HD_CMD_CLEAR = 0x01;        // clear display, address 0
constexpr unsigned char HD_CMD_HOME = 0x03;         // return home (bit 0 is don't-care)
constexpr unsigned char HD_INSTR_ENTRY = 0x04;      // entry mode set; below it clear and home
constexpr unsigned char HD_CMD_ENTRY_INC = 0x06;    // entry mode: increment, no shift
constexpr unsigned char HD_INSTR_ONOFF = 0x08;      // display on/off control
constexpr unsigned char HD_CMD_DISPLAY_OFF = 0x08;  // display, cursor and blink off
constexpr unsigned char HD_CMD_DISPLAY_ON = 0x0C;   // display on, cursor off, no blink
constexpr unsigned char HD_INSTR_SHIFT = 0x10;      // cursor or display shift
constexpr unsigned char HD_CMD_FUNC_8BIT = 0x38;    // function set: 8 bits, 2 lines
constexpr unsigned char HD_CMD_FUNC_4BIT = 0x28;    // function set: 4 bits, 2 lines
constexpr unsigned char HD_CMD_FUNC_EXT = 0x04;     // HD66712: RE bit, extension register
constexpr unsigned char HD_CMD_EXT_4LINE = 0x09;    // HD66712 extended function set: 4 lines
constexpr unsigned char HD_CMD_SET_CGRAM = 0x40;    // | character x 8
constexpr unsigned char HD_CMD_SET_DDRAM = 0x80;    // | display address
constexpr unsigned char HD_BUSY_FLAG = 0x80;        // DB7 of a busy flag/address read
// The address counter moves t_ADD (1.5 oscillator cycles, 5.6 us at 270 kHz)
// after the busy flag falls: wait this long (margin for a slow oscillator)
// before reading it.
constexpr int HD_T_ADD_US = 10;

// Reset by instruction (datasheet figures 23 and 24): function sets with
// DL=1 bring the interface to 8 bits from any state, even half-way through
// a 4-bit transfer; a 4-bit interface then takes a lone high half of 0x20.
constexpr unsigned char HD_RESET_8BIT = 0x30;
constexpr unsigned char HD_RESET_NIBBLE = 0x3;
constexpr unsigned char HD_SET_4BIT_NIBBLE = 0x2;

struct MODEL {
    int type;
    const char *name;
    int capabilities;
};

// A bus back-end. Controller arguments are masks (bit k = controller k+1,
// several bits strobe together); delays are the controller's execution time
// in microseconds. Optional members are null.
//
// configure reads and checks every key of the bus (port, address, bits,
// wiring, timings) and opens nothing: the configuration check (vitrelune -t)
// calls it alone, a start calls it and then load. A new key of a bus is read
// in its configure, a new bus is one more record with a configure; that is
// all the check needs to examine them with the messages a start gives.
struct HD_TRANSPORT {
    int (*configure)(const char *section);  // 0 or -1, the cause reported
    int (*load)(const char *section);       // opens the device and readies the bus; 0 or -1
    void (*command)(unsigned char controller, unsigned char cmd, int delay);
    void (*data)(unsigned char controller, const char *string, int len, int delay);
    // One 4-bit transfer of nibble on DB4..DB7 with RS and RW low, no wait:
    // the reset of a 4-bit interface. Null on a bus that is always 8-bit.
    void (*nibble)(unsigned char controller, unsigned char nibble);
    void (*stop)(void);
    // After a loss: closes the dead bus, opens it again quietly and brings
    // the lines to rest, as load left them; 0 or -1.
    int (*reopen)(void);
    // Controller k's (0..3) address counter once it is idle, or -1 where the
    // wiring cannot read it.
    int (*address)(int k);
    void (*backlight)(int on);  // switch the backlight line
    void (*gpo)(void);          // latch HD.GPO onto the outputs
    int (*gpi)(void);           // the input byte, 0..255
    // The device node load opens, once configured, which the check looks
    // for. Null where there is none (a raw port address, a chip's label).
    const char *(*node)(void);
};

// State shared by the core and the transports; HD_STATE{} is the state
// before start and after stop.
struct HD_STATE {
    const char *Name = "HD44780";
    int Model = 0;         // index into the model table
    int Capabilities = 0;  // the model's, less what the wiring lacks
    int Bus = 0;
    int Bits = 0;
    int numControllers = 0;
    int allControllers = 0;
    int currController = 1;
    int CROWS[4] = {0, 0, 0, 0};
    int CCOLS[4] = {0, 0, 0, 0};
    int UseBusy = 0;
    int invert_data_bits = 0;
    unsigned char GPO = 0;  // image of the GPO latch
    // Timings: execution times in microseconds, bus timings in nanoseconds.
    int T_CY = 0, T_PW = 0, T_AS = 0, T_AH = 0, T_GPO_ST = 0, T_GPO_PW = 0;
    int T_INIT1 = 0, T_INIT2 = 0, T_EXEC = 0, T_WRCG = 0, T_CLEAR = 0, T_HOME = 0, T_ONOFF = 0;
    int T_POWER = 0;  // milliseconds
};

extern HD_STATE HD;

// One step of the 4-bit reset: a lone nibble, then the wait HD holds.
struct HD_RESET_STEP {
    unsigned char nibble;
    int HD_STATE::*wait;
};
inline constexpr HD_RESET_STEP HD_RESET_4BIT[] = {
    {.nibble = HD_RESET_NIBBLE, .wait = &HD_STATE::T_INIT1},
    {.nibble = HD_RESET_NIBBLE, .wait = &HD_STATE::T_INIT2},
    {.nibble = HD_RESET_NIBBLE, .wait = &HD_STATE::T_INIT1},
    {.nibble = HD_SET_4BIT_NIBBLE, .wait = &HD_STATE::T_INIT2},
};

// Resets every controller by instruction in HD.Bits mode and sets the
// interface with a function set, on fixed waits: the busy flag cannot be
// read before that. Called by the core after the transport's load.
void drv_HD_reset(void);
// Brings every controller back in step from any state (the reset) and sends
// again all it should hold: modes, user characters and the display's
// framebuffer, without a clear, so a healthy display does not blink. The
// Refresh timer and a reconnect after a loss call it.
void drv_HD_refresh(void);

// One timing setting of <section>.Timing and the member of HD it fills.
struct HD_TIMING {
    const char *name;
    int HD_STATE::*value;
    int defval;
    const char *unit;
};

// Reads count timings of table into HD, in table order.
void drv_HD_read_timings(const char *section, const HD_TIMING *table, int count);
// The controller's reset waits and execution times (INIT1 .. ONOFF), which
// every transport honours.
void drv_HD_read_exec_timings(const char *section);
// The bus timings (CY, PW, AS, AH) of a transport that makes its own edges.
void drv_HD_read_bus_timings(const char *section);
// Waits until controller k (0..3) is no longer busy, reading the busy flag
// and address byte through read (one whole read, both halves in 4-bit mode):
// until the flag clears or 10 ms after the fifth busy read. The 20th time-out
// in a row turns busy-flag checking off (HD.UseBusy 0).
void drv_HD_busy_wait(int k, unsigned char (*read)(int k));

// How a transport reads the instruction register: the lines turned to
// reading, one whole read of controller k (0..3), the lines back to writing.
struct HD_STATUS_READER {
    void (*begin)(void);
    unsigned char (*read)(int k);
    void (*end)(void);
};
// Waits for each controller of the mask in turn, the highest first.
void drv_HD_busy_wait_all(unsigned char controller, const HD_STATUS_READER &reader);
// The address counter of controller k once its busy flag is down and t_ADD
// has passed (0..127).
int drv_HD_read_address(int k, const HD_STATUS_READER &reader);
extern const MODEL Models[];  // ends with type 255, "Unknown"

// The generic text display as every HD44780 uses it, whoever drives the
// controller (this driver, or the kernel's behind /dev/lcd): text, icons,
// bars (the blank and, unless asc255bug, the full block as segments); and
// the widget classes drawn through it. 0 or the failing layer's result.
int drv_HD_text_framework(const char *section, const char *name);
void drv_HD_register_text_classes(void);

int drv_HD_list(void);
int drv_HD_init(const char *section, int quiet);
// Everything drv_HD_init reads and checks, and the widget classes, without
// a device; drv_HD_quit undoes it. 0 or -1.
int drv_HD_check(const char *section);
int drv_HD_quit(int quiet);

// Display coordinates; writes beyond a controller's columns are dropped.
void drv_HD_write(const int row, const int col, const char *data, const int len);
void drv_HD_defchar(const int ascii, const unsigned char *matrix);
int drv_HD_GPO(const int num, const int val);  // 1 set, 0 cleared
int drv_HD_GPI(const int num);                 // the input's bit
int drv_HD_backlight(int backlight);           // the clamped state, -1 without the line
int drv_HD_brightness(int brightness);         // the clamped level, -1 without the command
int drv_HD_LCM162_keypad_handler(const int num);
void drv_HD_LCM162_keypad_poll(void *data);  // timer callback, every 10 ms
