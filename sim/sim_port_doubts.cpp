#include "sim/sim_port_doubts.h"

#include <cctype>
#include <cstdio>

namespace {

// "/dev/parport0" for prefix "/dev/parport": the prefix and a number; with
// a chip select, "/dev/spidev0.1": the bus number, a dot and the select.
bool numbered(const std::string &path, const std::string &prefix, bool select = false)
{
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t i = prefix.size();
    const auto digits = [&] {
        const size_t from = i;
        while (i < path.size() && isdigit((unsigned char)path[i])) i++;
        return i > from;
    };
    if (!digits()) return false;
    if (select && !(i < path.size() && path[i++] == '.' && digits())) return false;
    return i == path.size();
}

std::string refused(const std::string &what)
{
    return what + "; emulated all the same, but real hardware will not accept it";
}

// Device nodes as the kernel's drivers name them; other buses add theirs here.
struct BUS_NODE {
    int bus;
    const char *prefix;  // node name: prefix and the bus number
    bool select;         // and a dot and the chip select
    const char *what;    // "a ppdev parallel port"
    const char *form;    // "/dev/parportN"
};
const BUS_NODE NODES[] = {
    {SIM_BUS_PARPORT, "/dev/parport", false, "a ppdev parallel port", "/dev/parportN"},
    {SIM_BUS_I2C, "/dev/i2c-", false, "an i2c-dev bus", "/dev/i2c-N"},
    // a label stands for /dev/gpiochip0
    {SIM_BUS_GPIO, "/dev/gpiochip", false, "a GPIO character device", "/dev/gpiochipN"},
    {SIM_BUS_SPI, "/dev/spidev", true, "a spidev device", "/dev/spidevB.C"},
};

// 0x00..0x02 and 0x78..0x7F are reserved on every I2C bus (general
// call, CBUS, other bus formats, 10-bit addressing).
constexpr int I2C_FIRST = 0x03, I2C_LAST = 0x77;

}  // namespace

std::vector<std::string> sim_port_doubts(const SIM_WIRING &w)
{
    std::vector<std::string> doubts;
    for (const BUS_NODE &n : NODES)
        if (n.bus == w.bus && !numbered(w.port, n.prefix, n.select))
            doubts.push_back(refused("Port '" + w.port + "' is not " + n.what + " (" + n.form + ")"));
    // An SPI module's D/C and RESET lines: the chip given by path (a label
    // stands for /dev/gpiochip0).
    if (w.bus == SIM_BUS_SPI && !numbered(w.chip, "/dev/gpiochip"))
        doubts.push_back(refused("Chip '" + w.chip + "' is not a GPIO character device (/dev/gpiochipN)"));
    if (w.bus == SIM_BUS_I2C && (w.address < I2C_FIRST || w.address > I2C_LAST)) {
        char text[120];
        snprintf(text, sizeof text,
                 "Device %d (0x%02x) is outside the addresses 0x%02x..0x%02x that an I2C device may have", w.address,
                 w.address, I2C_FIRST, I2C_LAST);
        doubts.push_back(refused(text));
    }
    return doubts;
}
