#include "drivers/hd44780/drv_HD44780.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/hd44780/drv_HD44780_gpio.h"
#include "drivers/hd44780/drv_HD44780_i2c.h"
#include "drivers/hd44780/drv_HD44780_parport.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_clients.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/generic/drv_generic_keypad.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/drv_generic_parport.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/drv_recovery.h"
#include "expr/symbols.h"
#include "runtime/clock.h"
#include "runtime/qprintf.h"
#include "runtime/timer.h"
#include "widgets/widget_clients.h"
#include "runtime/udelay.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_keypad.h"
#include "widgets/widget_text.h"

HD_STATE HD;

const MODEL Models[] = {
    {.type = 0x01,
     .name = "generic",
     .capabilities = CAP_PARPORT | CAP_I2C | CAP_GPIO | CAP_GPO | CAP_BACKLIGHT | CAP_GPI},
    {.type = 0x02, .name = "Noritake", .capabilities = CAP_PARPORT | CAP_I2C | CAP_GPIO | CAP_GPO | CAP_BRIGHTNESS},
    {.type = 0x03, .name = "Soekris", .capabilities = CAP_PARPORT | CAP_BUSY4BIT},
    {.type = 0x04,
     .name = "HD66712",
     .capabilities = CAP_PARPORT | CAP_I2C | CAP_GPIO | CAP_GPO | CAP_BACKLIGHT | CAP_HD66712},
    {.type = 0x05, .name = "LCM-162", .capabilities = CAP_PARPORT | CAP_LCM162},
    {.type = 0xff, .name = "Unknown", .capabilities = 0},
};

DRIVER drv_HD44780 = {
    .name = "HD44780",
    .list = drv_HD_list,
    .init = drv_HD_init,
    .quit = drv_HD_quit,
    .check = drv_HD_check,
};

namespace {

constexpr unsigned char BRIGHTNESS_BASE = 0x30;  // Noritake: data byte 0x30 + level

constexpr int GREETING_MS = 3000;
// A glitched display is right again within a minute; a refresh costs about
// 25 ms of bus time on the parallel port and 100 ms on a 100 kHz I2C bus
// (a 20x4 with eight characters), well under 0.2 % of either.
constexpr int REFRESH_DEFAULT_S = 60;
constexpr int REFRESH_MAX_S = 86400;
constexpr int LCM162_POLL_MS = 10;
constexpr unsigned char LCM162_KEY_BITS = PARPORT_ERROR | PARPORT_PAPEROUT | PARPORT_ACK;

// Reset waits (datasheet figures 23/24) and execution times with margin:
// 37 us for most instructions, 1.52 ms for clear and home.
const HD_TIMING Exec_Timings[] = {
    {.name = "INIT1", .value = &HD_STATE::T_INIT1, .defval = 4100, .unit = "us"},
    {.name = "INIT2", .value = &HD_STATE::T_INIT2, .defval = 100, .unit = "us"},
    {.name = "EXEC", .value = &HD_STATE::T_EXEC, .defval = 80, .unit = "us"},
    {.name = "WRCG", .value = &HD_STATE::T_WRCG, .defval = 120, .unit = "us"},
    {.name = "CLEAR", .value = &HD_STATE::T_CLEAR, .defval = 2250, .unit = "us"},
    {.name = "HOME", .value = &HD_STATE::T_HOME, .defval = 2250, .unit = "us"},
    {.name = "ONOFF", .value = &HD_STATE::T_ONOFF, .defval = 2250, .unit = "us"},
};

// HD44780U datasheet bus timing (figures 25 and 27) with margin.
const HD_TIMING Bus_Timings[] = {
    {.name = "CY", .value = &HD_STATE::T_CY, .defval = 1000, .unit = "ns"},
    {.name = "PW", .value = &HD_STATE::T_PW, .defval = 450, .unit = "ns"},
    {.name = "AS", .value = &HD_STATE::T_AS, .defval = 140, .unit = "ns"},
    {.name = "AH", .value = &HD_STATE::T_AH, .defval = 20, .unit = "ns"},
};

constexpr int BUSY_SPIN_READS = 5;             // reads before the deadline is set
constexpr int64_t BUSY_TIMEOUT_NS = 10000000;  // 10 ms
constexpr int BUSY_TIMEOUTS_MAX = 19;          // the 20th in a row gives up

const HD_TRANSPORT *Transport = nullptr;
bool Device_Open = false;  // the transport was loaded, not only configured
int lcm162_last_keys = 0;
int Backlight_Setting = -1;  // Backlight of the section, -1 when not given
int Brightness_Setting = -1;
int Refresh_S = 0;  // the Refresh key, seconds; 0 off
int Light = -1;     // the backlight and brightness last set, -1 never:
int Level = -1;     // a refresh sets them again
// Each start is a session of its own; a periodic timer of an earlier one,
// still in the table, does nothing.
uintptr_t Session = 0;
bool Refreshing = false;         // its own writes are not read back
int Misreads = 0;                // read-backs off target in a row
constexpr int MISREADS_MAX = 3;  // a counter that never reads right is not believed

void refresh_tick(void *session);
int follows(const int row);
int busy_timeouts = 0;  // consecutive busy-flag time-outs

// Where each controller's address counter stands after our last DDRAM
// write, so a write that starts there needs no address; -1 when unknown.
// Every other instruction forgets it.
int Counter[4] = {-1, -1, -1, -1};

void forget_counters(void)
{
    for (int &c : Counter) c = -1;
}

void send_all(unsigned char cmd, int delay)
{
    forget_counters();
    Transport->command((unsigned char)HD.allControllers, cmd, delay);
}

unsigned char function_set(void)
{
    return HD.Bits == 4 ? HD_CMD_FUNC_4BIT : HD_CMD_FUNC_8BIT;
}

int select_model(const char *section)
{
    CFG_TEXT model = cfg_text(section, "Model", "generic");
    CFG_PLACE place(section, "Model");
    if (model == nullptr || *model == '\0') {
        message(0, "%s: empty '%s.Model' entry from %s", HD.Name, section, cfg_source());
        return -1;
    }
    for (int i = 0; Models[i].type != 0xff; i++) {
        if (strcasecmp(Models[i].name, model.get()) != 0) continue;
        HD.Model = i;
        HD.Capabilities = Models[i].capabilities;
        message(1, "%s: using model '%s'", HD.Name, Models[i].name);
        return 0;
    }
    message(0, "%s: %s.Model '%s' is unknown from %s", HD.Name, section, model.get(), cfg_source());
    return -1;
}

int select_bus(const char *section)
{
    CFG_TEXT bus = cfg_text(section, "Bus", "parport");
    CFG_PLACE place(section, "Bus");
    const char *text = bus ? bus.get() : "";
    int capability = 0;
    if (strcasecmp(text, "parport") == 0) {
        message(1, "%s: using parallel port", HD.Name);
        HD.Bus = BUS_PARPORT;
        Transport = &drv_HD_PP;
        capability = CAP_PARPORT;
    } else if (strcasecmp(text, "i2c") == 0) {
        message(1, "%s: using I2C bus", HD.Name);
        HD.Bus = BUS_I2C;
        Transport = &drv_HD_I2C;
        capability = CAP_I2C;
    } else if (strcasecmp(text, "gpio") == 0) {
        message(1, "%s: using GPIO lines", HD.Name);
        HD.Bus = BUS_GPIO;
        Transport = &drv_HD_GPIO;
        capability = CAP_GPIO;
    } else {
        message(0, "%s: bad %s.Bus '%s' from %s, should be 'parport' or 'i2c' or 'gpio'", HD.Name, section, text,
                cfg_source());
    }
    int result = capability ? 0 : -1;
    if (capability && !(HD.Capabilities & capability)) {
        message(0, "%s: Model '%s' cannot be used on the %s bus!", HD.Name, Models[HD.Model].name, text);
        result = -1;
    }
    return result;
}

// "20x4" -> 1 with cols 20, rows 4; absent or empty -> 0; anything else -> -1.
// The whole text must be the size: "20x4x" or "16x2 " is a typo, not 16x2.
int parse_size(const char *section, const char *key, int *cols, int *rows)
{
    const char *raw = cfg_get_raw(section, key, "");
    CFG_TEXT size = cfg_text(section, key, nullptr);
    if ((!size || !*size) && !*raw) return 0;
    // A value that is no expression (16x2 without quotes) or gives no text
    // (a name without quotes) is reported as written.
    const char *text = size && *size ? size.get() : raw;
    int used = -1;
    if (!size || sscanf(text, "%dx%d%n", cols, rows, &used) != 2 || text[used] != '\0' || *cols < 1 || *rows < 1) {
        CFG_PLACE place(section, key);
        message(0, "%s: bad %s.%s '%s' from %s, should be columns x rows in quotes such as '16x2'", HD.Name, section,
                key, text, cfg_source());
        return -1;
    }
    return 1;
}

int controller_sizes(const char *section)
{
    int given = 0;
    for (int i = 0; i < HD.numControllers; i++) {
        char key[16];
        qprintf(key, sizeof(key), "Size%d", i + 1);
        int cols = 0, rows = 0;
        const int found = parse_size(section, key, &cols, &rows);
        if (found < 0) return -1;
        if (found == 0) continue;
        given++;
        HD.CCOLS[i] = cols;
        HD.CROWS[i] = rows;
        message(1, "%s: Controller %d: %dx%d", HD.Name, i + 1, cols, rows);
        if (cols > DCOLS) DCOLS = cols;
        DROWS += rows;
    }
    if (given != 0 && given != HD.numControllers) {
        CFG_PLACE place(section, "Size1");
        message(0, "%s: bad %s.Size* definition in %s:", HD.Name, section, cfg_source());
        message(0, "%s: either you specify the size for *all* controllers or for none.", HD.Name);
        return -1;
    }
    return given;
}

int display_size(const char *section, int per_controller_given)
{
    int cols = 0, rows = 0;
    const int found = parse_size(section, "Size", &cols, &rows);
    if (found < 0) return -1;
    if (found == 0 && per_controller_given == 0) {
        CFG_PLACE place(section, "Size");
        if (!cfg_empty_text(section, "Size"))
            message(0, "%s: no '%s.Size' entry from %s, should be columns x rows such as '16x2'", HD.Name, section,
                    cfg_source());
        return -1;
    }
    if (found == 0) return 0;
    if (per_controller_given == 0) {
        const int n = HD.numControllers;
        for (int i = 0; i < n; i++) {
            HD.CCOLS[i] = cols;
            HD.CROWS[i] = rows / n;
        }
        DCOLS = cols;
        DROWS = n * (rows / n);
    }
    if (cols != DCOLS || rows != DROWS) {
        CFG_PLACE place(section, "Size");
        message(0, "%s: bad %s.Size definition in %s:", HD.Name, section, cfg_source());
        if (per_controller_given == 0)
            message(0,
                    "%s: Size %dx%d should be %dx%d: the rows must divide evenly among the %d Controllers "
                    "(%s.Controllers, %s)",
                    HD.Name, cols, rows, DCOLS, DROWS, HD.numControllers, section,
                    cfg_where(section, "Controllers").c_str());
        else
            message(0, "%s: Size %dx%d should be %dx%d", HD.Name, cols, rows, DCOLS, DROWS);
        return -1;
    }
    return 0;
}

int controller_limits(const char *section, int per_controller_given)
{
    for (int i = 0; i < HD.numControllers; i++) {
        const int cols = HD.CCOLS[i], rows = HD.CROWS[i];
        if (cols <= HD_CONTROLLER_COLS && rows <= HD_CONTROLLER_ROWS && cols * rows <= HD_CONTROLLER_CHARS) continue;
        char key[16];
        qprintf(key, sizeof(key), per_controller_given ? "Size%d" : "Size", i + 1);
        CFG_PLACE place(section, key);
        message(0,
                "%s: bad %s.%s '%dx%d' from %s, a controller addresses at most %d columns, %d rows and %d "
                "characters (controller %d would have %dx%d)",
                HD.Name, section, key, per_controller_given ? cols : DCOLS, per_controller_given ? rows : DROWS,
                cfg_source(), HD_CONTROLLER_COLS, HD_CONTROLLER_ROWS, HD_CONTROLLER_CHARS, i + 1, cols, rows);
        return -1;
    }
    return 0;
}

int geometry(const char *section)
{
    if (cfg_number(section, "Controllers", 1, 1, 4, &HD.numControllers) < 0) return -1;
    message(1, "%s: using %d Controller(s)", HD.Name, HD.numControllers);
    HD.currController = 1;
    HD.allControllers = (1 << HD.numControllers) - 1;
    DROWS = DCOLS = 0;
    const int given = controller_sizes(section);
    if (given < 0 || display_size(section, given) < 0) return -1;
    return controller_limits(section, given);
}

struct GPIO_COUNT {
    const char *key;
    int capability;
    int *count;
    const char *unsupported;
    const char *using_format;
};

int gpio_counts(const char *section)
{
    const GPIO_COUNT counts[] = {
        {.key = "GPOs",
         .capability = CAP_GPO,
         .count = &GPOS,
         .unsupported = "%s: Model '%s' does not support GPO's!",
         .using_format = "%s: using %d GPO's"},
        {.key = "GPIs",
         .capability = CAP_GPI,
         .count = &GPIS,
         .unsupported = "%s: Model '%s' does not support GPI's!",
         .using_format = "%s: using %d GPI's"},
    };
    for (const GPIO_COUNT &c : counts) {
        int n = 0;
        if (cfg_number(section, c.key, 0, 0, 8, &n) < 0) return -1;
        if (n > 0 && !(HD.Capabilities & c.capability)) {
            CFG_PLACE place(section, c.key);
            message(0, c.unsupported, HD.Name, Models[HD.Model].name);
            n = 0;
        }
        *c.count = n;
        if (n > 0) message(1, c.using_format, HD.Name, n);
    }
    return 0;
}

int data_inversion(const char *section)
{
    if (cfg_number(section, "InvertDataBits", 0, 0, 256, &HD.invert_data_bits) < 0) return -1;
    if (HD.invert_data_bits) message(1, "%s: inverting data bits (mask %02X)", HD.Name, HD.invert_data_bits);
    return 0;
}

int refresh_interval(const char *section)
{
    if (cfg_number(section, "Refresh", REFRESH_DEFAULT_S, 0, REFRESH_MAX_S, &Refresh_S) < 0) return -1;
    if (Refresh_S) message(1, "%s: refreshing the controllers every %d s", HD.Name, Refresh_S);
    return 0;
}

void four_line_mode(void)
{
    if (!(HD.Capabilities & CAP_HD66712) || DROWS <= 2) return;
    send_all(function_set() | HD_CMD_FUNC_EXT, HD.T_EXEC);
    send_all(HD_CMD_EXT_4LINE, HD.T_EXEC);
    send_all(function_set(), HD.T_EXEC);
}

void reset_controllers(void)
{
    send_all(HD_CMD_DISPLAY_OFF, HD.T_EXEC);
    send_all(HD_CMD_DISPLAY_ON, HD.T_ONOFF);
    send_all(HD_CMD_ENTRY_INC, HD.T_EXEC);
    four_line_mode();
    send_all(HD_CMD_CLEAR, HD.T_CLEAR);
    send_all(HD_CMD_HOME, HD.T_HOME);
}

// Return home rather than clear: it undoes a display shift a glitch made
// and leaves DDRAM alone, so nothing blinks.
void restore(void)
{
    four_line_mode();
    send_all(HD_CMD_DISPLAY_ON, HD.T_ONOFF);
    send_all(HD_CMD_ENTRY_INC, HD.T_EXEC);
    send_all(HD_CMD_HOME, HD.T_HOME);
    if (Light >= 0) drv_HD_backlight(Light);
    if (Level >= 0) drv_HD_brightness(Level);
    if (GPOS > 0 && Transport->gpo) Transport->gpo();
    drv_generic_text_replay();
}

// A periodic timer would fire at once; this one waits its first interval.
void schedule_refresh(void)
{
    timer_add(refresh_tick, reinterpret_cast<void *>(Session), Refresh_S * 1000, 1);
}

void refresh_tick(void *session)
{
    if (reinterpret_cast<uintptr_t>(session) != Session || Transport == nullptr) return;
    if (!drv_recovery_offline()) drv_HD_refresh();
    schedule_refresh();
}

// The device node the transport would open is not there (yet).
bool node_absent(void)
{
    const char *node = Transport->node ? Transport->node() : nullptr;
    return node && *node && port_node_absent(node);
}

// Read with the rest of the configuration, set once the controllers are up.
// A model without the line or the command ignores the key, as it always has.
void read_light(const char *section)
{
    int value = 0;
    if (!(HD.Capabilities & CAP_BACKLIGHT))
        cfg_known(section, "Backlight");
    else if (cfg_number(section, "Backlight", 0, 0, 1, &value) > 0)
        Backlight_Setting = value;
    if (!(HD.Capabilities & CAP_BRIGHTNESS))
        cfg_known(section, "Brightness");
    else if (cfg_number(section, "Brightness", 0, 0, 3, &value) > 0)
        Brightness_Setting = value;
}

void initial_light(void)
{
    if (Backlight_Setting >= 0) {
        message(1, "%s: backlight %s", HD.Name, Backlight_Setting ? "enabled" : "disabled");
        drv_HD_backlight(Backlight_Setting);
    }
    if (Brightness_Setting >= 0) {
        message(1, "%s: brightness level %d", HD.Name, Brightness_Setting);
        drv_HD_brightness(Brightness_Setting);
    }
}

// The section a start read, for a load that waits for its device.
std::string Section;

// What a start does once its device is there: the whole load, then the
// controllers as a start leaves them. A load that failed has forgotten its
// configuration; it is read again for the next attempt.
int load_late(void)
{
    if (node_absent()) return -1;
    if (Transport->load(Section.c_str()) < 0) {
        Transport->configure(Section.c_str());
        return -1;
    }
    Device_Open = true;
    drv_HD_refresh();
    initial_light();
    return 0;
}

// The bus again, and everything the controllers held; 0 when it all went out.
int reconnect(void)
{
    if (!Device_Open) return load_late();
    if (Transport->reopen == nullptr || Transport->reopen() != 0) return -1;
    drv_HD_refresh();
    return 0;
}

void greet(int quiet)
{
    if (quiet) return;
    char buffer[40];
    qprintf(buffer, sizeof(buffer), "%s %dx%d", HD.Name, DCOLS, DROWS);
    if (drv_generic_text_greet(buffer, nullptr)) {
        udelay_sleep_ms(GREETING_MS);
        send_all(HD_CMD_CLEAR, HD.T_CLEAR);
    }
}

int framework(const char *section)
{
    int result = drv_HD_text_framework(section, HD.Name);
    if (result != 0) return result;
    result = drv_generic_gpio_init(section, HD.Name);
    if (result == 0) result = drv_generic_keypad_init(section, HD.Name);
    return result;
}

void plugin_backlight(RESULT *result, RESULT *arg1)
{
    result_number(result, drv_HD_backlight(R2I(arg1)));
}

void plugin_brightness(RESULT *result, RESULT *arg1)
{
    result_number(result, drv_HD_brightness(R2I(arg1)));
}

// Registered only where the wiring has the line.
struct LIGHT_FUNCTION {
    int capability;
    PLUGIN_FUNCTION function;
};

const LIGHT_FUNCTION Light_Functions[] = {
    {.capability = CAP_BACKLIGHT, .function = {.name = "LCD::backlight", .func = plugin_backlight}},
    {.capability = CAP_BRIGHTNESS, .function = {.name = "LCD::brightness", .func = plugin_brightness}},
};

// The widget classes and the functions expressions may call.
void register_classes(void)
{
    for (const LIGHT_FUNCTION &light : Light_Functions)
        if (HD.Capabilities & light.capability) AddFunctions({&light.function, 1});
    drv_HD_register_text_classes();
}

void character_cells(void)
{
    XRES = 5;
    YRES = 8;
    CHARS = 8;
    CHAR0 = 0;
    GOTO_COST = 1;
}

void hook_framework(void)
{
    drv_generic_text_real_write = drv_HD_write;
    drv_generic_text_real_defchar = drv_HD_defchar;
    drv_generic_text_real_follows = follows;
    drv_generic_gpio_real_set = drv_HD_GPO;
    drv_generic_gpio_real_get = drv_HD_GPI;
}

// Back to the state before start: nothing may reach a stopped transport.
void reset_state(void)
{
    drv_generic_text_real_write = nullptr;
    drv_generic_text_real_defchar = nullptr;
    drv_generic_text_real_follows = nullptr;
    forget_counters();
    drv_generic_gpio_real_set = nullptr;
    drv_generic_gpio_real_get = nullptr;
    drv_generic_keypad_real_press = nullptr;
    GPOS = GPIS = 0;
    DROWS = DCOLS = XRES = YRES = 0;
    Transport = nullptr;
    Device_Open = false;
    lcm162_last_keys = 0;
    Backlight_Setting = Brightness_Setting = -1;
    Refresh_S = 0;
    Light = Level = -1;
    Misreads = 0;
    Section.clear();
    drv_recovery_quit();
    busy_timeouts = 0;
    HD = HD_STATE{};
}

int fail(bool transport_started)
{
    if (transport_started) {
        drv_generic_text_quit();
        Transport->stop();
    }
    reset_state();
    return -1;
}

// Every key of the section that a start reads before it touches the
// display; nothing is opened. 0 or -1.
int configure(const char *section)
{
    character_cells();
    if (select_model(section) < 0 || select_bus(section) < 0 || geometry(section) < 0 || gpio_counts(section) < 0 ||
        data_inversion(section) < 0 || refresh_interval(section) < 0)
        return -1;
    if (Transport->configure(section) < 0) {
        // The check opens no device: it has said what is wrong with the keys.
        if (!cfg_checking()) message(0, "%s: start display failed!", HD.Name);
        return -1;
    }
    read_light(section);
    return 0;
}

// The controller holding display row *row (made controller-relative), or -1.
int controller_of(int *row)
{
    int r = *row;
    for (int k = 0; k < HD.numControllers; k++) {
        if (r < HD.CROWS[k]) {
            *row = r;
            return k;
        }
        r -= HD.CROWS[k];
    }
    return -1;
}

bool split_halves(int k)
{
    return HD.CCOLS[k] == 16 && HD.CROWS[k] == 1;
}

// Line 0..3 of a controller starts at 0x00, 0x40, 0x14, 0x54 (0x10, 0x50 on
// 16 columns); the HD66712 gives every line 32 addresses.
int ddram_address(int k, int line, int col)
{
    if (HD.Capabilities & CAP_HD66712) return line * 32 + col;
    const int stride = (HD.CCOLS[k] == 16 && HD.CROWS[k] == 4) ? 16 : 20;
    return (line % 2) * 64 + (line / 2) * stride + col;
}

// Where len data writes from address leave the address counter: a line of
// two-line addressing ends at 0x27 and 0x67, the four lines of the HD66712
// share one 7-bit counter.
int address_after(int address, int len)
{
    if ((HD.Capabilities & CAP_HD66712) && DROWS > 2) return (address + len) & 0x7F;
    for (int i = 0; i < len; i++) address = address == 0x27 ? 0x40 : address == 0x67 ? 0x00 : address + 1;
    return address;
}

// A line runs into the next one of its controller where its last address
// and the other's first are neighbours: on a 20x4 rows 1, 3, 2, 4 form a
// circle, on a 40x2 the two lines.
int follows(const int row)
{
    int line = row;
    const int k = controller_of(&line);
    if (k < 0 || split_halves(k) || HD.CCOLS[k] != DCOLS) return -1;
    const int next = address_after(ddram_address(k, line, DCOLS - 1), 1);
    for (int l = 0; l < HD.CROWS[k]; l++)
        if (ddram_address(k, l, 0) == next) return row - line + l;
    return -1;
}

// Where the bus can read it, the counter is read back after every write: a
// lost strobe or a noise pulse leaves it elsewhere, and a refresh at once
// puts things right. In 8-bit mode the next write sets the address again,
// so only the write that suffered shows it; the read costs about 3% more
// bus requests on a scrolling 20x4 (11 on top of some 370 per row).
void check_address(int k, int expected)
{
    if (Transport->address == nullptr || Refreshing || Misreads >= MISREADS_MAX) return;
    const int found = Transport->address(k);
    if (found < 0 || drv_recovery_offline()) return;
    if (found == expected) {
        Misreads = 0;
        return;
    }
    if (++Misreads == MISREADS_MAX) {
        message(0, "%s: controller %d's address counter read back wrong %d times in a row, not reading it any more",
                HD.Name, k + 1, MISREADS_MAX);
        return;
    }
    message(1, "%s: controller %d's address counter reads 0x%02x, not 0x%02x: refreshing", HD.Name, k + 1, found,
            expected);
    drv_HD_refresh();
}

void write_at(int k, int line, int col, const char *data, int len)
{
    if (drv_recovery_offline()) return;  // the framebuffer keeps it for the reconnect
    const unsigned char mask = (unsigned char)(1 << k);
    const int address = ddram_address(k, line, col);
    if (Counter[k] != address) Transport->command(mask, (unsigned char)(HD_CMD_SET_DDRAM | address), HD.T_EXEC);
    Transport->data(mask, data, len, HD.T_EXEC);
    Counter[k] = drv_recovery_offline() ? -1 : address_after(address, len);
    check_address(k, address_after(address, len));
}

}  // namespace

int drv_HD_text_framework(const char *section, const char *name)
{
    int result = drv_generic_text_init(section, name);
    if (result == 0) result = drv_generic_text_icon_init();
    if (result == 0) result = drv_generic_text_bar_init(0);
    if (result != 0) return result;

    int asc255bug = 0;
    cfg_number(section, "asc255bug", 0, 0, 1, &asc255bug);
    drv_generic_text_bar_add_segment(0, 0, BAR_DIR_ALL, ' ');
    if (!asc255bug) drv_generic_text_bar_add_segment(255, 255, BAR_DIR_ALL, 255);
    return 0;
}

void drv_HD_register_text_classes(void)
{
    widget_register_drawn(&Widget_Text, drv_generic_text_draw);
    widget_register_drawn(&Widget_Icon, drv_generic_text_icon_draw);
    widget_register_drawn(&Widget_Bar, drv_generic_text_bar_draw);
    widget_register_drawn(&Widget_Clients, drv_generic_text_clients_draw);
}

void drv_HD_reset(void)
{
    forget_counters();
    const int busy = HD.UseBusy;
    HD.UseBusy = 0;
    const unsigned char all = (unsigned char)HD.allControllers;
    if (HD.Bits == 8) {
        Transport->command(all, HD_RESET_8BIT, HD.T_INIT1);
        Transport->command(all, HD_RESET_8BIT, HD.T_INIT2);
    } else {
        for (const HD_RESET_STEP &step : HD_RESET_4BIT) {
            Transport->nibble(all, step.nibble);
            udelay(HD.*step.wait);
        }
    }
    Transport->command(all, function_set(), HD.T_EXEC);
    HD.UseBusy = busy;
}

void drv_HD_refresh(void)
{
    // The reset runs on fixed waits; a busy-flag reader has not waited for
    // its last transfer, which may still be executing.
    if (HD.UseBusy) udelay(HD.T_CLEAR);
    Refreshing = true;
    drv_HD_reset();
    restore();
    Refreshing = false;
}

void drv_HD_read_timings(const char *section, const HD_TIMING *table, int count)
{
    for (int i = 0; i < count; i++)
        HD.*table[i].value = int(timing(HD.Name, section, table[i].name, table[i].defval, table[i].unit));
}

void drv_HD_read_exec_timings(const char *section)
{
    drv_HD_read_timings(section, Exec_Timings, int(std::size(Exec_Timings)));
}

void drv_HD_read_bus_timings(const char *section)
{
    drv_HD_read_timings(section, Bus_Timings, int(std::size(Bus_Timings)));
}

// The controller presents the busy flag as of the rising edge of each read,
// so every read is a whole read of its own. The time is taken before each
// read, so the read that ends the wait was made after the deadline: a daemon
// descheduled in the middle of the wait still looks once more before it
// calls the controller stuck.
void drv_HD_busy_wait(int k, unsigned char (*read)(int k))
{
    const int low_time = HD.T_CY > HD.T_PW ? HD.T_CY - HD.T_PW : 0;
    int64_t deadline = 0;
    unsigned char value;
    for (int reads = 1;; reads++) {
        const int64_t read_at = clock_ns();
        value = read(k);
        if (!(value & HD_BUSY_FLAG)) {
            busy_timeouts = 0;
            return;
        }
        if (reads == BUSY_SPIN_READS)
            deadline = read_at + BUSY_TIMEOUT_NS;
        else if (reads > BUSY_SPIN_READS && read_at >= deadline)
            break;
        ndelay(uint64_t(low_time));
    }
    message(0, "%s: timeout waiting for busy flag on controller %x (0x%02x)", HD.Name, 1 << k, value);
    if (++busy_timeouts > BUSY_TIMEOUTS_MAX) {
        message(0, "%s: too many busy flag failures, turning off busy flag checking.", HD.Name);
        HD.UseBusy = 0;
    }
}

void drv_HD_busy_wait_all(unsigned char controller, const HD_STATUS_READER &reader)
{
    for (int k = 3; k >= 0; k--) {
        if (!(controller & (1 << k))) continue;
        reader.begin();
        drv_HD_busy_wait(k, reader.read);
        reader.end();
    }
}

// The counter moves t_ADD (1.5 oscillator cycles, 5.6 us at 270 kHz) after
// the busy flag falls, so it is read again once that has passed.
int drv_HD_read_address(int k, const HD_STATUS_READER &reader)
{
    reader.begin();
    drv_HD_busy_wait(k, reader.read);
    udelay(HD_T_ADD_US);
    const unsigned char value = reader.read(k);
    reader.end();
    return value & 0x7F;
}

int drv_HD_list(void)
{
    for (int i = 0; Models[i].type != 0xff; i++) printf("%s ", Models[i].name);
    return 0;
}

int drv_HD_init(const char *section, int quiet)
{
    message(1, "%s: %s", HD.Name, "$Rev: 905 $");
    if (configure(section) < 0) return fail(false);
    hook_framework();
    Section = section;
    drv_recovery_init(HD.Name, reconnect);
    if (node_absent()) {
        // Loaded when it appears, as a display that was lost comes back.
        drv_recovery_absent(Transport->node(), ENOENT);
    } else if (Transport->load(section) < 0) {
        message(0, "%s: start display failed!", HD.Name);
        return fail(false);
    } else {
        Device_Open = true;
        drv_HD_reset();
        reset_controllers();
        initial_light();
    }
    if (HD.Capabilities & CAP_LCM162) {
        timer_add(drv_HD_LCM162_keypad_poll, nullptr, LCM162_POLL_MS, 0);
        drv_generic_keypad_real_press = drv_HD_LCM162_keypad_handler;
    }
    greet(quiet);

    if (framework(section) != 0) return fail(true);
    register_classes();
    Session++;
    if (Refresh_S) schedule_refresh();
    return 0;
}

int drv_HD_check(const char *section)
{
    if (configure(section) < 0) return fail(false);
    if (node_absent()) {
        CFG_PLACE place(section, "Port");
        message_warning("%s: %s does not exist (yet): a start goes on without the display and connects when it appears",
                        HD.Name, Transport->node());
    }
    if (framework(section) != 0) {
        drv_generic_text_quit();
        return fail(false);
    }
    register_classes();
    return 0;
}

int drv_HD_quit(int quiet)
{
    if (!Device_Open) {  // only checked
        drv_generic_text_quit();
        reset_state();
        return 0;
    }
    message(1, "%s: shutting down display.", HD.Name);
    drv_generic_text_quit();
    drv_generic_gpio_quit();
    send_all(HD_CMD_CLEAR, HD.T_CLEAR);
    if (!quiet) drv_generic_text_greet("goodbye!", nullptr);
    Transport->stop();
    reset_state();
    return 0;
}

void drv_HD_write(const int row, const int col, const char *data, const int len)
{
    int line = row;
    const int k = controller_of(&line);
    if (k < 0 || col < 0 || col >= HD.CCOLS[k] || len <= 0) return;
    HD.currController = 1 << k;

    int n = len < HD.CCOLS[k] - col ? len : HD.CCOLS[k] - col;
    if (!split_halves(k)) {
        write_at(k, line, col, data, n);
        return;
    }
    // 16x1: columns 8..15 are the controller's second line.
    if (col < 8) {
        const int first = n < 8 - col ? n : 8 - col;
        write_at(k, 0, col, data, first);
        if (n > first) write_at(k, 1, 0, data + first, n - first);
    } else {
        write_at(k, 1, col - 8, data, n);
    }
}

void drv_HD_defchar(const int ascii, const unsigned char *matrix)
{
    if (drv_recovery_offline()) return;  // defined again on the reconnect
    char rows[8];
    for (int i = 0; i < 8; i++) rows[i] = char(matrix[i] & 0x1F);
    send_all((unsigned char)(HD_CMD_SET_CGRAM | ((ascii & 7) << 3)), HD.T_EXEC);
    Transport->data((unsigned char)HD.allControllers, rows, 8, HD.T_WRCG);
}

int drv_HD_GPO(const int num, const int val)
{
    const unsigned char bit = (unsigned char)(1 << (num & 7));
    if (val > 0)
        HD.GPO |= bit;
    else
        HD.GPO &= (unsigned char)~bit;
    if (Transport && Transport->gpo) Transport->gpo();
    return val > 0 ? 1 : 0;
}

int drv_HD_GPI(const int num)
{
    if (Transport == nullptr || Transport->gpi == nullptr) return 0;
    return (Transport->gpi() >> (num & 7)) & 1;
}

int drv_HD_backlight(int backlight)
{
    if (!(HD.Capabilities & CAP_BACKLIGHT)) return -1;
    backlight = backlight > 0 ? 1 : 0;
    Light = backlight;
    if (Transport && Transport->backlight && !drv_recovery_offline()) Transport->backlight(backlight);
    return backlight;
}

int drv_HD_brightness(int brightness)
{
    if (!(HD.Capabilities & CAP_BRIGHTNESS)) return -1;
    if (brightness < 0) brightness = 0;
    if (brightness > 3) brightness = 3;
    Level = brightness;
    if (drv_recovery_offline()) return brightness;
    const char level = char(BRIGHTNESS_BASE + brightness);
    // The level rides on a function set; in 4-bit mode it must keep DL at 0.
    send_all(function_set(), HD.T_EXEC);
    Transport->data((unsigned char)HD.allControllers, &level, 1, HD.T_WRCG);
    return brightness;
}

int drv_HD_LCM162_keypad_handler(const int num)
{
    return num;
}

void drv_HD_LCM162_keypad_poll(void *)
{
    if (Transport == nullptr || drv_recovery_offline()) return;  // the port is closed or lost
    const int keys = drv_generic_parport_status() & LCM162_KEY_BITS;
    if (keys == lcm162_last_keys) return;
    lcm162_last_keys = keys;

    static const int Key_Value[4] = {WIDGET_KEY_CANCEL, WIDGET_KEY_UP, WIDGET_KEY_CONFIRM, WIDGET_KEY_DOWN};
    const int key = 2 * ((keys & PARPORT_PAPEROUT) != 0) + ((keys & PARPORT_ERROR) != 0);
    const int pressed = (keys & PARPORT_ACK) != 0;
    drv_generic_keypad_press(Key_Value[key] + (pressed ? WIDGET_KEY_PRESSED : WIDGET_KEY_RELEASED));
    message(2, "drv_HD44780: key %d press %d", key, pressed);
}
