// The kernel's spidev interface as /dev/spidevB.C presents it: mode, bit
// order, word size and clock set and read back through the SPI_IOC_*
// requests, SPI_IOC_MESSAGE(n) with its array of struct spi_ioc_transfer,
// and plain read() and write() as half-duplex transfers, with the buffer
// limit of the spidev module. The emulated controller is a Raspberry Pi's:
// 8-bit words, most significant bit first, at most 125 MHz. Behind it an
// OLED module in its 4-wire mode takes each byte as a command or as data
// by the level of its D/C line, read from the emulated GPIO chip.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/oled_model.h"
#include "sim/sim_gpiochip.h"

constexpr size_t SPIDEV_BUFSIZ = 4096;         // the module's default bufsiz
constexpr uint32_t SPIDEV_MAX_HZ = 125000000;  // the controller's limit and spidev's default

struct SIM_SPIDEV {
    uint32_t mode;  // SPI_CPHA, SPI_CPOL, SPI_CS_HIGH, ...
    uint32_t speed_hz;
    OLED_CONTROLLER *oled;
    const SIM_GPIOCHIP *gpio;
    int dc_line;  // chip line of D/C
    bool dc_inverted;
};

void spidev_init(SIM_SPIDEV *s, OLED_CONTROLLER *oled, const SIM_GPIOCHIP *gpio, int dc_line, bool dc_inverted);
// The system calls' results, or -errno.
long spidev_ioctl(SIM_SPIDEV *s, int64_t t_ns, unsigned long request, void *arg);
long spidev_write(SIM_SPIDEV *s, int64_t t_ns, const void *buf, size_t n);
long spidev_read(SIM_SPIDEV *s, int64_t t_ns, void *buf, size_t n);
