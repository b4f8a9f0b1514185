// Cost of one changed character through each HD44780 transport: device
// requests and bytes on the bus per character, the time spent in ndelay
// (bus and execution waits) against the rest, and heap allocations. The
// device requests go to a counting stand-in for the kernel. The GPIO rows
// drive the emulated GPIO chip and controller instead, so that reading the
// busy flag waits as long as a real controller is busy: microseconds per
// changed character and per full 20x4 redraw, next to the datasheet's
// minimum for the redraw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <linux/gpio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "alloc_counter.h"
#include "base/cfg.h"
#include "base/message.h"
#include "drivers/hd44780/drv_HD44780.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/vitrelune_i2c.h"
#include "expr/symbols.h"
#include "runtime/clock.h"
#include "sim/sim_device.h"
#include "sim/sim_event.h"
#include "runtime/timer.h"
#include "runtime/udelay.h"

namespace {

uint64_t requests = 0;
uint64_t bus_bytes = 0;      // bytes after the slave address (I2C) or register writes (parport)
uint64_t i2c_transfers = 0;  // each puts START, the address byte and STOP on the wire

unsigned char count_inb(unsigned short)
{
    return 0;
}
void count_outb(unsigned char, unsigned short)
{
    bus_bytes++;
}
int count_ioperm(unsigned long, unsigned long, int)
{
    return 0;
}
int count_iopl(int)
{
    return 0;
}
int count_open(const char *, int)
{
    return 9;
}
int count_close(int)
{
    return 0;
}

int count_ioctl(int, unsigned long request, void *arg)
{
    requests++;
    if (request == I2C_SMBUS) {
        i2c_transfers++;
        auto *args = static_cast<i2c_smbus_ioctl_data *>(arg);
        if (args->size == I2C_SMBUS_BYTE_DATA) bus_bytes += 2;
        if (args->size == I2C_SMBUS_BLOCK_DATA) bus_bytes += 2 + args->data->block[0];
    } else if (request != I2C_SLAVE) {
        bus_bytes++;
    }
    return 0;
}

ssize_t count_write(int, const void *, size_t count)
{
    requests++;
    i2c_transfers++;
    bus_bytes += count;
    return ssize_t(count);
}

const PORT_IO Counting = {
    .inb = count_inb,
    .outb = count_outb,
    .ioperm = count_ioperm,
    .iopl = count_iopl,
    .open = count_open,
    .ioctl = count_ioctl,
    .write = count_write,
    .close = count_close,
};

void silent(int, const char *) {}

// The configuration of one HD44780 display x whose keys are body, read from
// a private file that is gone again afterwards.
bool read_display(const std::string &body)
{
    char path[] = "/tmp/vitrelune-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const std::string text = "Display x {\n Driver 'HD44780'\n" + body + "}\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    chmod(path, 0600);
    const bool ok = written && cfg_init(path) == 0;
    unlink(path);
    return ok;
}

// The driver on the counting stand-in, its messages silenced; a run it
// cannot start in is skipped.
bool start(benchmark::State &state, const std::string &display)
{
    message_set_sink(silent);
    port_io_set_fake(&Counting);
    if (read_display(" Size '20x4'\n" + display) && drv_HD_init("Display:x", 1) == 0) return true;
    state.SkipWithError("driver did not start");
    port_io_set_fake(nullptr);
    message_set_sink(nullptr);
    return false;
}

void stop(void)
{
    drv_HD_quit(1);
    timer_exit();
    DeleteFunctions();
    cfg_exit();
    port_io_set_fake(nullptr);
    message_set_sink(nullptr);
}

void one_changed_character(benchmark::State &state, const char *display)
{
    if (!start(state, display)) return;
    const uint64_t requests0 = requests, bytes0 = bus_bytes, transfers0 = i2c_transfers, delay0 = ndelay_total_ns(),
                   allocs0 = alloc_count();
    char c = 'a';
    int col = 0;
    for (auto _ : state) {
        drv_HD_write(1, col, &c, 1);
        col = (col + 1) % 20;
        c = c == 'z' ? 'a' : char(c + 1);
    }
    const double n = double(state.iterations());
    state.counters["requests/char"] = double(requests - requests0) / n;
    state.counters["bus_bytes/char"] = double(bus_bytes - bytes0) / n;
    state.counters["wire_bytes/char"] = double(bus_bytes - bytes0 + i2c_transfers - transfers0) / n;
    state.counters["ndelay_us/char"] = double(ndelay_total_ns() - delay0) / n / 1000.0;
    state.counters["allocs/char"] = double(alloc_count() - allocs0) / n;
    stop();
}

// A whole refresh (reset, modes, home, user characters, the 20x4 screen):
// real time per refresh against the CPU time, and how much of it spun in
// ndelay; the waits of a millisecond and more sleep.
void refresh(benchmark::State &state, const char *display)
{
    if (!start(state, display)) return;
    const uint64_t delay0 = ndelay_total_ns();
    for (auto _ : state) drv_HD_refresh();
    state.counters["ndelay_us/refresh"] = double(ndelay_total_ns() - delay0) / double(state.iterations()) / 1000.0;
    stop();
}

// ---------------------------------------------------------------- GPIO on the emulator

constexpr int CHIP_FD = 50, REQUEST_FD = 60;  // REQUEST_FD + the emulator's request id
SIM_DEVICE *emulated = nullptr;

int emu_open(const char *, int)
{
    return CHIP_FD;
}
int emu_close(int fd)
{
    if (fd > REQUEST_FD) dev_gpio_release(emulated, clock_ns(), fd - REQUEST_FD);
    return 0;
}

int emu_ioctl(int fd, unsigned long request, void *arg)
{
    requests++;
    long r = fd == CHIP_FD ? dev_ioctl(emulated, clock_ns(), request, arg)
                           : dev_gpio_request_ioctl(emulated, clock_ns(), fd - REQUEST_FD, request, arg);
    if (r < 0) {
        errno = int(-r);
        return -1;
    }
    if (fd == CHIP_FD && request == GPIO_V2_GET_LINE_IOCTL)
        static_cast<gpio_v2_line_request *>(arg)->fd = REQUEST_FD + int(r);
    return 0;
}

const PORT_IO Emulated = {
    .inb = count_inb,
    .outb = count_outb,
    .ioperm = count_ioperm,
    .iopl = count_iopl,
    .open = emu_open,
    .ioctl = emu_ioctl,
    .write = count_write,
    .close = emu_close,
};

// The emulated module wired by the same section the driver reads.
bool start_emulated(const std::string &display)
{
    SIM_WIRING wiring;
    if (!read_display(" Bus 'gpio'\n Size '20x4'\n" + display) || sim_wiring_read("Display:x", &wiring) != 0)
        return false;
    emulated = new SIM_DEVICE;
    dev_init(emulated, wiring, clock_ns());
    sim_event_reset();
    port_io_set_fake(&Emulated);
    return drv_HD_init("Display:x", 1) == 0;
}

void stop_emulated(void)
{
    stop();
    delete emulated;
    emulated = nullptr;
}

// A full redraw is 80 data writes of 37 us and one address per row.
constexpr double REDRAW_MINIMUM_US = (80 + 4) * 37.0;

void gpio(benchmark::State &state, const char *display, bool redraw)
{
    message_set_sink(silent);
    if (!start_emulated(display)) {
        state.SkipWithError("driver did not start");
        stop_emulated();
        return;
    }
    const int violations0 = sim_event_violations();
    const uint64_t requests0 = requests;
    const int64_t t0 = clock_ns();
    char rows[2][20];
    for (int i = 0; i < 20; i++) rows[0][i] = char('a' + i), rows[1][i] = char('A' + i);
    int n = 0, col = 0;
    for (auto _ : state) {
        const char *text = rows[n++ & 1];
        if (redraw) {
            for (int r = 0; r < 4; r++) drv_HD_write(r, 0, text, 20);
        } else {
            drv_HD_write(1, col, text + col, 1);
            col = (col + 1) % 20;
        }
    }
    const double us = double(clock_ns() - t0) / 1000.0 / double(state.iterations());
    const double chars = redraw ? 80.0 : 1.0;
    state.counters["ioctls/char"] = double(requests - requests0) / double(state.iterations()) / chars;
    state.counters["us/char"] = us / chars;
    if (redraw) state.counters["x_minimum"] = us / REDRAW_MINIMUM_US;
    state.counters["violations"] = sim_event_violations() - violations0;
    stop_emulated();
}

const char *const Gpio4 = "";
const char *const Gpio4Busy = " Wire.RW 12\n UseBusy 1\n";
const char *const Gpio8 = " Bits 8\n Wire.DB0 4\n Wire.DB1 17\n Wire.DB2 27\n Wire.DB3 22\n";
const char *const Gpio8Busy =
    " Bits 8\n UseBusy 1\n Wire.RW 12\n Wire.DB0 4\n Wire.DB1 17\n Wire.DB2 27\n Wire.DB3 22\n";

}  // namespace

BENCHMARK_CAPTURE(gpio, char_4bit, Gpio4, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, char_4bit_busy, Gpio4Busy, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, char_8bit, Gpio8, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, char_8bit_busy, Gpio8Busy, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, redraw_4bit, Gpio4, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, redraw_4bit_busy, Gpio4Busy, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, redraw_8bit, Gpio8, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gpio, redraw_8bit_busy, Gpio8Busy, true)->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(one_changed_character, parport_8bit, " Port '/dev/parport0'\n")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_changed_character, parport_4bit, " Port '/dev/parport0'\n Bits 4\n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_changed_character, parport_raw_8bit, " Port '0x378'\n")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_changed_character, i2c, " Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 4\n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_changed_character, i2c_backpack,
                  " Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 4\n"
                  " Wire {\n  RS 'DB0'\n  RW 'DB1'\n  ENABLE 'DB2'\n  BACKLIGHT 'DB3'\n"
                  "  DB4 'DB4'\n  DB5 'DB5'\n  DB6 'DB6'\n  DB7 'DB7'\n }\n")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(one_changed_character, i2c_mcp23008,
                  " Bus 'i2c'\n Port '/dev/i2c-1'\n Device 32\n Bits 4\n Backpack 'mcp23008-nc-rs-e-d4-d7-bl'\n")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(refresh, parport_8bit, " Port '/dev/parport0'\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(refresh, i2c, " Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 4\n")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
