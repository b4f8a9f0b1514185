#include "probe/probe_expander.h"

#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "drivers/hd44780/drv_i2c_backpack.h"
#include "drivers/bus/vitrelune_i2c.h"

namespace {

// MCP23008 registers (datasheet table 1-3).
constexpr uint8_t MCP_IODIR = 0x00;
constexpr uint8_t MCP_DEFVAL = 0x03;  // compare value of the interrupt logic: harmless to change
constexpr uint8_t MCP_IOCON = 0x05;
constexpr uint8_t MCP_GPIO = 0x09;
constexpr uint8_t MCP_OLAT = 0x0A;
constexpr uint8_t MCP_SEQOP = 0x20;
// Bits 5 and 7 set: a PCF8574 that had 0x03 written just before reads them low.
constexpr uint8_t KIND_MARK = 0xA0;

int smbus(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data *data)
{
    i2c_smbus_ioctl_data args = {.read_write = read_write, .command = command, .size = size, .data = data};
    return ioctl(fd, I2C_SMBUS, &args);
}

int write_register(int fd, uint8_t reg, uint8_t value)
{
    i2c_smbus_data data;
    data.byte = value;
    return smbus(fd, I2C_SMBUS_WRITE, reg, I2C_SMBUS_BYTE_DATA, &data);
}

int read_register(int fd, uint8_t reg, uint8_t *value)
{
    i2c_smbus_data data;
    if (smbus(fd, I2C_SMBUS_READ, reg, I2C_SMBUS_BYTE_DATA, &data) < 0) return -1;
    *value = data.byte;
    return 0;
}

bool is_mcp23008(int fd)
{
    uint8_t back = 0;
    if (write_register(fd, MCP_DEFVAL, KIND_MARK) < 0 || read_register(fd, MCP_DEFVAL, &back) < 0) return false;
    if (back != KIND_MARK) return false;
    write_register(fd, MCP_DEFVAL, 0);
    return true;
}

}  // namespace

int probe_expander_open(PROBE_EXPANDER *x, int fd, int address, bool registers_seen)
{
    *x = PROBE_EXPANDER{.fd = fd, .address = address, .kind = I2C_PCF8574, .inputs = 0};
    if (ioctl(fd, I2C_SLAVE, (void *)(long)address) < 0) return -1;
    const uint8_t low = 0;
    if (!registers_seen && !is_mcp23008(fd)) return probe_expander_states(x, &low, 1);
    x->kind = I2C_MCP23008;
    if (write_register(fd, MCP_OLAT, 0) < 0 || write_register(fd, MCP_IODIR, 0) < 0 ||
        write_register(fd, MCP_IOCON, MCP_SEQOP) < 0)
        return -1;
    return 0;
}

int probe_expander_states(PROBE_EXPANDER *x, const uint8_t *states, int n)
{
    uint8_t bytes[I2C_SMBUS_BLOCK_MAX + 1];
    const bool mcp = x->kind == I2C_MCP23008;
    if (n < 1 || n > I2C_SMBUS_BLOCK_MAX) return -1;
    if (mcp) bytes[0] = MCP_OLAT;
    for (int i = 0; i < n; i++) bytes[i + mcp] = mcp ? states[i] : uint8_t(states[i] | x->inputs);
    return write(x->fd, bytes, size_t(n + mcp)) == n + mcp ? 0 : -1;
}

int probe_expander_inputs(PROBE_EXPANDER *x, uint8_t inputs)
{
    x->inputs = inputs;
    return x->kind == I2C_MCP23008 ? write_register(x->fd, MCP_IODIR, inputs) : 0;
}

int probe_expander_read(PROBE_EXPANDER *x, uint8_t *pins)
{
    if (x->kind == I2C_MCP23008) return read_register(x->fd, MCP_GPIO, pins);
    return read(x->fd, pins, 1) == 1 ? 0 : -1;
}
