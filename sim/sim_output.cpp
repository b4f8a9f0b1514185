#include "sim/sim_output.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <png.h>
#include <vector>

#include "sim/sim_font.h"

namespace {

const char *on(bool b)
{
    return b ? "on" : "off";
}

void append_rows(const SIM_BOARD *b, std::string *out)
{
    for (int r = 0; r < board_rows(b); r++) {
        for (int c = 0; c < board_cols(b); c++) {
            int code = board_cell(b, r, c, nullptr);
            *out += code < 0 ? " " : sim_font_utf8(b->geometry.rom, uint8_t(code));
        }
        *out += '\n';
    }
}

void append_codes(const SIM_BOARD *b, std::string *out)
{
    char buf[8];
    for (int r = 0; r < board_rows(b); r++) {
        *out += "codes";
        for (int c = 0; c < board_cols(b); c++) {
            int code = board_cell(b, r, c, nullptr);
            snprintf(buf, sizeof buf, code < 0 ? " --" : " %02x", code);
            *out += buf;
        }
        *out += '\n';
    }
}

void append_user_chars(const SIM_BOARD *b, std::string *out)
{
    char buf[32];
    for (int k = 0; k < b->geometry.controllers; k++)
        for (int n = 0; n < 8; n++) {
            snprintf(buf, sizeof buf, "char %d.%d ", k + 1, n);
            *out += buf;
            for (int r = 0; r < 8; r++) {
                uint8_t bits = b->ctrl[k].cgram[n * 8 + r];
                for (int x = 4; x >= 0; x--) *out += (bits >> x) & 1 ? '#' : '.';
                *out += r < 7 ? '|' : '\n';
            }
        }
}

// ---------------------------------------------------------------- picture

constexpr int DOT = 3, GAP = 1, PITCH = DOT + GAP;  // pixels per dot
constexpr int CELL_W = 6 * PITCH, CELL_H = 9 * PITCH, MARGIN = 4 * PITCH;

// Indexes into sim_picture_palette.
constexpr uint8_t LIT_BG = 0, DARK_BG = 1, DOT_OFF_LIT = 2, DOT_OFF_DARK = 3, DOT_ON = 4;

void fill(SIM_PICTURE *p, int x0, int y0, int dx, int dy, uint8_t colour)
{
    for (int y = y0; y < y0 + dy; y++)
        for (int x = x0; x < x0 + dx; x++) p->pixels[size_t(y) * p->width + x] = colour;
}

// The dots of the character with code (none: -1, rows left as they are).
void glyph(const SIM_BOARD *b, int code, int ctrl, uint8_t rows[8])
{
    if (code < 0) return;
    if (code >= 0x10) {
        sim_font_rom(b->geometry.rom, uint8_t(code), rows);
        return;
    }
    for (int r = 0; r < 8; r++) rows[r] = b->ctrl[ctrl].cgram[(code & 7) * 8 + r];
}

void draw_cell(const SIM_BOARD *b, SIM_PICTURE *p, int row, int col)
{
    int ctrl = 0;
    int code = board_cell(b, row, col, &ctrl);
    uint8_t rows[8] = {};  // blank where no character is shown
    glyph(b, code, ctrl, rows);
    uint8_t off = b->pins.backlight ? DOT_OFF_LIT : DOT_OFF_DARK;
    for (int r = 0; r < 8; r++)
        for (int x = 0; x < 5; x++) {
            bool lit = (rows[r] >> (4 - x)) & 1;
            fill(p, MARGIN + col * CELL_W + x * PITCH, MARGIN + row * CELL_H + r * PITCH, DOT, DOT, lit ? DOT_ON : off);
        }
}

}  // namespace

std::string sim_screen_text(const SIM_BOARD *b, int violations)
{
    std::string out;
    append_rows(b, &out);
    char state[160];
    snprintf(state, sizeof state, "--\nstate display=%s backlight=%s power=%s violations=%d changes=%lld\n",
             on(b->ctrl[0].display_on), on(b->pins.backlight), on(b->pins.power), violations, (long long)b->changes);
    out += state;
    append_codes(b, &out);
    append_user_chars(b, &out);
    return out;
}

uint32_t sim_screen_checksum(const char *text, size_t n)
{
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(text[i])) * 16777619u;
    return h;
}

namespace {

int write_screen(std::string text, int fd)
{
    char end[24];
    snprintf(end, sizeof end, "end %08x\n", sim_screen_checksum(text.data(), text.size()));
    text += end;
    if (pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) return -1;
    return ftruncate(fd, off_t(text.size()));
}

// ---------------------------------------------------------------- OLED

// Two glass rows per line of text.
void append_glass(const OLED_CONTROLLER *c, std::string *out)
{
    static const char *const HALVES[4] = {" ", "\u2580", "\u2584", "\u2588"};  // none, upper, lower, both
    for (int y = 0; y < c->panel.height; y += 2) {
        for (int x = 0; x < c->panel.width; x++) *out += HALVES[oled_pixel(c, x, y) | (oled_pixel(c, x, y + 1) << 1)];
        *out += '\n';
    }
}

const char *mode_name(int mode)
{
    return mode == OLED_HORIZONTAL ? "horizontal" : mode == OLED_VERTICAL ? "vertical" : "page";
}

void append_registers(const OLED_CONTROLLER *c, int violations, std::string *out)
{
    char line[400];
    snprintf(line, sizeof line,
             "--\nstate display=%s power=on violations=%d changes=%lld contrast=%d inverse=%s entire=%s "
             "charge_pump=%s scroll=%s\n",
             on(c->display_on), violations, (long long)c->changes, c->contrast, on(c->inverse), on(c->entire_on),
             on(c->charge_pump), on(c->scrolling));
    *out += line;
    snprintf(line, sizeof line,
             "panel model=%s width=%d height=%d column_offset=%d mode=%s page=%d column=%d columns=%d-%d pages=%d-%d "
             "segment_remap=%s com_remap=%s mux=%d offset=%d start=%d com_pins=0x%02x\n",
             oled_model_name(c->panel.model), c->panel.width, c->panel.height, c->panel.column_offset,
             mode_name(c->mode), c->page, c->column, c->col_start, c->col_end, c->page_start, c->page_end,
             on(c->segment_remap), on(c->com_remap), c->mux, c->offset, c->start_line, c->com_pins);
    *out += line;
}

void append_memory(const OLED_CONTROLLER *c, std::string *out)
{
    char hex[4];
    for (int page = 0; page < OLED_PAGES; page++) {
        *out += "page " + std::to_string(page) + " ";
        for (int col = 0; col < oled_columns(c); col++) {
            snprintf(hex, sizeof hex, "%02x", c->ram[page][col]);
            *out += hex;
        }
        *out += '\n';
    }
}

}  // namespace

int sim_screen_write(const SIM_BOARD *b, int violations, int fd)
{
    return write_screen(sim_screen_text(b, violations), fd);
}

std::string sim_screen_text(const OLED_CONTROLLER *c, int violations)
{
    std::string out;
    append_glass(c, &out);
    append_registers(c, violations, &out);
    append_memory(c, &out);
    return out;
}

int sim_screen_write(const OLED_CONTROLLER *c, int violations, int fd)
{
    return write_screen(sim_screen_text(c, violations), fd);
}

const uint8_t sim_picture_palette[SIM_PICTURE_COLOURS][3] = {
    {0x8c, 0xc8, 0x3c}, {0x38, 0x48, 0x30},  // background, lit and dark
    {0x7c, 0xb8, 0x34}, {0x34, 0x44, 0x2c},  // a dot that is off, lit and dark
    {0x14, 0x28, 0x10},                      // a dot that is on
    {0x00, 0x00, 0x00}, {0xff, 0xff, 0xff},  // an OLED pixel, dark and lit
};

void sim_picture(const SIM_BOARD *b, SIM_PICTURE *p)
{
    p->width = 2 * MARGIN + board_cols(b) * CELL_W;
    p->height = 2 * MARGIN + board_rows(b) * CELL_H;
    p->pixels.assign(size_t(p->width) * p->height, b->pins.backlight ? LIT_BG : DARK_BG);
    for (int r = 0; r < board_rows(b); r++)
        for (int c = 0; c < board_cols(b); c++) draw_cell(b, p, r, c);
}

void sim_picture(const OLED_CONTROLLER *c, SIM_PICTURE *p)
{
    p->width = c->panel.width;
    p->height = c->panel.height;
    p->pixels.resize(size_t(p->width) * p->height);
    for (int y = 0; y < p->height; y++)
        for (int x = 0; x < p->width; x++)
            p->pixels[size_t(y) * p->width + x] = oled_pixel(c, x, y) ? SIM_OLED_LIT : SIM_OLED_DARK;
}

namespace {

// Replaces the file's contents with the picture: RGB from the palette, or
// greyscale from its first channel.
int png_write(const SIM_PICTURE &pic, bool grey, int fd)
{
    int w = pic.width, h = pic.height;
    int copy = dup(fd);
    FILE *f = copy >= 0 && ftruncate(copy, 0) == 0 && lseek(copy, 0, SEEK_SET) == 0 ? fdopen(copy, "wb") : nullptr;
    if (!f) {
        if (copy >= 0) close(copy);
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return -1;
    }
    png_init_io(png, f);
    const size_t channels = grey ? 1 : 3;
    png_set_IHDR(png, info, w, h, 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * channels);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            memcpy(&row[size_t(x) * channels], sim_picture_palette[pic.pixels[size_t(y) * w + x]], channels);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0 ? 0 : -1;
}

}  // namespace

int sim_png_write(const SIM_BOARD *b, int fd)
{
    SIM_PICTURE pic;
    sim_picture(b, &pic);
    return png_write(pic, false, fd);
}

int sim_png_write(const OLED_CONTROLLER *c, int fd)
{
    SIM_PICTURE pic;
    sim_picture(c, &pic);
    return png_write(pic, true, fd);
}

bool sim_png_read_cell(const char *path, int row, int col, uint8_t rows[8])
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return false;
    int x0 = MARGIN + col * CELL_W, y0 = MARGIN + row * CELL_H;
    if (x0 + CELL_W > int(image.width) || y0 + CELL_H > int(image.height)) return false;
    for (int r = 0; r < 8; r++) {
        rows[r] = 0;
        for (int x = 0; x < 5; x++) {
            const uint8_t *p = &px[3 * (size_t(y0 + r * PITCH + 1) * image.width + x0 + x * PITCH + 1)];
            if (memcmp(p, sim_picture_palette[DOT_ON], 3) == 0) rows[r] |= uint8_t(0x10 >> x);
        }
    }
    return true;
}

int sim_event_json(const SIM_EVENT &e, int64_t t0, char *buf, size_t size)
{
    char text[200];
    size_t j = 0;
    for (const char *p = e.text; *p && j + 7 < sizeof text; p++) {
        unsigned char ch = (unsigned char)*p;
        if (ch == '"' || ch == '\\')
            text[j++] = '\\', text[j++] = char(ch);
        else if (ch < 0x20)
            j += size_t(snprintf(text + j, sizeof text - j, "\\u%04x", ch));
        else
            text[j++] = char(ch);
    }
    text[j] = 0;
    int n = snprintf(buf, size, "{\"t\":%lld,\"type\":\"%s\",\"ctrl\":%d,\"value\":%d,\"kind\":\"%s\",\"text\":\"%s\"}",
                     (long long)(e.t_ns - t0), e.type, e.ctrl, e.value, e.kind, text);
    return n < int(size) ? n : int(size) - 1;
}
