// Ports the emulator runs but a real bus would refuse, and none for the
// ports real hardware has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_port_doubts.h"

namespace {

TEST(SimPortDoubts, NamesWhatRealHardwareRefuses)
{
    const std::string refused = "; emulated all the same, but real hardware will not accept it";
    struct {
        int bus;
        const char *port;
        int address;
        std::vector<std::string> doubts;
        const char *chip = "/dev/gpiochip0";  // an SPI module's D/C and RESET
    } cases[] = {
        {SIM_BUS_PARPORT, "/dev/parport0", 0, {}},
        {SIM_BUS_PARPORT, "/dev/parport12", 0, {}},
        {SIM_BUS_I2C, "/dev/i2c-1", 0x27, {}},
        {SIM_BUS_I2C, "/dev/i2c-10", 0x03, {}},
        {SIM_BUS_I2C, "/dev/i2c-0", 0x77, {}},
        {SIM_BUS_GPIO, "/dev/gpiochip4", 0, {}},
        {SIM_BUS_GPIO,
         "/dev/gpio0",
         0,
         {"Port '/dev/gpio0' is not a GPIO character device (/dev/gpiochipN)" + refused}},
        {SIM_BUS_PARPORT,
         "/dev/parport",
         0,
         {"Port '/dev/parport' is not a ppdev parallel port (/dev/parportN)" + refused}},
        {SIM_BUS_PARPORT, "/dev/lp0", 0, {"Port '/dev/lp0' is not a ppdev parallel port (/dev/parportN)" + refused}},
        {SIM_BUS_PARPORT,
         "/dev/i2c-1",
         0,
         {"Port '/dev/i2c-1' is not a ppdev parallel port (/dev/parportN)" + refused}},
        {SIM_BUS_I2C, "/dev/i2c1", 0x27, {"Port '/dev/i2c1' is not an i2c-dev bus (/dev/i2c-N)" + refused}},
        {SIM_BUS_I2C, "/dev/i2c-1x", 0x27, {"Port '/dev/i2c-1x' is not an i2c-dev bus (/dev/i2c-N)" + refused}},
        {SIM_BUS_I2C,
         "/dev/i2c-1",
         0x02,
         {"Device 2 (0x02) is outside the addresses 0x03..0x77 that an I2C device may have" + refused}},
        {SIM_BUS_I2C,
         "/dev/i2c1",
         0x78,
         {"Port '/dev/i2c1' is not an i2c-dev bus (/dev/i2c-N)" + refused,
          "Device 120 (0x78) is outside the addresses 0x03..0x77 that an I2C device may have" + refused}},
        {SIM_BUS_SPI, "/dev/spidev0.0", 0, {}},
        {SIM_BUS_SPI, "/dev/spidev10.1", 0, {}},
        {SIM_BUS_SPI, "/dev/spidev0", 0, {"Port '/dev/spidev0' is not a spidev device (/dev/spidevB.C)" + refused}},
        {SIM_BUS_SPI, "/dev/spidev0.", 0, {"Port '/dev/spidev0.' is not a spidev device (/dev/spidevB.C)" + refused}},
        {SIM_BUS_SPI,
         "/dev/spidev0.0",
         0,
         {"Chip '/dev/gpio0' is not a GPIO character device (/dev/gpiochipN)" + refused},
         "/dev/gpio0"},
    };
    for (const auto &k : cases) {
        SIM_WIRING w{};
        w.bus = k.bus;
        w.port = k.port;
        w.address = k.address;
        w.chip = k.chip;
        EXPECT_EQ(sim_port_doubts(w), k.doubts) << k.port << " " << k.address;
    }
}

}  // namespace
