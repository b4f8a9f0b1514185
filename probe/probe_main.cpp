// vitrelune-probe: what display hardware this machine has. Lists the I2C
// buses, parallel ports and GPIO chips and whether their kernel modules are
// loaded; on each I2C bus finds the OLED modules (by their status reads) and
// the expanders, tells the expanders' kind and which known board each is (by
// reading the controller back through every candidate map, or by showing a
// numbered pattern per map and asking), and prints a ready Display section
// for each display.
//   vitrelune-probe [--hold MS] [BUS...]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "drivers/bus/drv_generic_i2c.h"
#include "drivers/hd44780/drv_i2c_backpack.h"
#include "probe/probe_expander.h"
#include "probe/probe_identify.h"
#include "probe/probe_lcd.h"
#include "probe/probe_report.h"

namespace {

const char USAGE[] =
    "usage: vitrelune-probe [--hold MS] [BUS...]\n"
    "  BUS        an i2c-dev bus such as /dev/i2c-1 (default: every one there is)\n"
    "  --hold MS  how long each test pattern stays on the display (default 3000)\n";

constexpr int DEFAULT_HOLD_MS = 3000;
constexpr unsigned char SECOND_LINE = 0x40;

struct FOUND {
    const I2C_BACKPACK *board;
    bool backlight_low;
    bool by_reading;  // false: the user picked the pattern
};

std::vector<std::string> devices(const char *pattern)
{
    std::vector<std::string> list;
    glob_t g{};
    if (glob(pattern, 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; i++) list.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    return list;
}

bool module_loaded(const char *name)
{
    struct stat st;
    return stat((std::string("/sys/module/") + name).c_str(), &st) == 0;
}

const char *polarity(bool low)
{
    return low ? "low" : "high";
}

// Candidate boards of the expander's kind, in table order.
std::vector<const I2C_BACKPACK *> candidates(int kind)
{
    std::vector<const I2C_BACKPACK *> list;
    for (int i = 0; i < I2C_BACKPACK_COUNT; i++)
        if (I2C_Backpacks[i].expander == kind) list.push_back(&I2C_Backpacks[i]);
    return list;
}

bool measured_low(PROBE_EXPANDER *x, const I2C_BACKPACK *b)
{
    bool low = b->backlight_low;
    probe_lcd_backlight_low(x, probe_map(b), &low);
    return low;
}

// The number the user saw, or 0.
int ask(int count)
{
    printf("Which number appeared on the display (1-%d, 0 for none)? ", count);
    fflush(stdout);
    char line[32];
    if (!fgets(line, sizeof line, stdin)) return 0;
    const int n = atoi(line);
    return n >= 1 && n <= count ? n : 0;
}

bool by_pattern(PROBE_EXPANDER *x, int hold_ms, const std::vector<const I2C_BACKPACK *> &boards, FOUND *found)
{
    printf("0x%02x: no candidate map reads the controller back (RW not wired?); a numbered pattern per map:\n",
           x->address);
    for (size_t k = 0; k < boards.size(); k++) {
        const PROBE_MAP m = probe_map(boards[k]);
        const bool lit = !measured_low(x, boards[k]);  // the backlight line's level when on
        char text[32];
        snprintf(text, sizeof text, "map %zu", k + 1);
        printf("  %zu: %s\n", k + 1, boards[k]->name);
        fflush(stdout);
        probe_lcd_reset(x, m, lit);
        probe_lcd_text(x, m, lit, 0, text);
        probe_lcd_text(x, m, lit, SECOND_LINE, "vitrelune-probe");
        usleep(useconds_t(hold_ms) * 1000);
    }
    const int n = ask(int(boards.size()));
    if (n == 0) return false;
    *found = {
        .board = boards[size_t(n - 1)], .backlight_low = measured_low(x, boards[size_t(n - 1)]), .by_reading = false};
    return true;
}

void print_section(const char *bus, const PROBE_EXPANDER &x, const FOUND &f)
{
    printf("\nDisplay LCD {\n    Driver 'HD44780'\n    Bus 'i2c'\n    Port '%s'\n", bus);
    printf("    Device %d          # 0x%02x\n    Backpack '%s'\n", x.address, x.address, f.board->name);
    if (f.backlight_low != f.board->backlight_low) {
        char wire[8];
        i2c_backpack_wire(f.board, "BACKLIGHT", wire, sizeof wire);
        printf("    Wire.BACKLIGHT '%s%s'   # this board lights on a %s output\n", f.backlight_low ? "-" : "",
               wire[0] == '-' ? wire + 1 : wire, polarity(f.backlight_low));
    }
    printf("    Bits 4\n    Size '16x2'         # your display's columns x rows\n    Backlight 1\n}\n\n");
}

std::string hex_bytes(const uint8_t *bytes, int n)
{
    std::string text;
    char one[4];
    for (int i = 0; i < n; i++) {
        snprintf(one, sizeof one, i ? " %02x" : "%02x", bytes[i]);
        text += one;
    }
    return text;
}

// Reads first; writes only to a device that read like an expander, saying
// what it writes before it does. The kind of reads, or -1.
int read_first(int fd, int address, uint8_t bytes[PROBE_READ_BYTES])
{
    const int reads = probe_identify(fd, address, bytes);
    if (reads < 0) printf("0x%02x: cannot be read: %s\n", address, strerror(errno));
    return reads;
}

bool opened(PROBE_EXPANDER *x, int fd, int address, int reads, const uint8_t bytes[PROBE_READ_BYTES])
{
    const std::string seen = hex_bytes(bytes, 8) + " ...";
    if (reads == READS_OTHER) {
        printf("0x%02x: a device answers, but not as an expander reads (%s): left alone\n", address, seen.c_str());
        return false;
    }
    if (reads == READS_REGISTERS)
        printf(
            "0x%02x: reads as an MCP23008's registers (%s); writing 0x00 to OLAT and IODIR and 0x20 to IOCON "
            "(every pin an output, low; the register pointer fixed)\n",
            address, seen.c_str());
    else
        printf(
            "0x%02x: reads like an expander (%s); writing 0xa0 to register 0x03 to tell the kind (an MCP23008 keeps "
            "it in DEFVAL, cleared again; a PCF8574 takes both bytes as outputs, then every output low)\n",
            address, seen.c_str());
    if (probe_expander_open(x, fd, address, reads == READS_REGISTERS) < 0) {
        printf("0x%02x: does not take writes: %s\n", address, strerror(errno));
        return false;
    }
    return true;
}

// An OLED module is only read: its status tells the controller, nothing
// tells the size of its glass.
void print_oled(const char *bus, int address, const char *model, uint8_t status)
{
    printf("0x%02x: reads as an %s OLED controller's status (%02x, the display %s): left as it is\n", address, model,
           status, status & 0x40 ? "off" : "on");
    printf("\nDisplay OLED {\n    Driver 'OLED'\n    Model '%s'\n    Bus 'i2c'\n    Port '%s'\n", model, bus);
    printf("    Device %d          # 0x%02x\n", address, address);
    if (strcmp(model, "SH1106") == 0)
        printf("    Size '128x64'\n}\n\n");
    else
        printf("    Size '128x64'       # your panel's pixels: 128x64, 128x32, 96x16 or 64x48\n}\n\n");
}

bool probe_address(const char *bus, PROBE_EXPANDER &x, int hold_ms)
{
    const int address = x.address;
    printf("0x%02x: %s\n", address, i2c_expander_name(x.kind));
    const std::vector<const I2C_BACKPACK *> boards = candidates(x.kind);
    printf(
        "0x%02x: writing the controller's 4-bit reset through each known %s map in turn (%zu), reading its busy "
        "flag and address back\n",
        address, i2c_expander_name(x.kind), boards.size());
    FOUND f = {};
    for (const I2C_BACKPACK *b : boards)
        if (!f.board && probe_lcd_answers(&x, probe_map(b)))
            f = {.board = b, .backlight_low = measured_low(&x, b), .by_reading = true};
    if (!f.board && !by_pattern(&x, hold_ms, boards, &f)) {
        printf("0x%02x: no known board; see the Wire keys in vitrelune.conf(5)\n", address);
        return false;
    }
    const PROBE_MAP m = probe_map(f.board);
    probe_lcd_reset(&x, m, !f.backlight_low);
    probe_lcd_text(&x, m, !f.backlight_low, 0, "vitrelune-probe");
    probe_lcd_text(&x, m, !f.backlight_low, SECOND_LINE, "found this board");
    printf("0x%02x: board '%s' (%s), backlight lit on a %s output\n", address, f.board->name,
           f.by_reading ? "the controller answered through it" : "its pattern appeared", polarity(f.backlight_low));
    print_section(bus, x, f);
    return true;
}

// What the bus gave; *any: a display turned up on it, an OLED module or an
// expander that is a known board.
PROBE_BUS_RESULT probe_bus(const char *bus, int hold_ms, bool *any)
{
    PROBE_BUS_RESULT r = {.bus = bus, .open_errno = 0, .answering = 0, .expanders = 0};
    const int fd = open(bus, O_RDWR);
    if (fd < 0) {
        r.open_errno = errno;
        printf("%s: cannot open: %s\n", bus, strerror(errno));
        return r;
    }
    unsigned char found[16];
    r.answering = drv_generic_i2c_scan(fd, found);
    if (r.answering == 0) printf("%s: nothing answers at 0x20-0x27 or 0x38-0x3f\n", bus);
    for (int i = 0; i < r.answering; i++) {
        printf("%s: a device answers at 0x%02x\n", bus, found[i]);
        uint8_t bytes[PROBE_READ_BYTES];
        const int reads = read_first(fd, found[i], bytes);
        if (reads < 0) continue;
        if (const char *model = probe_oled_model(found[i], bytes, PROBE_READ_BYTES)) {
            print_oled(bus, found[i], model, bytes[0]);
            *any = true;
            continue;
        }
        PROBE_EXPANDER x;
        if (!opened(&x, fd, found[i], reads, bytes)) continue;
        r.expanders++;
        *any |= probe_address(bus, x, hold_ms);
    }
    close(fd);
    return r;
}

}  // namespace

int main(int argc, char **argv)
{
    int hold_ms = DEFAULT_HOLD_MS;
    std::vector<std::string> buses;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            hold_ms = atoi(argv[++i]);
        } else if (argv[i][0] == '-') {
            fputs(USAGE, strcmp(argv[i], "-h") && strcmp(argv[i], "--help") ? stderr : stdout);
            return strcmp(argv[i], "-h") && strcmp(argv[i], "--help") ? 2 : 0;
        } else {
            buses.emplace_back(argv[i]);
        }
    }
    const std::vector<std::string> i2c = devices("/dev/i2c-*");
    const bool i2c_dev = module_loaded("i2c_dev");
    printf("%s\n", probe_listing("I2C buses", i2c, buses, "i2c_dev", i2c_dev).c_str());
    printf("%s\n",
           probe_listing("Parallel ports", devices("/dev/parport*"), {}, "ppdev", module_loaded("ppdev")).c_str());
    printf("%s\n", probe_listing("GPIO chips", devices("/dev/gpiochip*"), {}, nullptr, false).c_str());
    if (buses.empty()) buses = i2c;
    bool any = false;
    std::vector<PROBE_BUS_RESULT> results;
    for (const std::string &bus : buses) results.push_back(probe_bus(bus.c_str(), hold_ms, &any));
    if (!any) printf("%s\n", probe_nothing_found(results, i2c_dev).c_str());
    return any ? 0 : 1;
}
