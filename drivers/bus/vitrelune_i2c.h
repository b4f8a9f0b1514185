// The i2c-dev requests and SMBus transfer records of the Linux kernel's user
// interface, defined here so the daemon builds without kernel I2C headers.
// Only the I2C access layer uses them.
#pragma once
#include <cstdint>

enum : unsigned long {
    I2C_SLAVE = 0x0703,  // select the slave address for later transfers
    I2C_SMBUS = 0x0720,  // one SMBus transfer described by i2c_smbus_ioctl_data
};

enum : uint8_t {
    I2C_SMBUS_WRITE = 0,
    I2C_SMBUS_READ = 1,
};

// Transfer kinds (i2c_smbus_ioctl_data.size).
enum : uint32_t {
    I2C_SMBUS_QUICK = 0,  // address and direction bit only
    I2C_SMBUS_BYTE = 1,
    I2C_SMBUS_BYTE_DATA = 2,  // command byte, one data byte
    I2C_SMBUS_WORD_DATA = 3,
    I2C_SMBUS_BLOCK_DATA = 5,  // command byte, count byte, up to 32 data bytes
};

enum { I2C_SMBUS_BLOCK_MAX = 32 };

union i2c_smbus_data {
    uint8_t byte;
    uint16_t word;
    uint8_t block[I2C_SMBUS_BLOCK_MAX + 3];  // block[0] is the length
};

struct i2c_smbus_ioctl_data {
    uint8_t read_write;
    uint8_t command;
    uint32_t size;
    union i2c_smbus_data *data;
};
