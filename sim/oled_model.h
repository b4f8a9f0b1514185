// One emulated monochrome OLED module: an SSD1306 (Solomon Systech) or an
// SH1106 (Sino Wealth) controller written from their datasheets - display
// RAM, address pointer and windows, the command set with its parameters and
// reset values, charge pump and DC-DC converter, read-back of status and
// RAM - and the glass wired to its segment and common outputs, so that what
// a viewer sees follows segment remap, scan direction, multiplex ratio,
// display offset, start line and COM pin configuration as on a real module.
// The I2C and SPI transports (sim_oled_bus.h) feed it bytes with their D/C
// level; unit tests feed it directly. Commands out of order, out of range or
// unknown to the model are violations in the event log.
#pragma once
#include <cstdint>

enum { OLED_SSD1306 = 0, OLED_SH1106 = 1 };

constexpr int OLED_MAX_COLUMNS = 132;  // SH1106; an SSD1306 has 128
constexpr int OLED_PAGES = 8;          // 64 rows of 8-pixel pages
constexpr int OLED_COMS = 64;

// Fastest 4-wire serial clock: the SSD1306's cycle is 100 ns, the SH1106's
// 250 ns with its logic supply at 2.4 V or more, as on a 3.3 V module.
constexpr uint32_t OLED_SPI_MAX_HZ_SSD1306 = 10000000;
constexpr uint32_t OLED_SPI_MAX_HZ_SH1106 = 4000000;

// Shortest low pulse on RES# (SSD1306 t1 3 us; SH1106 tRW 10 us).
constexpr int64_t OLED_RESET_NS_SSD1306 = 3000;
constexpr int64_t OLED_RESET_NS_SH1106 = 10000;

// The module: which controller, the glass and where it sits in memory.
struct OLED_PANEL {
    int model;          // OLED_SSD1306 or OLED_SH1106
    int width, height;  // pixels of the glass
    // The memory column shown at the glass's left edge once the segment
    // remap is set (A1h), as every module's usual set-up has it: 0 for most,
    // 32 for a 64x48 SSD1306, 2 for a 128-wide SH1106.
    int column_offset;
    bool native_alternative;  // the glass is wired for the alternative COM pin configuration
};

enum { OLED_PAGE_MODE = 2, OLED_HORIZONTAL = 0, OLED_VERTICAL = 1 };

struct OLED_CONTROLLER {
    OLED_PANEL panel;
    // Display RAM: an SSD1306's in segment order (the remap in force when a
    // byte was written decided its place), an SH1106's in column order.
    uint8_t ram[OLED_PAGES][OLED_MAX_COLUMNS];
    // Address pointer, and the windows of horizontal/vertical addressing.
    int mode;
    int page, column;
    int col_start, col_end, page_start, page_end;
    int rmw_column;      // SH1106 read-modify-write: where the column returns to; -1 off
    uint8_t read_latch;  // a data read returns the byte fetched by the one before
    bool display_on, inverse, entire_on;
    bool charge_pump;  // SSD1306 8Dh, SH1106 ADh: the panel voltage is generated
    uint8_t contrast;
    bool segment_remap, com_remap;
    int start_line, offset, mux;  // mux: rows driven, 1..64
    uint8_t com_pins;             // DAh parameter
    uint8_t clock, precharge, vcomh, pump_voltage;
    bool scrolling;               // SSD1306 2Fh
    uint8_t scroll[7];            // the last scroll set-up: command and parameters
    int scroll_top, scroll_rows;  // A3h
    // A command being assembled from its parameter bytes.
    uint8_t command;
    uint8_t params[7];
    int have, need;
    // The RES# line: low since reset_since, or not held; needs_reset until the
    // first pulse when the line is wired at all.
    bool in_reset;
    int64_t reset_since;
    bool needs_reset;
    int64_t changes;  // visible changes, for the outputs
};

// The panel's defaults for model and size; false for a size that controller
// is not sold with (SSD1306: 128x64, 128x32, 96x16, 64x48; SH1106: 128x64).
bool oled_panel(int model, int width, int height, OLED_PANEL *p);

// Power-on: reset values of every register, RAM holding noise (the same
// every time, so runs repeat). With
// reset_wired, the host must pulse RES# before the first byte.
void oled_power_on(OLED_CONTROLLER *c, const OLED_PANEL &p, bool reset_wired, int64_t t_ns);
// The RES# pin's level at t_ns (low = held in reset).
void oled_reset_line(OLED_CONTROLLER *c, int64_t t_ns, bool high);
// One byte from the host: a command (or a command's parameter) when dc is
// low, display RAM data when high.
void oled_byte(OLED_CONTROLLER *c, int64_t t_ns, bool dc, uint8_t byte);
// One byte read: the status register when dc is low, RAM data when high.
uint8_t oled_read(OLED_CONTROLLER *c, int64_t t_ns, bool dc);

// What the viewer sees at glass pixel x, y (0,0 top left).
bool oled_pixel(const OLED_CONTROLLER *c, int x, int y);
// The RAM columns the controller has: 128 or 132.
int oled_columns(const OLED_CONTROLLER *c);
const char *oled_model_name(int model);
