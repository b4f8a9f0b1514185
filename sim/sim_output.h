// What the emulator hands out: the screen as text (rows, state, character
// codes, user-defined bitmaps; for an OLED module the glass in half-block
// characters, its registers and its memory), a PNG picture of the module and
// event-log lines in JSON. Written by the shim, read back by vitrelune-sim
// and tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/oled_model.h"
#include "sim/sim_board.h"
#include "sim/sim_event.h"

// The screen file's text; its last line "end XXXXXXXX" is a checksum of the
// rest, so a reader that catches a rewrite half-way can tell.
std::string sim_screen_text(const SIM_BOARD *b, int violations);
std::string sim_screen_text(const OLED_CONTROLLER *c, int violations);
uint32_t sim_screen_checksum(const char *text, size_t n);
// Rewrite a file opened earlier in place: a program under the shim may have
// dropped the rights to create files since. 0 or -1.
int sim_screen_write(const SIM_BOARD *b, int violations, int fd);
int sim_screen_write(const OLED_CONTROLLER *c, int violations, int fd);
// The module as a picture, dot for dot: one palette index per pixel.
struct SIM_PICTURE {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row after row
};
constexpr int SIM_PICTURE_COLOURS = 7;
extern const uint8_t sim_picture_palette[SIM_PICTURE_COLOURS][3];  // RGB
constexpr uint8_t SIM_OLED_DARK = 5, SIM_OLED_LIT = 6;             // an OLED's pixels
void sim_picture(const SIM_BOARD *b, SIM_PICTURE *p);
// An OLED module: one picture pixel per glass pixel, no border.
void sim_picture(const OLED_CONTROLLER *c, SIM_PICTURE *p);
int sim_png_write(const SIM_BOARD *b, int fd);
// The OLED's picture as 8-bit greyscale: lit 255, dark 0.
int sim_png_write(const OLED_CONTROLLER *c, int fd);
// The dots of cell row/col of such a picture, bit 4 leftmost; false if absent.
bool sim_png_read_cell(const char *path, int row, int col, uint8_t rows[8]);
// One JSON object, no newline; times relative to t0. Returns the length.
int sim_event_json(const SIM_EVENT &e, int64_t t0, char *buf, size_t size);
