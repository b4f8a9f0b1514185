// The bar character engine: turns bar widgets into per-cell segments, keeps
// the distinct segments within the user characters left after the icons,
// defines them through the driver and writes the cells into the layout.
// Part of the generic text display; the driver calls init and add_segment.
#pragma once
#include "widgets/widget.h"

// Every direction bit: a fixed segment serves bars of any direction.
enum { BAR_DIR_ALL = 1 | 2 | 4 | 8 };

// The pixels a bar of max pixels fills for fraction: at least one, at most
// max. Shared with the graphic display, so bars look alike on both.
int drv_generic_bar_pixels(double fraction, int max);
// (Re)allocates the bar buffer for LROWS x LCOLS, forgets all segments; 0 or -1.
int drv_generic_text_bar_init(const int single_segments);
// Appends a fixed segment shown by character ascii (blank, full block); a
// full block at 0xFF is left out on the A02 ROM, which has none there.
void drv_generic_text_bar_add_segment(const int val1, const int val2, const int dir, const int ascii);
int drv_generic_text_bar_draw(WIDGET *W);  // bar widget draw operation; 0
// Forgets the bars inside a layout rectangle: what a widget drew there before
// no longer comes back with the next bar drawn elsewhere.
void drv_generic_text_bar_clear(int row, int col, int height, int width);

// Called by the generic text display.
int drv_generic_text_bar_resize(int old_rows, int old_cols, int rows, int cols);  // 0 or -1
void drv_generic_text_bar_quit(void);    // releases the buffer and the segments
bool drv_generic_text_bar_holds(int k);  // user character k (0-based) shows a segment
