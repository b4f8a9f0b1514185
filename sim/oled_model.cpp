#include "sim/oled_model.h"

#include <cstring>
#include <span>

#include "sim/sim_event.h"

namespace {

bool sh1106(const OLED_CONTROLLER *c)
{
    return c->panel.model == OLED_SH1106;
}

void violation(int64_t t, uint8_t byte, const char *kind, const char *text)
{
    sim_event_emitf(t, "violation", 1, byte, kind, "%s", text);
}

void command_event(int64_t t, uint8_t byte, const char *kind)
{
    sim_event_emitf(t, "command", 1, byte, kind, "%s", "");
}

// The registers as RES# or power-on leaves them (datasheets' command
// tables, "Reset" column); RAM is not touched.
void reset_registers(OLED_CONTROLLER *c)
{
    const bool sh = sh1106(c);
    c->mode = OLED_PAGE_MODE;
    c->page = c->column = 0;
    c->col_start = 0;
    c->col_end = oled_columns(c) - 1;
    c->page_start = 0;
    c->page_end = OLED_PAGES - 1;
    c->rmw_column = -1;
    c->display_on = c->inverse = c->entire_on = false;
    c->charge_pump = sh;  // the SH1106's DC-DC converter is on after reset (ADh 8Bh)
    c->contrast = sh ? 0x80 : 0x7F;
    c->segment_remap = c->com_remap = false;
    c->start_line = c->offset = 0;
    c->mux = OLED_COMS;
    c->com_pins = 0x12;
    c->clock = sh ? 0x50 : 0x80;
    c->precharge = 0x22;
    c->vcomh = sh ? 0x35 : 0x20;
    c->pump_voltage = 2;  // SH1106 32h: 8.0 V
    c->scrolling = false;
    memset(c->scroll, 0, sizeof c->scroll);
    c->scroll_top = 0;
    c->scroll_rows = OLED_COMS;
    c->have = c->need = 0;
    c->changes++;
}

// ---------------------------------------------------------------- glass

// Where the logical COM row (after scan direction) leaves the chip, for a
// COM pin configuration byte (DAh): sequential or alternating between the
// two sides of the die, the sides swapped with the left/right remap.
int com_pin(int row, uint8_t config)
{
    const bool alternative = config & 0x10, swap = config & 0x20;
    if (!alternative) return (row + (swap ? 32 : 0)) % OLED_COMS;
    const bool odd = row & 1;
    return row / 2 + (odd != swap ? 32 : 0);
}

int com_row(int pin, uint8_t config)
{
    for (int row = 0; row < OLED_COMS; row++)
        if (com_pin(row, config) == pin) return row;
    return -1;
}

int wrap(int n)
{
    return ((n % OLED_COMS) + OLED_COMS) % OLED_COMS;
}

// The pin glass row y is wired to: the one the module's usual set-up (COM
// scan remapped, multiplex ratio the glass height, no offset, its COM pin
// configuration) drives with display row y.
int glass_pin(const OLED_PANEL &p, int y)
{
    return com_pin(p.height - 1 - y, p.native_alternative ? 0x12 : 0x02);
}

// The RAM row pin shows, or -1 when no display row drives it.
int ram_row(const OLED_CONTROLLER *c, int pin)
{
    int scanned = com_row(pin, sh1106(c) ? (c->com_pins & 0x10) : c->com_pins);
    int com = c->com_remap ? wrap(c->mux - 1 - scanned) : scanned;
    int row = wrap(com + c->offset);
    if (row >= c->mux) return -1;
    return (row + c->start_line) % OLED_COMS;
}

// ---------------------------------------------------------------- RAM access

void advance(OLED_CONTROLLER *c)
{
    if (sh1106(c) || c->mode == OLED_PAGE_MODE) {
        if (sh1106(c)) {
            c->column++;  // past the last column writes go nowhere
        } else if (++c->column > c->col_end) {
            c->column = c->col_start;
        }
        return;
    }
    if (c->mode == OLED_HORIZONTAL) {
        if (++c->column > c->col_end) {
            c->column = c->col_start;
            if (++c->page > c->page_end) c->page = c->page_start;
        }
        return;
    }
    if (++c->page > c->page_end) {
        c->page = c->page_start;
        if (++c->column > c->col_end) c->column = c->col_start;
    }
}

// Where a column address lands in RAM. The SSD1306 applies its segment
// remap as data comes in (bytes already stored stay where they are), so
// its RAM is kept in segment order; the SH1106 applies it as it drives the
// segments, so its RAM is kept in column order.
int ram_column(const OLED_CONTROLLER *c, int column)
{
    return !sh1106(c) && c->segment_remap ? oled_columns(c) - 1 - column : column;
}

void write_data(OLED_CONTROLLER *c, int64_t t, uint8_t byte)
{
    if (c->scrolling) violation(t, byte, "scroll", "display RAM written while scrolling is active");
    if (c->column >= oled_columns(c)) {
        violation(t, byte, "column", "data past the last column of the page");
        return;
    }
    sim_event_emitf(t, "data", 1, byte, "ram", "page %d column %d", c->page, c->column);
    uint8_t &cell = c->ram[c->page][ram_column(c, c->column)];
    if (cell != byte) c->changes++;
    cell = byte;
    advance(c);
}

// ---------------------------------------------------------------- commands

// The parameter bytes that follow each command byte of one controller
// beside its ranges of single-byte commands (column, start line, page).
struct ARITY {
    uint8_t command;
    int8_t params;
};

const ARITY SSD1306_COMMANDS[] = {
    {0x20, 1}, {0x21, 2}, {0x22, 2}, {0x26, 6}, {0x27, 6}, {0x29, 5}, {0x2A, 5}, {0x2E, 0}, {0x2F, 0}, {0x81, 1},
    {0x8D, 1}, {0xA0, 0}, {0xA1, 0}, {0xA3, 2}, {0xA4, 0}, {0xA5, 0}, {0xA6, 0}, {0xA7, 0}, {0xA8, 1}, {0xAE, 0},
    {0xAF, 0}, {0xC0, 0}, {0xC8, 0}, {0xD3, 1}, {0xD5, 1}, {0xD9, 1}, {0xDA, 1}, {0xDB, 1}, {0xE3, 0},
};

const ARITY SH1106_COMMANDS[] = {
    {0x81, 1}, {0xA0, 0}, {0xA1, 0}, {0xA4, 0}, {0xA5, 0}, {0xA6, 0}, {0xA7, 0}, {0xA8, 1}, {0xAD, 1}, {0xAE, 0},
    {0xAF, 0}, {0xD3, 1}, {0xD5, 1}, {0xD9, 1}, {0xDA, 1}, {0xDB, 1}, {0xE0, 0}, {0xE3, 0}, {0xEE, 0},
};

// -1 for a byte that is no command of that controller.
int params_of(const OLED_CONTROLLER *c, uint8_t b)
{
    const bool sh = sh1106(c);
    if (b <= 0x1F || (b >= 0x40 && b <= 0x7F) || (b >= 0xB0 && b <= 0xB7)) return 0;
    if (sh && ((b >= 0x30 && b <= 0x33) || (b >= 0xC0 && b <= 0xCF))) return 0;
    for (const ARITY &a : sh ? std::span<const ARITY>(SH1106_COMMANDS) : std::span<const ARITY>(SSD1306_COMMANDS))
        if (a.command == b) return a.params;
    return -1;
}

// The commands of horizontal/vertical addressing and those of page
// addressing each act only in their mode (SSD1306).
bool in_mode(OLED_CONTROLLER *c, int64_t t, uint8_t b, bool page_mode_command)
{
    if (sh1106(c) || (c->mode == OLED_PAGE_MODE) == page_mode_command) return true;
    violation(t, b, "mode",
              page_mode_command ? "a page addressing command in horizontal or vertical addressing mode"
                                : "a column or page window in page addressing mode");
    return false;
}

void set_column_nibble(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (!in_mode(c, t, b, true)) return;
    int column = b < 0x10 ? (c->column & 0xF0) | b : ((b & 0x0F) << 4) | (c->column & 0x0F);
    if (column >= oled_columns(c) && b >= 0x10) {
        violation(t, b, "range", "column address beyond the last column");
        return;
    }
    c->column = column;
    command_event(t, b, b < 0x10 ? "lower_column" : "higher_column");
}

bool pump_order(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (!c->display_on) return true;
    violation(t, b, "order", "the charge pump switched while the display is on");
    return false;
}

void display_on_off(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    c->display_on = b == 0xAF;
    if (c->display_on && !c->charge_pump)
        violation(t, b, "order", "display on with the charge pump off: the panel stays dark");
    command_event(t, b, c->display_on ? "display_on" : "display_off");
}

// The single-byte commands both controllers share.
bool common_single(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (b <= 0x1F) {
        set_column_nibble(c, t, b);
    } else if (b >= 0x40 && b <= 0x7F) {
        c->start_line = b & 0x3F;
        command_event(t, b, "start_line");
    } else if (b >= 0xB0 && b <= 0xB7) {
        if (in_mode(c, t, b, true)) c->page = b & 7;
        command_event(t, b, "page");
    } else if (b == 0xA0 || b == 0xA1) {
        c->segment_remap = b & 1;
        command_event(t, b, "segment_remap");
    } else if (b == 0xA4 || b == 0xA5) {
        c->entire_on = b & 1;
        command_event(t, b, "entire_display");
    } else if (b == 0xA6 || b == 0xA7) {
        c->inverse = b & 1;
        command_event(t, b, "inverse");
    } else if (b == 0xAE || b == 0xAF) {
        display_on_off(c, t, b);
    } else if (b >= 0xC0 && b <= 0xCF) {
        c->com_remap = b & 0x08;
        command_event(t, b, "com_scan");
    } else if (b == 0xE3) {
        command_event(t, b, "nop");
    } else {
        return false;
    }
    return true;
}

void scroll_single(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (b == 0x2F && c->scroll[0] == 0) violation(t, b, "order", "scrolling activated before it was set up");
    c->scrolling = b == 0x2F;
    command_event(t, b, c->scrolling ? "scroll_on" : "scroll_off");
}

void sh1106_single(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (b >= 0x30 && b <= 0x33) {
        c->pump_voltage = b & 3;
        command_event(t, b, "pump_voltage");
    } else if (b == 0xE0) {
        c->rmw_column = c->column;
        command_event(t, b, "read_modify_write");
    } else if (b == 0xEE) {
        if (c->rmw_column < 0) violation(t, b, "order", "end of read-modify-write without its start");
        if (c->rmw_column >= 0) c->column = c->rmw_column;
        c->rmw_column = -1;
        command_event(t, b, "end");
    }
}

void range(int64_t t, uint8_t command, bool bad, const char *text)
{
    if (bad) violation(t, command, "range", text);
}

void set_window(OLED_CONTROLLER *c, int64_t t, uint8_t b, const uint8_t *p)
{
    if (!in_mode(c, t, b, false)) return;
    const int last = b == 0x21 ? oled_columns(c) - 1 : OLED_PAGES - 1;
    if (p[0] > last || p[1] > last) {
        violation(t, b, "range", b == 0x21 ? "column window beyond column 127" : "page window beyond page 7");
        return;
    }
    range(t, b, p[1] < p[0], "the window ends before it starts");
    if (b == 0x21) {
        c->col_start = c->column = p[0];
        c->col_end = p[1];
        command_event(t, b, "column_window");
    } else {
        c->page_start = c->page = p[0];
        c->page_end = p[1];
        command_event(t, b, "page_window");
    }
}

void scroll_setup(OLED_CONTROLLER *c, int64_t t, uint8_t b, const uint8_t *p)
{
    if (c->scrolling) violation(t, b, "scroll", "scrolling set up while it is active");
    const bool vertical = b == 0x29 || b == 0x2A;
    range(t, b, p[0] != 0 || p[1] > 7 || p[2] > 7 || p[3] > 7 || p[3] < p[1],
          "scroll set-up: dummy byte, page or interval out of range");
    range(t, b, !vertical && (p[4] != 0x00 || p[5] != 0xFF), "horizontal scroll set-up: dummy bytes not 00h FFh");
    range(t, b, vertical && p[4] > 63, "vertical scrolling offset beyond 63 rows");
    c->scroll[0] = b;
    memcpy(c->scroll + 1, p, 6);
    command_event(t, b, "scroll_setup");
}

void ssd1306_param_command(OLED_CONTROLLER *c, int64_t t, uint8_t b, const uint8_t *p)
{
    switch (b) {
    case 0x20:
        range(t, b, p[0] > 2, "memory addressing mode 3 is invalid");
        if (p[0] <= 2) c->mode = p[0];
        command_event(t, b, "addressing_mode");
        break;
    case 0x21:
    case 0x22:
        set_window(c, t, b, p);
        break;
    case 0x8D:
        range(t, b, (p[0] & ~0x04) != 0x10, "charge pump setting other than 10h or 14h");
        if (pump_order(c, t, b)) c->charge_pump = p[0] & 0x04;
        command_event(t, b, "charge_pump");
        break;
    case 0xA3:
        range(t, b, p[0] > 63 || p[1] > 64 || p[0] + p[1] > c->mux, "vertical scroll area beyond the rows driven");
        c->scroll_top = p[0], c->scroll_rows = p[1];
        command_event(t, b, "scroll_area");
        break;
    case 0xDB:
        range(t, b, p[0] != 0x00 && p[0] != 0x20 && p[0] != 0x30, "VCOMH deselect level other than 00h, 20h or 30h");
        c->vcomh = p[0];
        command_event(t, b, "vcomh");
        break;
    default:
        scroll_setup(c, t, b, p);
    }
}

void sh1106_param_command(OLED_CONTROLLER *c, int64_t t, uint8_t b, const uint8_t *p)
{
    if (b == 0xAD) {
        range(t, b, (p[0] & 0xFE) != 0x8A, "DC-DC setting other than 8Ah or 8Bh");
        if (pump_order(c, t, b)) c->charge_pump = p[0] & 1;
        command_event(t, b, "dc_dc");
    } else {  // DBh: any VCOM deselect level
        c->vcomh = p[0];
        command_event(t, b, "vcomh");
    }
}

// A command with all its parameters.
void execute(OLED_CONTROLLER *c, int64_t t, uint8_t b, const uint8_t *p)
{
    const bool sh = sh1106(c);
    switch (b) {
    case 0x81:
        c->contrast = p[0];
        command_event(t, b, "contrast");
        return;
    case 0xA8:
        range(t, b, p[0] > 63 || (!sh && p[0] < 15), "multiplex ratio out of range");
        if (p[0] <= 63 && (sh || p[0] >= 15)) c->mux = p[0] + 1;
        command_event(t, b, "multiplex");
        return;
    case 0xD3:
        range(t, b, p[0] > 63, "display offset beyond 63 rows");
        c->offset = p[0] & 0x3F;
        command_event(t, b, "offset");
        return;
    case 0xD5:
        c->clock = p[0];
        command_event(t, b, "clock");
        return;
    case 0xD9:
        range(t, b, (p[0] & 0x0F) == 0 || (p[0] & 0xF0) == 0, "a pre-charge phase of 0 clocks");
        c->precharge = p[0];
        command_event(t, b, "precharge");
        return;
    case 0xDA:
        range(t, b, (p[0] & (sh ? 0xEF : 0xCF)) != 0x02, "COM pin configuration other than the datasheet's pattern");
        c->com_pins = p[0];
        command_event(t, b, "com_pins");
        return;
    }
    if (sh)
        sh1106_param_command(c, t, b, p);
    else
        ssd1306_param_command(c, t, b, p);
}

void single(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (common_single(c, t, b)) return;
    if (sh1106(c))
        sh1106_single(c, t, b);
    else
        scroll_single(c, t, b);
}

void command_byte(OLED_CONTROLLER *c, int64_t t, uint8_t b)
{
    if (c->need > 0) {
        c->params[c->have++] = b;
        if (c->have == c->need) {
            c->need = 0;
            execute(c, t, c->command, c->params);
        }
        return;
    }
    int n = params_of(c, b);
    if (n < 0) {
        violation(t, b, "unknown", sh1106(c) ? "no SH1106 command" : "no SSD1306 command");
        return;
    }
    c->changes++;
    if (n == 0) {
        single(c, t, b);
        return;
    }
    c->command = b;
    c->have = 0;
    c->need = n;
}

}  // namespace

bool oled_panel(int model, int width, int height, OLED_PANEL *p)
{
    struct SIZE {
        int model, width, height, column_offset;
        bool alternative;
    };
    static const SIZE SIZES[] = {
        {OLED_SSD1306, 128, 64, 0, true}, {OLED_SSD1306, 128, 32, 0, false}, {OLED_SSD1306, 96, 16, 0, false},
        {OLED_SSD1306, 64, 48, 32, true}, {OLED_SH1106, 128, 64, 2, true},
    };
    for (const SIZE &s : SIZES)
        if (s.model == model && s.width == width && s.height == height) {
            *p = {.model = model,
                  .width = width,
                  .height = height,
                  .column_offset = s.column_offset,
                  .native_alternative = s.alternative};
            return true;
        }
    return false;
}

void oled_power_on(OLED_CONTROLLER *c, const OLED_PANEL &p, bool reset_wired, int64_t t_ns)
{
    uint32_t seed = 0x6f6c6564u;
    *c = OLED_CONTROLLER{};
    c->panel = p;
    for (auto &page : c->ram)
        for (uint8_t &cell : page) {
            seed = seed * 1103515245u + 12345u;
            cell = uint8_t(seed >> 16);
        }
    reset_registers(c);
    c->needs_reset = reset_wired;
    c->reset_since = t_ns;
}

void oled_reset_line(OLED_CONTROLLER *c, int64_t t_ns, bool high)
{
    if (!high) {
        if (!c->in_reset) c->reset_since = t_ns;
        c->in_reset = true;
        return;
    }
    if (!c->in_reset) return;
    c->in_reset = false;
    const int64_t shortest = sh1106(c) ? OLED_RESET_NS_SH1106 : OLED_RESET_NS_SSD1306;
    if (t_ns - c->reset_since < shortest) {
        sim_event_emitf(t_ns, "violation", 1, -1, "reset", "RES# low for %lld ns, less than %lld ns",
                        (long long)(t_ns - c->reset_since), (long long)shortest);
        return;
    }
    reset_registers(c);
    c->needs_reset = false;
    sim_event_emitf(t_ns, "command", 1, -1, "reset", "RES# pulse of %lld ns", (long long)(t_ns - c->reset_since));
}

void oled_byte(OLED_CONTROLLER *c, int64_t t_ns, bool dc, uint8_t byte)
{
    if (c->in_reset || c->needs_reset) {
        violation(t_ns, byte, "reset",
                  c->in_reset ? "a byte sent while RES# is low" : "a byte sent before the first RES# pulse");
        return;
    }
    if (!dc) {
        command_byte(c, t_ns, byte);
        return;
    }
    if (c->need > 0) {
        sim_event_emitf(t_ns, "violation", 1, c->command, "parameter",
                        "command %02Xh still waits for %d parameter bytes when data arrives", c->command,
                        c->need - c->have);
        c->need = 0;
    }
    write_data(c, t_ns, byte);
}

uint8_t oled_read(OLED_CONTROLLER *c, int64_t t_ns, bool dc)
{
    if (!dc) {
        // D6 set while the display is off; the SSD1306's reserved bits read
        // as its dies answer them, the SH1106's are zero.
        return uint8_t((c->display_on ? 0x00 : 0x40) | (sh1106(c) ? 0x00 : 0x06));
    }
    if (c->scrolling) violation(t_ns, c->read_latch, "scroll", "display RAM read while scrolling is active");
    uint8_t out = c->read_latch;  // the first read after setting the address is a dummy
    if (c->column < oled_columns(c)) c->read_latch = c->ram[c->page][ram_column(c, c->column)];
    if (c->rmw_column < 0) advance(c);
    return out;
}

bool oled_pixel(const OLED_CONTROLLER *c, int x, int y)
{
    const OLED_PANEL &p = c->panel;
    if (x < 0 || y < 0 || x >= p.width || y >= p.height || !c->display_on || !c->charge_pump) return false;
    if (c->entire_on) return true;
    int row = ram_row(c, glass_pin(p, y));
    if (row < 0) return false;
    const int columns = oled_columns(c);
    const int segment = columns - 1 - (p.column_offset + x);
    const int column = sh1106(c) && c->segment_remap ? columns - 1 - segment : segment;
    bool lit = (c->ram[row / 8][column] >> (row % 8)) & 1;
    return lit != c->inverse;
}

int oled_columns(const OLED_CONTROLLER *c)
{
    return sh1106(c) ? OLED_MAX_COLUMNS : 128;
}

const char *oled_model_name(int model)
{
    return model == OLED_SH1106 ? "SH1106" : "SSD1306";
}
