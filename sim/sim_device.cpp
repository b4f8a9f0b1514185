#include "sim/sim_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/ioctl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/ppdev.h>
#include <linux/spi/spidev.h>

#include "sim/sim_event.h"

namespace {

constexpr size_t I2C_DEV_MAX_WRITE = 8192;  // i2c-dev refuses longer read()/write()

void bus_event(int64_t t_ns, const char *request, int value)
{
    sim_event_emit({.t_ns = t_ns, .type = "bus", .ctrl = 0, .value = value, .kind = request, .text = ""});
}

constexpr int64_t NS_PER_MS = 1000000;

void vanish(SIM_DEVICE *d, int64_t t_ns)
{
    d->gone = d->stale = true;
    d->gone_at = t_ns;
    sim_event_emitf(t_ns, "fault", 0, d->faults.vanish_errno, "vanish", "device gone after %ld transfers: %s",
                    d->transfers - 1, strerror(d->faults.vanish_errno));
}

// The faults due at transfer n, other than the device going away.
void fire(SIM_DEVICE *d, int64_t t_ns, long n)
{
    const SIM_FAULTS &f = d->faults;
    if (n == f.lose_after) {
        d->board.lose_strobe = true;
        sim_event_emitf(t_ns, "fault", 0, -1, "lose", "the next write strobe after %ld transfers goes unseen", n);
    }
    if (n == f.power_after) {
        board_brown_out(&d->board, t_ns);
        sim_event_emitf(t_ns, "fault", 0, -1, "power_loss", "the module browned out after %ld transfers", n);
    }
    if (n == f.no_ack_after && d->wiring.bus == SIM_BUS_I2C) {
        d->no_ack_until = t_ns + f.no_ack_ms * NS_PER_MS;
        sim_event_emitf(t_ns, "fault", 0, f.no_ack_errno, "no_ack", "the expander stops acknowledging for %ld ms: %s",
                        f.no_ack_ms, strerror(f.no_ack_errno));
    }
}

// Counts one request that reaches the bus and fires the faults due at it:
// 0, or the -errno the request fails with.
long transfer(SIM_DEVICE *d, int64_t t_ns)
{
    if (d->stale) return -d->faults.vanish_errno;
    const long n = d->transfers++;
    if (n == d->faults.vanish_after) {
        vanish(d, t_ns);
        return -d->faults.vanish_errno;
    }
    fire(d, t_ns, n);
    return t_ns < d->no_ack_until ? -d->faults.no_ack_errno : 0;
}

// ---------------------------------------------------------------- ppdev

long pp_register(SIM_DEVICE *d, int64_t t, unsigned long request, void *arg)
{
    uint8_t *byte = static_cast<uint8_t *>(arg);
    switch (request) {
    case PPWDATA:
        bus_event(t, "PPWDATA", *byte);
        pp_write_data(&d->pp, t, *byte);
        return 0;
    case PPRDATA:
        *byte = pp_read_data(&d->pp);
        bus_event(t, "PPRDATA", *byte);
        return 0;
    case PPRSTATUS:
        *byte = pp_read_status(&d->pp);
        return 0;  // the keypad poll reads it every few ms: not logged
    case PPRCONTROL:
        *byte = d->pp.control;
        bus_event(t, "PPRCONTROL", *byte);
        return 0;
    case PPWCONTROL:
        bus_event(t, "PPWCONTROL", *byte);
        pp_frob_control(&d->pp, t, PP_CONTROL_LINES, *byte);
        return 0;
    case PPFCONTROL: {
        const ppdev_frob_struct *f = static_cast<const ppdev_frob_struct *>(arg);
        bus_event(t, "PPFCONTROL", (f->mask << 8) | f->val);
        pp_frob_control(&d->pp, t, f->mask, f->val);
        return 0;
    }
    case PPDATADIR:
        bus_event(t, "PPDATADIR", *static_cast<int *>(arg) != 0);
        pp_set_direction(&d->pp, t, *static_cast<int *>(arg) != 0);
        return 0;
    default:
        return -EINVAL;  // ppdev's answer to anything it does not know
    }
}

bool pp_is_transfer(unsigned long request)
{
    return request == PPWDATA || request == PPRDATA || request == PPRSTATUS || request == PPRCONTROL ||
           request == PPWCONTROL || request == PPFCONTROL || request == PPDATADIR;
}

long pp_ioctl(SIM_DEVICE *d, int64_t t, unsigned long request, void *arg)
{
    if (request == PPCLAIM) {
        if (d->claimed) return -EINVAL;
        d->claimed = true;
        bus_event(t, "PPCLAIM", -1);
        return 0;
    }
    if (request == PPEXCL) return d->claimed ? -EINVAL : 0;
    if (!d->claimed) return -EINVAL;  // everything else needs the port claimed first
    if (request == PPRELEASE) {
        d->claimed = false;
        bus_event(t, "PPRELEASE", -1);
        return 0;
    }
    if (request == PPYIELD) return 0;
    if (!pp_is_transfer(request)) return -EINVAL;
    if (!arg) return -EFAULT;
    return pp_register(d, t, request, arg);
}

// ---------------------------------------------------------------- i2c-dev

SIM_OTHER *other_at(SIM_DEVICE *d, int address)
{
    for (int i = 0; i < d->n_others; i++)
        if (d->others[i].address == address) return &d->others[i];
    return nullptr;
}

bool oled_at(const SIM_DEVICE *d, int address)
{
    return d->wiring.panel == SIM_PANEL_OLED && address == d->wiring.address;
}

// The expander that answers the selected address; null: nobody, the light
// sensor or the OLED module.
SIM_EXPANDER *addressed(SIM_DEVICE *d, int address)
{
    if (address == d->wiring.address) return d->wiring.panel == SIM_PANEL_CHARACTER ? &d->exp : nullptr;
    SIM_OTHER *o = other_at(d, address);
    return o && o->kind != SIM_BH1750 ? &o->exp : nullptr;
}

SIM_LIGHT_SENSOR *sensor_at(SIM_DEVICE *d, int address)
{
    SIM_OTHER *o = address == d->wiring.address ? nullptr : other_at(d, address);
    return o && o->kind == SIM_BH1750 ? &o->sensor : nullptr;
}

long i2c_out(SIM_DEVICE *d, int64_t t, int address, const char *what, const uint8_t *bytes, int n)
{
    const bool oled = oled_at(d, address);
    SIM_EXPANDER *x = addressed(d, address);
    SIM_LIGHT_SENSOR *s = sensor_at(d, address);
    if (!x && !s && !oled) return -ENXIO;
    t += d->wire_time;
    // The length goes into the log so bus cost can be measured in bytes.
    if (oled || x == &d->exp)
        sim_event_emitf(t, "bus", 0, n > 0 ? bytes[0] : -1, what, "%d bytes", n);
    else
        sim_event_emitf(t, "bus", 0, n > 0 ? bytes[0] : -1, what, "%d bytes to 0x%x", n, address);
    d->wire_time += oled ? oled_i2c_write(&d->oled_i2c, t, bytes, n)
                    : x  ? exp_write(x, t, bytes, n)
                         : bh1750_write(s, bytes, n);
    return 0;
}

// Byte index (0 first) of its read transfer.
long i2c_in(SIM_DEVICE *d, int64_t t, int address, int index, uint8_t *out)
{
    const bool oled = oled_at(d, address);
    SIM_EXPANDER *x = addressed(d, address);
    SIM_LIGHT_SENSOR *s = sensor_at(d, address);
    if (!x && !s && !oled) return -ENXIO;
    int64_t duration;
    *out = oled ? oled_i2c_read(&d->oled_i2c, t + d->wire_time, &duration)
           : x  ? exp_read(x, &duration)
                : bh1750_read(s, index, &duration);
    bus_event(t + d->wire_time, "read", *out);
    d->wire_time += duration;
    return 0;
}

// The bytes an SMBus write puts on the wire after the address.
int smbus_bytes(const i2c_smbus_ioctl_data *s, uint8_t bytes[I2C_SMBUS_BLOCK_MAX + 2])
{
    const i2c_smbus_data *data = s->data;
    bytes[0] = s->command;
    switch (s->size) {
    case I2C_SMBUS_QUICK:
        return 0;
    case I2C_SMBUS_BYTE:
        return 1;
    case I2C_SMBUS_BYTE_DATA:
        bytes[1] = data->byte;
        return 2;
    case I2C_SMBUS_WORD_DATA:
        bytes[1] = uint8_t(data->word), bytes[2] = uint8_t(data->word >> 8);
        return 3;
    case I2C_SMBUS_BLOCK_DATA:
        if (data->block[0] > I2C_SMBUS_BLOCK_MAX) return -1;
        memcpy(bytes + 1, data->block, data->block[0] + 1);  // the count byte travels too
        return data->block[0] + 2;
    case I2C_SMBUS_I2C_BLOCK_DATA:
        if (data->block[0] > I2C_SMBUS_BLOCK_MAX) return -1;
        memcpy(bytes + 1, data->block + 1, data->block[0]);
        return data->block[0] + 1;
    default:
        return -1;
    }
}

const char *smbus_name(uint32_t size)
{
    switch (size) {
    case I2C_SMBUS_QUICK:
        return "SMBUS_QUICK";
    case I2C_SMBUS_BYTE:
        return "SMBUS_BYTE";
    case I2C_SMBUS_BYTE_DATA:
        return "SMBUS_BYTE_DATA";
    case I2C_SMBUS_WORD_DATA:
        return "SMBUS_WORD_DATA";
    case I2C_SMBUS_BLOCK_DATA:
        return "SMBUS_BLOCK_DATA";
    default:
        return "SMBUS_I2C_BLOCK_DATA";
    }
}

// Reads: receive byte (the expander's pins or register), and read byte data
// (the command byte written, a repeated START, one byte read).
long smbus_read(SIM_DEVICE *d, int64_t t, const i2c_smbus_ioctl_data *s)
{
    if (s->size == I2C_SMBUS_BYTE_DATA)
        if (long e = i2c_out(d, t, d->slave, "SMBUS_BYTE_DATA", &s->command, 1); e < 0) return e;
    if (s->size != I2C_SMBUS_BYTE && s->size != I2C_SMBUS_BYTE_DATA) return -EOPNOTSUPP;
    return i2c_in(d, t, d->slave, 0, &s->data->byte);
}

long smbus(SIM_DEVICE *d, int64_t t, const i2c_smbus_ioctl_data *s)
{
    if (!s || (s->size != I2C_SMBUS_QUICK && !s->data)) return -EINVAL;
    if (s->read_write == I2C_SMBUS_READ && s->size != I2C_SMBUS_QUICK) return smbus_read(d, t, s);
    uint8_t bytes[I2C_SMBUS_BLOCK_MAX + 2];
    int n = smbus_bytes(s, bytes);
    if (n < 0) return -EINVAL;
    return i2c_out(d, t, d->slave, smbus_name(s->size), bytes, n);
}

long rdwr(SIM_DEVICE *d, int64_t t, const i2c_rdwr_ioctl_data *r)
{
    if (!r || !r->msgs || r->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) return -EINVAL;
    for (uint32_t i = 0; i < r->nmsgs; i++) {
        const i2c_msg &m = r->msgs[i];
        for (int k = 0; k < m.len && (m.flags & I2C_M_RD); k++)
            if (long e = i2c_in(d, t, m.addr, k, &m.buf[k]); e < 0) return e;
        if (!(m.flags & I2C_M_RD))
            if (long e = i2c_out(d, t, m.addr, "I2C_RDWR", m.buf, m.len); e < 0) return e;
    }
    return r->nmsgs;
}

long i2c_ioctl(SIM_DEVICE *d, int64_t t, unsigned long request, void *arg)
{
    unsigned long value = reinterpret_cast<unsigned long>(arg);
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        if (value > 0x7F) return -EINVAL;
        d->slave = int(value);
        return 0;
    case I2C_TENBIT:
        return value ? -EINVAL : 0;  // the emulated adapter has 7-bit addresses only
    case I2C_RETRIES:
    case I2C_TIMEOUT:
    case I2C_PEC:
        return 0;
    case I2C_FUNCS:
        if (!arg) return -EFAULT;
        *static_cast<unsigned long *>(arg) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                             I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_BYTE_DATA |
                                             I2C_FUNC_SMBUS_WRITE_WORD_DATA | I2C_FUNC_SMBUS_WRITE_BLOCK_DATA |
                                             I2C_FUNC_SMBUS_WRITE_I2C_BLOCK;
        return 0;
    case I2C_SMBUS:
        if (long e = transfer(d, t)) return e;
        return smbus(d, t, static_cast<const i2c_smbus_ioctl_data *>(arg));
    case I2C_RDWR:
        if (long e = transfer(d, t)) return e;
        return rdwr(d, t, static_cast<const i2c_rdwr_ioctl_data *>(arg));
    default:
        return -ENOTTY;  // i2c-dev's answer to unknown requests
    }
}

// The RESET line of an OLED on SPI: a line nobody drives floats high on the
// module's pull-up.
void oled_lines_changed(void *context, int64_t t_ns)
{
    SIM_DEVICE *d = static_cast<SIM_DEVICE *>(context);
    if (d->wiring.gpio_reset < 0) return;
    const int level = gc_line_level(&d->gpio, d->wiring.gpio_reset);
    oled_reset_line(&d->oled, t_ns, level < 0 || (level > 0) != d->wiring.reset_inverted);
}

void oled_init(SIM_DEVICE *d, int64_t t_ns)
{
    const SIM_WIRING &w = d->wiring;
    oled_power_on(&d->oled, w.oled, w.bus == SIM_BUS_SPI && w.gpio_reset >= 0, t_ns);
    d->oled_i2c = {.oled = &d->oled, .dc = false};
    if (w.bus != SIM_BUS_SPI) return;
    gc_init(&d->gpio, &d->wiring, &d->board);
    d->gpio.lines_changed = oled_lines_changed;
    d->gpio.context = d;
    spidev_init(&d->spi, &d->oled, &d->gpio, w.gpio_dc, w.dc_inverted);
}

}  // namespace

void dev_init(SIM_DEVICE *d, const SIM_WIRING &w, int64_t t_ns)
{
    *d = SIM_DEVICE{};
    d->wiring = w;
    d->slave = -1;
    board_init(&d->board, w.geometry, w.bits == 4 ? 0xF0 : 0xFF, t_ns - HD_T_POWER_UP);
    if (w.panel == SIM_PANEL_OLED)
        oled_init(d, t_ns);
    else if (w.bus == SIM_BUS_I2C)
        exp_init(&d->exp, w.expander, &d->wiring, &d->board);
    else if (w.bus == SIM_BUS_GPIO)
        gc_init(&d->gpio, &d->wiring, &d->board);
    else if (w.bus == SIM_BUS_CHARLCD)
        charlcd_init(&d->charlcd, &d->board, t_ns);
    else
        pp_init(&d->pp, &d->wiring, &d->board);
}

bool dev_add_expander(SIM_DEVICE *d, int address, int kind)
{
    if (d->n_others == SIM_MAX_OTHERS || address < 0 || address > 0x7F || address == d->wiring.address ||
        other_at(d, address))
        return false;
    SIM_OTHER &o = d->others[d->n_others++];
    o.address = address;
    o.kind = kind;
    exp_init(&o.exp, kind == SIM_BH1750 ? SIM_PCF8574 : kind, nullptr, nullptr);
    bh1750_init(&o.sensor);
    return true;
}

bool dev_add_expanders(SIM_DEVICE *d, const char *list)
{
    for (const char *p = list; *p;) {
        char *end;
        const long address = strtol(p, &end, 0);
        int kind = SIM_PCF8574;
        if (end == p) return false;
        if (strncasecmp(end, ":MCP23008", 9) == 0)
            kind = SIM_MCP23008, end += 9;
        else if (strncasecmp(end, ":BH1750", 7) == 0)
            kind = SIM_BH1750, end += 7;
        else if (strncasecmp(end, ":PCF8574", 8) == 0)
            end += 8;
        if ((*end != ',' && *end != '\0') || !dev_add_expander(d, int(address), kind)) return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

void dev_absent(SIM_DEVICE *d, int64_t t_ns, long ms)
{
    d->gone = true;
    d->gone_at = t_ns;
    d->appears_at = t_ns + ms * NS_PER_MS;
    sim_event_emitf(t_ns, "fault", 0, ENOENT, "absent", "device node absent for %ld ms", ms);
}

bool dev_vanished(SIM_DEVICE *d, int64_t t_ns)
{
    const long back = d->faults.return_ms;
    if (d->gone && d->appears_at >= 0 && t_ns >= d->appears_at) {
        d->appears_at = -1;
        dev_return(d, t_ns);
    }
    if (d->gone && back >= 0 && t_ns >= d->gone_at + back * NS_PER_MS) dev_return(d, t_ns);
    return d->gone;
}

void dev_return(SIM_DEVICE *d, int64_t t_ns)
{
    if (!d->gone) return;
    d->gone = false;
    sim_event_emitf(t_ns, "fault", 0, -1, "return", "device back after %lld ms",
                    (long long)((t_ns - d->gone_at) / NS_PER_MS));
}

// While the node is gone there is nothing to open: udev has removed it.
long dev_open(SIM_DEVICE *d, int64_t t_ns)
{
    return dev_vanished(d, t_ns) ? -ENOENT : 0;
}

// A descriptor that outlived its device answers nothing but close().
long dev_ioctl(SIM_DEVICE *d, int64_t t_ns, unsigned long request, void *arg)
{
    if (d->stale) return -d->faults.vanish_errno;
    if (d->wiring.bus == SIM_BUS_I2C) return i2c_ioctl(d, t_ns, request, arg);
    if (d->wiring.bus == SIM_BUS_GPIO) return gc_chip_ioctl(&d->gpio, t_ns, request, arg);
    if (d->wiring.bus == SIM_BUS_CHARLCD) return -ENOTTY;  // /dev/lcd answers no ioctl
    if (d->wiring.bus == SIM_BUS_SPI) {
        if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0)
            if (long e = transfer(d, t_ns)) return e;
        return spidev_ioctl(&d->spi, t_ns, request, arg);
    }
    if (pp_is_transfer(request) && d->claimed)
        if (long e = transfer(d, t_ns)) return e;
    return pp_ioctl(d, t_ns, request, arg);
}

// i2c-dev: each byte of a write() goes out in one transfer; ppdev's
// read()/write() run IEEE 1284 modes that this board does not answer.
long dev_write(SIM_DEVICE *d, int64_t t_ns, const void *buf, size_t n)
{
    if (d->wiring.bus == SIM_BUS_CHARLCD) {
        if (long e = transfer(d, t_ns)) return e;
        charlcd_write(&d->charlcd, t_ns, static_cast<const uint8_t *>(buf), n);
        return long(n);
    }
    if (d->wiring.bus == SIM_BUS_SPI) {
        if (long e = transfer(d, t_ns)) return e;
        return spidev_write(&d->spi, t_ns, buf, n);
    }
    if (d->wiring.bus != SIM_BUS_I2C) return -EINVAL;
    if (n > I2C_DEV_MAX_WRITE) return -EINVAL;
    if (long e = transfer(d, t_ns)) return e;
    long e = i2c_out(d, t_ns, d->slave, "write", static_cast<const uint8_t *>(buf), int(n));
    return e < 0 ? e : long(n);
}

long dev_read(SIM_DEVICE *d, int64_t t_ns, void *buf, size_t n)
{
    if (d->wiring.bus == SIM_BUS_SPI) {
        if (long e = transfer(d, t_ns)) return e;
        return spidev_read(&d->spi, t_ns, buf, n);
    }
    if (d->wiring.bus != SIM_BUS_I2C || n > I2C_DEV_MAX_WRITE) return -EINVAL;
    if (long e = transfer(d, t_ns)) return e;
    uint8_t *out = static_cast<uint8_t *>(buf);
    for (size_t i = 0; i < n; i++)
        if (long e = i2c_in(d, t_ns, d->slave, int(i), &out[i]); e < 0) return e;
    return long(n);
}

void dev_close(SIM_DEVICE *d)
{
    d->stale = false;
    d->claimed = false;
    d->slave = -1;
}

namespace {

bool has_chip(const SIM_DEVICE *d)
{
    return d->wiring.bus == SIM_BUS_GPIO || d->wiring.bus == SIM_BUS_SPI;
}

}  // namespace

long dev_chip_ioctl(SIM_DEVICE *d, int64_t t_ns, unsigned long request, void *arg)
{
    if (d->wiring.bus != SIM_BUS_SPI) return -ENOTTY;
    return gc_chip_ioctl(&d->gpio, t_ns, request, arg);
}

int64_t dev_changes(const SIM_DEVICE *d)
{
    return d->wiring.panel == SIM_PANEL_OLED ? d->oled.changes : d->board.changes;
}

long dev_gpio_request_ioctl(SIM_DEVICE *d, int64_t t_ns, int id, unsigned long request, void *arg)
{
    if (!has_chip(d)) return -EINVAL;
    if (long e = transfer(d, t_ns)) return e;
    return gc_request_ioctl(&d->gpio, t_ns, id, request, arg);
}

// The request's descriptor is the one that outlives a lost chip (the
// chip's own is closed once the lines are granted): closing it ends that.
void dev_gpio_release(SIM_DEVICE *d, int64_t t_ns, int id)
{
    if (!has_chip(d)) return;
    gc_release(&d->gpio, t_ns, id);
    d->stale = false;
}
