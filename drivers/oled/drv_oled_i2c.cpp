#include "drivers/oled/drv_oled_i2c.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/drv_generic_i2c.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/vitrelune_i2c.h"
#include "drivers/drv_recovery.h"
#include "runtime/qprintf.h"

namespace {

// The control byte before each byte or stream (SSD1306 datasheet 8.1.5.2,
// SH1106 "I2C-bus interface"): Co set, one byte follows and then another
// control byte; Co clear, the rest of the write. D/C# tells data from commands.
constexpr unsigned char CONTROL_COMMAND = 0x80;         // Co = 1, D/C# = 0: one command byte
constexpr unsigned char CONTROL_COMMAND_STREAM = 0x00;  // Co = 0, D/C# = 0: commands to the end
constexpr unsigned char CONTROL_DATA_STREAM = 0x40;     // Co = 0, D/C# = 1: memory bytes to the end

// SA0 low or high: the two addresses these controllers answer at.
constexpr unsigned char OLED_ADDRESSES[] = {0x3C, 0x3D};
constexpr const char *DEFAULT_PORT = "/dev/i2c-1";
constexpr const char *DEFAULT_DEVICE = "0x3c";

struct STATE {
    const char *section = "";
    const char *driver = "";
    std::string path;
    int address = 0;  // -1: 'auto'
    int fd = -1;
    std::string label;                 // "/dev/i2c-1 0x3c", for the recovery's messages
    std::vector<unsigned char> frame;  // one write, kept to spare an allocation a window
};
STATE S;

int configure(const char *section, const char *driver, int /*max_clock_hz: the kernel sets the bus clock*/)
{
    S = STATE{};
    S.section = section;
    S.driver = driver;
    S.path = cfg_text_or(section, "Port", DEFAULT_PORT);
    CFG_TEXT device = cfg_text(section, "Device", DEFAULT_DEVICE);
    S.address = drv_generic_i2c_parse_device(section, driver, device ? device.get() : DEFAULT_DEVICE, "0x3c");
    return S.address < -1 ? -1 : 0;
}

// The one of 0x3C and 0x3D that answers, or -1 after saying what did.
int scan(void)
{
    int found = -1, answering = 0;
    for (unsigned char address : OLED_ADDRESSES)
        if (drv_generic_i2c_answers(S.fd, address)) {
            found = found < 0 ? address : found;
            answering++;
        }
    CFG_PLACE place(S.section, "Device");
    if (answering == 1) {
        message(1, "%s: found the panel at 0x%x", S.driver, found);
        return found;
    }
    if (answering == 0)
        message(0, "%s: no panel answers on I2C bus %s at 0x3c or 0x3d", S.driver, S.path.c_str());
    else
        message(0, "%s: panels answer at 0x3c and 0x3d on I2C bus %s; set %s.Device to one of them", S.driver,
                S.path.c_str(), S.section);
    return -1;
}

int select_slave(void)
{
    if (port_ioctl(S.fd, I2C_SLAVE, (void *)(long)S.address) == 0) return 0;
    const int err = errno;
    CFG_PLACE place(S.section, "Device");
    message(0, "%s: error selecting slave device 0x%x: %s", S.driver, S.address, strerror(err));
    return -1;
}

void close_device(void)
{
    if (S.fd >= 0) port_close(S.fd);
    S.fd = -1;
}

int open_device(void)
{
    S.fd = port_open(S.path.c_str(), O_RDWR | O_CLOEXEC);
    if (S.fd < 0) return drv_generic_i2c_open_failed(S.section, S.driver, S.path.c_str());
    if (S.address < 0) S.address = scan();
    if (S.address < 0 || select_slave() < 0) {
        close_device();
        return -1;
    }
    char label[16];
    qprintf(label, sizeof(label), " 0x%x", S.address);
    S.label = S.path + label;
    message(1, "%s: using I2C bus %s, panel at 0x%x", S.driver, S.path.c_str(), S.address);
    return 0;
}

int reopen(void)
{
    close_device();
    S.fd = port_open(S.path.c_str(), O_RDWR | O_CLOEXEC);
    if (S.fd >= 0 && drv_generic_i2c_answers(S.fd, S.address)) return 0;
    close_device();
    return -1;
}

// Commands alone go as one command stream; with data, each command byte
// takes a control byte of its own and the data stream closes the write, so
// a window is a single transfer.
void send(const unsigned char *commands, int ncommands, const unsigned char *data, int ndata)
{
    if (drv_recovery_offline() || S.fd < 0) return;
    S.frame.clear();
    if (ndata == 0) {
        S.frame.push_back(CONTROL_COMMAND_STREAM);
        S.frame.insert(S.frame.end(), commands, commands + ncommands);
    } else {
        for (int i = 0; i < ncommands; i++) S.frame.insert(S.frame.end(), {CONTROL_COMMAND, commands[i]});
        S.frame.push_back(CONTROL_DATA_STREAM);
        S.frame.insert(S.frame.end(), data, data + ndata);
    }
    if (port_write(S.fd, S.frame.data(), S.frame.size()) != ssize_t(S.frame.size()))
        drv_recovery_failed(S.label.c_str(), errno);
}

void close_bus(void)
{
    close_device();
    S = STATE{};
}

}  // namespace

const OLED_TRANSPORT drv_oled_i2c = {
    .configure = configure,
    .open = open_device,
    .reopen = reopen,
    .send = send,
    .close = close_bus,
};
