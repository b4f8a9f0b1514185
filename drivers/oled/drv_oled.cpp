// OLED driver core: models and sizes, keys, the start-up sequence, the page
// memory mirror and change-only windows, contrast and sleep, self-healing.
#include "drivers/oled/drv_oled.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/drv_recovery.h"
#include "drivers/generic/drv_generic_graphic.h"
#include "drivers/oled/drv_oled_i2c.h"
#include "drivers/oled/drv_oled_spi.h"
#include "expr/symbols.h"
#include "runtime/qprintf.h"
#include "runtime/timer.h"
#include "runtime/udelay.h"

namespace {

constexpr const char *NAME = "OLED";
constexpr int PAGE_ROWS = 8;  // a memory byte is eight rows of one column, bit 0 the top one
constexpr int GREETING_MS = 3000;
// A glitch (a brown-out, noise on long wires) mends within a minute; the
// rewrite costs 1 KiB on the bus, 25 ms at 400 kHz.
constexpr int REFRESH_DEFAULT_S = 60;
constexpr int REFRESH_MAX_S = 86400;
constexpr int CONTRAST_DEFAULT = 0x7F;  // both datasheets' reset value
constexpr int PIXELSHIFT_DEFAULT_S = 300;

struct OLED_SIZE {
    int width, height;
    unsigned char com_pins;  // how the COM lines are wired to the glass
    int column_offset;       // first memory column on the glass, with the segments remapped
};

struct OLED_MODEL {
    const char *name;
    int memory_columns;
    int spi_clock_max_hz;  // the serial interface's shortest clock cycle at a 3.3 V logic supply
    bool dc_dc;            // SH1106: a DC-DC converter and its reset values; SSD1306: the charge pump
    std::vector<OLED_SIZE> sizes;
};

// SSD1306: 128x64 and 64x48 glass uses the alternative COM pin order,
// 128x32 and 96x16 the sequential one; a 64x48 panel sits on SEG32..SEG95.
// SH1106: 132 columns of memory, the 128 of the glass from column 2.
const OLED_MODEL Models[] = {
    {.name = "SSD1306",
     .memory_columns = 128,
     .spi_clock_max_hz = 10000000,
     .dc_dc = false,
     .sizes = {{128, 64, 0x12, 0}, {128, 32, 0x02, 0}, {96, 16, 0x02, 0}, {64, 48, 0x12, 32}}},
    {.name = "SH1106",
     .memory_columns = 132,
     .spi_clock_max_hz = 4000000,
     .dc_dc = true,
     .sizes = {{128, 64, 0x12, 2}}},
};

// Both controllers are written in page addressing: a stretch of a page
// costs three command bytes (page, column low and high nibble), on I2C with
// their control bytes, the data's and the address 8 bytes beyond its data.
// The SSD1306's column and page windows would carry several pages in one
// transfer but cost 14: the small changes of a status screen, mostly on one
// page each, go out in fewer bytes this way.
constexpr int WINDOW_COST = 8;

struct BUS {
    const char *name;
    const OLED_TRANSPORT *transport;
};
const BUS Buses[] = {{"i2c", &drv_oled_i2c}, {"spi", &drv_oled_spi}};

struct STATE {
    const OLED_MODEL *model = nullptr;
    OLED_SIZE size = {};
    const OLED_TRANSPORT *transport = nullptr;
    int contrast = CONTRAST_DEFAULT;
    int on = 1;
    int invert = 0;
    int column_offset = 0;  // Offset
    int first_column = 0;   // the memory column of picture column 0
    int refresh_s = REFRESH_DEFAULT_S;
    bool device_open = false;
    int pages = 0;
    std::vector<unsigned char> memory;  // what the panel's memory holds, pages x width
    std::vector<unsigned char> data;    // one window's bytes
    std::vector<unsigned char> commands;
};
STATE O;
// Each start is a session of its own; a refresh timer of an earlier one does nothing.
uintptr_t Session = 0;

// ---------------------------------------------------------------- keys

int select_model(const char *section)
{
    CFG_TEXT name = cfg_text(section, "Model", Models[0].name);
    for (const OLED_MODEL &m : Models)
        if (name && strcasecmp(m.name, name.get()) == 0) {
            O.model = &m;
            return 0;
        }
    CFG_PLACE place(section, "Model");
    message(0, "%s: bad %s.Model '%s' from %s, should be 'SSD1306' or 'SH1106'", NAME, section, name ? name.get() : "",
            cfg_source());
    return -1;
}

int select_bus(const char *section)
{
    CFG_TEXT name = cfg_text(section, "Bus", Buses[0].name);
    for (const BUS &b : Buses)
        if (name && strcasecmp(b.name, name.get()) == 0) {
            O.transport = b.transport;
            return 0;
        }
    CFG_PLACE place(section, "Bus");
    message(0, "%s: bad %s.Bus '%s' from %s, should be 'i2c' or 'spi'", NAME, section, name ? name.get() : "",
            cfg_source());
    return -1;
}

std::string size_names(void)
{
    std::string names;
    for (size_t i = 0; i < O.model->sizes.size(); i++) {
        char one[24];
        qprintf(one, sizeof(one), "'%dx%d'", O.model->sizes[i].width, O.model->sizes[i].height);
        names += std::string(i == 0 ? "" : i + 1 == O.model->sizes.size() ? " or " : ", ") + one;
    }
    return names;
}

int select_size(const char *section)
{
    CFG_TEXT text = cfg_text(section, "Size", "128x64");
    int w = 0, h = 0;
    char rest = 0;
    if (text && sscanf(text.get(), "%dx%d%c", &w, &h, &rest) == 2)
        for (const OLED_SIZE &s : O.model->sizes)
            if (s.width == w && s.height == h) {
                O.size = s;
                O.pages = h / PAGE_ROWS;
                return 0;
            }
    CFG_PLACE place(section, "Size");
    message(0, "%s: bad %s.Size '%s' from %s, the %s comes as %s", NAME, section, text ? text.get() : "", cfg_source(),
            O.model->name, size_names().c_str());
    return -1;
}

// The glass must lie inside the controller's columns (a range that may be
// a single value, which a number's range cannot say).
int read_offset(const char *section)
{
    const int last = O.model->memory_columns - O.size.width;
    if (cfg_number(section, "Offset", O.size.column_offset, 0, -1, &O.column_offset) < 0) return -1;
    if (O.column_offset <= last) return 0;
    CFG_PLACE place(section, "Offset");
    message(0, "%s: bad %s.Offset %d from %s, a %d-pixel glass on the %s's %d columns starts at 0..%d", NAME, section,
            O.column_offset, cfg_source(), O.size.width, O.model->name, O.model->memory_columns, last);
    return -1;
}

int read_panel(const char *section)
{
    if (cfg_number(section, "Brightness", CONTRAST_DEFAULT, 0, 255, &O.contrast) < 0 ||
        cfg_number(section, "Backlight", 1, 0, 1, &O.on) < 0 || cfg_number(section, "Invert", 0, 0, 1, &O.invert) < 0 ||
        cfg_number(section, "Refresh", REFRESH_DEFAULT_S, 0, REFRESH_MAX_S, &O.refresh_s) < 0)
        return -1;
    return read_offset(section);
}

// Turned by 180 degrees the segments are not remapped, and the glass shows
// the memory from the other end: a panel that is not centred on the
// controller's outputs (96x16) starts further along.
void place_columns(void)
{
    O.first_column = drv_generic_graphic_rotation() == 180 ? O.model->memory_columns - O.size.width - O.column_offset
                                                           : O.column_offset;
}

GRAPHIC_SETUP graphic_setup(void)
{
    return GRAPHIC_SETUP{.width = O.size.width,
                         .height = O.size.height,
                         .cols = 0,
                         .rows = 0,
                         .panel_turns_180 = true,
                         .pixelshift_default = PIXELSHIFT_DEFAULT_S};
}

// Every key a start reads before it opens the device; 0 or -1.
int configure(const char *section)
{
    if (select_model(section) < 0 || select_bus(section) < 0 || select_size(section) < 0 || read_panel(section) < 0 ||
        O.transport->configure(section, NAME, O.model->spi_clock_max_hz) < 0)
        return -1;
    if (drv_generic_graphic_init(section, NAME, graphic_setup(), true) < 0) return -1;
    place_columns();
    return 0;
}

// ---------------------------------------------------------------- commands

void command(std::initializer_list<unsigned char> bytes)
{
    O.transport->send(bytes.begin(), int(bytes.size()), nullptr, 0);
}

// The whole set-up after a reset, from the datasheets' initialisation flow.
// A refresh sends it again with the panel left on, and so without the
// charge pump or DC-DC converter: both datasheets switch those only while
// the display is off.
void setup_commands(bool from_off)
{
    const bool upright = drv_generic_graphic_rotation() != 180;
    std::vector<unsigned char> &c = O.commands;
    c.clear();
    if (from_off) c.push_back(OLED_DISPLAY_OFF);
    c.insert(c.end(),
             {OLED_CLOCK, 0x80,  // divide ratio 1, oscillator at its reset frequency
              OLED_MULTIPLEX, static_cast<unsigned char>(O.size.height - 1), OLED_DISPLAY_OFFSET, 0, OLED_START_LINE});
    if (from_off) {
        if (O.model->dc_dc)
            c.insert(c.end(), {OLED_DC_DC, 0x8B});  // SH1106: built-in DC-DC converter on
        else
            c.insert(c.end(), {OLED_CHARGE_PUMP, 0x14});
    }
    if (!O.model->dc_dc) c.insert(c.end(), {OLED_ADDRESSING_MODE, 0x02});  // page addressing, the SH1106's only one
    // The glass of these modules is mounted turned: remapped segments and
    // COM lines show the memory upright.
    c.push_back(upright ? OLED_SEGMENT_REMAP : OLED_SEGMENT_NORMAL);
    c.push_back(upright ? OLED_COM_REMAP : OLED_COM_NORMAL);
    c.insert(c.end(), {OLED_COM_PINS, O.size.com_pins, OLED_CONTRAST, static_cast<unsigned char>(O.contrast)});
    if (O.model->dc_dc)
        c.insert(c.end(), {OLED_PRECHARGE, 0x22, OLED_VCOMH, 0x35});  // SH1106 reset values
    else
        c.insert(c.end(), {OLED_PRECHARGE, 0xF1, OLED_VCOMH, 0x20, OLED_SCROLL_OFF});  // internal VCC
    c.insert(c.end(), {OLED_SHOW_MEMORY, O.invert ? OLED_INVERSE : OLED_NORMAL});
    O.transport->send(c.data(), int(c.size()), nullptr, 0);
}

// ---------------------------------------------------------------- memory

unsigned char page_byte(int column, int page)
{
    unsigned char byte = 0;
    for (int b = 0; b < PAGE_ROWS; b++)
        if (drv_generic_graphic_pixel(column, page * PAGE_ROWS + b)) byte |= static_cast<unsigned char>(1 << b);
    return byte;
}

// Columns c0..c1 of a page, from the picture, in one transfer.
void send_window(int page, int c0, int c1)
{
    O.data.clear();
    for (int c = c0; c <= c1; c++) {
        const unsigned char byte = page_byte(c, page);
        O.memory[size_t(page) * O.size.width + c] = byte;
        O.data.push_back(byte);
    }
    const int first = c0 + O.first_column;
    const unsigned char cmd[] = {static_cast<unsigned char>(OLED_SET_PAGE | page),
                                 static_cast<unsigned char>(OLED_SET_LOW_COLUMN | (first & 0x0F)),
                                 static_cast<unsigned char>(OLED_SET_HIGH_COLUMN | (first >> 4))};
    O.transport->send(cmd, int(sizeof(cmd)), O.data.data(), int(O.data.size()));
}

// The changed bytes of one page between columns x0 and x1, a window for
// each run of them; unchanged stretches shorter than a window's cost are
// carried along.
void page_runs(int page, int x0, int x1)
{
    int start = -1, last = -1;
    for (int c = x0; c <= x1; c++) {
        if (page_byte(c, page) == O.memory[size_t(page) * O.size.width + c]) continue;
        if (start >= 0 && c - last - 1 > WINDOW_COST) {
            send_window(page, start, last);
            start = -1;
        }
        if (start < 0) start = c;
        last = c;
    }
    if (start >= 0) send_window(page, start, last);
}

// The graphic layer's blit: the changed bytes of the pages the rectangle
// touches.
void oled_blit(int x, int y, int width, int height)
{
    if (O.memory.empty() || drv_recovery_offline()) return;
    const int p0 = y / PAGE_ROWS, p1 = (y + height - 1) / PAGE_ROWS;
    for (int p = p0; p <= p1 && p < O.pages; p++) page_runs(p, x, x + width - 1);
}

// Every byte of the visible memory, from the picture.
void rewrite(void)
{
    for (int p = 0; p < O.pages; p++) send_window(p, 0, O.size.width - 1);
}

// The set-up, the whole memory and the panel's state: after a reconnect or
// on the refresh timer (without a blink: the panel stays on).
void restore(bool from_off)
{
    setup_commands(from_off);
    rewrite();
    command({O.on ? OLED_DISPLAY_ON : OLED_DISPLAY_OFF});
}

// ---------------------------------------------------------------- timers, recovery

void refresh_tick(void *session);

void schedule_refresh(void)
{
    timer_add(refresh_tick, reinterpret_cast<void *>(Session), O.refresh_s * 1000, 1);
}

void refresh_tick(void *session)
{
    if (reinterpret_cast<uintptr_t>(session) != Session || !O.device_open) return;
    if (!drv_recovery_offline()) restore(false);
    schedule_refresh();
}

int reconnect(void)
{
    if (O.transport->reopen() != 0) return -1;
    restore(true);
    return 0;
}

// ---------------------------------------------------------------- functions

void plugin_backlight(RESULT *result, RESULT *arg1)
{
    O.on = R2I(arg1) > 0 ? 1 : 0;
    if (O.device_open && !drv_recovery_offline()) command({O.on ? OLED_DISPLAY_ON : OLED_DISPLAY_OFF});
    result_number(result, O.on);
}

void plugin_brightness(RESULT *result, RESULT *arg1)
{
    const int level = R2I(arg1);
    O.contrast = level < 0 ? 0 : level > 255 ? 255 : level;
    if (O.device_open && !drv_recovery_offline()) command({OLED_CONTRAST, static_cast<unsigned char>(O.contrast)});
    result_number(result, O.contrast);
}

const PLUGIN_FUNCTION Functions[] = {
    {.name = "LCD::backlight", .func = plugin_backlight},
    {.name = "LCD::brightness", .func = plugin_brightness},
};

void register_classes(void)
{
    AddFunctions(Functions);
    drv_generic_graphic_register_classes();
}

// ---------------------------------------------------------------- start, stop

void reset_state(void)
{
    drv_generic_graphic_real_blit = nullptr;
    drv_recovery_quit();
    DROWS = DCOLS = XRES = YRES = 0;
    O = STATE{};
}

int fail(void)
{
    if (O.device_open) O.transport->close();
    drv_generic_graphic_quit();
    reset_state();
    return -1;
}

void greet(int quiet)
{
    if (quiet) return;
    char line[32];
    qprintf(line, sizeof(line), "%s %dx%d", O.model->name, O.size.width, O.size.height);
    if (drv_generic_graphic_greet(line, nullptr)) {
        udelay_sleep_ms(GREETING_MS);
        drv_generic_graphic_clear();
    }
}

int drv_OLED_list(void)
{
    for (const OLED_MODEL &m : Models) printf("%s ", m.name);
    return 0;
}

int drv_OLED_init(const char *section, int quiet)
{
    if (configure(section) < 0) return fail();
    udelay_init();
    if (O.transport->open() < 0) {
        message(0, "%s: start display failed!", NAME);
        return fail();
    }
    O.device_open = true;
    if (drv_generic_graphic_init(section, NAME, graphic_setup(), false) < 0) return fail();
    O.memory.assign(size_t(O.pages) * O.size.width, 0);
    O.data.reserve(O.memory.size());
    drv_recovery_init(NAME, reconnect);
    restore(true);  // the picture is dark: the memory is cleared
    drv_generic_graphic_real_blit = oled_blit;
    message(1, "%s: %s %dx%d, %d cells of %dx%d", NAME, O.model->name, O.size.width, O.size.height, DCOLS * DROWS, XRES,
            YRES);
    greet(quiet);
    register_classes();
    Session++;
    if (O.refresh_s) schedule_refresh();
    return 0;
}

int drv_OLED_check(const char *section)
{
    if (configure(section) < 0) return fail();
    register_classes();
    return 0;
}

// The panel is cleared and put to sleep: an OLED left showing a last
// picture burns it in.
int drv_OLED_quit(int quiet)
{
    (void)quiet;
    if (O.device_open) {
        message(1, "%s: shutting down display.", NAME);
        drv_generic_graphic_clear();
        command({OLED_DISPLAY_OFF});
        O.transport->close();
    }
    drv_generic_graphic_quit();
    reset_state();
    return 0;
}

}  // namespace

DRIVER drv_OLED = {
    .name = "OLED",
    .list = drv_OLED_list,
    .init = drv_OLED_init,
    .quit = drv_OLED_quit,
    .check = drv_OLED_check,
};
