#include "probe/probe_identify.h"

#include <cerrno>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// MCP23008 registers IODIR .. OLAT; with IOCON.SEQOP clear each byte read
// moves the pointer on, from the last back to the first (datasheet 1.3.1).
constexpr int MCP23008_REGISTERS = 11;
constexpr int TRIES = 3;
constexpr int OLED_ADDRESS = 0x3C, OLED_ADDRESS_SA0 = 0x3D;
constexpr uint8_t STATUS_BUSY = 0x80, STATUS_OFF = 0x40, STATUS_CLEAR = 0x30;

bool alike(const uint8_t *bytes, int n)
{
    for (int i = 1; i < n; i++)
        if (bytes[i] != bytes[0]) return false;
    return true;
}

bool repeats_registers(const uint8_t *bytes, int n)
{
    if (n < 2 * MCP23008_REGISTERS) return false;
    for (int i = MCP23008_REGISTERS; i < n; i++)
        if (bytes[i] != bytes[i - MCP23008_REGISTERS]) return false;
    return true;
}

}  // namespace

int probe_reads_kind(const uint8_t *bytes, int n)
{
    if (n < 2) return READS_OTHER;
    if (alike(bytes, n)) return READS_PORT;
    return repeats_registers(bytes, n) ? READS_REGISTERS : READS_OTHER;
}

const char *probe_oled_model(int address, const uint8_t *bytes, int n)
{
    if ((address != OLED_ADDRESS && address != OLED_ADDRESS_SA0) || n < 2 || !alike(bytes, n)) return nullptr;
    const uint8_t rest = bytes[0] & ~(STATUS_BUSY | STATUS_OFF);
    if (rest & STATUS_CLEAR) return nullptr;
    return rest == 0 ? "SH1106" : "SSD1306";
}

int probe_identify(int fd, int address, uint8_t bytes[PROBE_READ_BYTES])
{
    if (ioctl(fd, I2C_SLAVE, (void *)(long)address) < 0) return -1;
    int kind = READS_OTHER;
    for (int t = 0; t < TRIES && kind == READS_OTHER; t++) {
        const ssize_t got = read(fd, bytes, PROBE_READ_BYTES);
        if (got != PROBE_READ_BYTES) {
            if (got >= 0) errno = EIO;
            return -1;
        }
        kind = probe_reads_kind(bytes, PROBE_READ_BYTES);
    }
    return kind;
}
