#include "sim/sim_spidev.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include "sim/sim_event.h"

namespace {

// What the emulated controller accepts in SPI_IOC_WR_MODE; anything else
// (bit order, dual or quad lines) its set-up refuses.
constexpr uint32_t SUPPORTED_MODE = SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_NO_CS | SPI_3WIRE | SPI_LOOP;

// What the module sees of the mode: it shifts data in on rising clock
// edges with its chip select active low, on a separate data line.
const char *mode_fault(uint32_t mode)
{
    const uint32_t clock = mode & (SPI_CPOL | SPI_CPHA);
    if (clock == SPI_MODE_1 || clock == SPI_MODE_2)
        return "SPI mode 1 or 2: the module samples on rising edges (mode 0 or 3)";
    if (mode & SPI_CS_HIGH) return "chip select active high: the module's CS# is active low";
    if (mode & SPI_NO_CS) return "no chip select: the module is never selected";
    if (mode & SPI_3WIRE) return "3-wire SPI: the module is wired for 4-wire SPI with D/C";
    if (mode & SPI_LOOP) return "loopback: nothing reaches the module";
    return nullptr;
}

// One transfer's bytes reach the module, each taken by the D/C level now;
// returns the time the clock ran.
int64_t shift_out(SIM_SPIDEV *s, int64_t t, const uint8_t *tx, size_t n, uint32_t hz)
{
    const int64_t byte_ns = int64_t(8) * 1000000000 / hz;
    sim_event_emitf(t, "bus", 0, n > 0 && tx ? tx[0] : -1, "spi", "%zu bytes at %u Hz", n, hz);
    if (const char *fault = mode_fault(s->mode)) {
        sim_event_emitf(t, "violation", 1, int(s->mode), "spi_mode", "%s", fault);
        return int64_t(n) * byte_ns;
    }
    const uint32_t fastest = s->oled->panel.model == OLED_SH1106 ? OLED_SPI_MAX_HZ_SH1106 : OLED_SPI_MAX_HZ_SSD1306;
    if (hz > fastest)
        sim_event_emitf(t, "violation", 1, -1, "spi_clock", "%u Hz is faster than the %s's %u Hz", hz,
                        oled_model_name(s->oled->panel.model), fastest);
    const int level = gc_line_level(s->gpio, s->dc_line);
    if (level < 0) sim_event_emitf(t, "violation", 1, -1, "dc", "%s", "D/C is not driven: the module reads noise");
    const bool dc = (level > 0) != s->dc_inverted;
    for (size_t i = 0; i < n; i++) oled_byte(s->oled, t + int64_t(i + 1) * byte_ns, dc, tx ? tx[i] : 0);
    return int64_t(n) * byte_ns;
}

long message(SIM_SPIDEV *s, int64_t t, unsigned long request, const spi_ioc_transfer *x)
{
    const size_t size = _IOC_SIZE(request);
    if (size % sizeof(spi_ioc_transfer) != 0) return -EINVAL;
    const size_t count = size / sizeof(spi_ioc_transfer);
    if (count == 0) return 0;
    if (!x) return -EFAULT;
    size_t total = 0;
    for (size_t i = 0; i < count; i++) {
        total += x[i].len;
        if (total > SPIDEV_BUFSIZ) return -EMSGSIZE;
        if (x[i].bits_per_word != 0 && x[i].bits_per_word != 8) return -EINVAL;
        if ((x[i].tx_nbits > 1) || (x[i].rx_nbits > 1)) return -EINVAL;
    }
    for (size_t i = 0; i < count; i++) {
        const uint32_t hz = x[i].speed_hz ? std::min(x[i].speed_hz, SPIDEV_MAX_HZ) : s->speed_hz;
        const uint8_t *tx = reinterpret_cast<const uint8_t *>(uintptr_t(x[i].tx_buf));
        // The transfers follow one another, each after its predecessor's delay.
        t += shift_out(s, t, tx, x[i].len, hz) + int64_t(x[i].delay_usecs) * 1000;
        if (x[i].rx_buf)
            memset(reinterpret_cast<void *>(uintptr_t(x[i].rx_buf)), 0, x[i].len);  // no data out of the module
    }
    return long(total);
}

long set_mode(SIM_SPIDEV *s, uint32_t mode)
{
    if (mode & ~SUPPORTED_MODE) return -EINVAL;
    s->mode = mode;
    return 0;
}

}  // namespace

void spidev_init(SIM_SPIDEV *s, OLED_CONTROLLER *oled, const SIM_GPIOCHIP *gpio, int dc_line, bool dc_inverted)
{
    *s = {.mode = SPI_MODE_0,
          .speed_hz = SPIDEV_MAX_HZ,
          .oled = oled,
          .gpio = gpio,
          .dc_line = dc_line,
          .dc_inverted = dc_inverted};
}

long spidev_ioctl(SIM_SPIDEV *s, int64_t t_ns, unsigned long request, void *arg)
{
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC) return -ENOTTY;
    if (_IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
        return message(s, t_ns, request, static_cast<const spi_ioc_transfer *>(arg));
    if (!arg) return -EFAULT;
    uint8_t *byte = static_cast<uint8_t *>(arg);
    uint32_t *word = static_cast<uint32_t *>(arg);
    switch (request) {
    case SPI_IOC_RD_MODE:
        *byte = uint8_t(s->mode);
        return 0;
    case SPI_IOC_RD_MODE32:
        *word = s->mode;
        return 0;
    case SPI_IOC_WR_MODE:
        return set_mode(s, (s->mode & ~0xFFu) | *byte);
    case SPI_IOC_WR_MODE32:
        return set_mode(s, *word);
    case SPI_IOC_RD_LSB_FIRST:
        *byte = 0;
        return 0;
    case SPI_IOC_WR_LSB_FIRST:
        return *byte ? -EINVAL : 0;
    case SPI_IOC_RD_BITS_PER_WORD:
        *byte = 8;
        return 0;
    case SPI_IOC_WR_BITS_PER_WORD:
        return *byte == 0 || *byte == 8 ? 0 : -EINVAL;
    case SPI_IOC_RD_MAX_SPEED_HZ:
        *word = s->speed_hz;
        return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        if (*word == 0) return -EINVAL;
        s->speed_hz = std::min(*word, SPIDEV_MAX_HZ);
        return 0;
    default:
        return -ENOTTY;
    }
}

long spidev_write(SIM_SPIDEV *s, int64_t t_ns, const void *buf, size_t n)
{
    if (n > SPIDEV_BUFSIZ) return -EMSGSIZE;
    shift_out(s, t_ns, static_cast<const uint8_t *>(buf), n, s->speed_hz);
    return long(n);
}

long spidev_read(SIM_SPIDEV *s, int64_t t_ns, void *buf, size_t n)
{
    if (n > SPIDEV_BUFSIZ) return -EMSGSIZE;
    shift_out(s, t_ns, nullptr, n, s->speed_hz);  // zeros go out while the bytes come in
    memset(buf, 0, n);
    return long(n);
}
