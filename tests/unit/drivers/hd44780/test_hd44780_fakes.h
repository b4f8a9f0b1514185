// Test fakes of the HD44780 driver's tests: a configuration file in a private
// directory, a clock that advances on every read (so spins end at once), and
// a fake of the raw port layer that plays a parallel port (ppdev or raw I/O)
// and an I2C expander, recording every access and decoding controller writes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <linux/ppdev.h>

#include "base/cfg.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "drivers/hd44780/drv_HD44780.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/vitrelune_i2c.h"
#include "runtime/clock.h"
#include "runtime/udelay.h"
#include "support/capture.h"

namespace hd_fakes {

// A sleep lets the fake clock's time pass.
inline void stepping_sleep(uint64_t usec)
{
    FakeClock::advance_ns(int64_t(usec) * 1000);
}

// One access to the fake hardware.
struct Access {
    std::string op;          // "outb", "ioctl", "write", "open", ...
    unsigned long what = 0;  // port or request
    std::vector<unsigned char> bytes;
    int64_t at = 0;  // fake clock
};

// One byte the controller latched on a falling enable edge.
struct BusWrite {
    int enables;  // bit k: enable line of controller k+1 pulsed
    int rs;
    unsigned char value;
    int64_t at;
    bool nibble;  // a single 4-bit transfer
};

struct FakeHardware {
    std::vector<Access> accesses;
    int open_result = 7;
    int claim_errno = 0;
    int quick_errno = 0;
    int transfer_errno = 0;  // ppdev data and control requests fail with it (recorded all the same)
    unsigned char data = 0;
    unsigned char control = 0;  // register bits as written
    unsigned char status = 0;
    int direction = 0;
    std::function<unsigned char()> read_data;  // data lines as the port reads them
    std::string opened;
    int ioperm_result = 0;
};

inline FakeHardware *hw = nullptr;

inline void record(const std::string &op, unsigned long what, std::vector<unsigned char> bytes = {})
{
    hw->accesses.push_back({.op = op, .what = what, .bytes = std::move(bytes), .at = FakeClock::now_ns()});
}

inline unsigned char fake_inb(unsigned short port)
{
    record("inb", port);
    if (port % 4 == 1) return hw->status;
    return hw->read_data ? hw->read_data() : hw->data;
}

inline void fake_outb(unsigned char value, unsigned short port)
{
    record("outb", port, {value});
    if (port % 4 == 0) hw->data = value;
    if (port % 4 == 2) hw->control = value;
}

inline int fake_ioperm(unsigned long from, unsigned long num, int on)
{
    record("ioperm", from, {(unsigned char)num, (unsigned char)on});
    if (hw->ioperm_result) errno = EPERM;
    return hw->ioperm_result;
}

inline int fake_iopl(int level)
{
    record("iopl", (unsigned long)level);
    return 0;
}

inline int fake_open(const char *path, int flags)
{
    record("open", (unsigned long)flags);
    hw->opened = path;
    if (hw->open_result < 0) errno = ENOENT;
    return hw->open_result;
}

inline int ppdev_ioctl(unsigned long request, void *arg)
{
    auto *byte = static_cast<unsigned char *>(arg);
    switch (request) {
    case PPCLAIM:
        record("PPCLAIM", request);
        if (hw->claim_errno) errno = hw->claim_errno;
        return hw->claim_errno ? -1 : 0;
    case PPRELEASE:
        record("PPRELEASE", request);
        return 0;
    case PPWDATA:
        record("PPWDATA", request, {*byte});
        if (hw->transfer_errno) {
            errno = hw->transfer_errno;
            return -1;
        }
        hw->data = *byte;
        return 0;
    case PPRDATA:
        *byte = hw->read_data ? hw->read_data() : hw->data;
        record("PPRDATA", request, {*byte});
        return 0;
    case PPRSTATUS:
        *byte = hw->status;
        return 0;
    case PPRCONTROL:
        *byte = hw->control;
        return 0;
    case PPFCONTROL: {
        auto *frob = static_cast<ppdev_frob_struct *>(arg);
        record("PPFCONTROL", request, {frob->mask, frob->val});
        hw->control = (unsigned char)((hw->control & ~frob->mask) ^ frob->val);
        return 0;
    }
    case PPDATADIR:
        hw->direction = *static_cast<int *>(arg);
        record("PPDATADIR", request, {(unsigned char)hw->direction});
        return 0;
    default:
        record("ioctl", request);
        return 0;
    }
}

inline int i2c_ioctl(unsigned long request, void *arg)
{
    if (request == I2C_SLAVE) {
        record("I2C_SLAVE", (unsigned long)arg);
        return 0;
    }
    auto *args = static_cast<i2c_smbus_ioctl_data *>(arg);
    std::vector<unsigned char> bytes = {args->command};
    if (args->size == I2C_SMBUS_BYTE_DATA) bytes.push_back(args->data->byte);
    if (args->size == I2C_SMBUS_BLOCK_DATA)
        bytes.insert(bytes.end(), args->data->block, args->data->block + args->data->block[0] + 1);
    record("SMBUS" + std::to_string(args->size), request, bytes);
    if (args->size == I2C_SMBUS_QUICK && hw->quick_errno) {
        errno = hw->quick_errno;
        return -1;
    }
    return 0;
}

inline int fake_ioctl(int, unsigned long request, void *arg)
{
    if (request == I2C_SLAVE || request == I2C_SMBUS) return i2c_ioctl(request, arg);
    return ppdev_ioctl(request, arg);
}

inline ssize_t fake_write(int, const void *buffer, size_t count)
{
    auto *b = static_cast<const unsigned char *>(buffer);
    record("write", count, std::vector<unsigned char>(b, b + count));
    return ssize_t(count);
}

inline int fake_close(int fd)
{
    record("close", (unsigned long)fd);
    return 0;
}

inline const PORT_IO fake_port_io = {
    .inb = fake_inb,
    .outb = fake_outb,
    .ioperm = fake_ioperm,
    .iopl = fake_iopl,
    .open = fake_open,
    .ioctl = fake_ioctl,
    .write = fake_write,
    .close = fake_close,
};

// The expander output states of the I2C accesses, in order, as the wire
// carries them (block writes show their count byte too).
inline std::vector<unsigned char> expander_states(const std::vector<Access> &accesses)
{
    std::vector<unsigned char> states;
    for (const Access &a : accesses) {
        if (a.op == "write" || a.op == "SMBUS2" || a.op == "SMBUS5")
            states.insert(states.end(), a.bytes.begin(), a.bytes.end());
    }
    return states;
}

// Decodes the parallel-port accesses into controller writes, for wiring given
// as register masks: in 8-bit mode RS/enables are control lines (logical level
// = register bit XOR the hardware inversion 0x0B), in 4-bit mode data bits.
struct Decoder {
    int bits = 8;
    unsigned char rs = 0x02, enables[4] = {0x01, 0, 0, 0};

    std::vector<BusWrite> decode(const std::vector<Access> &accesses) const
    {
        std::vector<BusWrite> writes;
        // Start with every control line low, as the resting state leaves them.
        unsigned char data = 0, control = 0x0B;
        for (const Access &a : accesses) {
            const unsigned char old_data = data, old_control = control;
            if (a.op == "PPWDATA") data = a.bytes[0];
            if (a.op == "PPFCONTROL") control = (unsigned char)((control & ~a.bytes[0]) ^ a.bytes[1]);
            if (a.op == "outb" && a.what % 4 == 0) data = a.bytes[0];
            if (a.op == "outb" && a.what % 4 == 2) control = a.bytes[0];
            const unsigned char old_lines = bits == 8 ? (old_control ^ 0x0B) : old_data;
            const unsigned char lines = bits == 8 ? (control ^ 0x0B) : data;
            int fell = 0;
            for (int k = 0; k < 4; k++)
                if (enables[k] && (old_lines & enables[k]) && !(lines & enables[k])) fell |= 1 << k;
            if (!fell) continue;
            if (bits == 8)
                writes.push_back({fell, (lines & rs) != 0, data, a.at, false});
            else
                writes.push_back({fell, (lines & rs) != 0, (unsigned char)(data & 0x0F), a.at, true});
        }
        return bits == 8 ? writes : pair_nibbles(writes);
    }

    // After the reset nibbles (0x3, 0x3, 0x3, 0x2) the rest pairs up.
    static std::vector<BusWrite> pair_nibbles(const std::vector<BusWrite> &nibbles)
    {
        std::vector<BusWrite> out;
        size_t i = 0;
        for (; i < nibbles.size() && i < 4; i++) out.push_back(nibbles[i]);
        for (; i + 1 < nibbles.size(); i += 2) {
            BusWrite w = nibbles[i + 1];
            w.value = (unsigned char)(nibbles[i].value << 4 | nibbles[i + 1].value);
            w.nibble = false;
            out.push_back(w);
        }
        return out;
    }
};

// Installs the fakes for a test's lifetime and tears the configuration down.
class HardwareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vitrelune-hd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        hw = &hardware;
        port_io_set_fake(&fake_port_io);
        FakeClock::set_step_ns(1000);  // every reading: one microsecond on
        udelay_set_sleep(stepping_sleep);
    }
    void TearDown() override
    {
        cfg_exit();
        udelay_set_sleep(nullptr);
        port_io_set_fake(nullptr);
        hw = nullptr;
        std::filesystem::remove_all(dir);
    }
    // Reads text as the configuration file; 0 or -1.
    int configure(const std::string &text)
    {
        const std::string file = dir + "/test.conf";
        std::ofstream(file, std::ios::binary) << text;
        chmod(file.c_str(), 0600);
        return cfg_init(file.c_str());
    }
    std::string source() const { return dir + "/test.conf"; }
    // The place an error line about key of section Display:x ends with.
    std::string at(const std::string &key, int line) const
    {
        return " (Display:x." + key + ", " + source() + ":" + std::to_string(line) + ")";
    }
    std::vector<BusWrite> bus(const Decoder &d = {}) const { return d.decode(hardware.accesses); }
    // One message line is text; a failure shows the lines there are.
    ::testing::AssertionResult logged(const std::string &text) const
    {
        if (log.contains(text)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no line \"" << text << "\" among:\n" << log.joined();
    }

    std::string dir;
    FakeHardware hardware;
    MessageCapture log;
    FakeClock clock;
};

// Starts the driver on the display section "Display:x" and stops it again.
class DriverTest : public HardwareTest {
protected:
    void TearDown() override
    {
        if (started) drv_HD_quit(1);
        timer_exit();
        DeleteFunctions();
        HardwareTest::TearDown();
    }
    int start(const std::string &lines, int quiet = 1)
    {
        EXPECT_EQ(configure("Display x {\n Driver 'HD44780'\n" + lines + "}\n"), 0);
        log.clear();
        const int result = drv_HD_init("Display:x", quiet);
        started = result == 0;
        return result;
    }
    int stop(int quiet = 1)
    {
        started = false;
        return drv_HD_quit(quiet);
    }
    // Evaluates an expression, its number.
    static double eval(const char *expression)
    {
        void *tree = nullptr;
        EXPECT_EQ(Compile(expression, &tree), 0) << expression;
        RESULT result = {};
        Eval(tree, &result);
        const double number = R2N(&result);
        DelResult(&result);
        DelTree(tree);
        return number;
    }
    bool started = false;
};

}  // namespace hd_fakes
