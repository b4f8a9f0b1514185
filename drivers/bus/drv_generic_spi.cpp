#include "drivers/bus/drv_generic_spi.h"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/device_access.h"
#include "drivers/bus/port_io.h"
#include "drivers/drv_recovery.h"

namespace {

constexpr const char *DEFAULT_PORT = "/dev/spidev0.0";
constexpr int SPEED_DEFAULT = 8000000;
constexpr int SPEED_MIN = 1000;
// spidev refuses a write longer than its bufsiz parameter, 4096 unless the
// module was loaded with another.
constexpr int SPIDEV_BUFSIZ = 4096;

struct STATE {
    const char *section = "";
    const char *driver = "";
    std::string path;
    uint32_t speed = SPEED_DEFAULT;
    int fd = -1;
};
STATE S;

// Mode 0 (clock idles low, data taken on the rising edge), as the
// controllers' serial interface reads it, and 8-bit words.
int setup(int fd)
{
    uint8_t mode = SPI_MODE_0, bits = 8;
    uint32_t speed = S.speed;
    if (port_ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0 || port_ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ||
        port_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0)
        return -1;
    return 0;
}

}  // namespace

int drv_generic_spi_configure(const char *section, const char *driver, int max_speed)
{
    S = STATE{};
    S.section = section;
    S.driver = driver;
    S.path = cfg_text_or(section, "Port", DEFAULT_PORT);
    const int fallback = SPEED_DEFAULT < max_speed ? SPEED_DEFAULT : max_speed;
    int speed = fallback;
    if (cfg_number(section, "Speed", fallback, SPEED_MIN, max_speed, &speed) < 0) return -1;
    S.speed = uint32_t(speed);
    return 0;
}

int drv_generic_spi_open(void)
{
    S.fd = port_open(S.path.c_str(), O_RDWR | O_CLOEXEC);
    if (S.fd < 0 || setup(S.fd) < 0) {
        const int e = errno;
        CFG_PLACE place(S.section, "Port");
        message(0, "%s: SPI device %s: %s%s", S.driver, S.path.c_str(), strerror(e),
                device_access_hint(e, S.path.c_str(), "spi").c_str());
        if (e == ENOENT)
            message(0, "%s: is SPI enabled (dtparam=spi=on on a Raspberry Pi) and spidev loaded?", S.driver);
        drv_generic_spi_close();
        return -1;
    }
    message(1, "%s: using SPI device %s at %u Hz", S.driver, S.path.c_str(), S.speed);
    return 0;
}

int drv_generic_spi_reopen(void)
{
    if (S.fd >= 0) port_close(S.fd);
    S.fd = port_open(S.path.c_str(), O_RDWR | O_CLOEXEC);
    if (S.fd >= 0 && setup(S.fd) == 0) return 0;
    if (S.fd >= 0) port_close(S.fd);
    S.fd = -1;
    return -1;
}

void drv_generic_spi_close(void)
{
    if (S.fd >= 0) port_close(S.fd);
    S.fd = -1;
}

void drv_generic_spi_write(const unsigned char *data, int length)
{
    for (int done = 0; done < length;) {
        if (drv_recovery_offline() || S.fd < 0) return;
        const int n = length - done < SPIDEV_BUFSIZ ? length - done : SPIDEV_BUFSIZ;
        if (port_write(S.fd, data + done, size_t(n)) != n) {
            drv_recovery_failed(S.path.c_str(), errno);
            return;
        }
        done += n;
    }
}
