// Generic graphic display: the cell picture, the panel picture, pixel shift.
#include "drivers/generic/drv_generic_graphic.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/text/charset.h"
#include "drivers/text/font.h"
#include "runtime/timer.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

drv_graphic_blit_fn drv_generic_graphic_real_blit = nullptr;

namespace {

constexpr int PIXELSHIFT_MAX_S = 86400;
constexpr int MARGIN_MAX = 64;
constexpr int GLYPH_ROWS_MAX = 16;

std::string Driver;
int Width = 0, Height = 0;  // the panel
int Rotate = 0;             // degrees, as configured
bool Layer_Turns_180 = false;
int Logical_W = 0, Logical_H = 0;  // the picture upright: the panel turned by 90 or 270
const FONT *Font = nullptr;

// The cells as the widgets drew them, DCOLS x DROWS cells of the font.
std::vector<unsigned char> Canvas;
int Canvas_W = 0, Canvas_H = 0;
// Every panel pixel, 1 lit: what the driver is asked to show.
std::vector<unsigned char> Panel;

// Pixel shift: the offsets of the canvas inside the picture, walked to and
// fro one pixel at a time.
struct OFFSET {
    int x, y;
};
std::vector<OFFSET> Path;
int Path_At = 0;
int Path_Step = 1;
int Shift_S = 0;
// Each start is a session of its own; a timer of an earlier one does nothing.
uintptr_t Session = 0;

// ---------------------------------------------------------------- the panel

// Where a pixel of the upright picture lies on the panel. Turned clockwise:
// the picture's top row runs down the panel's right edge at 90 degrees.
void panel_position(int lx, int ly, int *px, int *py)
{
    switch (Rotate) {
    case 90:
        *px = Width - 1 - ly, *py = lx;
        return;
    case 270:
        *px = ly, *py = Height - 1 - lx;
        return;
    case 180:
        if (Layer_Turns_180) {
            *px = Width - 1 - lx, *py = Height - 1 - ly;
            return;
        }
        break;
    default:
        break;
    }
    *px = lx, *py = ly;
}

unsigned char canvas_at(int cx, int cy)
{
    if (cx < 0 || cy < 0 || cx >= Canvas_W || cy >= Canvas_H) return 0;
    return Canvas[size_t(cy) * Canvas_W + cx];
}

struct BOX {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    void add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
};
BOX Pending;  // changed since the last blit, waiting for the end of a pass
bool Flush_Asked = false;

// What the widgets of one timer pass changed goes to the driver together,
// so a text and the bar beside it share the bus transfers of their pages.
void flush_pending(void)
{
    Flush_Asked = false;
    const BOX b = Pending;
    Pending = BOX{};
    if (b.x1 >= 0 && drv_generic_graphic_real_blit != nullptr)
        drv_generic_graphic_real_blit(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
}

// Brings the panel pixels of a rectangle of the upright picture up to date
// and hands those that changed to the driver.
void present(int lx, int ly, int w, int h)
{
    if (Panel.empty()) return;
    const OFFSET at = Path.empty() ? OFFSET{0, 0} : Path[Path_At];
    BOX changed;
    for (int y = std::max(ly, 0); y < ly + h && y < Logical_H; y++)
        for (int x = std::max(lx, 0); x < lx + w && x < Logical_W; x++) {
            int px, py;
            panel_position(x, y, &px, &py);
            unsigned char &pixel = Panel[size_t(py) * Width + px];
            const unsigned char value = canvas_at(x - at.x, y - at.y);
            if (pixel == value) continue;
            pixel = value;
            changed.add(px, py);
        }
    if (changed.x1 < 0) return;
    Pending.add(changed.x0, changed.y0);
    Pending.add(changed.x1, changed.y1);
    if (Flush_Asked) return;
    if (timer_after_pass(flush_pending)) {
        Flush_Asked = true;
        return;
    }
    flush_pending();
}

// A rectangle of the canvas, where the pixel shift has put it.
void present_cells(int row, int col, int rows, int cols)
{
    const OFFSET at = Path.empty() ? OFFSET{0, 0} : Path[Path_At];
    present(col * Font->width + at.x, row * Font->height + at.y, cols * Font->width, rows * Font->height);
}

// ---------------------------------------------------------------- drawing

void canvas_set(int cx, int cy, unsigned char value)
{
    if (cx >= 0 && cy >= 0 && cx < Canvas_W && cy < Canvas_H) Canvas[size_t(cy) * Canvas_W + cx] = value;
}

void canvas_fill(int x, int y, int w, int h, unsigned char value)
{
    for (int cy = y; cy < y + h; cy++)
        for (int cx = x; cx < x + w; cx++) canvas_set(cx, cy, value);
}

// Rows of a cell's picture, bit 7 the leftmost pixel, into the cell.
void cell_picture(int row, int col, const unsigned char *rows)
{
    const int x0 = col * Font->width, y0 = row * Font->height;
    for (int y = 0; y < Font->height; y++)
        for (int x = 0; x < Font->width; x++) canvas_set(x0 + x, y0 + y, x < 8 && (rows[y] & (0x80 >> x)) ? 1 : 0);
}

// The font's picture of cp, or of its one-letter stand-in when it has none.
void cell_letter(int row, int col, uint32_t cp)
{
    unsigned char rows[GLYPH_ROWS_MAX];
    if (!font_glyph(cp, rows)) font_glyph(static_cast<unsigned char>(charset_stand_in(cp)), rows);
    cell_picture(row, col, rows);
}

// Decodes text into cells from col on, one a character.
void cells_text(int row, int col, const char *text, int cells)
{
    uint32_t cp;
    for (int i = 0, n; i < cells && (n = charset_next(text, &cp)) > 0; i++, text += n) cell_letter(row, col + i, cp);
}

// One half-bar: fills pixels of length long from the start edge (from the
// far one when reversed) across the band [from, to) of the bar's thickness.
void bar_band(int x0, int y0, bool across, int length, int pixels, bool reversed, int from, int to)
{
    const int start = reversed ? length - pixels : 0;
    for (int i = start; i < start + pixels; i++)
        for (int t = from; t < to; t++)
            if (across)
                canvas_set(x0 + i, y0 + t, 1);
            else
                canvas_set(x0 + t, y0 + i, 1);
}

void bar_outline(int x0, int y0, int w, int h)
{
    canvas_fill(x0, y0, w, 1, 1);
    canvas_fill(x0, y0 + h - 1, w, 1, 1);
    canvas_fill(x0, y0, 1, h, 1);
    canvas_fill(x0 + w - 1, y0, 1, h, 1);
}

// ---------------------------------------------------------------- pixel shift

void shift_path(void)
{
    Path.clear();
    Path_At = 0;
    Path_Step = 1;
    const int spare_x = Logical_W - Canvas_W, spare_y = Logical_H - Canvas_H;
    for (int y = 0; y <= spare_y; y++)
        for (int i = 0; i <= spare_x; i++) Path.push_back(OFFSET{y % 2 ? spare_x - i : i, y});
}

void shift_tick(void *session);

void shift_schedule(void)
{
    timer_add(shift_tick, reinterpret_cast<void *>(Session), Shift_S * 1000, 1);
}

void shift_tick(void *session)
{
    if (reinterpret_cast<uintptr_t>(session) != Session || Panel.empty()) return;
    drv_generic_graphic_shift();
    shift_schedule();
}

// ---------------------------------------------------------------- keys

int read_rotation(const char *section)
{
    if (cfg_number(section, "Rotate", 0, 0, 270, &Rotate) < 0) return -1;
    if (Rotate % 90 == 0) return 0;
    CFG_PLACE place(section, "Rotate");
    message(0, "%s: bad %s.Rotate %d from %s, should be 0, 90, 180 or 270", Driver.c_str(), section, Rotate,
            cfg_source());
    return -1;
}

// A picture sized by its cells: the cells, and the Margin on the right and
// at the bottom; turned, the panel is the picture on its side.
void size_by_cells(const GRAPHIC_SETUP &setup, int margin)
{
    const int w = setup.cols * Font->width + margin, h = setup.rows * Font->height + margin;
    Width = Rotate % 180 ? h : w;
    Height = Rotate % 180 ? w : h;
}

int read_cells(const char *section, const GRAPHIC_SETUP &setup)
{
    int margin = 0;
    if (cfg_number(section, "Margin", 0, 0, MARGIN_MAX, &margin) < 0) return -1;
    if (setup.width == 0) size_by_cells(setup, margin);
    Logical_W = Rotate % 180 ? Height : Width;
    Logical_H = Rotate % 180 ? Width : Height;
    DCOLS = (Logical_W - margin) / Font->width;
    DROWS = (Logical_H - margin) / Font->height;
    XRES = Font->width;
    YRES = Font->height;
    if (DCOLS > 0 && DROWS > 0) return 0;
    CFG_PLACE place(section, "Margin");
    message(0, "%s: %dx%d pixels less a margin of %d hold no cell of the %s font (%dx%d)", Driver.c_str(), Logical_W,
            Logical_H, margin, Font->name, Font->width, Font->height);
    return -1;
}

int read_pixelshift(const char *section, int deflt)
{
    return cfg_number(section, "PixelShift", deflt, 0, PIXELSHIFT_MAX_S, &Shift_S) < 0 ? -1 : 0;
}

void start_pixelshift(void)
{
    shift_path();
    if (Shift_S == 0) return;
    if (Path.size() < 2) {
        message(1, "%s: no spare pixels to move the picture in (a Margin leaves some)", Driver.c_str());
        return;
    }
    message(1, "%s: moving the picture by a pixel every %d s within %dx%d spare pixels", Driver.c_str(), Shift_S,
            Logical_W - Canvas_W, Logical_H - Canvas_H);
    shift_schedule();
}

void reset(void)
{
    Canvas = std::vector<unsigned char>();
    Panel = std::vector<unsigned char>();
    Canvas_W = Canvas_H = 0;
    Path.clear();
    Path_At = 0;
    Path_Step = 1;
    Shift_S = 0;
    Pending = BOX{};
    Session++;
    Font = nullptr;
    font_close();
    Rotate = 0;
    Width = Height = Logical_W = Logical_H = 0;
    LROWS = LCOLS = 0;
}

}  // namespace

// ---------------------------------------------------------------- public

int drv_generic_graphic_init(const char *section, const char *driver, const GRAPHIC_SETUP &setup, bool checking)
{
    reset();
    Driver = driver;
    Width = setup.width;
    Height = setup.height;
    Layer_Turns_180 = !setup.panel_turns_180;
    if (font_open(section, driver, !checking) < 0) return -1;
    Font = font_current();
    if (read_rotation(section) < 0 || read_cells(section, setup) < 0 ||
        read_pixelshift(section, setup.pixelshift_default) < 0) {
        reset();
        return -1;
    }
    LROWS = DROWS;
    LCOLS = DCOLS;
    drv_generic_init();
    if (checking) return 0;
    Canvas_W = DCOLS * Font->width;
    Canvas_H = DROWS * Font->height;
    Canvas.assign(size_t(Canvas_W) * Canvas_H, 0);
    Panel.assign(size_t(Width) * Height, 0);
    Session++;
    start_pixelshift();
    return 0;
}

void drv_generic_graphic_register_classes(void)
{
    widget_register_drawn(&Widget_Text, drv_generic_graphic_draw);
    widget_register_drawn(&Widget_Icon, drv_generic_graphic_icon_draw);
    widget_register_drawn(&Widget_Bar, drv_generic_graphic_bar_draw);
}

int drv_generic_graphic_rotation(void)
{
    return Rotate;
}

int drv_generic_graphic_width(void)
{
    return Width;
}

int drv_generic_graphic_height(void)
{
    return Height;
}

int drv_generic_graphic_pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= Width || y >= Height || Panel.empty()) return 0;
    return Panel[size_t(y) * Width + x];
}

void drv_generic_graphic_redraw(void)
{
    if (!Panel.empty() && drv_generic_graphic_real_blit != nullptr) drv_generic_graphic_real_blit(0, 0, Width, Height);
}

int drv_generic_graphic_greet(const char *msg1, const char *msg2)
{
    if (Canvas.empty()) return 0;
    const std::string version = "v" VITRELUNE_VERSION;
    const char *lines[] = {"vitrelune", version.c_str(), msg1, msg2};
    bool placed = false;
    for (int row = 0; row < DROWS && row < 4; row++) {
        if (lines[row] == nullptr) continue;
        const int cells = charset_cells(lines[row]);
        if (cells > DCOLS) continue;
        cells_text(row, (DCOLS - cells) / 2, lines[row], cells);
        placed = true;
    }
    present(0, 0, Logical_W, Logical_H);
    return placed ? 1 : 0;
}

void drv_generic_graphic_clear(void)
{
    std::fill(Canvas.begin(), Canvas.end(), 0);
    present(0, 0, Logical_W, Logical_H);
}

int drv_generic_graphic_draw(WIDGET *W)
{
    if (Canvas.empty()) return 0;
    const WIDGET_TEXT *T = static_cast<const WIDGET_TEXT *>(W->data);
    cells_text(W->row, W->col, T->buffer, T->width);
    present_cells(W->row, W->col, 1, T->width);
    return 0;
}

int drv_generic_graphic_bar_draw(WIDGET *W)
{
    if (Canvas.empty()) return 0;
    const WIDGET_BAR *B = static_cast<const WIDGET_BAR *>(W->data);
    const bool across = B->direction == DIR_EAST || B->direction == DIR_WEST;
    const bool reversed = B->direction == DIR_WEST || B->direction == DIR_NORTH;
    const int x0 = W->col * Font->width, y0 = W->row * Font->height;
    const int length = B->length * (across ? Font->width : Font->height);
    const int thickness = across ? Font->height : Font->width;
    const int w = across ? length : thickness, h = across ? thickness : length;
    canvas_fill(x0, y0, w, h, 0);
    if (length > 0) {
        bar_band(x0, y0, across, length, drv_generic_bar_pixels(B->val1, length), reversed, 0, thickness / 2);
        bar_band(x0, y0, across, length, drv_generic_bar_pixels(B->val2, length), reversed, thickness / 2, thickness);
        if (B->style & STYLE_HOLLOW) bar_outline(x0, y0, w, h);
    }
    present_cells(W->row, W->col, across ? 1 : B->length, across ? B->length : 1);
    return 0;
}

int drv_generic_graphic_icon_draw(WIDGET *W)
{
    if (Canvas.empty()) return 0;
    WIDGET_ICON *Icon = static_cast<WIDGET_ICON *>(W->data);
    unsigned char rows[GLYPH_ROWS_MAX] = {};
    const size_t first = size_t(Font->height) * Icon->curmap;
    if (P2N(&Icon->visible) > 0 && first + Font->height <= Icon->bitmap.size())
        for (int y = 0; y < Font->height; y++)
            // Bit 0 is the icon's rightmost pixel: icons line up with the letters.
            rows[y] = static_cast<unsigned char>(Icon->bitmap[first + y] << (8 - Font->glyph_width));
    cell_picture(W->row, W->col, rows);
    present_cells(W->row, W->col, 1, 1);
    return 0;
}

void drv_generic_graphic_shift(void)
{
    const int positions = int(Path.size());
    if (positions < 2) return;
    if (Path_At + Path_Step < 0 || Path_At + Path_Step >= positions) Path_Step = -Path_Step;
    Path_At += Path_Step;
    present(0, 0, Logical_W, Logical_H);
}

int drv_generic_graphic_quit(void)
{
    reset();
    charset_exit();
    widget_unregister();
    return 0;
}
