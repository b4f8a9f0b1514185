// Drawing a client screen into cells. Everything a client sends is clipped
// here, so no coordinate it chooses reaches outside its screen or its frame.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "clients/clients_screen.h"

namespace {

// ---------------------------------------------------------------- icons

struct ICON {
    const char *name;
    char32_t symbol;  // drawn as a letter: ROM code, user character or stand-in
};

const ICON Icons[] = {
    {"BLOCK_FILLED", U'\u2588'},
    {"HEART_OPEN", U'\u2661'},
    {"HEART_FILLED", U'\u2665'},
    {"ARROW_UP", U'\u2191'},
    {"ARROW_DOWN", U'\u2193'},
    {"ARROW_LEFT", U'\u2190'},
    {"ARROW_RIGHT", U'\u2192'},
    {"CHECKBOX_OFF", U'\u2610'},
    {"CHECKBOX_ON", U'\u2611'},
    {"CHECKBOX_GRAY", U'\u25A3'},
    {"SELECTOR_AT_LEFT", U'\u25B8'},
    {"SELECTOR_AT_RIGHT", U'\u25C2'},
    {"ELLIPSIS", U'\u2026'},
    {"STOP", U'\u25A0'},
    {"PAUSE", U'\u23F8'},
    {"PLAY", U'\u25B6'},
    {"PLAYR", U'\u25C0'},
    {"FF", U'\u23E9'},
    {"FR", U'\u23EA'},
    {"NEXT", U'\u23ED'},
    {"PREV", U'\u23EE'},
    {"REC", U'\u23FA'},
};

constexpr char32_t BLOCK = U'\u2588';

// ---------------------------------------------------------------- big digits

// Digits three cells wide (the colon one) from half blocks, so that a clock
// takes at most three user characters; TWIN is the top and the middle bar of
// the two-row digits.
constexpr char32_t TWIN = U'\uE000';

const char32_t *const Tall[11][4] = {
    {U"█▀█", U"█ █", U"█ █", U"█▄█"}, {U"▄█ ", U" █ ", U" █ ", U"▄█▄"}, {U"▀▀█", U"▄▄█", U"█  ", U"█▄▄"},
    {U"▀▀█", U" ▄█", U"  █", U"▄▄█"}, {U"█ █", U"█▄█", U"  █", U"  █"}, {U"█▀▀", U"█▄▄", U"  █", U"▄▄█"},
    {U"█▀▀", U"█▄▄", U"█ █", U"█▄█"}, {U"▀▀█", U"  █", U"  █", U"  █"}, {U"█▀█", U"█▄█", U"█ █", U"█▄█"},
    {U"█▀█", U"█▄█", U"  █", U"▄▄█"}, {U" ", U"▀", U"▄", U" "},
};

const char32_t *const Short[11][2] = {
    {U"█▀█", U"█▄█"},           {U"▄█ ", U"▄█▄"}, {U"\uE000\uE000█", U"█▄▄"},
    {U"\uE000\uE000█", U"▄▄█"}, {U"█▄█", U"  █"}, {U"█\uE000\uE000", U"▄▄█"},
    {U"█\uE000\uE000", U"█▄█"}, {U"▀▀█", U"  █"}, {U"█\uE000█", U"█▄█"},
    {U"█\uE000█", U"▄▄█"},      {U"•", U"•"},
};

// ---------------------------------------------------------------- placing

// Where a widget's cells land: the origin of its frame in screen cells and
// the rectangle it may draw in (inclusive, zero-based).
struct VIEW {
    int x0, y0;
    int left, top, right, bottom;
};

struct CANVAS {
    const CSCREEN &screen;
    long frame;
    const CLIENTS_LOOK &look;
    std::vector<std::u32string> *rows;
    std::vector<CLIENTS_BAR> *bars;
};

void put(const CANVAS &cv, const VIEW &v, int row, int col, const std::u32string &text)
{
    int r = v.y0 + row;
    if (r < v.top || r > v.bottom) return;
    for (size_t i = 0; i < text.size(); i++) {
        int c = v.x0 + col + int(i);
        if (c >= v.left && c <= v.right) (*cv.rows)[size_t(r)][size_t(c)] = text[i];
    }
}

// Steps taken by something that moves at speed by frame.
long steps(long frame, int speed)
{
    return speed > 0 ? frame / speed : speed < 0 ? frame * -long(speed) : 0;
}

// Back and forth over span + 1 places, resting a step at either end.
int bounce(long step, int span)
{
    long period = 2L * (span + 1);
    int p = int(step % period);
    return p <= span ? p : int(period) - 1 - p;
}

std::u32string window(const std::u32string &text, size_t start, int width)
{
    return text.substr(std::min(start, text.size()), size_t(std::max(0, width)));
}

// The protocol's 1-based places; 0 and below are off the screen.
bool placed(const CWIDGET &w)
{
    return w.x >= 1 && w.y >= 1;
}

// A title fills the top row between blocks; one too long for it goes back
// and forth at the title speed.
void draw_title(const CANVAS &cv, const VIEW &v, const CWIDGET &w)
{
    if (w.text.empty()) return;  // not set yet: nothing, as on the peer
    int width = cv.look.width, room = std::max(1, width - 6);
    std::u32string line = std::u32string(2, BLOCK) + U" ";
    int span = int(w.text.size()) - room;
    if (span <= 0) {
        line += w.text + U" ";
    } else {
        int speed = cv.look.title_speed > 0 ? 11 - cv.look.title_speed : 0;
        line += window(w.text, size_t(bounce(steps(cv.frame, speed), span)), room) + U" ";
    }
    if (int(line.size()) < width) line.append(size_t(width) - line.size(), BLOCK);
    put(cv, v, 0, 0, line);
}

void draw_scroller(const CANVAS &cv, const VIEW &v, const CWIDGET &w)
{
    int width = w.right - w.x + 1, height = w.bottom - w.y + 1;
    if (!placed(w) || width <= 0) return;
    long step = steps(cv.frame, w.speed);
    int length = int(w.text.size());
    if (w.direction == 'v') {
        int lines = (length + width - 1) / width;
        int first = lines > std::max(1, height) ? bounce(step, lines - std::max(1, height)) : 0;
        for (int r = 0; r < std::max(1, height) && first + r < lines; r++)
            put(cv, v, w.y - 1 + r, w.x - 1, window(w.text, size_t((first + r) * width), width));
        return;
    }
    std::u32string view = w.text;
    if (length > width && w.direction == 'm') {
        // A marquee wraps round with half its width of blanks between.
        std::u32string loop = w.text + std::u32string(size_t(width / 2), U' ');
        size_t start = size_t(step % long(loop.size()));
        view = window(loop + loop, start, width);
    } else if (length > width) {
        view = window(w.text, size_t(bounce(step, length - width)), width);
    }
    put(cv, v, w.y - 1, w.x - 1, window(view, 0, width));
}

void draw_num(const CANVAS &cv, const VIEW &v, const CWIDGET &w)
{
    if (w.digit < 0 || w.x < 1) return;
    int height = v.bottom - v.top + 1;
    if (height >= 4) {
        for (int r = 0; r < 4; r++) put(cv, v, r, w.x - 1, Tall[w.digit][r]);
    } else if (height >= 2) {
        for (int r = 0; r < 2; r++) put(cv, v, r, w.x - 1, Short[w.digit][r]);
    } else {
        put(cv, v, 0, w.x - 1, std::u32string(1, w.digit == 10 ? U':' : char32_t(U'0' + w.digit)));
    }
}

// A bar covers the cells its length reaches, up to the edge of its view.
void draw_bar(const CANVAS &cv, const VIEW &v, const CWIDGET &w)
{
    bool vertical = w.kind == W_VBAR;
    int row = v.y0 + w.y - 1, col = v.x0 + w.x - 1;
    if (!placed(w) || row < v.top || row > v.bottom || col < v.left || col > v.right) return;
    int res = vertical ? 8 : 5, room = vertical ? row - v.top + 1 : v.right - col + 1;
    int cells = std::min(room, (w.length + res - 1) / res);
    if (cells <= 0) return;
    cv.bars->push_back({.row = row,
                        .col = col,
                        .cells = cells,
                        .vertical = vertical,
                        .fraction = std::min(1.0, double(w.length) / (cells * res))});
}

void draw_in(const CANVAS &cv, const VIEW &v, const std::string &frame, int depth);

// A frame shows its contents through its rectangle, scrolled one line or
// column each speed frames round their extra size.
void draw_frame(const CANVAS &cv, const VIEW &v, const CWIDGET &w, int depth)
{
    if (!placed(w) || w.right < w.x || w.bottom < w.y) return;
    VIEW inner{.x0 = 0,
               .y0 = 0,
               .left = std::max(v.left, v.x0 + w.x - 1),
               .top = std::max(v.top, v.y0 + w.y - 1),
               .right = std::min(v.right, v.x0 + w.right - 1),
               .bottom = std::min(v.bottom, v.y0 + w.bottom - 1)};
    if (inner.left > inner.right || inner.top > inner.bottom) return;
    int extra_x = w.inner_width - (w.right - w.x + 1), extra_y = w.inner_height - (w.bottom - w.y + 1);
    long step = steps(cv.frame, w.speed);
    int dx = w.direction == 'h' && extra_x > 0 ? int(step % (extra_x + 1)) : 0;
    int dy = w.direction == 'v' && extra_y > 0 ? int(step % (extra_y + 1)) : 0;
    inner.x0 = v.x0 + w.x - 1 - dx;
    inner.y0 = v.y0 + w.y - 1 - dy;
    draw_in(cv, inner, w.id, depth + 1);
}

void draw_widget(const CANVAS &cv, const VIEW &v, const CWIDGET &w, int depth)
{
    switch (w.kind) {
    case W_STRING:
    case W_ICON:
        if (placed(w)) put(cv, v, w.y - 1, w.x - 1, w.text);
        break;
    case W_TITLE:
        draw_title(cv, v, w);
        break;
    case W_NUM:
        draw_num(cv, v, w);
        break;
    case W_SCROLLER:
        draw_scroller(cv, v, w);
        break;
    case W_HBAR:
    case W_VBAR:
        draw_bar(cv, v, w);
        break;
    case W_FRAME:
        draw_frame(cv, v, w, depth);
        break;
    }
}

// Frames in frames are drawn to a depth no screen needs; deeper ones are
// left out rather than followed.
constexpr int MAX_DEPTH = 8;

void draw_in(const CANVAS &cv, const VIEW &v, const std::string &frame, int depth)
{
    if (depth > MAX_DEPTH) return;
    for (const CWIDGET &w : cv.screen.widgets)
        if (w.frame == frame) draw_widget(cv, v, w, depth);
}

// True if something moving at speed takes a step at this frame.
bool due(long frame, int speed)
{
    return speed < 0 || (speed > 0 && frame % speed == 0);
}

// The speed a widget moves at (as due takes it); 0 for one that stands still.
int pace(const CWIDGET &w, const CLIENTS_LOOK &look)
{
    switch (w.kind) {
    case W_TITLE:
        return look.title_speed > 0 && int(w.text.size()) > look.width - 6 ? 11 - look.title_speed : 0;
    case W_SCROLLER: {
        int width = std::max(1, w.right - w.x + 1), height = std::max(1, w.bottom - w.y + 1);
        int cells = w.direction == 'v' ? width * height : width;
        return int(w.text.size()) > cells ? w.speed : 0;
    }
    case W_FRAME:
        return w.inner_width > w.right - w.x + 1 || w.inner_height > w.bottom - w.y + 1 ? w.speed : 0;
    default:
        return 0;
    }
}

}  // namespace

char32_t clients_icon(const char *name)
{
    for (const ICON &i : Icons)
        if (strcasecmp(i.name, name) == 0) return i.symbol;
    return 0;
}

void clients_render(const CSCREEN &s, long frame, const CLIENTS_LOOK &look, std::vector<std::u32string> *rows,
                    std::vector<CLIENTS_BAR> *bars)
{
    CANVAS cv{.screen = s, .frame = frame, .look = look, .rows = rows, .bars = bars};
    VIEW all{.x0 = 0, .y0 = 0, .left = 0, .top = 0, .right = look.width - 1, .bottom = look.height - 1};
    draw_in(cv, all, "", 0);
    // The heart beats once a second, open and filled by turns.
    if (look.heartbeat && look.width > 0 && look.height > 0)
        (*rows)[0][size_t(look.width - 1)] = (frame / 8) % 2 ? U'\u2661' : U'\u2665';
}

bool clients_moving(const CSCREEN &s, long frame, const CLIENTS_LOOK &look)
{
    return (look.heartbeat && frame % 8 == 0) ||
           std::any_of(s.widgets.begin(), s.widgets.end(), [&](const CWIDGET &w) { return due(frame, pace(w, look)); });
}

bool clients_animated(const CSCREEN &s, const CLIENTS_LOOK &look)
{
    return look.heartbeat ||
           std::any_of(s.widgets.begin(), s.widgets.end(), [&](const CWIDGET &w) { return pace(w, look) != 0; });
}
