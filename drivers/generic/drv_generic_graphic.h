// The generic graphic display: a pixel picture of the panel drawn from the
// widgets in cells of the font's size (text from the font, bars to the pixel,
// icons from their bitmaps), turned by 90 or 270 degrees when asked, moved
// within the spare pixels against burn-in, and handed to the driver as the
// rectangle of pixels that changed. A graphic driver (OLED, image) sets the
// geometry through drv_generic_graphic_init; widgets reach it through the
// draw operations it registers.
#pragma once
#include "widgets/widget.h"

// What a driver asks of the layer.
struct GRAPHIC_SETUP {
    int width, height;       // the panel, pixels; 0: as large as cells and the Margin ask
    int cols, rows;          // with width 0: the cells, upright
    bool panel_turns_180;    // Rotate 180 is done by the panel: the layer draws upright
    int pixelshift_default;  // PixelShift when the section has none, seconds; 0 off
};

// The panel pixels inside x, y, width, height may have changed; the driver
// reads them with drv_generic_graphic_pixel. May be null.
using drv_graphic_blit_fn = void (*)(int x, int y, int width, int height);
extern drv_graphic_blit_fn drv_generic_graphic_real_blit;

// Reads Font, Rotate, Margin and PixelShift of the section; sets the
// geometry (drv.h: DROWS and DCOLS in cells, XRES and YRES the cell) and,
// unless only checking, loads the font, allocates the picture (all dark) and
// starts the pixel shift. 0, or -1 after a message naming the key.
int drv_generic_graphic_init(const char *section, const char *driver, const GRAPHIC_SETUP &setup, bool checking);
// Registers the text, bar and icon classes with the layer's draw operations.
void drv_generic_graphic_register_classes(void);
int drv_generic_graphic_rotation(void);  // Rotate: 0, 90, 180 or 270
int drv_generic_graphic_width(void);     // the panel, pixels, once init has set it
int drv_generic_graphic_height(void);

// 1 when the panel pixel is lit (before Invert, which is the panel's);
// 0 outside the panel.
int drv_generic_graphic_pixel(int x, int y);
// Hands the whole panel to the driver, to be written again.
void drv_generic_graphic_redraw(void);

// Draws the greeting (vitrelune, the version and up to two more lines,
// centred, one a cell row) straight onto the panel; 1 if a line fitted.
int drv_generic_graphic_greet(const char *msg1, const char *msg2);
// Darkens the whole picture, as after the greeting; widgets draw anew.
void drv_generic_graphic_clear(void);

// Draw operations of the text, bar and icon widgets; 0, -1 on error.
int drv_generic_graphic_draw(WIDGET *W);
int drv_generic_graphic_bar_draw(WIDGET *W);
int drv_generic_graphic_icon_draw(WIDGET *W);

// Moves the picture one pixel along its path inside the spare pixels, as
// the PixelShift timer does.
void drv_generic_graphic_shift(void);

// Releases the picture and the font, unregisters the widgets, stops the
// pixel shift; back to the state before init. 0.
int drv_generic_graphic_quit(void);
