// Text widget: formatting, alignment and scrolling of one line.
#include "widgets/widget_text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/text/charset.h"
#include "expr/event.h"
#include "runtime/timer.h"

namespace {

// Wider lines could only come from a typo; they would grow the layout without bound.
constexpr int TEXT_WIDTH_MAX = 1024;
// The longest UTF-8 sequence: what one display cell of the line may take.
constexpr int TEXT_CELL_BYTES = 4;

// Reused for every formatted value, so a steady-state update allocates nothing.
std::string Scratch;

struct ALIGN_NAME {
    char letter;
    TEXT_ALIGN align;
};

const ALIGN_NAME AlignNames[] = {
    {.letter = 'A', .align = ALIGN_AUTOMATIC}, {.letter = 'C', .align = ALIGN_CENTER},
    {.letter = 'M', .align = ALIGN_MARQUEE},   {.letter = 'P', .align = ALIGN_PINGPONG},
    {.letter = 'R', .align = ALIGN_RIGHT},     {.letter = 'L', .align = ALIGN_LEFT},
};

bool text_scrolls(TEXT_ALIGN align)
{
    return align == ALIGN_MARQUEE || align == ALIGN_AUTOMATIC || align == ALIGN_PINGPONG;
}

TEXT_ALIGN text_align(const char *section)
{
    CFG_TEXT value = cfg_text(section, "align", "L");
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(value != nullptr ? value.get()[0] : 'L')));
    TEXT_ALIGN align = ALIGN_LEFT;
    bool known = false;
    for (const ALIGN_NAME &a : AlignNames) {
        if (a.letter == letter) {
            align = a.align;
            known = true;
        }
    }
    if (!known) {
        CFG_PLACE place(section, "align");
        message_warning("widget %s has unknown alignment '%s', using 'Left'", section,
                        value != nullptr ? value.get() : "");
    }
    return align;
}

// Display cells left for the value between prefix and postfix.
int text_avail(WIDGET_TEXT *T)
{
    int avail = T->width - charset_cells(P2S(&T->prefix)) - charset_cells(P2S(&T->postfix));
    return avail > 0 ? avail : 0;
}

// The number with as many decimals as fit its area, or asterisks.
void text_format_number(WIDGET_TEXT *T, std::string &out)
{
    char digits[512];  // a double's 309 digits plus sign, point and 80 decimals
    double number = P2N(&T->value);
    int precision = T->precision;
    int avail = text_avail(T);
    int size = snprintf(digits, sizeof(digits), "%.*f", precision, number);
    if (size > avail && precision > 0) {
        int over = size - avail;
        if (over > precision) {
            size -= precision + 1;
            precision = 0;
        } else {
            precision -= over;
            size = avail;
            if (precision == 0) size--;
        }
    }
    if (size > avail) {
        out.assign(avail, '*');
        return;
    }
    snprintf(digits, sizeof(digits), "%.*f", precision, number);
    out.assign(digits, strnlen(digits, size));
}

void text_format(WIDGET_TEXT *T, std::string &out)
{
    if (T->precision == TEXT_PRECISION_NONE)
        out.assign(P2S(&T->value));
    else
        text_format_number(T, out);
}

// Ping-pong position: centred when it fits, else bouncing with a rest at each end.
int text_pingpong(WIDGET_TEXT *T, int pad)
{
    if (pad >= 0) return pad / 2;
    T->scroll += T->direction == 1 ? 1 : -1;
    int n = -T->scroll;
    if (n < pad) {
        n = pad;
        if (T->delay-- <= 0) {
            T->direction = 0;
            T->delay = 2;
            T->scroll -= 2;
        }
    }
    if (n > 0) {
        n = 0;
        if (T->delay-- <= 0) {
            T->direction = 1;
            T->delay = 2;
            T->scroll += 2;
        }
    }
    return n;
}

int text_marquee(WIDGET_TEXT *T, int avail, int len)
{
    int n = avail - T->scroll;
    if (++T->scroll >= avail + len) T->scroll = 0;
    return n;
}

// Offset of the value within its area; negative cuts its first characters.
int text_offset(WIDGET_TEXT *T, int avail, int len)
{
    int pad = avail - len;
    switch (T->align) {
    case ALIGN_CENTER:
        return pad > 0 ? pad / 2 : 0;
    case ALIGN_RIGHT:
        return pad > 0 ? pad : 0;
    case ALIGN_MARQUEE:
        return text_marquee(T, avail, len);
    case ALIGN_AUTOMATIC:
        return len <= avail ? 0 : text_marquee(T, avail, len);
    case ALIGN_PINGPONG:
        return text_pingpong(T, pad);
    case ALIGN_LEFT:
        break;
    }
    return 0;
}

// The line being rendered: bytes written, the cells they fill, and where
// the last cells start.
struct LINE {
    char *buffer;
    int bytes;
    int cells;
    int starts[3];  // of the last three cells, the latest first; -1 none
};

// Stray bytes that are no text on their own (a lead byte at the end of the
// prefix, continuation bytes at the start of the value) would read as one
// character once side by side, and the line would come out a cell short.
bool cells_merged(const LINE &line)
{
    uint32_t cp;
    for (int i = 1; i < 3 && line.starts[i] >= 0; i++)
        if (line.starts[i] + charset_next(line.buffer + line.starts[i], &cp) != line.starts[i - 1]) return true;
    return false;
}

// Appends up to n cells of text without passing limit cells; a character
// is copied whole or not at all, and as a '?' where it would join the
// stray bytes before it.
void text_put(LINE &line, const char *text, int n, int limit)
{
    uint32_t cp;
    for (int len; n-- > 0 && line.cells < limit && (len = charset_next(text, &cp)) > 0; text += len) {
        memmove(line.starts + 1, line.starts, 2 * sizeof(int));
        line.starts[0] = line.bytes;
        memcpy(line.buffer + line.bytes, text, len);
        line.buffer[line.bytes + len] = '\0';
        line.bytes += len;
        if (cells_merged(line)) {
            line.buffer[line.starts[0]] = '?';
            line.bytes = line.starts[0] + 1;
        }
        line.cells++;
    }
}

// A blank neither ends nor starts a character: what comes after it is
// measured afresh.
void text_blanks(LINE &line, int limit)
{
    while (line.cells < limit) {
        line.buffer[line.bytes++] = ' ';
        line.cells++;
        line.starts[0] = line.starts[1] = line.starts[2] = -1;
    }
}

void text_render(WIDGET_TEXT *T)
{
    const char *prefix = P2S(&T->prefix);
    const char *postfix = P2S(&T->postfix);
    const char *value = T->string.c_str();
    int len = charset_cells(value);
    int postlen = charset_cells(postfix);
    int avail = T->width - charset_cells(prefix) - postlen;
    int n = text_offset(T, avail > 0 ? avail : 0, len);
    LINE line{.buffer = T->buffer, .bytes = 0, .cells = 0, .starts = {-1, -1, -1}};
    text_put(line, prefix, T->width, T->width);
    if (n > 0) text_blanks(line, line.cells + n < T->width ? line.cells + n : T->width);
    int skip = n < 0 ? -n : 0;
    if (skip < len) text_put(line, value + charset_bytes(value, skip), len - skip, T->width);
    text_blanks(line, T->width - postlen);
    text_put(line, postfix, postlen, T->width);
    T->buffer[line.bytes] = '\0';
}

}  // namespace

int widget_text_init(WIDGET *Self)
{
    const std::string name = widget_section(Self->name);
    const char *section = name.c_str();
    WIDGET_TEXT *T = new WIDGET_TEXT{};
    property_load(section, "prefix", nullptr, &T->prefix);
    property_load(section, "postfix", nullptr, &T->postfix);
    widget_expression_load(section, "", &T->value);
    property_load(section, "style", nullptr, &T->style);
    cfg_number(section, "width", 10, 0, TEXT_WIDTH_MAX, &T->width);
    cfg_number(section, "precision", TEXT_PRECISION_NONE, 0, 80, &T->precision);
    T->align = text_align(section);
    cfg_number(section, "update", 1000, 0, -1, &T->update);
    if (T->update > 0 && T->update < 10) T->update = 10;
    if (text_scrolls(T->align))
        cfg_number(section, "speed", 500, 10, -1, &T->speed);
    else
        cfg_known(section, "speed");
    T->buffer = new char[TEXT_CELL_BYTES * T->width + 1]();
    Self->data = T;
    timer_add(widget_text_update, Self, T->update, T->update == 0);
    PROPERTY *const read[] = {&T->prefix, &T->postfix, &T->value, &T->style};
    event_subscribe(read, widget_text_update, Self);
    if (text_scrolls(T->align)) timer_add(widget_text_scroll, Self, T->speed, 0);
    return 0;
}

void widget_text_update(void *Self)
{
    WIDGET *W = static_cast<WIDGET *>(Self);
    WIDGET_TEXT *T = static_cast<WIDGET_TEXT *>(W->data);
    int changed = property_eval(&T->prefix) + property_eval(&T->postfix) + property_eval(&T->style);
    property_eval(&T->value);
    text_format(T, Scratch);
    if (!T->has_string || Scratch != T->string) {
        T->string.assign(Scratch);
        T->has_string = true;
        changed++;
    }
    if (changed == 0) return;
    T->scroll = 0;
    if (T->align == ALIGN_PINGPONG) {
        T->direction = 0;
        T->delay = 2;
    }
    widget_text_scroll(Self);
}

void widget_text_scroll(void *Self)
{
    WIDGET *W = static_cast<WIDGET *>(Self);
    WIDGET_TEXT *T = static_cast<WIDGET_TEXT *>(W->data);
    if (T == nullptr || T->buffer == nullptr) return;
    text_render(T);
    if (W->Class->draw != nullptr) W->Class->draw(W);
}

int widget_text_quit(WIDGET *Self)
{
    WIDGET_TEXT *T = static_cast<WIDGET_TEXT *>(Self->data);
    if (T == nullptr) return 0;
    event_unsubscribe(Self);
    property_free(&T->prefix);
    property_free(&T->postfix);
    property_free(&T->value);
    property_free(&T->style);
    delete[] T->buffer;
    delete T;
    Self->data = nullptr;
    return 0;
}

const WIDGET_CLASS Widget_Text = {
    .name = "text",
    .type = WIDGET_TYPE_RC,
    .init = widget_text_init,
    .draw = nullptr,
    .find = nullptr,
    .quit = widget_text_quit,
};
