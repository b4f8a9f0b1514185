#include "sim/sim_wiring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/hd44780/drv_i2c_backpack.h"
#include "sim/sim_font.h"

namespace {

struct MODEL_INFO {
    const char *name;
    bool hd66712, lcm162;
    bool bare;  // a plain module any bus can drive, not a board wired to its parallel port
};

const MODEL_INFO MODELS[] = {
    {.name = "generic", .hd66712 = false, .lcm162 = false, .bare = true},
    {.name = "Noritake", .hd66712 = false, .lcm162 = false, .bare = true},
    {.name = "Soekris", .hd66712 = false, .lcm162 = false, .bare = false},
    {.name = "HD66712", .hd66712 = true, .lcm162 = false, .bare = true},
    {.name = "LCM-162", .hd66712 = false, .lcm162 = true, .bare = false},
};

const char *const SIGNAL_NAMES[SIG_COUNT] = {"RS",      "RW",        "ENABLE", "ENABLE2", "ENABLE3",
                                             "ENABLE4", "BACKLIGHT", "GPO",    "GPI",     "POWER"};

// Parallel-port control lines by register bit.
struct PORT_LINE {
    const char *name;
    uint8_t mask;
};
const PORT_LINE CONTROL_LINES[] = {
    {"STROBE", 0x01}, {"AUTOFD", 0x02}, {"INIT", 0x04}, {"SLCTIN", 0x08}, {"SELECT", 0x08}};

std::string get(const char *section, const char *key, const char *defval)
{
    char *v = cfg_get(section, key, defval);
    std::string s = v ? v : "";
    free(v);
    return s;
}

bool parse_data_line(const char *text, SIM_LINE *line)
{
    if (strlen(text) == 3 && strncasecmp(text, "DB", 2) == 0 && text[2] >= '0' && text[2] <= '7') {
        *line = {.mask = uint8_t(1u << (text[2] - '0')), .on_data = true, .inverted = line->inverted};
        return true;
    }
    return false;
}

// "[-]STROBE|AUTOFD|INIT|SLCTIN|SELECT|DB0..7|GND"; which kinds are allowed
// depends on the bus and the signal.
bool parse_line(const char *text, bool control, bool data, SIM_LINE *line)
{
    *line = {};
    if (*text == '-') {
        line->inverted = true;
        text++;
    }
    if (strcasecmp(text, "GND") == 0) return true;
    for (const PORT_LINE &p : CONTROL_LINES)
        if (control && strcasecmp(text, p.name) == 0) {
            line->mask = p.mask;
            return true;
        }
    return data && parse_data_line(text, line);
}

int wire(const char *section, const char *name, const char *deflt, bool control, bool data, SIM_LINE *line)
{
    char key[64];
    snprintf(key, sizeof key, "Wire.%s", name);
    std::string text = get(section, key, deflt);
    if (parse_line(text.c_str(), control, data, line)) return 0;
    message(0, "sim: %s.%s: cannot emulate a display signal on '%s'", section, key, text.c_str());
    return -1;
}

int parse_size(const char *section, const char *key, int *cols, int *rows)
{
    std::string v = get(section, key, "");
    if (v.empty()) return 0;
    char extra;
    if (sscanf(v.c_str(), "%dx%d%c", cols, rows, &extra) != 2 || *cols < 1 || *rows < 1) {
        message(0, "sim: %s.%s: bad size '%s', expected COLSxROWS", section, key, v.c_str());
        return -1;
    }
    if (*cols > LAYOUT_MAX || *rows > LAYOUT_MAX) {
        message(0, "sim: %s.%s: size '%s' is beyond the limit of %dx%d", section, key, v.c_str(), LAYOUT_MAX,
                LAYOUT_MAX);
        return -1;
    }
    return 1;
}

// Size1..SizeN for each controller, or Size split evenly, as the daemon does.
int read_geometry(const char *section, SIM_GEOMETRY *g)
{
    int n = 1;
    cfg_number(section, "Controllers", 1, 1, SIM_MAX_CONTROLLERS, &n);
    g->controllers = n;
    int given = 0;
    for (int i = 0; i < n; i++) {
        char key[16];
        snprintf(key, sizeof key, "Size%d", i + 1);
        int r = parse_size(section, key, &g->cols[i], &g->rows[i]);
        if (r < 0) return -1;
        given += r;
    }
    if (given == n) return 0;
    int cols, rows;
    if (given != 0 || parse_size(section, "Size", &cols, &rows) != 1) {
        message(0, "sim: %s: give Size, or Size1..Size%d for every controller", section, n);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        g->cols[i] = cols;
        g->rows[i] = rows / n > 0 ? rows / n : 1;
    }
    return 0;
}

const MODEL_INFO *find_model(const char *section)
{
    std::string name = get(section, "Model", "generic");
    for (const MODEL_INFO &m : MODELS)
        if (strcasecmp(m.name, name.c_str()) == 0) return &m;
    message(0, "sim: %s.Model '%s' is unknown", section, name.c_str());
    return nullptr;
}

void hardwire_lcm162(SIM_WIRING *w)
{
    w->line[SIG_RS] = {.mask = 0x08, .on_data = false, .inverted = false};  // SLCTIN
    w->line[SIG_RW] = {.mask = 0x04, .on_data = false, .inverted = false};  // INIT
    w->line[SIG_E1] = {.mask = 0x02, .on_data = false, .inverted = false};  // AUTOFD
}

int wire_parport(const char *section, SIM_WIRING *w)
{
    w->bits = 8;
    cfg_number(section, "Bits", 8, 4, 8, &w->bits);
    if (w->lcm162) w->bits = 8;
    if (w->bits != 4 && w->bits != 8) {
        message(0, "sim: %s.Bits %d: the module has 4 or 8 data lines", section, w->bits);
        return -1;
    }
    int invert = 0;
    cfg_number(section, "InvertDataBits", 0, 0, 256, &invert);
    w->invert_data = uint8_t(invert);
    if (w->lcm162) {
        hardwire_lcm162(w);
        return 0;
    }
    static const char *const eight[SIG_COUNT] = {"AUTOFD", "GND", "STROBE", "GND", "GND",
                                                 "GND",    "GND", "GND",    "GND", "GND"};
    static const char *const four[SIG_COUNT] = {"DB4", "DB5", "DB6", "GND", "GND", "GND", "GND", "GND", "GND", "GND"};
    for (int s = 0; s < SIG_COUNT; s++) {
        bool on_data = w->bits == 4 && s <= SIG_E4;
        const char *deflt = w->bits == 4 ? four[s] : eight[s];
        if (wire(section, SIGNAL_NAMES[s], deflt, !on_data, on_data, &w->line[s]) < 0) return -1;
    }
    return 0;
}

// The daemon's expander map, plus where DB4..DB7 and a backlight sit, so
// that common backpacks (RS P0, RW P1, E P2, backlight P3, data P4..P7) fit.
// A Backpack names a board whose wiring stands in for the defaults.
int wire_i2c(const char *section, SIM_WIRING *w)
{
    w->bits = 4;
    std::string board_name = get(section, "Backpack", "");
    const I2C_BACKPACK *board = board_name.empty() ? nullptr : i2c_backpack_find(board_name.c_str());
    if (!board_name.empty() && !board) {
        message(0, "sim: %s.Backpack '%s' is no board the emulator knows", section, board_name.c_str());
        return -1;
    }
    static const char *const deflt[SIG_COUNT] = {"DB4", "DB5", "DB6", "GND", "GND", "GND", "GND", "GND", "GND", "GND"};
    char board_wire[8];
    for (int s = 0; s < SIG_COUNT; s++) {
        const char *d = board ? i2c_backpack_wire(board, SIGNAL_NAMES[s], board_wire, sizeof board_wire) : deflt[s];
        if (wire(section, SIGNAL_NAMES[s], d, false, true, &w->line[s]) < 0) return -1;
    }
    static const char *const data_names[4] = {"DB4", "DB5", "DB6", "DB7"};
    static const char *const data_deflt[4] = {"DB0", "DB1", "DB2", "DB3"};
    for (int k = 0; k < 4; k++) {
        const char *d = board ? i2c_backpack_wire(board, data_names[k], board_wire, sizeof board_wire) : data_deflt[k];
        if (wire(section, data_names[k], d, false, true, &w->db[k]) < 0) return -1;
    }
    std::string expander = get(section, "Expander", board && board->expander == I2C_MCP23008 ? "MCP23008" : "PCF8574");
    if (strcasecmp(expander.c_str(), "PCF8574") == 0 || strcasecmp(expander.c_str(), "MCP23008") == 0) {
        w->expander = strcasecmp(expander.c_str(), "MCP23008") == 0 ? SIM_MCP23008 : SIM_PCF8574;
    } else {
        message(0, "sim: %s.Expander '%s': expected 'PCF8574' or 'MCP23008'", section, expander.c_str());
        return -1;
    }
    // With "auto" the board sits where such boards come set: 0x27 for a
    // PCF8574, 0x20 for an MCP23008.
    std::string device = get(section, "Device", "");
    w->address = strcasecmp(device.c_str(), "auto") == 0 ? (w->expander == SIM_MCP23008 ? 0x20 : 0x27)
                                                         : int(strtol(device.c_str(), nullptr, 10));
    if (w->address < 1 || w->address > 0x7F) {
        message(0, "sim: %s.Device '%s': expected the expander's 7-bit address in decimal", section, device.c_str());
        return -1;
    }
    return 0;
}

// "20", "GPIO20", "-20" (inverted), "GND" or "": the chip's line, or -1.
bool parse_gpio_line(const std::string &text, int *offset, bool *inverted)
{
    const char *t = text.c_str();
    *inverted = *t == '-';
    if (*inverted) t++;
    *offset = -1;
    if (*t == '\0' || strcasecmp(t, "GND") == 0) return true;
    if (strncasecmp(t, "GPIO", 4) == 0) t += 4;
    char *end = nullptr;
    long n = strtol(t, &end, 10);
    if (end == t || *end != '\0' || n < 0 || n >= SIM_GPIO_LINES) return false;
    *offset = int(n);
    return true;
}

int wire_gpio_one(const char *section, const char *name, const char *deflt, int *offset, bool *inverted)
{
    char key[64];
    snprintf(key, sizeof key, "Wire.%s", name);
    std::string text = get(section, key, deflt);
    if (parse_gpio_line(text, offset, inverted)) return 0;
    message(0, "sim: %s.%s: the emulated chip has no line '%s' (GPIO0..GPIO%d)", section, key, text.c_str(),
            SIM_GPIO_LINES - 1);
    return -1;
}

// The node of a chip given by path or by label (the first chip, which
// carries that label).
std::string name_chip(const std::string &chip, SIM_WIRING *w)
{
    if (!chip.empty() && chip[0] == '/') {
        w->chip_name = chip.substr(chip.rfind('/') + 1);
        w->chip_label = "vitrelune-sim";
        return chip;
    }
    w->chip_label = chip;
    w->chip_name = "gpiochip0";
    return "/dev/gpiochip0";
}

// The pins of the Raspberry Pi hd44780-lcd overlay unless the section says
// otherwise; the chip is the one Port names, or the first for a label.
int wire_gpio(const char *section, SIM_WIRING *w)
{
    w->bits = 4;
    cfg_number(section, "Bits", 4, 4, 8, &w->bits);
    if (w->bits != 4 && w->bits != 8) {
        message(0, "sim: %s.Bits %d: the module has 4 or 8 data lines", section, w->bits);
        return -1;
    }
    static const char *const deflt[SIG_COUNT] = {"20", "GND", "21", "GND", "GND", "GND", "GND", "GND", "GND", "GND"};
    for (int s = 0; s <= SIG_BACKLIGHT; s++)
        if (wire_gpio_one(section, SIGNAL_NAMES[s], deflt[s], &w->gpio_line[s], &w->line[s].inverted) < 0) return -1;
    for (int s = SIG_GPO; s < SIG_COUNT; s++) w->gpio_line[s] = -1;
    static const char *const db_deflt[8] = {"GND", "GND", "GND", "GND", "6", "13", "19", "26"};
    for (int i = 0; i < 8; i++) {
        char name[8];
        snprintf(name, sizeof name, "DB%d", i);
        bool inverted;
        if (wire_gpio_one(section, name, db_deflt[i], &w->gpio_db[i], &inverted) < 0) return -1;
        if (w->bits == 4 && i < 4) w->gpio_db[i] = -1;  // not connected on a 4-bit module
    }
    w->port = name_chip(w->port, w);
    return 0;
}

// ---------------------------------------------------------------- OLED

int oled_model(const char *section, int *model)
{
    std::string name = get(section, "Model", "SSD1306");
    if (strcasecmp(name.c_str(), "SSD1306") == 0 || strcasecmp(name.c_str(), "SH1106") == 0) {
        *model = strcasecmp(name.c_str(), "SH1106") == 0 ? OLED_SH1106 : OLED_SSD1306;
        return 0;
    }
    message(0, "sim: %s.Model '%s': expected 'SSD1306' or 'SH1106'", section, name.c_str());
    return -1;
}

// Size in pixels, one the controller is sold with; Offset moves the glass
// in the controller's memory.
int oled_geometry(const char *section, int model, OLED_PANEL *p)
{
    std::string size = get(section, "Size", "128x64");
    int width = 0, height = 0;
    char extra;
    if (sscanf(size.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || !oled_panel(model, width, height, p)) {
        message(0, "sim: %s.Size '%s': an %s module is %s pixels", section, size.c_str(), oled_model_name(model),
                model == OLED_SH1106 ? "128x64" : "128x64, 128x32, 96x16 or 64x48");
        return -1;
    }
    const int spare = (model == OLED_SH1106 ? OLED_MAX_COLUMNS : 128) - width;
    std::string offset = get(section, "Offset", "");
    if (offset.empty()) return 0;
    char *end = nullptr;
    long n = strtol(offset.c_str(), &end, 0);
    if (end == offset.c_str() || *end != '\0' || n < 0 || n > spare) {
        message(0, "sim: %s.Offset '%s': expected the glass's first memory column, 0..%d", section, offset.c_str(),
                spare);
        return -1;
    }
    p->column_offset = int(n);
    return 0;
}

// The module's own address: 0x3C, or 0x3D with SA0 high; 'auto' finds it at 0x3C.
int oled_address(const char *section, SIM_WIRING *w)
{
    std::string device = get(section, "Device", "auto");
    w->address = strcasecmp(device.c_str(), "auto") == 0 ? 0x3C : int(strtol(device.c_str(), nullptr, 0));
    if (w->address == 0x3C || w->address == 0x3D) return 0;
    message(0, "sim: %s.Device '%s': an OLED module answers at 0x3c or 0x3d", section, device.c_str());
    return -1;
}

// D/C and RESET on the GPIO chip named by Chip, in the GPIO bus's line syntax.
int oled_spi_lines(const char *section, SIM_WIRING *w)
{
    for (int &line : w->gpio_line) line = -1;
    for (int &line : w->gpio_db) line = -1;
    if (wire_gpio_one(section, "DC", "24", &w->gpio_dc, &w->dc_inverted) < 0 ||
        wire_gpio_one(section, "RESET", "25", &w->gpio_reset, &w->reset_inverted) < 0)
        return -1;
    if (w->gpio_dc < 0) {
        message(0, "sim: %s.Wire.DC: the module's D/C must be wired to a line", section);
        return -1;
    }
    w->chip = name_chip(get(section, "Chip", "/dev/gpiochip0"), w);
    return 0;
}

int wire_oled(const char *section, SIM_WIRING *w)
{
    w->panel = SIM_PANEL_OLED;
    w->gpio_dc = w->gpio_reset = -1;
    if (oled_model(section, &w->oled.model) < 0 || oled_geometry(section, w->oled.model, &w->oled) < 0) return -1;
    std::string bus = get(section, "Bus", "i2c");
    if (strcasecmp(bus.c_str(), "spi") == 0) {
        w->bus = SIM_BUS_SPI;
        w->port = get(section, "Port", "/dev/spidev0.0");
        return oled_spi_lines(section, w);
    }
    if (strcasecmp(bus.c_str(), "i2c") != 0) {
        message(0, "sim: %s.Bus '%s': an OLED module hangs on 'i2c' or 'spi'", section, bus.c_str());
        return -1;
    }
    w->bus = SIM_BUS_I2C;
    w->port = get(section, "Port", "/dev/i2c-1");
    return oled_address(section, w);
}

int read_bus(const char *section, SIM_WIRING *w, const MODEL_INFO *m)
{
    std::string bus = get(section, "Bus", "parport");
    if (strcasecmp(bus.c_str(), "gpio") == 0 && m->bare) {
        w->bus = SIM_BUS_GPIO;
        w->port = get(section, "Port", "/dev/gpiochip0");
        return w->port.empty() ? -1 : 0;
    }
    if (strcasecmp(bus.c_str(), "parport") == 0)
        w->bus = SIM_BUS_PARPORT;
    else if (strcasecmp(bus.c_str(), "i2c") == 0 && m->bare)
        w->bus = SIM_BUS_I2C;
    else {
        message(0, "sim: %s.Bus '%s' cannot carry a '%s' module", section, bus.c_str(), m->name);
        return -1;
    }
    w->port = get(section, "Port", "");
    char *end = nullptr;
    long number = strtol(w->port.c_str(), &end, 0);
    if (w->port.empty() || ((number & 0xFFFF) != 0 && *end == '\0')) {
        message(0, "sim: %s.Port '%s': only a device path can be emulated", section, w->port.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

// A display the kernel drives: one controller behind /dev/lcd.
int wire_charlcd(const char *section, SIM_WIRING *w)
{
    w->bus = SIM_BUS_CHARLCD;
    w->bits = 8;
    w->port = get(section, "Port", "/dev/lcd");
    return read_geometry(section, &w->geometry);
}

int sim_wiring_read(const char *section, SIM_WIRING *w)
{
    *w = SIM_WIRING{};
    std::string driver = get(section, "Driver", "");
    if (strcasecmp(driver.c_str(), "charlcd") == 0) return wire_charlcd(section, w);
    if (strcasecmp(driver.c_str(), "OLED") == 0) return wire_oled(section, w);
    const MODEL_INFO *m = find_model(section);
    if (!m || read_bus(section, w, m) < 0 || read_geometry(section, &w->geometry) < 0) return -1;
    w->lcm162 = m->lcm162;
    w->geometry.hd66712 = m->hd66712;
    // The module's ROM, as the daemon is told it; 'raw' leaves it A00.
    w->geometry.rom = strcasecmp(get(section, "Charset", "A00").c_str(), "A02") == 0 ? SIM_ROM_A02 : SIM_ROM_A00;
    if (w->bus == SIM_BUS_GPIO) return wire_gpio(section, w);
    return w->bus == SIM_BUS_I2C ? wire_i2c(section, w) : wire_parport(section, w);
}

std::string sim_wiring_section(void)
{
    std::string name = get(nullptr, "Display", "");
    if (name.empty()) {
        message(0, "sim: no 'Display' entry in %s", cfg_source());
        return "";
    }
    return "Display:" + name;
}

int sim_wiring_load(const char *config, const std::string &display, SIM_WIRING *w)
{
    *w = SIM_WIRING{};
    if (cfg_init(config) < 0) return -1;
    std::string section = display.empty() ? sim_wiring_section() : "Display:" + display;
    int r = section.empty() ? -1 : sim_wiring_read(section.c_str(), w);
    cfg_exit();
    return r;
}
