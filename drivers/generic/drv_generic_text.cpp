// Generic text display: framebuffers, change-only blit, greeting and icons.
#include "drivers/generic/drv_generic_text.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "runtime/timer.h"
#include "drivers/text/charset.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_letter.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

int CHARS = 0;
int CHAR0 = 0;
int ICONS = 0;
int GOTO_COST = 0;
int INVALIDATE = 0;
drv_text_write_fn drv_generic_text_real_write = nullptr;
drv_text_defchar_fn drv_generic_text_real_defchar = nullptr;
drv_text_follows_fn drv_generic_text_real_follows = nullptr;

namespace {

std::string Section;
std::string Driver;
std::vector<char> DisplayFB;  // DROWS x DCOLS: what the display shows now
std::vector<char> LayoutFB;   // LROWS x LCOLS: what the widgets want shown
// DROWS x DCOLS: cells blitted during the running pass of the timers and not
// sent yet. They go out together once the pass is over, so adjacent cells of
// different widgets share one run and one address.
std::vector<char> Pending;
std::vector<char> RowPending;  // DROWS: some cell of the row is pending
bool FlushAsked = false;
int IconsUsed = 0;

// The picture each character code got last, so a definition the display
// already holds costs no bus time. Unknown until defined after a start.
constexpr int CODES = 256;
constexpr int HELD_ROWS = 32;  // generous bound for YRES
std::array<std::array<unsigned char, HELD_ROWS>, CODES> Held;
std::array<bool, CODES> HeldKnown{};

constexpr size_t GREETING_WIDTH = 16;  // what the smallest display shows in full

// The text centred between two stars either side: "** vitrelune  **".
std::string greeting(const char *text)
{
    const size_t inner = GREETING_WIDTH - 4;
    const std::string t(text, strnlen(text, inner));
    const size_t left = (inner - t.size()) / 2;
    return "**" + std::string(left, ' ') + t + std::string(inner - t.size() - left, ' ') + "**";
}

bool on_display(int row, int col)
{
    return row >= 0 && row < DROWS && col >= 0 && col < DCOLS;
}

bool cell_differs(int row, int col)
{
    return on_display(row, col) && LayoutFB[row * LCOLS + col] != DisplayFB[row * DCOLS + col];
}

void blit_run(int row, int start, int end)
{
    char *display = &DisplayFB[row * DCOLS + start];
    memcpy(display, &LayoutFB[row * LCOLS + start], end - start + 1);
    if (drv_generic_text_real_write != nullptr) drv_generic_text_real_write(row, start, display, end - start + 1);
}

bool wanted(int row, int col)
{
    return Pending[row * DCOLS + col] && cell_differs(row, col);
}

// A run being collected: cells start..end of row, and the unchanged cells
// carried after it so far. It may have begun in the row before.
struct RUN {
    int row = -1, start = 0, end = 0, equal = 0;
};

void run_send(RUN *run)
{
    if (run->row >= 0) blit_run(run->row, run->start, run->end);
    run->row = -1;
}

// Each changed stretch of the pending cells of one row, carrying at most
// GOTO_COST unchanged cells; a changed cell no blit asked for ends a run.
// A run still open at the end of the row is left to the caller: it goes on
// in the row the controller's counter runs into, when that one is pending.
void blit_pending_row(int row, RUN *run)
{
    const int last = DCOLS < LCOLS ? DCOLS : LCOLS;
    for (int c = 0; c < last; c++) {
        if (run->row < 0) {
            if (wanted(row, c)) *run = {.row = row, .start = c, .end = c};
        } else if (wanted(row, c)) {
            if (run->row != row) {  // the end of the row before goes out as it is
                run->end = last - 1;
                run_send(run);
                *run = {.row = row, .start = 0};
            }
            run->end = c;
            run->equal = 0;
        } else if (cell_differs(row, c) || ++run->equal > GOTO_COST) {
            run_send(run);
        }
    }
    memset(&Pending[row * DCOLS], 0, DCOLS);
    RowPending[row] = 0;
}

int row_after(int row)
{
    const int next = drv_generic_text_real_follows ? drv_generic_text_real_follows(row) : -1;
    return next >= 0 && next < int(RowPending.size()) ? next : -1;
}

bool pending_before(int row)
{
    for (int r = 0; r < int(RowPending.size()); r++)
        if (r != row && RowPending[r] && row_after(r) == row) return true;
    return false;
}

// The pending rows from row on, in the order the address counter runs
// through them, sharing runs across their ends.
void blit_chain(int row)
{
    RUN run;
    for (; row >= 0 && RowPending[row]; row = row_after(row)) blit_pending_row(row, &run);
    run_send(&run);
}

// Chains are begun where no pending row leads into them; what is left after
// that are rings (the four lines of a 20x4 lead into each other in a circle).
void blit_pending(void)
{
    FlushAsked = false;
    for (int row = 0; row < int(RowPending.size()); row++)
        if (RowPending[row] && !pending_before(row)) blit_chain(row);
    for (int row = 0; row < int(RowPending.size()); row++)
        if (RowPending[row]) blit_chain(row);
}

void mark_pending(int row, int col, int height, int width)
{
    const int rows = DROWS < LROWS ? DROWS : LROWS, cols = DCOLS < LCOLS ? DCOLS : LCOLS;
    const int from = col > 0 ? col : 0, to = width < cols - col ? col + width : cols;
    if (from >= to || Pending.empty()) return;
    for (int r = row > 0 ? row : 0; r < rows && r - row < height; r++) {
        memset(&Pending[r * DCOLS + from], 1, to - from);
        RowPending[r] = 1;
    }
}

// Decodes text into the layout, one cell a character, dropping what falls
// outside it; cells showing a newly defined user character are rewritten
// where the driver needs that.
void layout_copy(int row, int col, const char *text, int cells)
{
    drv_generic_letter_begin();
    uint32_t cp;
    for (int i = 0, n; i < cells && (n = charset_next(text, &cp)) > 0; i++, text += n) {
        bool defined = false;
        drv_generic_text_layout_put(row, col + i, drv_generic_letter_code(cp, row, col, cells, &defined));
        if (defined && INVALIDATE) drv_generic_text_invalidate(row, col + i);
    }
}

// Writes the line centred if it fits the row; true if it did. The greeting
// bypasses the layout, so letters the ROM lacks get no user character.
bool greet_line(int row, const char *text)
{
    int cells = charset_cells(text);
    if (cells > DCOLS) return false;
    std::string codes;
    uint32_t cp;
    for (int n; (n = charset_next(text, &cp)) > 0; text += n) {
        int rom = charset_rom(cp);
        codes += rom >= 0 ? static_cast<char>(rom) : charset_stand_in(cp);
    }
    if (drv_generic_text_real_write != nullptr)
        drv_generic_text_real_write(row, (DCOLS - cells) / 2, codes.data(), cells);
    return true;
}

// Gives the icon its character, handed out from the top user character
// downwards: 1 when it has one, 0 when it was refused before, -1 when refused now.
int icon_character(WIDGET *W, WIDGET_ICON *Icon)
{
    if (Icon->ascii == -2) return 0;
    if (Icon->ascii == -1) {
        if (IconsUsed >= ICONS) {
            message(0, "cannot process icon '%s': out of icons", W->name);
            Icon->ascii = -2;
            return -1;
        }
        IconsUsed++;
        Icon->ascii = CHAR0 + CHARS - IconsUsed;
    }
    return 1;
}

// Defines the icon's character when its map changed; true if it was defined.
bool icon_define(WIDGET_ICON *Icon)
{
    if (Icon->curmap == Icon->prvmap) return false;
    Icon->prvmap = Icon->curmap;
    size_t first = static_cast<size_t>(YRES) * Icon->curmap;
    if (first + YRES <= Icon->bitmap.size()) drv_generic_text_defchar(Icon->ascii, &Icon->bitmap[first]);
    return true;
}

}  // namespace

int drv_generic_text_resizeFB(int rows, int cols)
{
    if (rows <= LROWS && cols <= LCOLS) return 0;
    int newrows = rows > LROWS ? rows : LROWS;
    int newcols = cols > LCOLS ? cols : LCOLS;
    if (newrows > LAYOUT_MAX || newcols > LAYOUT_MAX) {
        message(0, "%s: layout %dx%d exceeds the limit of %dx%d", Driver.c_str(), newcols, newrows, LAYOUT_MAX,
                LAYOUT_MAX);
        return -1;
    }
    std::vector<char> grown(static_cast<size_t>(newrows) * newcols, ' ');
    for (int r = 0; r < LROWS; r++) memcpy(&grown[r * newcols], &LayoutFB[r * LCOLS], LCOLS);
    if (drv_generic_text_bar_resize(LROWS, LCOLS, newrows, newcols) < 0) return -1;
    LayoutFB.swap(grown);
    LROWS = newrows;
    LCOLS = newcols;
    return 0;
}

int drv_generic_text_resize_for(const WIDGET *W, int rows, int cols)
{
    // Compared before adding: a place near the int range would overflow.
    if (W->row > LAYOUT_MAX - rows || W->col > LAYOUT_MAX - cols) {
        message(0, "%s: widget '%s' at row %d, column %d reaches beyond the layout limit of %dx%d", Driver.c_str(),
                W->name, W->row + 1, W->col + 1, LAYOUT_MAX, LAYOUT_MAX);
        return -1;
    }
    return drv_generic_text_resizeFB(W->row + rows, W->col + cols);
}

void drv_generic_text_layout_put(int row, int col, char c)
{
    if (row >= 0 && row < LROWS && col >= 0 && col < LCOLS) LayoutFB[row * LCOLS + col] = c;
}

bool drv_generic_text_layout_shows(char code, int row, int col, int width)
{
    for (int r = 0; r < LROWS; r++)
        for (int c = 0; c < LCOLS; c++)
            if (LayoutFB[r * LCOLS + c] == code && !(r == row && c >= col && c < col + width)) return true;
    return false;
}

void drv_generic_text_layout_replace(char from, char to)
{
    for (char &cell : LayoutFB)
        if (cell == from) cell = to;
}

void drv_generic_text_invalidate(int row, int col)
{
    if (on_display(row, col) && row < LROWS && col < LCOLS)
        DisplayFB[row * DCOLS + col] = static_cast<char>(~LayoutFB[row * LCOLS + col]);
}

bool drv_generic_text_defchar(int ascii, const unsigned char *matrix)
{
    const bool cacheable = !INVALIDATE && ascii >= 0 && ascii < CODES && YRES > 0 && YRES <= HELD_ROWS;
    if (cacheable && HeldKnown[ascii] && memcmp(Held[ascii].data(), matrix, YRES) == 0) return false;
    if (drv_generic_text_real_defchar == nullptr) return true;
    drv_generic_text_real_defchar(ascii, matrix);
    if (cacheable) {
        memcpy(Held[ascii].data(), matrix, YRES);
        HeldKnown[ascii] = true;
    }
    return true;
}

int drv_generic_text_init(const char *section, const char *driver)
{
    Section = section;
    Driver = driver;
    HeldKnown.fill(false);  // the driver has just reset the controller
    drv_generic_letter_reset();
    LROWS = LCOLS = 0;
    LayoutFB.clear();
    if (DROWS <= 0 || DCOLS <= 0 || DROWS > LAYOUT_MAX || DCOLS > LAYOUT_MAX) {
        message(0, "%s: framebuffer could not be allocated: malloc() failed", driver);
        return -1;
    }
    DisplayFB.assign(static_cast<size_t>(DROWS) * DCOLS, ' ');
    Pending.assign(DisplayFB.size(), 0);
    RowPending.assign(DROWS, 0);
    FlushAsked = false;
    drv_generic_text_resizeFB(DROWS, DCOLS);
    drv_generic_init();
    return 0;
}

int drv_generic_text_icon_init(void)
{
    if (cfg_number(Section.c_str(), "Icons", 0, 0, CHARS, &ICONS) < 0) return -1;
    if (ICONS > 0) message(1, "%s: reserving %d of %d user-defined characters for icons", Driver.c_str(), ICONS, CHARS);
    return 0;
}

int drv_generic_text_greet(const char *msg1, const char *msg2)
{
    bool placed = greet_line(0, greeting("vitrelune").c_str());
    if (DROWS > 1) placed |= greet_line(1, greeting("v" VITRELUNE_VERSION).c_str());
    if (msg1 != nullptr && DROWS > 2) placed |= greet_line(2, msg1);
    if (msg2 != nullptr && DROWS > 3) placed |= greet_line(3, msg2);
    return placed ? 1 : 0;
}

int drv_generic_text_draw(WIDGET *W)
{
    const WIDGET_TEXT *T = static_cast<const WIDGET_TEXT *>(W->data);
    int cells = T->width;  // the line holds exactly that many
    if (drv_generic_text_resize_for(W, 1, cells) < 0) return -1;
    layout_copy(W->row, W->col, T->buffer, cells);
    drv_generic_text_blit(W->row, W->col, 1, cells);
    return 0;
}

int drv_generic_text_icon_draw(WIDGET *W)
{
    WIDGET_ICON *Icon = static_cast<WIDGET_ICON *>(W->data);
    if (drv_generic_text_resize_for(W, 1, 1) < 0) return -1;
    int has_character = icon_character(W, Icon);
    if (has_character <= 0) return has_character;
    bool visible = P2N(&Icon->visible) > 0;
    bool defined = visible && icon_define(Icon);
    drv_generic_text_layout_put(W->row, W->col, visible ? static_cast<char>(Icon->ascii) : ' ');
    if (defined && INVALIDATE) drv_generic_text_invalidate(W->row, W->col);
    drv_generic_text_blit(W->row, W->col, 1, 1);
    return 0;
}

void drv_generic_text_blit(const int row, const int col, const int height, const int width)
{
    mark_pending(row, col, height, width);
    if (FlushAsked) return;
    if (timer_after_pass(blit_pending)) {
        FlushAsked = true;
        return;
    }
    blit_pending();
}

void drv_generic_text_replay(void)
{
    if (drv_generic_text_real_defchar != nullptr)
        for (int code = 0; code < CODES; code++)
            if (HeldKnown[code]) drv_generic_text_real_defchar(code, Held[code].data());
    if (drv_generic_text_real_write != nullptr && !DisplayFB.empty())
        for (int row = 0; row < DROWS; row++) drv_generic_text_real_write(row, 0, &DisplayFB[row * DCOLS], DCOLS);
}

int drv_generic_text_quit(void)
{
    DisplayFB = std::vector<char>();
    LayoutFB = std::vector<char>();
    Pending = std::vector<char>();
    RowPending = std::vector<char>();
    FlushAsked = false;
    drv_generic_text_bar_quit();
    LROWS = LCOLS = 0;
    IconsUsed = 0;
    HeldKnown.fill(false);
    drv_generic_letter_reset();
    charset_exit();
    widget_unregister();
    return 0;
}
