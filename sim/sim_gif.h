// An animated GIF of the emulated module: every distinct screen, each shown
// for as long as it was on the display. The shim feeds it the screens it
// flushes; giflib does the encoding.
#pragma once
#include <cstdint>

#include "sim/oled_model.h"
#include "sim/sim_board.h"

struct SIM_GIF;

// Starts an animation on fd, which it then owns; nullptr if giflib cannot.
SIM_GIF *sim_gif_open(int fd);
// The screen of b is shown from t_ns (monotonic) on; one like the last
// adds no frame.
void sim_gif_frame(SIM_GIF *g, const SIM_BOARD *b, int64_t t_ns);
void sim_gif_frame(SIM_GIF *g, const OLED_CONTROLLER *c, int64_t t_ns);
// The last screen ends at t_ns: writes it and the trailer, closes the file
// and frees g. 0, or -1 when the file could not be written.
int sim_gif_close(SIM_GIF *g, int64_t t_ns);
