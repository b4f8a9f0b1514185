// Widget colours: parses "RRGGBB"/"RRGGBBAA" texts and reads a colour key of
// a widget section. Used by the widget registry and the bar widget.
#pragma once

struct RGBA {
    unsigned char R, G, B, A;
};

// 0 with *C filled, -1 (C unchanged) for a null, empty or non-hex text.
int color2RGBA(const char *color, RGBA *C);
// 1 when section.key holds a valid colour, else 0 with *C all zero; an
// illegal text is logged with the widget name.
int widget_color(const char *section, const char *name, const char *key, RGBA *C);
