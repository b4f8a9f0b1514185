#include "sim/sim_gpiochip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/gpio.h>

#include "sim/sim_event.h"

namespace {

constexpr uint64_t EDGE_FLAGS = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr uint64_t DIRECTION_FLAGS = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;

template <typename T, size_t N>
bool zero_filled(const T (&padding)[N])
{
    for (const T &p : padding)
        if (p != 0) return false;
    return true;
}

// Physical level of line n: outputs drive their value, the rest read low
// (the module's inputs pull nothing; an enable line that floats low is idle).
bool physical(const SIM_GPIOCHIP *c, int n)
{
    if (n < 0) return false;
    const SIM_GPIO_LINE &l = c->line[n];
    return l.owner != 0 && l.output && (l.value != l.active_low);
}

bool driven(const SIM_GPIOCHIP *c, int n)
{
    return n >= 0 && c->line[n].owner != 0 && c->line[n].output;
}

SIM_PINS pins_now(const SIM_GPIOCHIP *c)
{
    const SIM_WIRING *w = c->wiring;
    SIM_PINS p{};
    p.rs = physical(c, w->gpio_line[SIG_RS]);
    p.rw = physical(c, w->gpio_line[SIG_RW]);
    for (int i = 0; i < SIM_MAX_CONTROLLERS; i++) p.e[i] = physical(c, w->gpio_line[SIG_E1 + i]);
    bool all = true, any = false;
    for (int i = 0; i < 8; i++) {
        int n = w->gpio_db[i];
        if (n < 0) continue;
        if (physical(c, n)) p.db |= uint8_t(1u << i);
        all = all && driven(c, n);
        any = any || driven(c, n);
    }
    p.host_drives = all;
    p.host_contends = any;
    p.backlight = gc_signal(c, SIG_BACKLIGHT);
    p.power = true;
    return p;
}

void update(SIM_GPIOCHIP *c, int64_t t_ns)
{
    if (c->lines_changed)
        c->lines_changed(c->context, t_ns);
    else
        board_apply(c->board, t_ns, pins_now(c));
}

// Flags of request line i: the first attribute that names it, else the default.
uint64_t line_flags(const gpio_v2_line_config &cfg, int i)
{
    for (uint32_t a = 0; a < cfg.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; a++)
        if (cfg.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (cfg.attrs[a].mask >> i) & 1)
            return cfg.attrs[a].attr.flags;
    return cfg.flags;
}

// Output value of request line i; inactive unless an attribute sets it.
bool line_value(const gpio_v2_line_config &cfg, int i)
{
    for (uint32_t a = 0; a < cfg.num_attrs && a < GPIO_V2_LINE_NUM_ATTRS_MAX; a++)
        if (cfg.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (cfg.attrs[a].mask >> i) & 1)
            return (cfg.attrs[a].attr.values >> i) & 1;
    return false;
}

// The configuration rules of the line request: one direction at most, edge
// detection only on inputs, no unknown attribute.
bool config_valid(const gpio_v2_line_config &cfg, int num_lines)
{
    if (cfg.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX || !zero_filled(cfg.padding)) return false;
    for (uint32_t a = 0; a < cfg.num_attrs; a++)
        if (cfg.attrs[a].attr.id < GPIO_V2_LINE_ATTR_ID_FLAGS || cfg.attrs[a].attr.id > GPIO_V2_LINE_ATTR_ID_DEBOUNCE)
            return false;
    for (int i = 0; i < num_lines; i++) {
        uint64_t f = line_flags(cfg, i);
        if ((f & DIRECTION_FLAGS) == DIRECTION_FLAGS) return false;
        if ((f & EDGE_FLAGS) && !(f & GPIO_V2_LINE_FLAG_INPUT)) return false;
    }
    return true;
}

void apply_config(SIM_GPIOCHIP *c, const SIM_GPIO_REQUEST &r, const gpio_v2_line_config &cfg, bool initial)
{
    for (int i = 0; i < r.num_lines; i++) {
        uint64_t f = line_flags(cfg, i);
        SIM_GPIO_LINE &l = c->line[r.offsets[i]];
        if (!(f & DIRECTION_FLAGS) && !initial) continue;  // no direction: this line keeps its configuration
        l.output = f & GPIO_V2_LINE_FLAG_OUTPUT;
        l.active_low = f & GPIO_V2_LINE_FLAG_ACTIVE_LOW;
        l.value = l.output && line_value(cfg, i);
    }
}

void fill_name(char (&out)[GPIO_MAX_NAME_SIZE], const char *text)
{
    memset(out, 0, sizeof out);
    snprintf(out, sizeof out, "%s", text);
}

long chip_info(const SIM_GPIOCHIP *c, gpiochip_info *info)
{
    fill_name(info->name, c->wiring->chip_name.c_str());
    fill_name(info->label, c->wiring->chip_label.c_str());
    info->lines = SIM_GPIO_LINES;
    return 0;
}

long line_info(const SIM_GPIOCHIP *c, gpio_v2_line_info *info)
{
    if (info->offset >= SIM_GPIO_LINES || !zero_filled(info->padding)) return -EINVAL;
    const uint32_t n = info->offset;
    const SIM_GPIO_LINE &l = c->line[n];
    char name[GPIO_MAX_NAME_SIZE];
    snprintf(name, sizeof name, "GPIO%u", n);
    *info = gpio_v2_line_info{};
    info->offset = n;
    fill_name(info->name, name);
    if (l.owner > 0)
        fill_name(info->consumer, c->request[l.owner - 1].consumer);
    else if (l.owner < 0)
        fill_name(info->consumer, c->held_consumer);
    info->flags = l.owner ? GPIO_V2_LINE_FLAG_USED : 0;
    info->flags |= l.output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
    if (l.active_low) info->flags |= GPIO_V2_LINE_FLAG_ACTIVE_LOW;
    return 0;
}

long get_line(SIM_GPIOCHIP *c, int64_t t_ns, gpio_v2_line_request *req)
{
    if (req->num_lines < 1 || req->num_lines > GPIO_V2_LINES_MAX || !zero_filled(req->padding) ||
        !config_valid(req->config, int(req->num_lines)))
        return -EINVAL;
    for (uint32_t i = 0; i < req->num_lines; i++) {
        if (req->offsets[i] >= SIM_GPIO_LINES) return -EINVAL;
        for (uint32_t j = 0; j < i; j++)
            if (req->offsets[j] == req->offsets[i]) return -EBUSY;  // the line is taken by this very request
        if (c->line[req->offsets[i]].owner != 0) return -EBUSY;
    }
    int id = 0;
    while (id < SIM_GPIO_REQUESTS && c->request[id].used) id++;
    if (id == SIM_GPIO_REQUESTS) return -ENOMEM;
    SIM_GPIO_REQUEST &r = c->request[id];
    r.used = true;
    r.num_lines = int(req->num_lines);
    memcpy(r.offsets, req->offsets, sizeof r.offsets);
    snprintf(r.consumer, sizeof r.consumer, "%.*s", int(sizeof req->consumer), req->consumer);
    for (int i = 0; i < r.num_lines; i++) c->line[r.offsets[i]].owner = id + 1;
    apply_config(c, r, req->config, true);
    sim_event_emitf(t_ns, "bus", 0, r.num_lines, "GPIO_V2_GET_LINE", "%d lines for '%s'", r.num_lines, r.consumer);
    update(c, t_ns);
    return id + 1;
}

bool is_data_line(const SIM_GPIOCHIP *c, uint32_t n)
{
    for (int i = 0; i < 8; i++)
        if (c->wiring->gpio_db[i] == int(n)) return true;
    return false;
}

long set_values(SIM_GPIOCHIP *c, int64_t t_ns, const SIM_GPIO_REQUEST &r, const gpio_v2_line_values *v)
{
    for (int i = 0; i < 64; i++) {
        if (!((v->mask >> i) & 1)) continue;
        if (i >= r.num_lines) return -EINVAL;
        if (!c->line[r.offsets[i]].output) return -EPERM;  // only output lines take values
    }
    for (int i = 0; i < r.num_lines; i++)
        if ((v->mask >> i) & 1) c->line[r.offsets[i]].value = (v->bits >> i) & 1;
    sim_event_emitf(t_ns, "bus", 0, -1, "SET_VALUES", "mask 0x%llx bits 0x%llx", (unsigned long long)v->mask,
                    (unsigned long long)(v->bits & v->mask));
    update(c, t_ns);
    return 0;
}

long get_values(SIM_GPIOCHIP *c, int64_t t_ns, const SIM_GPIO_REQUEST &r, gpio_v2_line_values *v)
{
    uint64_t bits = 0;
    const uint8_t db = board_read(c->board);
    for (int i = 0; i < 64; i++) {
        if (!((v->mask >> i) & 1)) continue;
        if (i >= r.num_lines) return -EINVAL;
        const uint32_t n = r.offsets[i];
        const SIM_GPIO_LINE &l = c->line[n];
        bool level = false;
        if (l.output) {
            level = l.value != l.active_low;
            if (is_data_line(c, n))
                sim_event_emitf(t_ns, "violation", 0, int(n), "direction", "data line %u read while it is an output",
                                n);
        } else {
            for (int k = 0; k < 8; k++)
                if (c->wiring->gpio_db[k] == int(n)) level = (db >> k) & 1;
        }
        if (level != l.active_low) bits |= uint64_t(1) << i;
    }
    v->bits = bits;
    sim_event_emitf(t_ns, "bus", 0, -1, "GET_VALUES", "mask 0x%llx bits 0x%llx", (unsigned long long)v->mask,
                    (unsigned long long)bits);
    return 0;
}

long set_config(SIM_GPIOCHIP *c, int64_t t_ns, const SIM_GPIO_REQUEST &r, const gpio_v2_line_config *cfg)
{
    if (!config_valid(*cfg, r.num_lines)) return -EINVAL;
    apply_config(c, r, *cfg, false);
    sim_event_emitf(t_ns, "bus", 0, -1, "SET_CONFIG", "%u attributes", cfg->num_attrs);
    update(c, t_ns);
    return 0;
}

}  // namespace

void gc_init(SIM_GPIOCHIP *c, const SIM_WIRING *w, SIM_BOARD *b)
{
    *c = SIM_GPIOCHIP{};
    c->wiring = w;
    c->board = b;
    b->pins = pins_now(c);
}

void gc_hold(SIM_GPIOCHIP *c, int n)
{
    if (n < 0 || n >= SIM_GPIO_LINES) return;
    c->line[n].owner = -1;
    snprintf(c->held_consumer, sizeof c->held_consumer, "another-program");
}

long gc_chip_ioctl(SIM_GPIOCHIP *c, int64_t t_ns, unsigned long request, void *arg)
{
    if (!arg) return -EFAULT;
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL:
        return chip_info(c, static_cast<gpiochip_info *>(arg));
    case GPIO_V2_GET_LINEINFO_IOCTL:
        return line_info(c, static_cast<gpio_v2_line_info *>(arg));
    case GPIO_V2_GET_LINE_IOCTL:
        return get_line(c, t_ns, static_cast<gpio_v2_line_request *>(arg));
    default:
        return -EINVAL;  // the chip answers nothing else (the v1 API is not emulated)
    }
}

long gc_request_ioctl(SIM_GPIOCHIP *c, int64_t t_ns, int id, unsigned long request, void *arg)
{
    if (id < 1 || id > SIM_GPIO_REQUESTS || !c->request[id - 1].used) return -EBADF;
    if (!arg) return -EFAULT;
    const SIM_GPIO_REQUEST &r = c->request[id - 1];
    switch (request) {
    case GPIO_V2_LINE_SET_VALUES_IOCTL:
        return set_values(c, t_ns, r, static_cast<gpio_v2_line_values *>(arg));
    case GPIO_V2_LINE_GET_VALUES_IOCTL:
        return get_values(c, t_ns, r, static_cast<gpio_v2_line_values *>(arg));
    case GPIO_V2_LINE_SET_CONFIG_IOCTL:
        return set_config(c, t_ns, r, static_cast<gpio_v2_line_config *>(arg));
    default:
        return -EINVAL;
    }
}

void gc_release(SIM_GPIOCHIP *c, int64_t t_ns, int id)
{
    if (id < 1 || id > SIM_GPIO_REQUESTS || !c->request[id - 1].used) return;
    SIM_GPIO_REQUEST &r = c->request[id - 1];
    for (int i = 0; i < r.num_lines; i++) c->line[r.offsets[i]] = SIM_GPIO_LINE{};
    r = SIM_GPIO_REQUEST{};
    sim_event_emitf(t_ns, "bus", 0, -1, "release", "request %d closed", id);
    update(c, t_ns);
}

int gc_line_level(const SIM_GPIOCHIP *c, int n)
{
    if (n < 0 || n >= SIM_GPIO_LINES || !driven(c, n)) return -1;
    return physical(c, n);
}

bool gc_signal(const SIM_GPIOCHIP *c, int signal)
{
    int n = c->wiring->gpio_line[signal];
    if (n < 0) return signal == SIG_BACKLIGHT;  // an unwired backlight is always lit
    return physical(c, n) != c->wiring->line[signal].inverted;
}
