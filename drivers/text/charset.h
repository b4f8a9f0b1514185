// Character sets of the controller's character ROM: UTF-8 decoding of the
// texts bound for the display, the map from code points to ROM codes (A00,
// A02) and the one-letter transliterations used when neither the ROM nor a
// user character can show a letter. The key is read by drv_init and
// drv_check; the tables serve the generic text display and, for widths in
// display cells, the text widget.
#pragma once
#include <cstdint>

enum CHARSET { CHARSET_A00 = 0, CHARSET_A02 = 1, CHARSET_RAW = 2 };

// A byte that starts no valid UTF-8 sequence decodes to CHARSET_BYTE + byte,
// which lies beyond Unicode and maps back to the byte itself.
constexpr uint32_t CHARSET_BYTE = 0x110000;

// Reads Charset ('A00', 'A02' or 'raw', default 'A00') of the display
// section and makes it current; 0, or -1 after a message naming the key.
int charset_init(const char *section);
void charset_exit(void);  // back to the default, A00
CHARSET charset_current(void);
void charset_set(CHARSET set);

// The cell that starts at s: its length in bytes (0 at the terminating NUL)
// and its code point. "\xC3\xA4x" is one cell of 2 bytes, U+00E4; "\xC3x"
// is one cell of 1 byte, CHARSET_BYTE + 0xC3. Under 'raw' every byte is a cell.
int charset_next_multibyte(const char *s, uint32_t *cp);  // the same, for a byte >= 0x80
inline int charset_next(const char *s, uint32_t *cp)
{
    const unsigned char b = static_cast<unsigned char>(*s);
    if (b >= 0x80) return charset_next_multibyte(s, cp);
    *cp = b;
    return b != 0;
}
// Display cells of a NUL-terminated text.
int charset_cells(const char *s);
// Bytes of the first n cells of s (fewer when s is shorter).
int charset_bytes(const char *s, int n);

// The ROM code showing cp in the current set, or -1 when the ROM lacks it.
int charset_rom(uint32_t cp);
// A one-cell ASCII stand-in for cp: its transliteration ('e' for U+00E9,
// 'Z' for U+0416) or '?' when there is none.
char charset_stand_in(uint32_t cp);
