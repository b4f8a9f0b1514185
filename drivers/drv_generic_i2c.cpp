#include "drivers/drv_generic_i2c.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/cfg.h"
#include "core/message.h"
#include "drivers/port_io.h"
#include "drivers/vitrelune_i2c.h"
#include "runtime/qprintf.h"
#include "runtime/udelay.h"

namespace {

const char *Section = "";
const char *Driver = "";
int i2c_device = -1;

int smbus_write(unsigned char command, uint32_t size, union i2c_smbus_data *data)
{
    struct i2c_smbus_ioctl_data args = {
        .read_write = I2C_SMBUS_WRITE, .command = command, .size = size, .data = data};
    return port_ioctl(i2c_device, I2C_SMBUS, &args);
}

void close_device(void)
{
    if (i2c_device != -1) port_close(i2c_device);
    i2c_device = -1;
}

// The text of a required key, malloc'ed; null after reporting its absence.
char *required(const char *key)
{
    char *value = cfg_get(Section, key, nullptr);
    if (value && *value) return value;
    free(value);
    message(0, "%s: no '%s.%s' entry from %s", Driver, Section, key, cfg_source());
    return nullptr;
}

int open_slave(const char *path, int address)
{
    message(1, "%s: initializing I2C bus %s", Driver, path);
    i2c_device = port_open(path, O_WRONLY);
    if (i2c_device == -1) {
        message(0, "%s: I2C bus %s open failed !\n", Driver, path);
        return -1;
    }
    message(1, "%s: selecting slave device 0x%x", Driver, address);
    if (port_ioctl(i2c_device, I2C_SLAVE, (void *)(long)address) < 0) {
        message(0, "%s: error selecting slave device 0x%x\n", Driver, address);
        close_device();
        return -1;
    }
    message(1, "%s: initializing I2C slave device 0x%x", Driver, address);
    if (smbus_write(0, I2C_SMBUS_QUICK, nullptr) < 0) {
        message(0, "%s: error initializing device 0x%x\n", Driver, address);
        close_device();
        return -1;
    }
    return 0;
}

}  // namespace

int drv_generic_i2c_open(const char *section, const char *driver)
{
    udelay_init();
    Section = section;
    Driver = driver;

    char *path = required("Port");
    char *device = path ? required("Device") : nullptr;
    int result = -1;
    if (device) result = open_slave(path, int(strtol(device, nullptr, 10)));
    free(path);
    free(device);
    return result;
}

int drv_generic_i2c_close(void)
{
    close_device();
    Section = "";
    Driver = "";
    return 0;
}

unsigned char drv_generic_i2c_wire_polarity(const char *name, const char *deflt, int *inverted)
{
    char key[256];
    qprintf(key, sizeof(key), "Wire.%s", name);
    char *value = cfg_get(Section, key, deflt);
    const char *signal = value ? value : "";

    const bool active_low = inverted != nullptr && signal[0] == '-';
    if (active_low) signal++;
    if (inverted) *inverted = active_low;
    const char *polarity = active_low ? " [inverted]" : "";

    unsigned char mask = I2C_WIRE_ERROR;
    if (strlen(signal) == 3 && strncasecmp(signal, "DB", 2) == 0 && signal[2] >= '0' && signal[2] <= '7') {
        const int n = signal[2] - '0';
        message(1, "%s: wiring: [DISPLAY:%s]<==>[i2c:DB%d]%s", Driver, name, n, polarity);
        mask = (unsigned char)(1 << n);
    } else if (strcasecmp(signal, "GND") == 0) {
        message(1, "%s: wiring: [DISPLAY:%s]<==>[i2c:GND]", Driver, name);
        mask = 0;
    } else {
        message(0, "%s: unknown signal <%s> for wire <%s>", Driver, signal, name);
        message(0, "%s: should be DB0..7 or GND", Driver);
    }
    free(value);
    return mask;
}

unsigned char drv_generic_i2c_wire(const char *name, const char *deflt)
{
    return drv_generic_i2c_wire_polarity(name, deflt, nullptr);
}

void drv_generic_i2c_data(unsigned char data)
{
    union i2c_smbus_data payload;
    payload.byte = data;
    if (smbus_write(data, I2C_SMBUS_BYTE_DATA, &payload) < 0)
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

void drv_generic_i2c_write(const unsigned char *data, int length)
{
    if (length <= 0) return;
    if (length > I2C_SMBUS_BLOCK_MAX) length = I2C_SMBUS_BLOCK_MAX;
    port_write(i2c_device, data, size_t(length));
}
