// Character sets: UTF-8 cells, ROM code tables, transliteration.
#include "drivers/text/charset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "base/cfg.h"
#include "base/message.h"

namespace {

CHARSET Current = CHARSET_A00;

struct ROM_ENTRY {
    uint32_t cp;
    uint8_t code;
};

// ROM code A00 (the Japanese character generator), sorted by code point.
// 0xA1..0xDF hold the half-width katakana in Unicode's order (below); the
// semi-voiced mark at 0xDF is the usual degree sign, the dakuten-less
// 0xA5 dot a middle dot. Codes whose glyphs are no Unicode character (the
// descender letters g j p q y at 0xE7/0xEA/0xF0/0xF1/0xF9, x-bar at 0xF8,
// superscript -1 at 0xE9) are reached only by writing the byte.
constexpr ROM_ENTRY RomA00[] = {
    {0x00A2, 0xEC}, {0x00A3, 0xED}, {0x00A5, 0x5C}, {0x00B0, 0xDF}, {0x00B5, 0xE4}, {0x00B7, 0xA5}, {0x00DF, 0xE2},
    {0x00E4, 0xE1}, {0x00F1, 0xEE}, {0x00F6, 0xEF}, {0x00F7, 0xFD}, {0x00FC, 0xF5}, {0x02E3, 0xEB}, {0x03A3, 0xF6},
    {0x03A9, 0xF4}, {0x03B1, 0xE0}, {0x03B2, 0xE2}, {0x03B5, 0xE3}, {0x03B8, 0xF2}, {0x03BC, 0xE4}, {0x03C0, 0xF7},
    {0x03C1, 0xE6}, {0x03C3, 0xE5}, {0x2126, 0xF4}, {0x2190, 0x7F}, {0x2192, 0x7E}, {0x221A, 0xE8}, {0x221E, 0xF3},
    {0x2588, 0xFF}, {0x30FB, 0xA5}, {0x4E07, 0xFB}, {0x5186, 0xFC}, {0x5343, 0xFA},
};
constexpr uint32_t KATAKANA_FIRST = 0xFF61, KATAKANA_LAST = 0xFF9F;  // at 0xA1..0xDF

// ROM code A02 (the European character generator), sorted by code point.
// 0xA0..0xFF follow Latin-1 except where the chart puts other letters
// (0xA0 a double bar, 0xAC/0xAD Cyrillic, 0xB4 peseta, 0xB8 omega, 0xD8
// Phi); 0x80..0x9F hold the
// Cyrillic capitals Latin lacks and Greek and music signs; 0x10..0x1F arrows
// and signs.
constexpr ROM_ENTRY RomA02[] = {
    {0x00A1, 0xA1}, {0x00A2, 0xA2}, {0x00A3, 0xA3}, {0x00A4, 0xA4}, {0x00A5, 0xA5}, {0x00A6, 0xA6},  {0x00A7, 0xA7},
    {0x00A9, 0xA9}, {0x00AA, 0xAA}, {0x00AB, 0xAB}, {0x00AE, 0xAE}, {0x00B0, 0xB0}, {0x00B1, 0xB1},  {0x00B2, 0xB2},
    {0x00B3, 0xB3}, {0x00B5, 0xB5}, {0x00B6, 0xB6}, {0x00B7, 0xB7}, {0x00B9, 0xB9}, {0x00BA, 0xBA},  {0x00BB, 0xBB},
    {0x00BC, 0xBC}, {0x00BD, 0xBD}, {0x00BE, 0xBE}, {0x00BF, 0xBF}, {0x00C0, 0xC0}, {0x00C1, 0xC1},  {0x00C2, 0xC2},
    {0x00C3, 0xC3}, {0x00C4, 0xC4}, {0x00C5, 0xC5}, {0x00C6, 0xC6}, {0x00C7, 0xC7}, {0x00C8, 0xC8},  {0x00C9, 0xC9},
    {0x00CA, 0xCA}, {0x00CB, 0xCB}, {0x00CC, 0xCC}, {0x00CD, 0xCD}, {0x00CE, 0xCE}, {0x00CF, 0xCF},  {0x00D0, 0xD0},
    {0x00D1, 0xD1}, {0x00D2, 0xD2}, {0x00D3, 0xD3}, {0x00D4, 0xD4}, {0x00D5, 0xD5}, {0x00D6, 0xD6},  {0x00D7, 0xD7},
    {0x00D9, 0xD9}, {0x00DA, 0xDA}, {0x00DB, 0xDB}, {0x00DC, 0xDC}, {0x00DD, 0xDD}, {0x00DE, 0xDE},  {0x00DF, 0xDF},
    {0x00E0, 0xE0}, {0x00E1, 0xE1}, {0x00E2, 0xE2}, {0x00E3, 0xE3}, {0x00E4, 0xE4}, {0x00E5, 0xE5},  {0x00E6, 0xE6},
    {0x00E7, 0xE7}, {0x00E8, 0xE8}, {0x00E9, 0xE9}, {0x00EA, 0xEA}, {0x00EB, 0xEB}, {0x00EC, 0xEC},  {0x00ED, 0xED},
    {0x00EE, 0xEE}, {0x00EF, 0xEF}, {0x00F0, 0xF0}, {0x00F1, 0xF1}, {0x00F2, 0xF2}, {0x00F3, 0xF3},  {0x00F4, 0xF4},
    {0x00F5, 0xF5}, {0x00F6, 0xF6}, {0x00F7, 0xF7}, {0x00F8, 0xF8}, {0x00F9, 0xF9}, {0x00FA, 0xFA},  {0x00FB, 0xFB},
    {0x00FC, 0xFC}, {0x00FD, 0xFD}, {0x00FE, 0xFE}, {0x00FF, 0xFF}, {0x0192, 0xA8}, {0x0393, 0x92},  {0x0398, 0x99},
    {0x03A3, 0x94}, {0x03A6, 0xD8}, {0x03A9, 0x9A}, {0x03B1, 0x90}, {0x03B4, 0x9B}, {0x03B5, 0x9E},  {0x03BC, 0xB5},
    {0x03C0, 0x93}, {0x03C3, 0x95}, {0x03C4, 0x97}, {0x03C9, 0xB8}, {0x0411, 0x80}, {0x0414, 0x81},  {0x0416, 0x82},
    {0x0417, 0x83}, {0x0418, 0x84}, {0x0419, 0x85}, {0x041B, 0x86}, {0x041F, 0x87}, {0x0423, 0x88},  {0x0426, 0x89},
    {0x0427, 0x8A}, {0x0428, 0x8B}, {0x0429, 0x8C}, {0x042A, 0x8D}, {0x042B, 0x8E}, {0x042D, 0x8F},  {0x042E, 0xAC},
    {0x042F, 0xAD}, {0x2016, 0xA0}, {0x201C, 0x12}, {0x201D, 0x13}, {0x20A7, 0xB4}, {0x2126, 0x9A},  {0x2190, 0x1B},
    {0x2191, 0x18}, {0x2192, 0x1A}, {0x2193, 0x19}, {0x21B5, 0x17}, {0x221E, 0x9C}, {0x2229, 0x9F},  {0x2264, 0x1C},
    {0x2265, 0x1D}, {0x2302, 0x7F}, {0x23EB, 0x14}, {0x23EC, 0x15}, {0x25B2, 0x1E}, {0x25B6, 0x10},  {0x25BC, 0x1F},
    {0x25C0, 0x11}, {0x25CF, 0x16}, {0x2665, 0x9D}, {0x266A, 0x91}, {0x266C, 0x96}, {0x1F514, 0x98},
};

// Characters drawn exactly like one of the ROM's ASCII range: the no-break
// space, Greek and Cyrillic letters, the dashes: the same picture at the
// same code on both ROMs.
constexpr ROM_ENTRY LookAlike[] = {
    {0x00A0, ' '}, {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'},
    {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'},
    {0x03A7, 'X'}, {0x03BF, 'o'}, {0x0405, 'S'}, {0x0406, 'I'}, {0x0408, 'J'}, {0x0410, 'A'}, {0x0412, 'B'},
    {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0421, 'C'},
    {0x0422, 'T'}, {0x0425, 'X'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'},
    {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x2010, '-'}, {0x2011, '-'},
    {0x2012, '-'}, {0x2013, '-'}, {0x2014, '-'}, {0x2015, '-'},
};

// The lookups below search them by halves.
constexpr bool by_code_point(const ROM_ENTRY *first, const ROM_ENTRY *last)
{
    return std::is_sorted(first, last, [](const ROM_ENTRY &a, const ROM_ENTRY &b) { return a.cp < b.cp; });
}
static_assert(by_code_point(std::begin(RomA00), std::end(RomA00)), "RomA00 must be sorted by code point");
static_assert(by_code_point(std::begin(RomA02), std::end(RomA02)), "RomA02 must be sorted by code point");
static_assert(by_code_point(std::begin(LookAlike), std::end(LookAlike)), "LookAlike must be sorted by code point");

int rom_find(const ROM_ENTRY *first, const ROM_ENTRY *last, uint32_t cp)
{
    const ROM_ENTRY *e = std::lower_bound(first, last, cp, [](const ROM_ENTRY &a, uint32_t c) { return a.cp < c; });
    return e != last && e->cp == cp ? e->code : -1;
}

// The ROM's own picture for an ASCII code point: A00 has the yen sign at
// the backslash and arrows at the tilde and DEL. Control codes address the
// user characters and go through as they are.
int rom_ascii(uint32_t cp)
{
    if (Current == CHARSET_A00 && (cp == '\\' || cp == '~')) return -1;
    return static_cast<int>(cp);
}

// Transliterations of whole blocks, one letter a code point from first on;
// '?' marks a code point without one, as for all others.
struct TRANSLIT_RANGE {
    uint32_t first;
    const char *letters;
};

const TRANSLIT_RANGE TranslitRanges[] = {
    {0x00A0,
     " !cL?Y|S\"ca<--R-o+23'uP.,1o>????"
     "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty"},
    {0x0100,
     "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
     "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"},
    {0x0391, "ABGDEZHTIKLMNXOPR?STYFXPO"},
    {0x03B1, "abgdezhtiklmnxoprsstyfxpo"},
    {0x0400,
     "EEDGESIIJLNCKIUDABVGDEZZIYKLMNOPRSTUFKTCSS\"Y'EYY"
     "abvgdezziyklmnoprstufktcss\"y'eyyeedgesiijlnckiud"},
    {0x2010, "------|_''''\"\"\"\""},
    {0x2190, "<^>v"},
};

struct TRANSLIT_ENTRY {
    uint32_t cp;
    char letter;
};

constexpr TRANSLIT_ENTRY TranslitSymbols[] = {
    {0x2022, '*'}, {0x2026, '.'}, {0x20AC, 'E'}, {0x2212, '-'}, {0x2264, '<'}, {0x2265, '>'}, {0x23E9, '>'},
    {0x23EA, '<'}, {0x23ED, '>'}, {0x23EE, '<'}, {0x23F8, '|'}, {0x23FA, 'o'}, {0x2580, '"'}, {0x2584, '_'},
    {0x2588, '#'}, {0x25A0, '#'}, {0x25A3, 'o'}, {0x25B6, '>'}, {0x25B8, '>'}, {0x25C0, '<'}, {0x25C2, '<'},
    {0x25CF, '*'}, {0x2610, '-'}, {0x2611, 'X'}, {0x2661, 'o'}, {0x2665, '*'}, {0xE000, '='},
};
static_assert(std::is_sorted(std::begin(TranslitSymbols), std::end(TranslitSymbols),
                             [](const TRANSLIT_ENTRY &a, const TRANSLIT_ENTRY &b) { return a.cp < b.cp; }),
              "TranslitSymbols must be sorted by code point");

}  // namespace

int charset_init(const char *section)
{
    char *value = cfg_get(section, "Charset", "A00");
    static const struct {
        const char *name;
        CHARSET set;
    } Names[] = {{"A00", CHARSET_A00}, {"A02", CHARSET_A02}, {"raw", CHARSET_RAW}};
    int result = -1;
    for (const auto &n : Names) {
        if (value != nullptr && strcasecmp(value, n.name) == 0) {
            Current = n.set;
            result = 0;
        }
    }
    if (result < 0) {
        CFG_PLACE place(section, "Charset");
        message(0, "unknown character set '%s', expected 'A00', 'A02' or 'raw'", value != nullptr ? value : "");
    }
    free(value);
    return result;
}

void charset_exit(void)
{
    Current = CHARSET_A00;
}

CHARSET charset_current(void)
{
    return Current;
}

void charset_set(CHARSET set)
{
    Current = set;
}

int charset_next_multibyte(const char *s, uint32_t *cp)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
    unsigned char b = u[0];
    if (Current == CHARSET_RAW) {
        *cp = CHARSET_BYTE + b;
        return 1;
    }
    int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    uint32_t value = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (int i = 1; i < len; i++) {
        if ((u[i] & 0xC0) != 0x80) {
            len = 0;
            break;
        }
        value = value << 6 | (u[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are no text.
    bool valid = (len == 2) || (len == 3 && value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) ||
                 (len == 4 && value >= 0x10000 && value <= 0x10FFFF);
    if (!valid) {
        *cp = CHARSET_BYTE + b;
        return 1;
    }
    *cp = value;
    return len;
}

int charset_cells(const char *s)
{
    int cells = 0;
    uint32_t cp;
    for (;;) {
        while (*s != 0 && static_cast<unsigned char>(*s) < 0x80) {  // ASCII: one cell a byte
            s++;
            cells++;
        }
        int n = charset_next(s, &cp);
        if (n == 0) return cells;
        s += n;
        cells++;
    }
}

int charset_bytes(const char *s, int n)
{
    const char *start = s;
    uint32_t cp;
    for (int len; n > 0 && (len = charset_next(s, &cp)) > 0; n--) s += len;
    return static_cast<int>(s - start);
}

int charset_rom(uint32_t cp)
{
    if (cp < 0x80) return rom_ascii(cp);
    if (cp >= CHARSET_BYTE) return static_cast<int>(cp - CHARSET_BYTE);
    if (Current == CHARSET_A00) {
        if (cp >= KATAKANA_FIRST && cp <= KATAKANA_LAST) return static_cast<int>(cp - KATAKANA_FIRST + 0xA1);
        int code = rom_find(std::begin(RomA00), std::end(RomA00), cp);
        if (code >= 0) return code;
    } else if (Current == CHARSET_A02) {
        int code = rom_find(std::begin(RomA02), std::end(RomA02), cp);
        if (code >= 0) return code;
    }
    return rom_find(std::begin(LookAlike), std::end(LookAlike), cp);
}

char charset_stand_in(uint32_t cp)
{
    for (const TRANSLIT_RANGE &r : TranslitRanges)
        if (cp >= r.first && cp < r.first + strlen(r.letters)) return r.letters[cp - r.first];
    auto e = std::lower_bound(std::begin(TranslitSymbols), std::end(TranslitSymbols), cp,
                              [](const TRANSLIT_ENTRY &a, uint32_t c) { return a.cp < c; });
    return e != std::end(TranslitSymbols) && e->cp == cp ? e->letter : '?';
}
