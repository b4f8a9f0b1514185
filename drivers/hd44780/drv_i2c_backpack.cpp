#include "drivers/hd44780/drv_i2c_backpack.h"

#include <iterator>
#include <strings.h>

#include "runtime/qprintf.h"

// Boards in circulation. The PCF8574 ones switch the backlight through a
// transistor: an NPN (lit on a high output) on most, a PNP on the boards
// with the data lines on P0..P3. The MCP23008 board leaves GP0 free and ties
// RW to ground.
const I2C_BACKPACK I2C_Backpacks[] = {
    {.name = "pcf8574-rs-rw-e-bl-d4-d7",
     .expander = I2C_PCF8574,
     .pin = {"RS", "RW", "ENABLE", "BACKLIGHT", "DB4", "DB5", "DB6", "DB7"},
     .backlight_low = false},
    {.name = "pcf8574-e-rw-rs-bl-d4-d7",
     .expander = I2C_PCF8574,
     .pin = {"ENABLE", "RW", "RS", "BACKLIGHT", "DB4", "DB5", "DB6", "DB7"},
     .backlight_low = false},
    {.name = "pcf8574-d4-d7-e-rw-rs-bl",
     .expander = I2C_PCF8574,
     .pin = {"DB4", "DB5", "DB6", "DB7", "ENABLE", "RW", "RS", "BACKLIGHT"},
     .backlight_low = true},
    {.name = "mcp23008-nc-rs-e-d4-d7-bl",
     .expander = I2C_MCP23008,
     .pin = {nullptr, "RS", "ENABLE", "DB4", "DB5", "DB6", "DB7", "BACKLIGHT"},
     .backlight_low = false},
};
const int I2C_BACKPACK_COUNT = int(std::size(I2C_Backpacks));

namespace {

const char *const Expanders[] = {"PCF8574", "MCP23008"};

}  // namespace

const I2C_BACKPACK *i2c_backpack_find(const char *name)
{
    for (const I2C_BACKPACK &b : I2C_Backpacks)
        if (name && strcasecmp(b.name, name) == 0) return &b;
    return nullptr;
}

const char *i2c_backpack_wire(const I2C_BACKPACK *b, const char *signal, char *buffer, size_t size)
{
    for (int p = 0; p < 8; p++) {
        if (!b->pin[p] || strcasecmp(b->pin[p], signal) != 0) continue;
        const bool low = b->backlight_low && strcasecmp(signal, "BACKLIGHT") == 0;
        qprintf(buffer, size, "%sDB%d", low ? "-" : "", p);
        return buffer;
    }
    qprintf(buffer, size, "GND");
    return buffer;
}

const char *i2c_backpack_names(char *buffer, size_t size)
{
    size_t used = 0;
    buffer[0] = '\0';
    for (int i = 0; i < I2C_BACKPACK_COUNT; i++) {
        const char *sep = i == 0 ? "" : i == I2C_BACKPACK_COUNT - 1 ? " or " : ", ";
        used += size_t(qprintf(buffer + used, size - used, "%s'%s'", sep, I2C_Backpacks[i].name));
        if (used >= size) break;
    }
    return buffer;
}

const char *i2c_expander_name(int kind)
{
    return kind >= 0 && kind < int(std::size(Expanders)) ? Expanders[kind] : "?";
}

int i2c_expander_find(const char *name)
{
    for (int k = 0; k < int(std::size(Expanders)); k++)
        if (name && strcasecmp(Expanders[k], name) == 0) return k;
    return -1;
}
