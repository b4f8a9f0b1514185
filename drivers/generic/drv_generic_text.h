// The generic text display: layout and display framebuffers, change-only
// output to the driver, greeting, icon characters. A character-display driver
// fills in the settings and operations below, sets the geometry (drv.h) and
// calls drv_generic_text_init; widgets reach it through their draw operations.
#pragma once
#include "widgets/widget.h"

// Rows and columns of the display and of the layout at most. Larger ones
// come only from nonsensical sizes and placements; refusing them keeps a typo
// from allocating gigabytes. The emulator holds its displays to it too.
constexpr int LAYOUT_MAX = 4096;

// Set by the driver before drv_generic_text_init.
extern int CHARS;       // user-definable characters of the controller
extern int CHAR0;       // code of the first user-definable character
extern int ICONS;       // of those reserved for icons (drv_generic_text_icon_init)
extern int GOTO_COST;   // unchanged cells one output run may carry along
extern int INVALIDATE;  // a redefined character must be rewritten to show

// Driver operations; either may be null. Rows and columns are display positions.
using drv_text_write_fn = void (*)(const int row, const int col, const char *data, const int len);
using drv_text_defchar_fn = void (*)(const int ascii, const unsigned char *matrix);  // YRES rows
extern drv_text_write_fn drv_generic_text_real_write;
extern drv_text_defchar_fn drv_generic_text_real_defchar;
// May be null: the display row whose first cell the controller's address
// counter reaches after the last cell of row (on the same controller), or -1.
// A run of changed cells then goes on from the one row into the other, and
// the driver sets no address where its counter already stands.
using drv_text_follows_fn = int (*)(const int row);
extern drv_text_follows_fn drv_generic_text_real_follows;

// Records the names, allocates the framebuffers, publishes the geometry;
// 0 or -1. The character set (charset.h) was read by drv_init before.
int drv_generic_text_init(const char *section, const char *driver);
// Reads Icons (0..CHARS) of the display section into ICONS; 0 or -1.
int drv_generic_text_icon_init(void);
// Writes the greeting straight to the display, each line decoded and
// centred by its cells; 1 if a line was placed, else 0.
int drv_generic_text_greet(const char *msg1, const char *msg2);
// Text widget draw operation: decodes the line into ROM codes, letters the
// ROM lacks into free user characters.
int drv_generic_text_draw(WIDGET *W);
int drv_generic_text_icon_draw(WIDGET *W);  // icon widget draw operation
// Sends the differences inside a layout rectangle to the display: at once,
// or, while a pass of the timers runs, when the pass is over, together with
// those of every other blit of the pass (adjacent cells share one run).
void drv_generic_text_blit(const int row, const int col, const int height, const int width);
// Sends every user character defined since start and the whole display
// framebuffer to the driver again: the controller lost them, or may have.
void drv_generic_text_replay(void);
// Releases the framebuffers and the bar buffer, unregisters all widgets; 0.
int drv_generic_text_quit(void);

// Shared with the bar engine, which lives beside this layer.
// Grows the layout (and the bar buffer) to at least rows x cols; 0 or -1.
int drv_generic_text_resizeFB(int rows, int cols);
// Grows the layout to hold rows x cols cells at the widget's place; -1 (and
// a message naming the widget) when they reach beyond the layout limit.
int drv_generic_text_resize_for(const WIDGET *W, int rows, int cols);
// Puts one character into the layout at a cell inside LROWS x LCOLS.
void drv_generic_text_layout_put(int row, int col, char c);
// True if a layout cell outside row, columns col..col+width-1 holds code.
bool drv_generic_text_layout_shows(char code, int row, int col, int width);
// Puts to in place of every layout cell holding from.
void drv_generic_text_layout_replace(char from, char to);
// Makes the next blit rewrite a display cell (no effect off the display).
void drv_generic_text_invalidate(int row, int col);
// Defines a user character through the driver unless the display is known to
// hold this picture at this code since the display layers started; false if
// skipped. Drivers that set INVALIDATE get every definition.
bool drv_generic_text_defchar(int ascii, const unsigned char *matrix);
