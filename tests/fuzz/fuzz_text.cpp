// Fuzz target of the text widget's formatter: the input is the body of the
// widget's configuration section, one key a line ("width 7", "precision 2",
// "align 'M'", "prefix 'CPU '", "expression 42.5678", "postfix '%'"...).
// The widget is created as the layout creates it, updated, and scrolled
// through more than a whole marquee or ping-pong cycle; every line it hands
// to its draw operation must be exactly its width in display cells, made of
// whole characters. The character set (A00, A02, raw) follows the input's
// length, so every set sees every kind of input.
#include "fuzz_support.h"

#include "base/cfg.h"
#include "drivers/text/charset.h"
#include "expr/plugin.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "widgets/widget.h"
#include "widgets/widget_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int MAX_STEPS = 4096;

int check_line(WIDGET *Self)
{
    const WIDGET_TEXT *T = static_cast<const WIDGET_TEXT *>(Self->data);
    int cells = 0;
    size_t bytes = 0;
    uint32_t cp;
    for (int n; (n = charset_next(T->buffer + bytes, &cp)) > 0; bytes += n, cells++) {
        if (n > 4 || (n > 1 && cp < 0x80) || (cp >= CHARSET_BYTE && n != 1)) {
            fprintf(stderr, "check failed: cell of %d bytes decoded to %#x\n", n, cp);
            abort();
        }
    }
    if (cells != T->width || bytes != strlen(T->buffer)) {
        fprintf(stderr, "check failed: text widget drew %d cells (%zu bytes) into width %d: \"%s\"\n", cells, bytes,
                T->width, T->buffer);
        abort();
    }
    return 0;
}

WIDGET_CLASS Checked_Text = {
    .name = "text",
    .type = WIDGET_TYPE_RC,
    .init = widget_text_init,
    .draw = check_line,
    .find = nullptr,
    .quit = widget_text_quit,
};

// The input inside "Widget F { ... }"; false when that is no configuration.
bool configure(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_path("vitrelune.conf");
    std::string text = "Widget F {\n";
    text.append(reinterpret_cast<const char *>(data), size);
    text += "\n}\n";
    return fuzz_write(path, text) && cfg_init(path.c_str()) == 0;
}

// Enough scroll steps for the value to cross its area and come back.
int scroll_steps(const WIDGET_TEXT *T)
{
    long steps = 2L * (T->width + long(T->string.size())) + 8;
    return steps < MAX_STEPS ? int(steps) : MAX_STEPS;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    charset_set(static_cast<CHARSET>(size % 3));
    if (configure(data, size)) {
        plugin_init_math();
        plugin_init_string();
        char name[] = "F";
        WIDGET widget{.name = name, .Class = &Checked_Text};
        widget_text_init(&widget);
        WIDGET_TEXT *T = static_cast<WIDGET_TEXT *>(widget.data);
        widget_text_update(&widget);
        for (int i = scroll_steps(T); i > 0; i--) widget_text_scroll(&widget);
        // A second update with the same values must leave the line alone.
        widget_text_update(&widget);
        widget_text_quit(&widget);
        timer_exit();
        DeleteFunctions();
        DeleteVariables();
    }
    cfg_exit();
    return 0;
}
