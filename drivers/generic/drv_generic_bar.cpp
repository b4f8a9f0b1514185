// Bar character engine: placing bars, collecting, packing and defining segments.
#include "drivers/generic/drv_generic_bar.h"

#include <cmath>
#include <new>
#include <vector>

#include "base/message.h"
#include "drivers/text/charset.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_letter.h"
#include "drivers/generic/drv_generic_text.h"
#include "widgets/widget_bar.h"

namespace {

// One cell of the layout: filled pixels of its two half-bars, -1 = no bar.
struct BAR {
    int val1, val2;
    int dir;
    int style;
    int segment;
    int invalid;
};

// One distinct cell picture; a style of 255 matches every style.
struct SEGMENT {
    int val1, val2;
    int dir;
    int style;
    int used;
    int ascii;
};

constexpr BAR EmptyCell = {.val1 = -1, .val2 = -1, .dir = 0, .style = 0, .segment = -1, .invalid = 0};
constexpr int SEGMENT_MAX = 128;
constexpr int IMPOSSIBLE = 65535;
constexpr int STYLE_ANY = 255;
constexpr int PICTURE_ROWS = 32;  // generous bound for YRES

bool BarBuffer = false;
std::vector<BAR> Bar;  // LROWS x LCOLS while BarBuffer is set
SEGMENT Segment[SEGMENT_MAX];
int fSegment = 0;
int nSegment = 0;
int Single_Segments = 0;
int Error[SEGMENT_MAX][SEGMENT_MAX];

bool horizontal(int dir)
{
    return (dir & (DIR_EAST | DIR_WEST)) != 0;
}

int resolution(int dir)
{
    return horizontal(dir) ? XRES : YRES;
}

int clamp_to(int value, int r)
{
    return value > r ? r : value;
}

bool style_matches(const SEGMENT &s, int style)
{
    return s.style == STYLE_ANY || s.style == style;
}

// ---------------------------------------------------------------- placing

// Takes one cell's amount off the remaining value; reversed bars fill from the far edge.
int bar_take(int &value, int res, bool reversed)
{
    if (value >= res) {
        value -= res;
        return reversed ? 0 : res;
    }
    int amount = reversed ? res - value : value;
    value = 0;
    return amount;
}

BAR *bar_cell(int row, int col)
{
    if (row < 0 || row >= LROWS || col < 0 || col >= LCOLS) return nullptr;
    return &Bar[row * LCOLS + col];
}

void bar_place(const WIDGET *W, const WIDGET_BAR *B, int res)
{
    int max = B->length * res;
    int v1 = drv_generic_bar_pixels(B->val1, max);
    int v2 = Single_Segments ? v1 : drv_generic_bar_pixels(B->val2, max);
    bool reversed = B->direction == DIR_WEST || B->direction == DIR_NORTH;
    if (reversed) {
        v1 = max - v1;
        v2 = max - v2;
    }
    for (int i = 0; i < B->length; i++) {
        BAR *cell = horizontal(B->direction) ? bar_cell(W->row, W->col + i) : bar_cell(W->row + i, W->col);
        BAR ignored = EmptyCell;
        if (cell == nullptr) cell = &ignored;
        cell->dir = B->direction;
        cell->segment = -1;
        if (cell->style == 0) cell->style = B->style;
        if (B->style != 0 && i == 0) cell->style = STYLE_FIRST;
        if (B->style != 0 && i == B->length - 1) cell->style = STYLE_LAST;
        cell->val1 = bar_take(v1, res, reversed);
        cell->val2 = bar_take(v2, res, reversed);
    }
}

// ---------------------------------------------------------------- segments

void segment_renumber(int from, int to)
{
    for (BAR &cell : Bar)
        if (cell.segment == from) cell.segment = to;
}

// Drops the segments that no cell used at the end of the previous draw.
void segment_drop_unused(void)
{
    int kept = fSegment;
    for (int i = fSegment; i < nSegment; i++)
        if (Segment[i].used) Segment[kept++] = Segment[i];
    nSegment = kept;
}

bool segment_serves(const SEGMENT &s, const BAR &cell)
{
    int r = resolution(cell.dir);
    if (clamp_to(s.val1, r) != cell.val1 || clamp_to(s.val2, r) != cell.val2) return false;
    bool empty1 = cell.val1 == 0, empty2 = cell.val2 == 0;
    bool full1 = cell.val1 == r, full2 = cell.val2 == r;
    if (empty1 && empty2) return style_matches(s, cell.style);
    if (full1 && full2) return true;
    // Half full, half empty looks the same for east and west but not when turned upright.
    if ((full1 && empty2) || (empty1 && full2))
        return style_matches(s, cell.style) && (s.dir == BAR_DIR_ALL || horizontal(s.dir) == horizontal(cell.dir));
    return style_matches(s, cell.style) && (s.dir & cell.dir) != 0;
}

int segment_error(int i, int j)
{
    const SEGMENT &a = Segment[i], &b = Segment[j];
    if (i == j || (a.dir & b.dir) == 0 || a.style != b.style) return IMPOSSIBLE;
    int r = resolution(a.dir);
    int i1 = clamp_to(a.val1, r), i2 = clamp_to(a.val2, r);
    int j1 = clamp_to(b.val1, r), j2 = clamp_to(b.val2, r);
    bool chars = CHARS - ICONS > 0;
    if ((i1 == 0 && j1 != 0) || (i2 == 0 && j2 != 0) || (i1 == r && j1 < r) || (i2 == r && j2 < r) ||
        (chars && i1 == 1 && j1 != 1 && i2 > 0) || (chars && i2 == 1 && j2 != 1 && j1 > 0) || (i1 == i2 && j1 != j2))
        return IMPOSSIBLE;
    return (i1 - j1) * (i1 - j1) + (i2 - j2) * (i2 - j2);
}

// The cheapest merge (i into j) in this pass; false when none is possible.
bool segment_best_pair(bool unused_only, int &best_i, int &best_j)
{
    int best = IMPOSSIBLE;
    for (int i = fSegment; i < nSegment; i++) {
        if (unused_only && Segment[i].used) continue;
        for (int j = 0; j < nSegment; j++) {
            if (Error[i][j] < best) {
                best = Error[i][j];
                best_i = i;
                best_j = j;
            }
        }
    }
    return best < IMPOSSIBLE;
}

void segment_merge(int i, int j)
{
    int last = nSegment - 1;
    segment_renumber(i, j);
    Segment[i] = Segment[last];
    for (int k = 0; k < nSegment; k++) {
        Error[i][k] = Error[last][k];
        Error[k][i] = Error[k][last];
    }
    Error[i][i] = IMPOSSIBLE;
    segment_renumber(last, i);
    nSegment--;
}

void segment_pack_failed(int limit)
{
    message(0, "unable to compact bar characters");
    message(0, "nSegment=%d fSegment=%d CHARS=%d ICONS=%d", nSegment, fSegment, CHARS, ICONS);
    for (int s = 0; s < 3; s++) message(0, "Segment[%d].val1=%d val2=%d", s, Segment[s].val1, Segment[s].val2);
    // Keep the fixed segments whatever happens; cells of cut ones show nothing.
    nSegment = limit;
    for (BAR &cell : Bar)
        if (cell.segment >= nSegment) cell.segment = -1;
}

// Merges the most similar segments until they fit into the free characters.
void segment_pack(int limit)
{
    if (nSegment <= limit) return;
    for (int i = 0; i < nSegment; i++)
        for (int j = 0; j < nSegment; j++) Error[i][j] = segment_error(i, j);
    while (nSegment > limit) {
        int i = -1, j = -1;
        if (!segment_best_pair(true, i, j) && !segment_best_pair(false, i, j)) {
            segment_pack_failed(limit);
            return;
        }
        segment_merge(i, j);
    }
}

int segment_limit(void)
{
    int free_chars = CHARS - ICONS;
    return fSegment + (free_chars > 0 ? free_chars : 0);
}

int segment_find(const BAR &cell)
{
    for (int s = 0; s < nSegment; s++)
        if (segment_serves(Segment[s], cell)) return s;
    if (nSegment == SEGMENT_MAX) segment_pack(segment_limit());
    if (nSegment == SEGMENT_MAX) return -1;
    Segment[nSegment] =
        SEGMENT{.val1 = cell.val1, .val2 = cell.val2, .dir = cell.dir, .style = cell.style, .used = 0, .ascii = -1};
    return nSegment++;
}

void segment_collect(void)
{
    segment_drop_unused();
    for (BAR &cell : Bar)
        if (cell.dir != 0) cell.segment = segment_find(cell);
}

// ---------------------------------------------------------------- characters

// Row bits of a cell XRES pixels wide, bit 0 the rightmost pixel.
unsigned char pixels_left(int n)
{
    return static_cast<unsigned char>((0xFF << (XRES - n)) & ((1 << XRES) - 1));
}

unsigned char pixels_right(int n)
{
    return static_cast<unsigned char>((1 << n) - 1);
}

void segment_picture(const SEGMENT &s, unsigned char *picture, int rows)
{
    unsigned char full = pixels_left(XRES);
    for (int y = 0; y < rows; y++) {
        int v = y < rows / 2 ? s.val1 : s.val2;
        if (s.dir & DIR_EAST)
            picture[y] = pixels_left(clamp_to(v, XRES));
        else if (s.dir & DIR_WEST)
            picture[y] = pixels_right(clamp_to(v, XRES));
        else if (s.dir & DIR_NORTH)
            picture[y] = y >= rows - s.val1 ? full : 0;
        else
            picture[y] = y < s.val1 ? full : 0;
    }
    if (!horizontal(s.dir) || s.style == 0) return;
    picture[0] = picture[rows - 1] = full;
    for (int y = 1; y < rows - 1; y++) picture[y] |= (s.style & STYLE_FIRST) ? 0x10 : (s.style & STYLE_LAST) ? 0x01 : 0;
}

bool segment_holds(int k)
{
    for (int s = fSegment; s < nSegment; s++)
        if (Segment[s].ascii == k) return true;
    return false;
}

// A character no segment and no letter holds; failing that, bars take one
// back from the letters.
int segment_free_code(void)
{
    for (int k = 0; k < CHARS - ICONS; k++)
        if (!segment_holds(k) && !drv_generic_letter_holds(k)) return k;
    return drv_generic_letter_yield();
}

void segment_define(int s)
{
    int k = segment_free_code();
    if (k < 0) return;
    Segment[s].ascii = k;
    unsigned char picture[PICTURE_ROWS] = {};
    int rows = YRES < PICTURE_ROWS ? YRES : PICTURE_ROWS;
    segment_picture(Segment[s], picture, rows);
    // A segment dropped and needed again often gets back its old code.
    if (drv_generic_text_defchar(CHAR0 + k, picture) && INVALIDATE)
        for (BAR &cell : Bar)
            if (cell.segment == s) cell.invalid = 1;
}

void segment_define_new(void)
{
    for (int s = fSegment; s < nSegment; s++)
        if (!Segment[s].used && Segment[s].ascii == -1) segment_define(s);
    for (int s = 0; s < nSegment; s++) Segment[s].used = 0;
    for (const BAR &cell : Bar)
        if (cell.segment >= 0) Segment[cell.segment].used = 1;
}

void bar_output(void)
{
    for (int r = 0; r < LROWS; r++) {
        for (int c = 0; c < LCOLS; c++) {
            BAR &cell = Bar[r * LCOLS + c];
            if (cell.segment < 0 || Segment[cell.segment].ascii < 0) continue;
            int ascii = Segment[cell.segment].ascii;
            drv_generic_text_layout_put(r, c, static_cast<char>(cell.segment < fSegment ? ascii : CHAR0 + ascii));
            if (cell.invalid) {
                cell.invalid = 0;
                drv_generic_text_invalidate(r, c);
            }
        }
    }
}

}  // namespace

int drv_generic_bar_pixels(double fraction, int max)
{
    double pixels = std::floor(fraction * max);
    if (!(pixels >= 1)) return 1;
    return pixels > max ? max : static_cast<int>(pixels);
}

int drv_generic_text_bar_init(const int single_segments)
{
    try {
        Bar.assign(static_cast<size_t>(LROWS) * LCOLS, EmptyCell);
    } catch (const std::bad_alloc &) {
        drv_generic_text_bar_quit();  // no bars are drawn without a buffer
        message(0, "bar buffer allocation failed: out of memory");
        return -1;
    }
    BarBuffer = true;
    nSegment = fSegment = 0;
    Single_Segments = single_segments;
    return 0;
}

void drv_generic_text_bar_add_segment(const int val1, const int val2, const int dir, const int ascii)
{
    // The European ROM has y-diaeresis at 0xFF, not the full block: full
    // cells then take a user character like any other picture.
    if (fSegment >= SEGMENT_MAX || (ascii == 0xFF && charset_current() == CHARSET_A02)) return;
    Segment[fSegment] = SEGMENT{.val1 = val1,
                                .val2 = val2,
                                .dir = dir,
                                .style = val1 == 0 && val2 == 0 ? 0 : STYLE_ANY,
                                .used = 0,
                                .ascii = ascii};
    nSegment = ++fSegment;
}

int drv_generic_text_bar_resize(int old_rows, int old_cols, int rows, int cols)
{
    if (!BarBuffer) return 0;
    std::vector<BAR> grown(static_cast<size_t>(rows) * cols, EmptyCell);
    for (int r = 0; r < old_rows; r++)
        for (int c = 0; c < old_cols; c++) grown[r * cols + c] = Bar[r * old_cols + c];
    Bar.swap(grown);
    return 0;
}

void drv_generic_text_bar_clear(int row, int col, int height, int width)
{
    for (int r = row; r < row + height; r++)
        for (int c = col; c < col + width; c++)
            if (BAR *cell = bar_cell(r, c)) *cell = EmptyCell;
}

void drv_generic_text_bar_quit(void)
{
    Bar = std::vector<BAR>();
    BarBuffer = false;
    nSegment = fSegment = 0;
    Single_Segments = 0;
}

bool drv_generic_text_bar_holds(int k)
{
    return segment_holds(k);
}

int drv_generic_text_bar_draw(WIDGET *W)
{
    const WIDGET_BAR *B = static_cast<const WIDGET_BAR *>(W->data);
    bool across = horizontal(B->direction);
    int grown = across ? drv_generic_text_resize_for(W, 1, B->length) : drv_generic_text_resize_for(W, B->length, 1);
    if (grown < 0 || !BarBuffer) return 0;
    int res = resolution(B->direction);
    if (B->length > 0 && res > 0) bar_place(W, B, res);
    segment_collect();
    segment_pack(segment_limit());
    segment_define_new();
    bar_output();
    drv_generic_text_blit(0, 0, LROWS, LCOLS);
    return 0;
}
