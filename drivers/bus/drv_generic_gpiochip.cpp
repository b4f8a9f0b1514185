#include "drivers/bus/drv_generic_gpiochip.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/gpio.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/device_access.h"
#include "drivers/drv_recovery.h"
#include "drivers/bus/port_io.h"
#include "runtime/qprintf.h"
#include "runtime/udelay.h"

namespace {

constexpr int CHIPS_SCANNED = 64;              // /dev/gpiochip0..63 are looked at for a label
constexpr long GPIOCHIP_LINES_MAX = 65536;     // a chip has at most 16 bits of line offsets
constexpr const char *CONSUMER = "vitrelune";  // shown by gpioinfo beside our lines

struct STATE {
    const char *section = "";
    const char *driver = "";
    const char *key = "Port";  // the key naming the chip
    std::string port;          // as that key gives it
    int chip = -1;
    int request = -1;
    std::string path;  // the chip's device node
    gpiochip_info info = {};
    std::vector<std::string> names;     // line names, read at the first lookup by name
    uint64_t active_low = 0;            // of the request's lines
    int count = 0;                      // lines requested
    gpio_v2_line_request granted = {};  // the request as made, to make it again after a loss
};
STATE S;

int open_chip(const char *path, gpiochip_info *info)
{
    const int fd = port_open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (port_ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, info) < 0) {
        const int e = errno;
        port_close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int open_path(const char *path)
{
    S.chip = open_chip(path, &S.info);
    if (S.chip >= 0) {
        S.path = path;
        return 0;
    }
    const int e = errno;
    std::string hint = device_access_hint(e, path, "gpio");
    if (e == ENOENT) hint = "; ls /dev/gpiochip* lists the chips this kernel has";
    CFG_PLACE place(S.section, S.key);
    message(0, "%s: cannot open GPIO chip %s: %s%s", S.driver, path, strerror(e), hint.c_str());
    return -1;
}

// The chip whose label or name is wanted; the labels seen go into the message.
int open_labelled(const char *wanted)
{
    std::string seen;
    for (int n = 0; n < CHIPS_SCANNED; n++) {
        char path[32];
        qprintf(path, sizeof(path), "/dev/gpiochip%d", n);
        gpiochip_info info = {};
        const int fd = open_chip(path, &info);
        if (fd < 0) continue;
        if (strcmp(info.label, wanted) == 0 || strcmp(info.name, wanted) == 0) {
            S.chip = fd;
            S.info = info;
            S.path = path;
            message(1, "%s: GPIO chip '%s' is %s", S.driver, wanted, path);
            return 0;
        }
        port_close(fd);
        seen += std::string(seen.empty() ? "" : ", ") + info.name + " '" + info.label + "'";
    }
    CFG_PLACE place(S.section, S.key);
    message(0, "%s: no GPIO chip is labelled '%s' (chips here: %s)", S.driver, wanted,
            seen.empty() ? "none that can be opened" : seen.c_str());
    return -1;
}

// The chip's line names, once: one line-info request per line.
const std::vector<std::string> &line_names(void)
{
    if (!S.names.empty() || S.info.lines == 0) return S.names;
    for (unsigned n = 0; n < S.info.lines; n++) {
        gpio_v2_line_info li = {};
        li.offset = n;
        S.names.push_back(port_ioctl(S.chip, GPIO_V2_GET_LINEINFO_IOCTL, &li) == 0 ? li.name : "");
    }
    return S.names;
}

// "20" -> 20, "GPIO20" -> GPIOCHIP_BY_NAME, "GND" or "" -> GPIOCHIP_NOT_WIRED.
int parse_line(const char *name, const char *text, bool active_low_allowed, GPIOCHIP_LINE *line)
{
    *line = {.name = name, .offset = GPIOCHIP_NOT_WIRED, .line_name = "", .active_low = false};
    if (*text == '-') {
        if (!active_low_allowed) {
            message(0, "%s: '%s': only Wire.BACKLIGHT may be active-low (a leading '-')", S.driver, text);
            return -1;
        }
        line->active_low = true;
        text++;
    }
    if (*text == '\0' || strcasecmp(text, "GND") == 0) return 0;
    char *end = nullptr;
    const long n = strtol(text, &end, 10);
    if (end == text || *end != '\0') {
        line->offset = GPIOCHIP_BY_NAME;
        line->line_name = text;
    } else if (n < 0 || n >= GPIOCHIP_LINES_MAX) {
        message(0, "%s: line %ld does not exist: a GPIO chip numbers its lines from 0", S.driver, n);
        return -1;
    } else {
        line->offset = int(n);
    }
    return 0;
}

// Why a request was refused with EBUSY: every line of ours someone holds.
void report_busy(const GPIOCHIP_LINE *lines, int count)
{
    for (int i = 0; i < count; i++) {
        gpio_v2_line_info li = {};
        li.offset = unsigned(lines[i].offset);
        if (port_ioctl(S.chip, GPIO_V2_GET_LINEINFO_IOCTL, &li) < 0 || !(li.flags & GPIO_V2_LINE_FLAG_USED)) continue;
        char key[32];
        qprintf(key, sizeof(key), "Wire.%s", lines[i].name);
        CFG_PLACE place(S.section, key);
        message(0, "%s: line %d ('%s') of %s is in use by '%s'", S.driver, lines[i].offset, li.name, S.path.c_str(),
                li.consumer[0] ? li.consumer : "another program");
    }
}

// A flags attribute for the active-low lines (output or input alike).
void add_active_low(gpio_v2_line_config *c, uint64_t flags)
{
    if (!S.active_low) return;
    gpio_v2_line_config_attribute &a = c->attrs[c->num_attrs++];
    a.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    a.attr.flags = flags | GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    a.mask = S.active_low;
}

void add_values(gpio_v2_line_config *c, uint64_t mask, uint64_t values)
{
    gpio_v2_line_config_attribute &a = c->attrs[c->num_attrs++];
    a.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    a.attr.values = values & mask;
    a.mask = mask;
}

// A failed request on the lines is reported; once the chip is lost,
// nothing touches it until it is reopened.
void checked(int result)
{
    if (result < 0) drv_recovery_failed(S.path.c_str(), errno);
}

uint64_t all_lines(void)
{
    return S.count >= 64 ? ~uint64_t(0) : (uint64_t(1) << S.count) - 1;
}

}  // namespace

int drv_generic_gpiochip_configure(const char *section, const char *driver, const char *key, const char *deflt)
{
    S = STATE{};
    S.section = section;
    S.driver = driver;
    S.key = key;
    S.port = cfg_text_or(section, key, deflt);
    return 0;
}

int drv_generic_gpiochip_open(void)
{
    udelay_init();
    const int result = S.port[0] == '/' ? open_path(S.port.c_str()) : open_labelled(S.port.c_str());
    if (result == 0)
        message(1, "%s: using GPIO chip %s (%s '%s', %u lines)", S.driver, S.path.c_str(), S.info.name, S.info.label,
                S.info.lines);
    return result;
}

void drv_generic_gpiochip_close(void)
{
    if (S.request >= 0) port_close(S.request);
    if (S.chip >= 0) port_close(S.chip);
    S = STATE{};
}

int drv_generic_gpiochip_wire(const char *name, const char *deflt, bool active_low_allowed, GPIOCHIP_LINE *line)
{
    char key[32];
    qprintf(key, sizeof(key), "Wire.%s", name);
    CFG_TEXT value = cfg_text(S.section, key, deflt);
    CFG_PLACE place(S.section, key);
    if (parse_line(name, value ? value.get() : deflt, active_low_allowed, line) < 0) return -1;
    const char *polarity = line->active_low ? " [inverted]" : "";
    if (line->offset == GPIOCHIP_NOT_WIRED)
        message(1, "%s: wiring: [DISPLAY:%s]<==>[gpio:GND]", S.driver, name);
    else if (line->offset == GPIOCHIP_BY_NAME)
        message(1, "%s: wiring: [DISPLAY:%s]<==>[gpio:'%s']%s", S.driver, name, line->line_name.c_str(), polarity);
    else
        message(1, "%s: wiring: [DISPLAY:%s]<==>[gpio:%d]%s", S.driver, name, line->offset, polarity);
    return 0;
}

int drv_generic_gpiochip_resolve(GPIOCHIP_LINE *line)
{
    char key[32];
    qprintf(key, sizeof(key), "Wire.%s", line->name);
    CFG_PLACE place(S.section, key);
    if (line->offset == GPIOCHIP_BY_NAME) {
        const std::vector<std::string> &names = line_names();
        for (size_t n = 0; n < names.size(); n++)
            if (names[n] == line->line_name) {
                line->offset = int(n);
                return 0;
            }
        message(0, "%s: no line is named '%s' on %s ('%s')", S.driver, line->line_name.c_str(), S.path.c_str(),
                S.info.label);
        return -1;
    }
    if (line->offset >= int(S.info.lines)) {
        message(0, "%s: line %d does not exist on %s ('%s' has lines 0..%u)", S.driver, line->offset, S.path.c_str(),
                S.info.label, S.info.lines - 1);
        return -1;
    }
    return 0;
}

int drv_generic_gpiochip_request(const GPIOCHIP_LINE *lines, int count, uint64_t values)
{
    gpio_v2_line_request req = {};
    S.count = count;
    S.active_low = 0;
    for (int i = 0; i < count; i++) {
        req.offsets[i] = unsigned(lines[i].offset);
        if (lines[i].active_low) S.active_low |= uint64_t(1) << i;
    }
    qprintf(req.consumer, sizeof(req.consumer), "%s", CONSUMER);
    req.num_lines = unsigned(count);
    req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    add_active_low(&req.config, GPIO_V2_LINE_FLAG_OUTPUT);
    add_values(&req.config, all_lines(), values);
    if (port_ioctl(S.chip, GPIO_V2_GET_LINE_IOCTL, &req) < 0) {
        const int e = errno;
        if (e == EBUSY)
            report_busy(lines, count);
        else
            message(0, "%s: requesting %d lines of %s failed: %s", S.driver, count, S.path.c_str(), strerror(e));
        return -1;
    }
    S.request = req.fd;
    S.granted = req;
    // The request outlives the chip's descriptor; nothing else needs the chip.
    port_close(S.chip);
    S.chip = -1;
    return 0;
}

int drv_generic_gpiochip_reopen(void)
{
    if (S.request >= 0) port_close(S.request);
    S.request = -1;
    gpio_v2_line_request req = S.granted;
    req.fd = 0;
    const int chip = port_open(S.path.c_str(), O_RDWR | O_CLOEXEC);
    if (chip < 0) return -1;
    const int result = port_ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req);
    port_close(chip);
    if (result < 0) return -1;
    S.request = req.fd;
    return 0;
}

void drv_generic_gpiochip_set(uint64_t mask, uint64_t bits)
{
    if (drv_recovery_offline()) return;
    gpio_v2_line_values v = {.bits = bits & mask, .mask = mask};
    checked(port_ioctl(S.request, GPIO_V2_LINE_SET_VALUES_IOCTL, &v));
}

uint64_t drv_generic_gpiochip_get(uint64_t mask)
{
    gpio_v2_line_values v = {.bits = 0, .mask = mask};
    if (drv_recovery_offline()) return mask;
    if (port_ioctl(S.request, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) < 0) {
        checked(-1);
        return mask;  // reads as all high: busy
    }
    return v.bits & mask;
}

void drv_generic_gpiochip_direction(uint64_t inputs, uint64_t values)
{
    gpio_v2_line_config c = {};
    c.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    // The first attribute naming a line wins: inputs first, then active-low outputs.
    if (inputs) {
        gpio_v2_line_config_attribute &a = c.attrs[c.num_attrs++];
        a.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
        a.attr.flags = GPIO_V2_LINE_FLAG_INPUT;
        a.mask = inputs;
    }
    add_active_low(&c, GPIO_V2_LINE_FLAG_OUTPUT);
    add_values(&c, all_lines() & ~inputs, values);
    if (!drv_recovery_offline()) checked(port_ioctl(S.request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &c));
}
