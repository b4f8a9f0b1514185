// One SPI device through the kernel's spidev interface: reads Port and Speed,
// opens the device in mode 0 with 8-bit words at that clock and sends bytes,
// one chip-select frame a write. Used by the OLED driver's SPI bus; reaches
// the kernel through port_io.
#pragma once

// Reads <section>.Port (default /dev/spidev0.0) and Speed (Hz, at most
// max_speed, the device's fastest serial clock; default 8000000 or that
// maximum, whichever is lower); opens nothing. 0, or -1 after a message
// naming the key.
int drv_generic_spi_configure(const char *section, const char *driver, int max_speed);
// Opens the device and sets mode, word size and clock; 0 or -1 after a message.
int drv_generic_spi_open(void);
// After a loss: the same, without a word; 0 or -1.
int drv_generic_spi_reopen(void);
void drv_generic_spi_close(void);  // back to the state before configure
// Sends the bytes in as few writes as spidev's buffer allows (4096 bytes by
// default). A failure is reported to drv_recovery; while lost nothing is sent.
void drv_generic_spi_write(const unsigned char *data, int length);
