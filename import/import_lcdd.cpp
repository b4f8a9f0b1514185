#include "import/import_lcdd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <strings.h>

#include "drivers/hd44780/drv_HD44780.h"
#include "drivers/hd44780/drv_i2c_backpack.h"

const char IMPORT_CONNECTION_TYPES[] = "4bit, 8bit, winamp, lcm162 and i2c";

namespace {

// The parallel-port wirings of the peer's documentation, in our Wire names
// (the pins: STROBE 1, DB0..DB7 2..9, AUTOFD 14, INIT 16, SLCTIN 17).
struct WIRING {
    const char *type;  // ConnectionType
    int bits;
    const char *rs, *rw, *enable;
    const char *more_enables[2];  // ENABLE2, ENABLE3; null: no further controller
    const char *backlight;        // where LCDd switches the backlight; null: a line we cannot drive
};

const WIRING Wirings[] = {
    // The backlight sits on D5 (pin 7), a data line: in 4-bit mode we switch
    // one on a control line only.
    {"4bit", 4, "DB4", "GND", "DB6", {"DB7", "DB5"}, nullptr},
    {"8bit", 8, "STROBE", "AUTOFD", "INIT", {nullptr, nullptr}, "SLCTIN"},
    {"winamp", 8, "INIT", "AUTOFD", "STROBE", {"SLCTIN", nullptr}, "SLCTIN"},
};

// LCDd's i2c map when no i2c_line_* key changes it: D4..D7 on P0..P3, RS
// P4, RW P5, EN P6, backlight P7.
struct I2C_LINE {
    const char *key;     // i2c_line_<key>
    const char *signal;  // our name
    unsigned mask;
};
const I2C_LINE I2c_Lines[] = {{"RS", "RS", 0x10},        {"RW", "RW", 0x20},  {"EN", "ENABLE", 0x40},
                              {"BL", "BACKLIGHT", 0x80}, {"D4", "DB4", 0x01}, {"D5", "DB5", 0x02},
                              {"D6", "DB6", 0x04},       {"D7", "DB7", 0x08}};

struct REASON {
    const char *section, *key;  // key: a name, or a prefix ending in '*'
    const char *why;
};

const REASON Reasons[] = {
    {"server", "DriverPath", "the drivers are built in"},
    {"server", "ReportLevel", "messages go to syslog; vitrelune -v, -vv chooses the detail"},
    {"server", "ReportToSyslog", "messages go to syslog; vitrelune -v, -vv chooses the detail"},
    {"server", "User", "the daemon runs as its service's user"},
    {"server", "Foreground", "vitrelune -F stays in the foreground"},
    {"server", "Hello", "the greeting is vitrelune's own"},
    {"server", "GoodBye", "the good-bye is vitrelune's own"},
    {"server", "FrameInterval", "client screens move in eighths of a second"},
    {"server", "AutoRotate", "client screens always take turns"},
    {"server", "ServerScreen", "there is no server screen: the Clients widget is blank without a client"},
    {"server", "*Key", "the server itself takes no keys"},
    {"server", "Backlight", "the Clients section has no Backlight; the Display section's Backlight sets the light"},
    {"menu", "*", "the server's menu keys are not read from here"},
    {"hd44780", "KeyDirect_*", "a keypad is read on the LCM-162 only, whose keys are named up, down, confirm, cancel"},
    {"hd44780", "KeyMatrix_*", "a keypad is read on the LCM-162 only, whose keys are named up, down, confirm, cancel"},
    {"hd44780", "DelayMult", "the waits are the datasheet's (the Timing.* keys lengthen them)"},
    {"hd44780", "DelayBus", "the waits are the datasheet's (the Timing.* keys lengthen them)"},
    {"hd44780", "KeepAliveDisplay", "the display is rewritten only where it changes"},
    {"hd44780", "RefreshDisplay", "the display is rewritten only where it changes"},
    {"hd44780", "OutputPort", "the output port's wiring is not documented; see GPO in vitrelune.conf(5)"},
    {"hd44780", "Lastline", "the last row is always text"},
    {"hd44780", "Speed", "no serial line here"},
    {"hd44780", "Contrast", "no software contrast on these connections"},
    {"hd44780", "Brightness", "no software brightness on these connections"},
    {"hd44780", "OffBrightness", "no software brightness on these connections"},
};

// A name, "Prefix*", "*Suffix" or "*".
bool matches(const std::string &key, const char *pattern)
{
    const size_t n = strlen(pattern);
    if (pattern[0] == '*')
        return key.size() >= n - 1 && strcasecmp(key.c_str() + key.size() - (n - 1), pattern + 1) == 0;
    if (pattern[n - 1] == '*') return strncasecmp(key.c_str(), pattern, n - 1) == 0;
    return lcdd_same(key, pattern);
}

const char *reason_for(const LCDD_SETTING &s)
{
    for (const REASON &r : Reasons)
        if (lcdd_same(s.section, r.section) && matches(s.key, r.key)) return r.why;
    return "vitrelune has no such setting";
}

struct IMPORT {
    explicit IMPORT(const LCDD_CONF &c) : conf(c) {}
    const LCDD_CONF &conf;
    std::set<const LCDD_SETTING *> used;
    std::vector<IMPORT_NOTE> notes;
    std::string display, clients;  // the sections' lines
    int cols = 20, rows = 4;
    IMPORT_NOTE error;  // text empty: none
};

void line(std::string *out, const std::string &key, const std::string &value, const std::string &comment = "")
{
    std::string l = "    " + key + " " + value;
    if (!comment.empty()) l += std::string(l.size() < 32 ? 32 - l.size() : 1, ' ') + "# " + comment;
    *out += l + "\n";
}

// A text of the configuration: in single quotes, its backslashes escaped.
// It cannot hold a single quote: there is no way to write one.
std::string quoted(const std::string &v)
{
    std::string q = "'";
    for (char c : v) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return q + "'";
}

// The setting, marked as handled (every repetition of the key), or null.
const LCDD_SETTING *take(IMPORT &im, const char *section, const char *key)
{
    const LCDD_SETTING *s = lcdd_find(im.conf, section, key);
    for (const LCDD_SETTING &each : im.conf.settings)
        if (lcdd_same(each.section, section) && lcdd_same(each.key, key)) im.used.insert(&each);
    return s;
}

// Text with its control characters shown as '?': a note stays one line.
std::string shown(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// A remark on setting s, which stays handled.
void note(IMPORT &im, const LCDD_SETTING *s, const std::string &why)
{
    im.notes.push_back({s->line, "[" + shown(s->section) + "] " + shown(s->key) + "=" + shown(s->value) + ": " + why});
}

// No configuration can be made, because of setting s (null: not given).
void refuse(IMPORT &im, const LCDD_SETTING *s, const std::string &why)
{
    im.error = {s ? s->line : 0, shown(why)};
}

// Setting s is not carried over, for the reason why.
void drop(IMPORT &im, const LCDD_SETTING *s, const std::string &why)
{
    im.used.insert(s);
    note(im, s, why);
}

bool yes(const LCDD_SETTING *s)
{
    return s &&
           (lcdd_same(s->value, "yes") || lcdd_same(s->value, "true") || lcdd_same(s->value, "on") || s->value == "1");
}

// A whole number in [lo, hi] (0x.. allowed); false otherwise.
bool number(const std::string &text, long lo, long hi, long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = strtol(text.c_str(), &end, 0);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0 && *value >= lo && *value <= hi;
}

// ---------------------------------------------------------------- [server]

// The [server] settings the Clients section takes under the same name: a
// whole number in [lo, hi], or (modes) one of open, on and off.
struct SERVER_KEY {
    const char *key;
    long lo, hi;
    bool modes;
};
const SERVER_KEY Server_Keys[] = {
    {"Port", 1, 65535, false},
    {"WaitTime", 1, 3600, false},
    {"TitleSpeed", 0, 10, false},
    {"Heartbeat", 0, 0, true},
};

// The value of s as the key k takes it, into *value; false with the reason.
bool server_value(const SERVER_KEY &k, const LCDD_SETTING &s, std::string *value, std::string *why)
{
    long n = 0;
    if (!k.modes && number(s.value, k.lo, k.hi, &n)) {
        *value = std::to_string(n);
        return true;
    }
    for (const char *mode : {"open", "on", "off"})
        if (k.modes && lcdd_same(s.value, mode)) {
            *value = quoted(mode);
            return true;
        }
    *why = k.modes ? "expected open, on or off"
                   : "expected a number from " + std::to_string(k.lo) + " to " + std::to_string(k.hi);
    return false;
}

bool loopback(const std::string &address)
{
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// LCDd listens on Bind, or on 127.0.0.1; either is written out, as is the
// port, so the file says where clients find the server.
void server(IMPORT &im)
{
    const LCDD_SETTING *bind = take(im, "server", "Bind");
    std::string address = "127.0.0.1";
    unsigned char ignored[sizeof(in6_addr)];
    // The address functions stop at a NUL; what follows it is no address.
    const bool nul = bind && bind->value.find('\0') != std::string::npos;
    if (bind && (nul || (inet_pton(AF_INET, bind->value.c_str(), ignored) != 1 &&
                         inet_pton(AF_INET6, bind->value.c_str(), ignored) != 1)))
        drop(im, bind, "Clients.Listen takes IPv4 and IPv6 addresses; LCDd's default, 127.0.0.1, is used");
    else if (bind)
        address = bind->value;
    line(&im.clients, "Listen", quoted(address));
    if (bind && !loopback(address))
        note(im, bind,
             "carried as Listen, but any peer could connect to LCDd there, while vitrelune lets in only this "
             "machine and the addresses listed in Clients.Allow");
    for (const SERVER_KEY &k : Server_Keys) {
        const LCDD_SETTING *s = take(im, "server", k.key);
        std::string value, why;
        if (s && server_value(k, *s, &value, &why))
            line(&im.clients, k.key, value);
        else if (s)
            drop(im, s, why);
        else if (strcmp(k.key, "Port") == 0)
            line(&im.clients, k.key, "13666");
    }
}

// True when [server] names the hd44780 driver, or none: a file that never
// chose a driver (Debian's as installed) has chosen no other display
// either, so LCDd's hd44780 settings make a starting point. A file naming
// only other drivers is refused.
bool drives_hd44780(IMPORT &im)
{
    bool found = false, any = false;
    std::string others;
    const LCDD_SETTING *first_other = nullptr;
    for (const LCDD_SETTING &s : im.conf.settings) {
        if (!lcdd_same(s.section, "server") || !lcdd_same(s.key, "Driver")) continue;
        im.used.insert(&s);
        any = true;
        if (lcdd_same(s.value, "hd44780") && !found)
            found = true;
        else if (lcdd_same(s.value, "hd44780"))
            drop(im, &s, "named twice");
        else {
            others += (others.empty() ? "" : ", ") + s.value;
            first_other = first_other ? first_other : &s;
        }
    }
    if (!any) {
        im.notes.push_back({0,
                            "[server] names no Driver, so LCDd shows its screens in a terminal (curses); the "
                            "Display section is LCDd's hd44780 driver as [hd44780] sets it, with LCDd's defaults "
                            "for what it does not: check it against your display"});
        return true;
    }
    if (!found)
        refuse(im, first_other, "[server] Driver=" + others + ": vitrelune drives HD44780 displays (Driver=hd44780)");
    else if (!others.empty())
        for (const LCDD_SETTING &s : im.conf.settings)
            if (lcdd_same(s.section, "server") && lcdd_same(s.key, "Driver") && !lcdd_same(s.value, "hd44780"))
                drop(im, &s, "vitrelune drives one display, the hd44780 one");
    return found;
}

// ---------------------------------------------------------------- [hd44780]

// "COLSxROWS", each a whole number from 1 to 1000; false otherwise.
bool size_of(const std::string &text, int *cols, int *rows)
{
    const size_t x = text.find_first_of("xX");
    long c = 0, r = 0;
    if (x == std::string::npos || !isdigit(static_cast<unsigned char>(text[0])) ||
        !isdigit(static_cast<unsigned char>(text.c_str()[x + 1])) || !number(text.substr(0, x), 1, 1000, &c) ||
        !number(text.substr(x + 1), 1, 1000, &r))
        return false;
    *cols = int(c);
    *rows = int(r);
    return true;
}

// The rows of each controller, "2,2"; empty when the text is not such a list.
std::vector<int> spans_of(const std::string &text)
{
    std::vector<int> spans;
    for (size_t at = 0; at <= text.size();) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        long rows = 0;
        if (!number(text.substr(at, comma - at), 1, HD_CONTROLLER_ROWS, &rows)) return {};
        spans.push_back(int(rows));
        at = comma + 1;
    }
    return spans;
}

// Whether one controller addresses cols x rows; refused with the reason if not.
bool addressable(IMPORT &im, const LCDD_SETTING *s, const std::string &what, int cols, int rows)
{
    if (cols <= HD_CONTROLLER_COLS && rows <= HD_CONTROLLER_ROWS && cols * rows <= HD_CONTROLLER_CHARS) return true;
    refuse(im, s,
           what + ": a controller addresses at most " + std::to_string(HD_CONTROLLER_COLS) + " columns, " +
               std::to_string(HD_CONTROLLER_ROWS) + " rows and " + std::to_string(HD_CONTROLLER_CHARS) +
               " characters (" + std::to_string(cols) + "x" + std::to_string(rows) + ")" +
               (s && lcdd_same(s->key, "Size") ? "; a display of several controllers gives their rows in vspan" : ""));
    return false;
}

// Size and vspan: the geometry and, with more than one controller, their sizes.
bool geometry(IMPORT &im, int max_controllers)
{
    const LCDD_SETTING *size = take(im, "hd44780", "Size");
    const std::string text = size ? size->value : "20x4";
    if (!size_of(text, &im.cols, &im.rows)) {
        refuse(im, size, "[hd44780] Size=" + text + ": expected COLSxROWS");
        return false;
    }
    line(&im.display, "Size", quoted(std::to_string(im.cols) + "x" + std::to_string(im.rows)));
    const LCDD_SETTING *vspan = take(im, "hd44780", "vspan");
    std::vector<int> spans = vspan ? spans_of(vspan->value) : std::vector<int>();
    int total = 0;
    for (int s : spans) total += s;
    if (vspan && spans.empty())
        drop(im, vspan, "expected the rows of each controller, such as 2,2; one controller is used");
    else if (vspan && total != im.rows)
        drop(im, vspan, "the rows of vspan do not add up to Size; one controller is used");
    else if (vspan && int(spans.size()) > max_controllers)
        drop(im, vspan,
             "this wiring has enable lines for " + std::to_string(max_controllers) +
                 " controller(s) here; one controller is used");
    if (spans.size() < 2 || total != im.rows || int(spans.size()) > max_controllers)
        return addressable(im, size, "[hd44780] Size=" + text, im.cols, im.rows);
    for (size_t i = 0; i < spans.size(); i++)
        if (!addressable(im, vspan, "[hd44780] vspan=" + vspan->value + ", controller " + std::to_string(i + 1),
                         im.cols, spans[i]))
            return false;
    line(&im.display, "Controllers", std::to_string(spans.size()));
    for (size_t i = 0; i < spans.size(); i++)
        line(&im.display, "Size" + std::to_string(i + 1),
             quoted(std::to_string(im.cols) + "x" + std::to_string(spans[i])));
    return true;
}

int controllers_of(const std::string &display)
{
    const size_t at = display.find("    Controllers ");
    return at == std::string::npos ? 1 : atoi(display.c_str() + at + 16);
}

// The /dev/parportN whose first I/O address is address, from the kernel's
// list; empty when none is.
std::string parport_at(const std::string &dir, long address)
{
    std::string found;
    DIR *d = opendir(dir.c_str());
    if (!d) return found;
    while (const dirent *e = readdir(d)) {
        if (strncmp(e->d_name, "parport", 7) != 0) continue;
        std::ifstream in(dir + "/" + e->d_name + "/base-addr");
        long base = -1;
        if (in >> base && base == address) found = std::string("/dev/") + e->d_name;
    }
    closedir(d);
    return found;
}

void parport_port(IMPORT &im, const std::string &parport_dir)
{
    const LCDD_SETTING *port = take(im, "hd44780", "Port");
    long address = 0x378;
    if (port && !number(port->value, 0, 0xFFFF, &address)) {
        drop(im, port, "expected an I/O address such as 0x378");
        address = 0x378;
    }
    std::string device = parport_at(parport_dir, address);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%lx", address);
    if (device.empty()) {
        device = "/dev/parport0";
        const std::string why = std::string("no parallel port at ") + hex + " on this machine (" + parport_dir +
                                "); /dev/parport0 is assumed";
        if (port)
            note(im, port, why);
        else
            im.notes.push_back({0, "[hd44780] Port (not given, 0x378): " + why});
    }
    line(&im.display, "Bus", quoted("parport"));
    line(&im.display, "Port", quoted(device), std::string("I/O address ") + hex);
    if (const LCDD_SETTING *dev = take(im, "hd44780", "Device"))
        drop(im, dev, "a parallel-port wiring uses no Device; Port names the port");
}

void keypad_elsewhere(IMPORT &im)
{
    if (const LCDD_SETTING *k = take(im, "hd44780", "Keypad"); k && yes(k))
        drop(im, k, "a keypad is read on the LCM-162 only");
}

void parport_wiring(IMPORT &im, const WIRING &w, const std::string &parport_dir)
{
    line(&im.display, "Driver", quoted("HD44780"));
    parport_port(im, parport_dir);
    const int more = w.more_enables[1] ? 2 : w.more_enables[0] ? 1 : 0;
    if (!geometry(im, 1 + more)) return;
    line(&im.display, "Bits", std::to_string(w.bits));
    line(&im.display, "Wire.RS", quoted(w.rs));
    line(&im.display, "Wire.RW", quoted(w.rw));
    line(&im.display, "Wire.ENABLE", quoted(w.enable));
    const int controllers = controllers_of(im.display);
    for (int c = 2; c <= controllers; c++)
        line(&im.display, "Wire.ENABLE" + std::to_string(c), quoted(w.more_enables[c - 2]));
    const LCDD_SETTING *bl = take(im, "hd44780", "Backlight");
    if (yes(bl) && !w.backlight)
        drop(im, bl,
             "the backlight switch is on D5 (pin 7), a data line; in 4-bit mode one is switched on a control "
             "line only (INIT, pin 16, with Wire.BACKLIGHT 'INIT')");
    else if (yes(bl) && controllers > 1 && strcmp(w.backlight, w.more_enables[0]) == 0)
        drop(im, bl, std::string("the backlight's line ") + w.backlight + " is the second controller's enable");
    else if (yes(bl)) {
        line(&im.display, "Wire.BACKLIGHT", quoted(w.backlight));
        line(&im.display, "Backlight", "1");
    }
    keypad_elsewhere(im);
}

void lcm162(IMPORT &im, const std::string &parport_dir)
{
    line(&im.display, "Driver", quoted("HD44780"));
    line(&im.display, "Model", quoted("LCM-162"), "fixed wiring, 8-bit, its keypad on the status lines");
    parport_port(im, parport_dir);
    if (!geometry(im, 1)) return;
    line(&im.display, "Bits", "8");
    line(&im.display, "UseBusy", "1");
    take(im, "hd44780", "Keypad");  // the model reads it either way
    if (const LCDD_SETTING *bl = take(im, "hd44780", "Backlight"); yes(bl))
        drop(im, bl, "the LCM-162's wiring has no backlight switch");
}

// ---------------------------------------------------------------- i2c

// LCDd's map with its i2c_line_* changes: the signal on each output P0..P7.
bool i2c_map(IMPORT &im, const char *pin[8])
{
    for (int p = 0; p < 8; p++) pin[p] = nullptr;
    for (const I2C_LINE &l : I2c_Lines) {
        const std::string key = std::string("i2c_line_") + l.key;
        const LCDD_SETTING *s = take(im, "hd44780", key.c_str());
        long mask = long(l.mask);
        if (s && (!number(s->value, 1, 0x80, &mask) || (mask & (mask - 1)))) {
            refuse(im, s, "[hd44780] " + s->key + "=" + s->value + ": expected one expander output, 0x01 to 0x80");
            return false;
        }
        const int p = __builtin_ctzl(unsigned(mask));
        if (pin[p]) {
            refuse(im, s,
                   std::string("[hd44780] i2c_line_") + l.key + " shares output P" + std::to_string(p) +
                       " with another signal");
            return false;
        }
        pin[p] = l.signal;
    }
    return true;
}

const I2C_BACKPACK *board_of(const char *const pin[8])
{
    for (int b = 0; b < I2C_BACKPACK_COUNT; b++) {
        const I2C_BACKPACK &k = I2C_Backpacks[b];
        bool same = k.expander == I2C_PCF8574;
        for (int p = 0; p < 8 && same; p++) same = k.pin[p] && strcmp(k.pin[p], pin[p]) == 0;
        if (same) return &k;
    }
    return nullptr;
}

// LCDd lights the backlight with its output low, or high with
// BacklightInvert: measured on the emulated expander, with LCDd driving it.
void i2c_wiring(IMPORT &im, const char *const pin[8], bool inverted)
{
    const bool lit_low = !inverted;
    const I2C_BACKPACK *board = board_of(pin);
    if (board) line(&im.display, "Backpack", quoted(board->name), "the map of LCDd's i2c lines");
    for (int p = 0; p < 8; p++) {
        const bool bl = strcmp(pin[p], "BACKLIGHT") == 0;
        if (board && !(bl && lit_low != board->backlight_low)) continue;
        const std::string out = std::string(bl && lit_low ? "-" : "") + "DB" + std::to_string(p);
        line(&im.display, std::string("Wire.") + pin[p], quoted(out), "P" + std::to_string(p));
    }
}

void i2c(IMPORT &im)
{
    line(&im.display, "Driver", quoted("HD44780"));
    line(&im.display, "Bus", quoted("i2c"));
    const LCDD_SETTING *dev = take(im, "hd44780", "Device");
    if (dev && dev->value.find('\'') != std::string::npos)
        return refuse(im, dev, "[hd44780] Device=" + dev->value + ": a text of vitrelune's cannot hold a single quote");
    // The daemon reads a line in pieces of 255 characters.
    if (dev && (dev->value.empty() || dev->value.size() > 200 || shown(dev->value) != dev->value))
        return refuse(im, dev, "[hd44780] Device=" + shown(dev->value) + ": expected a device path such as /dev/i2c-1");
    line(&im.display, "Port", quoted(dev ? dev->value : "/dev/lcd"));
    const LCDD_SETTING *port = take(im, "hd44780", "Port");
    // The addresses of devices, 0x03 to 0x77: the others are reserved.
    long address = 0x20;
    const bool given = port && number(port->value, 0, 0x1FF, &address);
    if (port && (!given || address < 0x03 || address > 0x77)) {
        refuse(im, port,
               "[hd44780] Port=" + port->value +
                   (given && address >= 0x100
                        ? ": a PCA9554 (address bit 8 set); vitrelune drives the PCF8574 and the MCP23008"
                        : ": expected an I2C address from 0x03 to 0x77, such as 0x27"));
        return;
    }
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02lx", address);
    line(&im.display, "Device", std::to_string(address), hex);
    const char *pin[8];
    if (!i2c_map(im, pin) || !geometry(im, 1)) return;
    line(&im.display, "Bits", "4");
    i2c_wiring(im, pin, yes(take(im, "hd44780", "BacklightInvert")));
    // The backlight line is wired either way: LCDd's Backlight=no leaves
    // it unswitched, and lit is what such a display shows.
    take(im, "hd44780", "Backlight");
    line(&im.display, "Backlight", "1");
    keypad_elsewhere(im);
}

// ---------------------------------------------------------------- the rest

void charmap(IMPORT &im)
{
    const LCDD_SETTING *m = take(im, "hd44780", "CharMap");
    if (m && lcdd_same(m->value, "hd44780_euro"))
        line(&im.display, "Charset", quoted("A02"));
    else if (m && !lcdd_same(m->value, "hd44780_default"))
        drop(im, m, "the character ROMs here are A00 (hd44780_default) and A02 (hd44780_euro); A00 is used");
    else
        line(&im.display, "Charset", quoted("A00"));
}

void extended(IMPORT &im, bool lcm)
{
    const LCDD_SETTING *e = take(im, "hd44780", "ExtendedMode");
    const LCDD_SETTING *a = take(im, "hd44780", "LineAddress");
    long step = 0x20;
    if (a && (!number(a->value, 0, 0xFF, &step) || step != 0x20))
        drop(im, a, "rows are 0x20 apart in the extended mode here");
    if (!yes(e)) return;
    if (lcm)
        drop(im, e, "the LCM-162 has no extended mode");
    else
        line(&im.display, "Model", quoted("HD66712"), "extended mode: 32 addresses a row");
}

void hd44780(IMPORT &im, const std::string &parport_dir)
{
    const LCDD_SETTING *type = take(im, "hd44780", "ConnectionType");
    const std::string name = type ? type->value : "4bit";
    bool known = false;
    for (const WIRING &w : Wirings)
        if (lcdd_same(name, w.type)) {
            parport_wiring(im, w, parport_dir);
            known = true;
        }
    if (lcdd_same(name, "lcm162")) {
        lcm162(im, parport_dir);
        known = true;
    } else if (lcdd_same(name, "i2c")) {
        i2c(im);
        known = true;
    }
    if (!known) {
        refuse(im, type, "[hd44780] ConnectionType=" + name + ": vitrelune drives " + IMPORT_CONNECTION_TYPES);
        return;
    }
    charmap(im);
    extended(im, lcdd_same(name, "lcm162"));
}

// Whatever in effect was not carried over is named.
void leftovers(IMPORT &im)
{
    for (const LCDD_SETTING &s : im.conf.settings) {
        const bool in_effect =
            lcdd_same(s.section, "server") || lcdd_same(s.section, "menu") || lcdd_same(s.section, "hd44780");
        if (in_effect && !im.used.count(&s)) drop(im, &s, reason_for(s));
    }
}

// Text as comment lines of about 100 characters, broken at blanks; a word
// too long for that runs on, but the line stays below the daemon's 255
// (a longer one is read in pieces).
std::string comment(const std::string &text)
{
    constexpr size_t WIDTH = 100, LONGEST = 250;
    std::string out, prefix = "#   ";
    for (size_t at = 0; at < text.size();) {
        size_t n = text.size() - at;
        if (n > WIDTH - prefix.size()) {
            size_t blank = text.rfind(' ', at + WIDTH - prefix.size());
            if (blank == std::string::npos || blank <= at) blank = text.find(' ', at);
            if (blank != std::string::npos) n = blank - at;
        }
        n = std::min(n, LONGEST - prefix.size());
        out += prefix + text.substr(at, n) + "\n";
        at += n + (at + n < text.size() && text[at + n] == ' ');
        prefix = "#     ";
    }
    return out;
}

std::string assemble(const IMPORT &im, const std::string &source)
{
    std::string out = "# vitrelune configuration made by vitrelune-import from " + source +
                      "\n# (the settings of its [server] and [hd44780] sections).\n";
    if (!im.notes.empty()) out += "# Not carried over, or carried with a remark:\n";
    for (const IMPORT_NOTE &n : im.notes) out += comment(import_note_text(n));
    out += "\nDisplay 'LCD'\nLayout 'Clients'\n\nDisplay LCD {\n" + im.display + "}\n\n";
    out += "# The peer server's clients (lcdproc, lcdexec, media players, scripts) show here.\nClients {\n" +
           im.clients + "}\n\n";
    out += "Widget Clients {\n    class 'Clients'\n    width " + std::to_string(im.cols) + "\n    height " +
           std::to_string(im.rows) + "\n}\n\nLayout Clients {\n    Row1.Col1 'Clients'\n}\n";
    return out;
}

}  // namespace

IMPORT_RESULT import_lcdd(const LCDD_CONF &conf, const std::string &source, const std::string &parport_dir)
{
    IMPORT im(conf);
    IMPORT_RESULT r;
    if (drives_hd44780(im)) {
        server(im);
        hd44780(im, parport_dir);
    }
    if (!im.error.text.empty()) {
        r.error = im.error;
        return r;
    }
    leftovers(im);
    // In the order of the file, so a reader can follow it alongside.
    std::stable_sort(im.notes.begin(), im.notes.end(),
                     [](const IMPORT_NOTE &a, const IMPORT_NOTE &b) { return a.line < b.line; });
    r.ok = true;
    r.notes = im.notes;
    r.config = assemble(im, source);
    return r;
}

std::string import_note_text(const IMPORT_NOTE &n)
{
    return n.line > 0 ? "line " + std::to_string(n.line) + ": " + n.text : n.text;
}
