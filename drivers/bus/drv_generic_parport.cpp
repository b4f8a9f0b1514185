#include "drivers/bus/drv_generic_parport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <string>
#include <strings.h>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/device_access.h"
#include "drivers/drv_recovery.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/wire_signal.h"
#include "runtime/qprintf.h"
#include "runtime/udelay.h"

namespace {

constexpr unsigned char CTR_INITIAL = 0x0C;
constexpr unsigned short RAW_IOPERM_MAX = 0x3FC;  // ioperm reaches ports below 0x400

const char *Driver = "";
const char *Section = "";
unsigned short Port = 0;
char *PPdev = nullptr;  // owned; its presence selects ppdev over raw I/O
int PPfd = -1;
unsigned char inverted_control_bits = 0;
unsigned char ctr = CTR_INITIAL;
bool Configured = false;  // Port read; the wiring calls may have inverted lines since
bool Opened = false;      // a raw port holds its permission

// A port line a display signal can be wired to, and how that is logged.
struct PORT_LINE {
    const char *name;
    unsigned char mask;
    const char *format;
};

const PORT_LINE Control_Lines[] = {
    {.name = "STROBE", .mask = PARPORT_STROBE, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:STROBE (Pin  1)%s"},
    {.name = "AUTOFD", .mask = PARPORT_AUTOFD, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:AUTOFD (Pin 14)%s"},
    {.name = "INIT", .mask = PARPORT_INIT, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:INIT   (Pin 16)%s"},
    {.name = "SLCTIN", .mask = PARPORT_SLCTIN, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:SLCTIN (Pin 17)%s"},
};

const PORT_LINE Status_Lines[] = {
    {.name = "ERROR", .mask = PARPORT_ERROR, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:ERROR    (Pin 15)"},
    {.name = "SELECT", .mask = PARPORT_SELECT, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:SELECT   (Pin 13)"},
    {.name = "PAPEROUT", .mask = PARPORT_PAPEROUT, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:PAPEROUT (Pin 12)"},
    {.name = "ACK", .mask = PARPORT_ACK, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:ACK      (Pin 10)"},
    {.name = "BUSY", .mask = PARPORT_BUSY, .format = "%s: wiring: DISPLAY:%-9s - PARPORT:BUSY     (Pin 11)"},
};

void reset_state(void)
{
    Driver = "";
    Section = "";
    Port = 0;
    free(PPdev);
    PPdev = nullptr;
    PPfd = -1;
    inverted_control_bits = 0;
    ctr = CTR_INITIAL;
    Configured = false;
    Opened = false;
}

std::string wire_key(const char *name)
{
    return std::string("Wire.") + name;
}

// The configured text of Wire.<name>.
CFG_TEXT wire_value(const char *name, const char *deflt)
{
    return cfg_text(Section, wire_key(name).c_str(), deflt);
}

// Register bits for the masked lines at the given logical levels.
unsigned char control_bits(unsigned char mask, unsigned char value)
{
    return (value ^ inverted_control_bits ^ PARPORT_HW_INVERTED) & mask;
}

// Every transfer on the claimed port: one that fails is reported, and once
// the port is lost nothing reaches it until it is reopened.
void pp_request(unsigned long request, void *arg)
{
    if (!drv_recovery_offline() && port_ioctl(PPfd, request, arg) != 0) drv_recovery_failed(PPdev, errno);
}

void apply_control(unsigned char mask, unsigned char val)
{
    if (PPdev) {
        struct ppdev_frob_struct frob = {.mask = mask, .val = val};
        pp_request(PPFCONTROL, &frob);
    } else {
        ctr = (ctr & ~mask) ^ val;
        port_outb(ctr, Port + 2);
    }
}

// Refused port access: what grants it (a service manager's filter answers EPERM too).
const char *raw_hint(int err)
{
    return err == EPERM ? "; raw port I/O needs root, or CAP_SYS_RAWIO and the @raw-io system calls (see "
                          "PRIVILEGES in vitrelune(8)); /dev/parportN through ppdev needs neither"
                        : "";
}

int open_raw(void)
{
    message_warning("using raw port 0x%x (deprecated!)", Port);
    message(0, "You *really* should change your setup and use ppdev!");
    if (Port > RAW_IOPERM_MAX) {
        if (port_iopl(3) != 0) {
            const int err = errno;
            message(0, "%s: iopl() failed: %s%s", Driver, strerror(err), raw_hint(err));
            return -1;
        }
    } else if (port_ioperm(Port, 3, 1) != 0) {
        const int err = errno;
        message(0, "%s: ioperm(0x%x) failed: %s%s", Driver, Port, strerror(err), raw_hint(err));
        return -1;
    }
    return 0;
}

// Opens and claims the port; reports what failed unless quiet.
int open_ppdev(bool quiet)
{
    if (!quiet) message(1, "%s: using ppdev %s", Driver, PPdev);
    PPfd = port_open(PPdev, O_RDWR | O_CLOEXEC);
    if (PPfd == -1) {
        const int err = errno;
        if (!quiet)
            message(0, "%s: open(%s) failed: %s%s", Driver, PPdev, strerror(err),
                    device_access_hint(err, PPdev, "lp").c_str());
        return -1;
    }
    if (port_ioctl(PPfd, PPCLAIM, nullptr) != 0) {
        const int err = errno;
        if (!quiet) message(0, "%s: ioctl(%s, PPCLAIM) failed: %d %s", Driver, PPdev, err, strerror(err));
        port_close(PPfd);
        PPfd = -1;
        return -1;
    }
    return 0;
}

// A port that is gone cannot be released; closing it ends the claim anyway.
int close_ppdev(void)
{
    message(2, "drv_generic_parport: closing ppdev %s", PPdev);
    if (!drv_recovery_offline() && port_ioctl(PPfd, PPRELEASE, nullptr) != 0)
        message(0, "%s: ioctl(%s, PPRELEASE) failed: %s", Driver, PPdev, strerror(errno));
    if (port_close(PPfd) != 0) {
        message(0, "%s: close(%s) failed: %s", Driver, PPdev, strerror(errno));
        return -1;
    }
    return 0;
}

int close_raw(void)
{
    message(2, "drv_generic_parport: closing raw port 0x%x", Port);
    if (Port > RAW_IOPERM_MAX) {
        if (port_iopl(0) != 0) {
            message(0, "%s: iopl(0) failed: %s", Driver, strerror(errno));
            return -1;
        }
    } else if (port_ioperm(Port, 3, 0) != 0) {
        message(0, "%s: ioperm(0x%x) failed: %s", Driver, Port, strerror(errno));
        return -1;
    }
    return 0;
}

// "-STROBE" -> 0x01 (and inverted), "GND" -> 0, unknown -> 255.
unsigned char wire_ctrl_signal(const char *name, const char *signal)
{
    const bool inverted = signal[0] == '-';
    if (inverted) signal++;

    for (const PORT_LINE &line : Control_Lines) {
        if (strcasecmp(signal, line.name) != 0) continue;
        message(1, line.format, Driver, name, inverted ? " [inverted]" : "");
        if (inverted) inverted_control_bits |= line.mask;
        return line.mask;
    }
    if (strcasecmp(signal, "SELECT") == 0) {
        message_warning("%s: SELECT is deprecated. Please use SLCTIN instead!", Driver);
        return wire_ctrl_signal(name, inverted ? "-SLCTIN" : "SLCTIN");
    }
    if (strcasecmp(signal, "GND") == 0) {
        message(1, "%s: wiring: DISPLAY:%-9s - PARPORT:GND", Driver, name);
        return 0;
    }
    message(0, "%s: unknown signal <%s> for control line <%s>", Driver, signal, name);
    message(0, "%s: should be STROBE, AUTOFD, INIT, SLCTIN or GND", Driver);
    return PARPORT_WIRE_ERROR;
}

}  // namespace

int drv_generic_parport_configure(const char *section, const char *driver)
{
    reset_state();
    Section = section;
    Driver = driver;
    CFG_TEXT port = cfg_text(Section, "Port", nullptr);
    if (port == nullptr || *port == '\0') {
        CFG_PLACE place(Section, "Port");
        if (!cfg_empty_text(Section, "Port"))
            message(0, "%s: no '%s.Port' entry from %s", Driver, Section, cfg_source());
        return -1;
    }
    char *end = nullptr;
    Port = (unsigned short)(strtol(port.get(), &end, 0) & 0xFFFF);
    if (Port == 0 || *end != '\0') {
        Port = 0;
        PPdev = port.release();
    }
    Configured = true;
    return 0;
}

const char *drv_generic_parport_path(void)
{
    return PPdev;
}

int drv_generic_parport_open(const char *section, const char *driver)
{
    udelay_init();
    if (!Configured && drv_generic_parport_configure(section, driver) != 0) return -1;
    CFG_PLACE place(Section, "Port");
    const int result = PPdev ? open_ppdev(false) : open_raw();
    if (result != 0) reset_state();
    Opened = result == 0;
    return result;
}

int drv_generic_parport_reopen(void)
{
    if (!PPdev) return 0;  // raw ports do not come and go
    if (PPfd != -1) port_close(PPfd);
    return open_ppdev(true);
}

int drv_generic_parport_close(void)
{
    int result = 0;
    if (PPdev)
        result = PPfd != -1 ? close_ppdev() : 0;
    else if (Opened)
        result = close_raw();
    reset_state();
    return result;
}

unsigned char drv_generic_parport_wire_ctrl(const char *name, const char *deflt)
{
    CFG_TEXT signal = wire_value(name, deflt);
    CFG_PLACE place(Section, wire_key(name).c_str());
    return wire_ctrl_signal(name, signal ? signal.get() : "");
}

unsigned char drv_generic_parport_hardwire_ctrl(const char *name, const char *signal)
{
    CFG_TEXT configured = wire_value(name, "");
    CFG_PLACE place(Section, wire_key(name).c_str());
    if (configured && *configured && strcasecmp(configured.get(), signal) != 0)
        message_warning("%s: ignoring configured signal <%s> for control line <%s>", Driver, configured.get(), name);
    return wire_ctrl_signal(name, signal);
}

unsigned char drv_generic_parport_wire_data(const char *name, const char *deflt)
{
    CFG_TEXT signal = wire_value(name, deflt);
    CFG_PLACE place(Section, wire_key(name).c_str());
    const char *text = signal ? signal.get() : "";
    unsigned char mask = PARPORT_WIRE_ERROR;

    if (const int n = wire_data_output(text); n >= 0) {
        message(1, "%s: wiring: DISPLAY:%-9s - PARPORT:DB%d (Pin %2d)", Driver, name, n, n + 2);
        mask = (unsigned char)(1 << n);
    } else if (strcasecmp(text, "GND") == 0) {
        message(1, "%s: wiring: DISPLAY:%-9s - PARPORT:GND", Driver, name);
        mask = 0;
    } else {
        wire_data_refused(Driver, "data line", name, text);
    }
    return mask;
}

unsigned char drv_generic_parport_wire_status(const char *name, const char *deflt)
{
    CFG_TEXT signal = wire_value(name, deflt);
    CFG_PLACE place(Section, wire_key(name).c_str());
    const char *text = signal ? signal.get() : "";
    unsigned char mask = PARPORT_WIRE_ERROR;

    for (const PORT_LINE &line : Status_Lines) {
        if (strcasecmp(text, line.name) != 0) continue;
        message(1, line.format, Driver, name);
        mask = line.mask;
    }
    if (mask == PARPORT_WIRE_ERROR && strcasecmp(text, "GND") == 0) {
        message(1, "%s: wiring: DISPLAY:%-9s - PARPORT:GND", Driver, name);
        mask = 0;
    }
    if (mask == PARPORT_WIRE_ERROR) {
        message(0, "%s: unknown signal <%s> for status line <%s>", Driver, text, name);
        message(0, "%s: should be ERROR, SELECT, PAPEROUT, ACK, BUSY or GND", Driver);
    }
    return mask;
}

void drv_generic_parport_data(unsigned char data)
{
    if (PPdev)
        pp_request(PPWDATA, &data);
    else
        port_outb(data, Port);
}

unsigned char drv_generic_parport_read(void)
{
    unsigned char data = 0;
    if (PPdev)
        pp_request(PPRDATA, &data);
    else
        data = port_inb(Port);
    return data;
}

unsigned char drv_generic_parport_status(void)
{
    unsigned char status = 0;
    if (PPdev)
        pp_request(PPRSTATUS, &status);
    else
        status = port_inb(Port + 1);
    return status & 0xF8;
}

void drv_generic_parport_control(unsigned char mask, unsigned char value)
{
    if (mask == 0) return;
    apply_control(mask, control_bits(mask, value));
}

void drv_generic_parport_toggle(unsigned char bits, int level, unsigned int delay)
{
    if (bits == 0) return;
    apply_control(bits, control_bits(bits, level ? bits : 0));
    ndelay(delay);
    apply_control(bits, control_bits(bits, level ? 0 : bits));
}

void drv_generic_parport_direction(int direction)
{
    if (PPdev) {
        pp_request(PPDATADIR, &direction);
        return;
    }
    ctr = direction ? (ctr | PARPORT_DIRECTION) : (ctr & ~PARPORT_DIRECTION);
    port_outb(ctr, Port + 2);
}

void drv_generic_parport_debug(void)
{
    unsigned char control = ctr;
    if (PPdev) pp_request(PPRCONTROL, &control);
    message(2, "drv_generic_parport: %cSTROBE %cAUTOFD %cINIT %cSLCTIN", control & PARPORT_STROBE ? '-' : '+',
            control & PARPORT_AUTOFD ? '-' : '+', control & PARPORT_INIT ? '+' : '-',
            control & PARPORT_SLCTIN ? '-' : '+');
}
