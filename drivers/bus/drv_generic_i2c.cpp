#include "drivers/bus/drv_generic_i2c.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <string>
#include <strings.h>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/device_access.h"
#include "drivers/drv_recovery.h"
#include "drivers/bus/port_io.h"
#include "drivers/bus/wire_signal.h"
#include "drivers/bus/vitrelune_i2c.h"
#include "runtime/qprintf.h"
#include "runtime/udelay.h"

const unsigned char I2C_EXPANDER_ADDRESSES[16] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

namespace {

// MCP23008 registers (datasheet table 1-3) and the IOCON bit we set.
constexpr unsigned char MCP_IODIR = 0x00;  // 1: input (all after power-on)
constexpr unsigned char MCP_IOCON = 0x05;  // configuration
constexpr unsigned char MCP_OLAT = 0x0A;   // output latch
constexpr unsigned char MCP_SEQOP = 0x20;  // IOCON: the address pointer stays put, so
                                           // one write carries many latch states

const char *Section = "";
const char *Driver = "";
std::string Path;  // the bus device, as configured
int Address = 0;   // 7-bit slave address; ADDRESS_AUTO: the one the scan finds
int i2c_device = -1;
std::string Label;                    // "/dev/i2c-1 0x27", for messages once open
const I2C_BACKPACK *Board = nullptr;  // Backpack, or null
int Expander = I2C_PCF8574;

// The addresses a 7-bit slave may have; the others are reserved by the bus.
constexpr int ADDRESS_MIN = 0x03;
constexpr int ADDRESS_MAX = 0x77;
constexpr int ADDRESS_AUTO = -1;

int smbus_write_fd(int fd, unsigned char command, uint32_t size, union i2c_smbus_data *data)
{
    struct i2c_smbus_ioctl_data args = {.read_write = I2C_SMBUS_WRITE, .command = command, .size = size, .data = data};
    return port_ioctl(fd, I2C_SMBUS, &args);
}

// A failed transfer is reported; once the slave is lost, nothing reaches
// the bus until it is reopened.
int checked(int result)
{
    if (result < 0) drv_recovery_failed(Label.c_str(), errno);
    return result;
}

int smbus_write(unsigned char command, uint32_t size, union i2c_smbus_data *data)
{
    if (drv_recovery_offline()) return -1;
    return checked(smbus_write_fd(i2c_device, command, size, data));
}

void plain_write(const unsigned char *bytes, size_t n)
{
    if (!drv_recovery_offline()) checked(int(port_write(i2c_device, bytes, n)));
}

int register_write(unsigned char reg, unsigned char value)
{
    union i2c_smbus_data payload;
    payload.byte = value;
    return smbus_write(reg, I2C_SMBUS_BYTE_DATA, &payload);
}

void close_device(void)
{
    if (i2c_device != -1) port_close(i2c_device);
    i2c_device = -1;
}

// The text of a required key; null after reporting its absence.
CFG_TEXT required(const char *key)
{
    CFG_TEXT value = cfg_text(Section, key, nullptr);
    if (value && *value) return value;
    CFG_PLACE place(Section, key);
    if (!cfg_empty_text(Section, key)) message(0, "%s: no '%s.%s' entry from %s", Driver, Section, key, cfg_source());
    return nullptr;
}

// The buses that exist, for the hint after a failed open: "/dev/i2c-0 /dev/i2c-1".
std::string existing_buses(void)
{
    std::string list;
    glob_t found{};
    if (glob("/dev/i2c-*", 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; i++) list += std::string(list.empty() ? "" : " ") + found.gl_pathv[i];
    globfree(&found);
    return list.empty() ? "none" : list;
}

int open_failed(void)
{
    return drv_generic_i2c_open_failed(Section, Driver, Path.c_str());
}

// Nobody acknowledged the address, or the bus refused it.
int slave_failed(const char *what)
{
    const int err = errno;
    CFG_PLACE place(Section, "Device");
    message(0, "%s: error %s 0x%x: %s", Driver, what, Address, strerror(err));
    const char *bus = Path.c_str() + Path.find_last_of('-') + 1;
    message(0, "%s: 'i2cdetect -y %s' lists the addresses that answer on %s", Driver, bus, Path.c_str());
    close_device();
    return -1;
}

int read_backpack(void)
{
    CFG_TEXT name = cfg_text(Section, "Backpack", "");
    Board = nullptr;
    if (!name || !*name) return 0;
    Board = i2c_backpack_find(name.get());
    if (Board) {
        message(1, "%s: using backpack '%s'", Driver, Board->name);
        return 0;
    }
    CFG_PLACE place(Section, "Backpack");
    char names[512];
    message(0, "%s: bad %s.Backpack '%s' from %s, should be %s", Driver, Section, name.get(), cfg_source(),
            i2c_backpack_names(names, sizeof(names)));
    return -1;
}

int read_expander(void)
{
    CFG_TEXT name = cfg_text(Section, "Expander", i2c_expander_name(Board ? Board->expander : I2C_PCF8574));
    Expander = i2c_expander_find(name.get());
    if (Expander >= 0) {
        message(1, "%s: using expander %s", Driver, i2c_expander_name(Expander));
        return 0;
    }
    CFG_PLACE place(Section, "Expander");
    message(0, "%s: bad %s.Expander '%s' from %s, should be 'PCF8574' or 'MCP23008'", Driver, Section,
            name ? name.get() : "", cfg_source());
    Expander = I2C_PCF8574;
    return -1;
}

// "0x20 0x27": the addresses, for messages.
const char *address_list(const unsigned char *found, int n, char *buffer, size_t size)
{
    size_t used = 0;
    buffer[0] = '\0';
    for (int i = 0; i < n && used < size; i++)
        used += size_t(qprintf(buffer + used, size - used, "%s0x%x", i ? " " : "", found[i]));
    return buffer;
}

// The one expander that answers on the bus, or -1 after saying what answered.
int scan_address(void)
{
    message(1, "%s: scanning I2C bus %s at 0x20-0x27 and 0x38-0x3f", Driver, Path.c_str());
    unsigned char found[16];
    const int n = drv_generic_i2c_scan(i2c_device, found);
    if (n == 1) {
        message(1, "%s: found the expander at 0x%x", Driver, found[0]);
        return found[0];
    }
    CFG_PLACE place(Section, "Device");
    char list[96];
    if (n == 0)
        message(0, "%s: no expander answers on I2C bus %s at 0x20-0x27 or 0x38-0x3f", Driver, Path.c_str());
    else
        message(0, "%s: %d expanders answer on I2C bus %s: %s; set %s.Device to one of them", Driver, n, Path.c_str(),
                address_list(found, n, list, sizeof(list)), Section);
    return -1;
}

// Every output low, all eight pins outputs, and the address pointer fixed.
int mcp23008_setup(void)
{
    if (register_write(MCP_OLAT, 0) < 0 || register_write(MCP_IODIR, 0x00) < 0 ||
        register_write(MCP_IOCON, MCP_SEQOP) < 0)
        return -1;
    return 0;
}

int open_slave(void)
{
    message(1, "%s: initializing I2C bus %s", Driver, Path.c_str());
    i2c_device = port_open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (i2c_device == -1) return open_failed();
    if (Address == ADDRESS_AUTO) Address = scan_address();
    if (Address < 0) {
        close_device();
        return -1;
    }
    message(1, "%s: selecting slave device 0x%x", Driver, Address);
    if (port_ioctl(i2c_device, I2C_SLAVE, (void *)(long)Address) < 0) return slave_failed("selecting slave device");
    message(1, "%s: initializing I2C slave device 0x%x", Driver, Address);
    if (smbus_write(0, I2C_SMBUS_QUICK, nullptr) < 0 || (Expander == I2C_MCP23008 && mcp23008_setup() < 0))
        return slave_failed("initializing device");
    char address[8];
    qprintf(address, sizeof(address), " 0x%x", Address);
    Label = Path + address;
    return 0;
}

// Decimal as always, or hexadecimal as i2cdetect prints it ('0x27'); or
// 'auto'. The address, or -2 after a message.
int parse_device(const char *text)
{
    return drv_generic_i2c_parse_device(Section, Driver, text, "0x27");
}

}  // namespace

int drv_generic_i2c_open_failed(const char *section, const char *driver, const char *path)
{
    const int err = errno;
    CFG_PLACE place(section, "Port");
    message(0, "%s: I2C bus %s open failed ! %s%s", driver, path, strerror(err),
            device_access_hint(err, path, "i2c").c_str());
    if (err == ENOENT)
        message(0, "%s: is the i2c-dev module loaded (modprobe i2c-dev)? I2C buses here: %s", driver,
                existing_buses().c_str());
    return -1;
}

int drv_generic_i2c_parse_device(const char *section, const char *driver, const char *text, const char *example)
{
    if (strcasecmp(text, "auto") == 0) return ADDRESS_AUTO;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    char *end = nullptr;
    const long address = strtol(digits, &end, hex ? 16 : 10);
    if (end != digits && *end == '\0' && address >= ADDRESS_MIN && address <= ADDRESS_MAX) return int(address);
    CFG_PLACE place(section, "Device");
    message(0, "%s: bad %s.Device '%s' from %s, should be a 7-bit address 0x%02x..0x%02x such as %s, or 'auto'", driver,
            section, text, cfg_source(), ADDRESS_MIN, ADDRESS_MAX, example);
    return -2;
}

bool drv_generic_i2c_answers(int fd, int address)
{
    return port_ioctl(fd, I2C_SLAVE, (void *)(long)address) == 0 &&
           smbus_write_fd(fd, 0, I2C_SMBUS_QUICK, nullptr) == 0;
}

int drv_generic_i2c_configure(const char *section, const char *driver)
{
    Section = section;
    Driver = driver;
    CFG_TEXT path = required("Port");
    if (!path || read_backpack() < 0 || read_expander() < 0) return -1;
    CFG_TEXT device = required("Device");
    if (!device) return -1;
    const int address = parse_device(device.get());
    if (address < -1) return -1;
    Path = path.get();
    Address = address;
    return 0;
}

int drv_generic_i2c_open(const char *section, const char *driver)
{
    udelay_init();
    if (drv_generic_i2c_configure(section, driver) != 0) return -1;
    return open_slave();
}

// An expander that lost power comes back with every pin an input: the
// MCP23008 is set up again.
int drv_generic_i2c_reopen(void)
{
    close_device();
    i2c_device = port_open(Path.c_str(), O_WRONLY | O_CLOEXEC);
    if (i2c_device != -1 && port_ioctl(i2c_device, I2C_SLAVE, (void *)(long)Address) == 0 &&
        smbus_write(0, I2C_SMBUS_QUICK, nullptr) == 0 && (Expander != I2C_MCP23008 || mcp23008_setup() == 0))
        return 0;
    close_device();
    return -1;
}

const char *drv_generic_i2c_path(void)
{
    return Path.c_str();
}

int drv_generic_i2c_close(void)
{
    close_device();
    Label.clear();
    Section = "";
    Driver = "";
    Path.clear();
    Address = 0;
    Board = nullptr;
    Expander = I2C_PCF8574;
    return 0;
}

int drv_generic_i2c_scan(int fd, unsigned char found[16])
{
    int n = 0;
    for (unsigned char address : I2C_EXPANDER_ADDRESSES)
        if (drv_generic_i2c_answers(fd, address)) found[n++] = address;
    return n;
}

unsigned char drv_generic_i2c_wire_polarity(const char *name, const char *deflt, int *inverted)
{
    char key[256], board_wire[8];
    qprintf(key, sizeof(key), "Wire.%s", name);
    if (Board) deflt = i2c_backpack_wire(Board, name, board_wire, sizeof(board_wire));
    CFG_TEXT value = cfg_text(Section, key, deflt);
    CFG_PLACE place(Section, key);
    const char *signal = value ? value.get() : "";

    const bool active_low = inverted != nullptr && signal[0] == '-';
    if (active_low) signal++;
    if (inverted) *inverted = active_low;
    const char *polarity = active_low ? " [inverted]" : "";

    unsigned char mask = I2C_WIRE_ERROR;
    if (const int n = wire_data_output(signal); n >= 0) {
        message(1, "%s: wiring: [DISPLAY:%s]<==>[i2c:DB%d]%s", Driver, name, n, polarity);
        mask = (unsigned char)(1 << n);
    } else if (strcasecmp(signal, "GND") == 0) {
        message(1, "%s: wiring: [DISPLAY:%s]<==>[i2c:GND]", Driver, name);
        mask = 0;
    } else {
        wire_data_refused(Driver, "wire", name, signal);
    }
    return mask;
}

unsigned char drv_generic_i2c_wire(const char *name, const char *deflt)
{
    return drv_generic_i2c_wire_polarity(name, deflt, nullptr);
}

void drv_generic_i2c_data(unsigned char data)
{
    const unsigned char command = Expander == I2C_MCP23008 ? MCP_OLAT : data;
    if (register_write(command, data) < 0 && !drv_recovery_offline())
        message(1, "I2C: device %d IOCTL failed !\n", i2c_device);
}

void drv_generic_i2c_command(unsigned char command, const unsigned char *data, int length)
{
    if (length < 0) length = 0;
    if (length > I2C_SMBUS_BLOCK_MAX) length = I2C_SMBUS_BLOCK_MAX;
    union i2c_smbus_data payload;
    payload.block[0] = (uint8_t)length;
    memcpy(payload.block + 1, data, size_t(length));
    smbus_write(command, I2C_SMBUS_BLOCK_DATA, &payload);
}

// An MCP23008 takes the latch register first; with SEQOP each further byte
// lands in the latch again.
void drv_generic_i2c_write(const unsigned char *data, int length)
{
    if (length <= 0) return;
    if (length > I2C_SMBUS_BLOCK_MAX) length = I2C_SMBUS_BLOCK_MAX;
    if (Expander != I2C_MCP23008) {
        plain_write(data, size_t(length));
        return;
    }
    unsigned char bytes[I2C_SMBUS_BLOCK_MAX + 1];
    bytes[0] = MCP_OLAT;
    memcpy(bytes + 1, data, size_t(length));
    plain_write(bytes, size_t(length) + 1);
}
