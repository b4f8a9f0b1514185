#include "drivers/hd44780/drv_charlcd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/device_access.h"
#include "drivers/hd44780/drv_HD44780.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/bus/port_io.h"
#include "expr/symbols.h"
#include "runtime/qprintf.h"

namespace {

constexpr const char *NAME = "charlcd";
constexpr const char *DEFAULT_PORT = "/dev/lcd";
// The kernel's sequences (drivers/auxdisplay/charlcd.c): ESC [ L and a letter.
constexpr const char *CLEAR = "\f";  // clear, cursor home
constexpr const char *DISPLAY_ON = "\033[LD";
constexpr const char *CURSOR_OFF = "\033[Lc";
constexpr const char *BLINK_OFF = "\033[Lb";
constexpr const char *BACKLIGHT_ON = "\033[L+";
constexpr const char *BACKLIGHT_OFF = "\033[L-";
// Moving costs "ESC [ L x N y N ;": about eight characters' worth of bytes.
constexpr int GOTO_BYTES = 8;

struct STATE {
    std::string port;
    int fd = -1;
    int backlight = -1;  // the Backlight key, -1 not given
};
STATE S;

void send(const std::string &bytes)
{
    if (S.fd < 0 || bytes.empty()) return;
    if (port_write(S.fd, bytes.data(), bytes.size()) < 0)
        message(2, "%s: write to %s failed: %s", NAME, S.port.c_str(), strerror(errno));
}

// One write per change: the position and the characters after it.
void charlcd_write(const int row, const int col, const char *data, const int len)
{
    if (row < 0 || row >= DROWS || col < 0 || col >= DCOLS || len <= 0) return;
    char go[32];
    qprintf(go, sizeof(go), "\033[Lx%dy%d;", col, row);
    const int n = len < DCOLS - col ? len : DCOLS - col;
    send(std::string(go) + std::string(data, size_t(n)));
}

// "ESC [ L G c" and eight rows as two hex digits each, then ";".
void charlcd_defchar(const int ascii, const unsigned char *matrix)
{
    std::string seq = "\033[LG";
    seq += char('0' + (ascii & 7));
    for (int i = 0; i < 8; i++) {
        char hex[3];
        qprintf(hex, sizeof(hex), "%02x", matrix[i] & 0x1F);
        seq += hex;
    }
    send(seq + ";");
}

int backlight(int on)
{
    on = on > 0 ? 1 : 0;
    send(on ? BACKLIGHT_ON : BACKLIGHT_OFF);
    return on;
}

void plugin_backlight(RESULT *result, RESULT *arg1)
{
    result_number(result, backlight(R2I(arg1)));
}

const PLUGIN_FUNCTION Functions[] = {
    {.name = "LCD::backlight", .func = plugin_backlight},
};

// "20x4" -> 0 with DCOLS, DROWS set; anything else -> -1 after a message.
int read_size(const char *section)
{
    CFG_TEXT size = cfg_text(section, "Size", nullptr);
    CFG_PLACE place(section, "Size");
    int cols = 0, rows = 0;
    char extra = 0;
    // The kernel drives one controller: 80 characters, at most 40 columns and 4 rows.
    if (!size || sscanf(size.get(), "%dx%d%c", &cols, &rows, &extra) != 2 || cols < 1 || rows < 1 || cols > 40 ||
        rows > 4 || cols * rows > 80) {
        message(0,
                "%s: bad %s.Size '%s' from %s, should be columns x rows such as '20x4' (one controller: at most 40 "
                "columns, 4 rows and 80 characters)",
                NAME, section, size ? size.get() : "", cfg_source());
        return -1;
    }
    DCOLS = cols;
    DROWS = rows;
    return 0;
}

int configure(const char *section)
{
    S = STATE{};
    XRES = 5;
    YRES = 8;
    CHARS = 8;
    CHAR0 = 0;
    GOTO_COST = GOTO_BYTES;
    if (read_size(section) < 0) return -1;
    S.port = cfg_text_or(section, "Port", DEFAULT_PORT);
    if (cfg_number(section, "Backlight", 0, 0, 1, &S.backlight) <= 0) S.backlight = -1;
    return 0;
}

// The device is single-open: a second opener gets EBUSY from the kernel.
int open_device(const char *section)
{
    S.fd = port_open(S.port.c_str(), O_WRONLY | O_CLOEXEC);
    if (S.fd >= 0) return 0;
    const int e = errno;
    CFG_PLACE place(section, "Port");
    if (e == EBUSY)
        message(0,
                "%s: %s is in use: the kernel lets one program at a time open it (another vitrelune, or a "
                "shell still writing to it?)",
                NAME, S.port.c_str());
    else if (e == ENOENT)
        message(0,
                "%s: %s does not exist: the kernel's hd44780 driver is not loaded (on a Raspberry Pi: "
                "dtoverlay=hd44780-lcd in config.txt)",
                NAME, S.port.c_str());
    else
        message(0, "%s: cannot open %s: %s%s", NAME, S.port.c_str(), strerror(e),
                device_access_hint(e, S.port.c_str(), "gpio").c_str());
    return -1;
}

void release(void)
{
    drv_generic_text_real_write = nullptr;
    drv_generic_text_real_defchar = nullptr;
    if (S.fd >= 0) port_close(S.fd);
    S = STATE{};
    DROWS = DCOLS = XRES = YRES = 0;
}

// No greeting: the kernel shows its own at boot.
int charlcd_init(const char *section, int)
{
    if (configure(section) < 0 || open_device(section) < 0) {
        release();
        return -1;
    }
    drv_generic_text_real_write = charlcd_write;
    drv_generic_text_real_defchar = charlcd_defchar;
    send(std::string(CLEAR) + DISPLAY_ON + CURSOR_OFF + BLINK_OFF);
    if (S.backlight >= 0) backlight(S.backlight);
    if (drv_HD_text_framework(section, NAME) != 0) {
        drv_generic_text_quit();
        release();
        return -1;
    }
    AddFunctions(Functions);
    drv_HD_register_text_classes();
    return 0;
}

int charlcd_check(const char *section)
{
    if (configure(section) < 0 || drv_HD_text_framework(section, NAME) != 0) {
        drv_generic_text_quit();
        release();
        return -1;
    }
    drv_HD_register_text_classes();
    return 0;
}

int charlcd_quit(int quiet)
{
    drv_generic_text_quit();
    send(CLEAR);
    if (!quiet && S.fd >= 0) charlcd_write(0, 0, "goodbye!", 8);
    release();
    return 0;
}

}  // namespace

DRIVER drv_charlcd = {
    .name = "charlcd",
    .list = nullptr,
    .init = charlcd_init,
    .quit = charlcd_quit,
    .check = charlcd_check,
};
