// The OLED driver: SSD1306 and SH1106 monochrome panels (128x64, 128x32,
// 96x16, 64x48) over I2C or SPI. Its core knows the controllers' commands,
// the start-up sequence, the panel memory in pages of eight rows and how to
// send only the bytes that changed; the generic graphic display draws the
// picture. The driver table starts it; its buses plug in through
// OLED_TRANSPORT.
#pragma once
#include "drivers/drv.h"

extern DRIVER drv_OLED;

// A bus back-end. configure reads and checks the bus's keys and opens
// nothing (the configuration check calls it alone); open then opens the
// device. send carries one window: commands for the controller, then the
// data bytes for its memory, in as few transfers as the bus allows; either
// may be empty. Failures go to drv_recovery.
struct OLED_TRANSPORT {
    // 0 or -1, the cause reported. max_clock_hz: the controller's fastest
    // serial clock, for a bus whose clock the driver sets.
    int (*configure)(const char *section, const char *driver, int max_clock_hz);
    int (*open)(void);    // 0 or -1, the cause reported
    int (*reopen)(void);  // after a loss, without a word; 0 or -1
    void (*send)(const unsigned char *commands, int ncommands, const unsigned char *data, int ndata);
    void (*close)(void);
};

// The SSD1306 and SH1106 commands this driver sends (SSD1306 datasheet
// section 10, SH1106 datasheet "Commands"); the value after a command is its
// argument byte.
constexpr unsigned char OLED_SET_LOW_COLUMN = 0x00;   // | low nibble, page addressing
constexpr unsigned char OLED_SET_HIGH_COLUMN = 0x10;  // | high nibble, page addressing
constexpr unsigned char OLED_ADDRESSING_MODE = 0x20;  // SSD1306: + 0 horizontal, 2 page
constexpr unsigned char OLED_SCROLL_OFF = 0x2E;       // SSD1306: deactivate scrolling
constexpr unsigned char OLED_START_LINE = 0x40;       // | display start line
constexpr unsigned char OLED_CONTRAST = 0x81;         // + level 0..255
constexpr unsigned char OLED_CHARGE_PUMP = 0x8D;      // SSD1306: + 0x14 on, 0x10 off
constexpr unsigned char OLED_SEGMENT_NORMAL = 0xA0;   // column 0 on SEG0
constexpr unsigned char OLED_SEGMENT_REMAP = 0xA1;    // the last column on SEG0
constexpr unsigned char OLED_SHOW_MEMORY = 0xA4;      // pixels follow the memory (0xA5: all lit)
constexpr unsigned char OLED_NORMAL = 0xA6;           // a set bit is a lit pixel
constexpr unsigned char OLED_INVERSE = 0xA7;          // a set bit is a dark pixel
constexpr unsigned char OLED_MULTIPLEX = 0xA8;        // + rows - 1
constexpr unsigned char OLED_DC_DC = 0xAD;            // SH1106: + 0x8B on, 0x8A off
constexpr unsigned char OLED_DISPLAY_OFF = 0xAE;      // sleep: panel dark, memory kept
constexpr unsigned char OLED_DISPLAY_ON = 0xAF;
constexpr unsigned char OLED_SET_PAGE = 0xB0;        // | page, page addressing
constexpr unsigned char OLED_COM_NORMAL = 0xC0;      // COM0 first
constexpr unsigned char OLED_COM_REMAP = 0xC8;       // COM[N-1] first
constexpr unsigned char OLED_DISPLAY_OFFSET = 0xD3;  // + vertical shift in rows
constexpr unsigned char OLED_CLOCK = 0xD5;           // + divide ratio and oscillator
constexpr unsigned char OLED_PRECHARGE = 0xD9;       // + phase 1 and 2 periods
constexpr unsigned char OLED_COM_PINS = 0xDA;        // + 0x02 sequential, 0x12 alternative
constexpr unsigned char OLED_VCOMH = 0xDB;           // + deselect level
