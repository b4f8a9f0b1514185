// Build-time tool: reads an X11 PCF bitmap font (gzip-compressed, as Debian
// ships them) and writes a C++ table of its glyphs, each placed in a cell of the
// font's ascent plus descent rows, bit 7 the leftmost pixel. The daemon links
// the table, so the default font needs no file at run time.
//
//   font_table_gen NAME /usr/share/fonts/X11/misc/5x8.pcf.gz table.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Table types and format bits of the PCF file (X11's pcf.h).
constexpr uint32_t PCF_METRICS = 1 << 2;
constexpr uint32_t PCF_BITMAPS = 1 << 3;
constexpr uint32_t PCF_BDF_ENCODINGS = 1 << 5;
constexpr uint32_t PCF_ACCELERATORS = 1 << 1;
constexpr uint32_t PCF_BDF_ACCELERATORS = 1 << 8;
constexpr uint32_t PCF_BYTE_MASK = 1 << 2;  // integers most significant byte first
constexpr uint32_t PCF_BIT_MASK = 1 << 3;   // bitmap bits most significant first
constexpr uint32_t PCF_SCAN_UNIT_MASK = 3 << 4;
constexpr uint32_t PCF_COMPRESSED_METRICS = 0x100;
constexpr int CELL_ROWS_MAX = 32;

std::vector<unsigned char> Data;

[[noreturn]] void fail(const std::string &why)
{
    std::cerr << "font_table_gen: " << why << "\n";
    exit(1);
}

uint32_t read_int(size_t at, int bytes, bool msb_first)
{
    if (at + bytes > Data.size()) fail("truncated font");
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++) {
        const uint32_t b = Data[at + (msb_first ? i : bytes - 1 - i)];
        value = value << 8 | b;
    }
    return value;
}

struct TABLE {
    uint32_t format;
    size_t offset;  // of the table's own format word
    bool msb;
};

std::map<uint32_t, TABLE> Tables;

const TABLE &table(uint32_t type)
{
    auto it = Tables.find(type);
    if (it == Tables.end()) fail("font lacks table " + std::to_string(type));
    return it->second;
}

void read_tables(void)
{
    if (Data.size() < 8 || Data[0] != 1 || Data[1] != 'f' || Data[2] != 'c' || Data[3] != 'p') fail("not a PCF font");
    const uint32_t count = read_int(4, 4, false);
    for (uint32_t i = 0; i < count; i++) {
        const size_t entry = 8 + 16 * size_t(i);
        const uint32_t type = read_int(entry, 4, false);
        const uint32_t format = read_int(entry + 4, 4, false);
        const size_t offset = read_int(entry + 12, 4, false);
        Tables[type] = TABLE{.format = format, .offset = offset, .msb = (format & PCF_BYTE_MASK) != 0};
    }
}

struct METRIC {
    int lsb, rsb, width, ascent, descent;
};

std::vector<METRIC> read_metrics(void)
{
    const TABLE &t = table(PCF_METRICS);
    std::vector<METRIC> metrics;
    if (t.format & PCF_COMPRESSED_METRICS) {
        const uint32_t n = read_int(t.offset + 4, 2, t.msb);
        for (uint32_t i = 0; i < n; i++) {
            const size_t at = t.offset + 6 + 5 * size_t(i);
            auto v = [&](int k) { return int(read_int(at + k, 1, true)) - 0x80; };
            metrics.push_back(METRIC{.lsb = v(0), .rsb = v(1), .width = v(2), .ascent = v(3), .descent = v(4)});
        }
    } else {
        const uint32_t n = read_int(t.offset + 4, 4, t.msb);
        for (uint32_t i = 0; i < n; i++) {
            const size_t at = t.offset + 8 + 12 * size_t(i);
            auto v = [&](int k) { return int(int16_t(read_int(at + 2 * k, 2, t.msb))); };
            metrics.push_back(METRIC{.lsb = v(0), .rsb = v(1), .width = v(2), .ascent = v(3), .descent = v(4)});
        }
    }
    return metrics;
}

// Ascent and descent of the whole font, which make the cell's rows.
void read_accelerators(int *ascent, int *descent)
{
    const TABLE &t = table(Tables.count(PCF_BDF_ACCELERATORS) ? PCF_BDF_ACCELERATORS : PCF_ACCELERATORS);
    *ascent = int(read_int(t.offset + 12, 4, t.msb));
    *descent = int(read_int(t.offset + 16, 4, t.msb));
}

// Code point -> glyph index.
std::map<uint32_t, uint32_t> read_encodings(void)
{
    const TABLE &t = table(PCF_BDF_ENCODINGS);
    const uint32_t min2 = read_int(t.offset + 4, 2, t.msb), max2 = read_int(t.offset + 6, 2, t.msb);
    const uint32_t min1 = read_int(t.offset + 8, 2, t.msb), max1 = read_int(t.offset + 10, 2, t.msb);
    std::map<uint32_t, uint32_t> glyphs;
    size_t at = t.offset + 14;
    for (uint32_t b1 = min1; b1 <= max1; b1++)
        for (uint32_t b2 = min2; b2 <= max2; b2++, at += 2) {
            const uint32_t index = read_int(at, 2, t.msb);
            if (index != 0xFFFF) glyphs[b1 << 8 | b2] = index;
        }
    return glyphs;
}

struct BITMAPS {
    size_t data;  // start of the bitmap data
    std::vector<uint32_t> offsets;
    int pad;  // bytes a row is padded to
    bool msb_bits;
};

BITMAPS read_bitmaps(void)
{
    const TABLE &t = table(PCF_BITMAPS);
    if (t.format & PCF_SCAN_UNIT_MASK) fail("scan units above one byte are not supported");
    BITMAPS b{.data = 0, .offsets = {}, .pad = 1 << (t.format & 3), .msb_bits = (t.format & PCF_BIT_MASK) != 0};
    const uint32_t n = read_int(t.offset + 4, 4, t.msb);
    for (uint32_t i = 0; i < n; i++) b.offsets.push_back(read_int(t.offset + 8 + 4 * size_t(i), 4, t.msb));
    b.data = t.offset + 8 + 4 * size_t(n) + 16;
    return b;
}

bool pixel(const BITMAPS &b, uint32_t glyph, int stride, int row, int col)
{
    const unsigned char byte = Data.at(b.data + b.offsets.at(glyph) + size_t(row) * stride + col / 8);
    return b.msb_bits ? (byte >> (7 - col % 8)) & 1 : (byte >> (col % 8)) & 1;
}

// The font's bytes, unpacked by gzip (the path has no quote: it is ours).
void read_font(const std::string &path)
{
    if (path.find('\'') != std::string::npos) fail("quote in font path");
    FILE *in = popen(("gzip -dc '" + path + "'").c_str(), "r");
    if (in == nullptr) fail("cannot run gzip");
    unsigned char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0;) Data.insert(Data.end(), buffer, buffer + n);
    if (pclose(in) != 0) fail("cannot read " + path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) fail("usage: font_table_gen NAME FONT.pcf.gz TABLE.cpp");
    read_font(argv[2]);
    const std::string out = argv[3], tmp = out + ".tmp";
    if (std::freopen(tmp.c_str(), "w", stdout) == nullptr) fail("cannot write " + tmp);
    read_tables();
    const std::vector<METRIC> metrics = read_metrics();
    const BITMAPS bitmaps = read_bitmaps();
    int ascent = 0, descent = 0;
    read_accelerators(&ascent, &descent);
    const int rows = ascent + descent;
    if (rows <= 0 || rows > CELL_ROWS_MAX) fail("cell height out of range");

    const std::string name = argv[1];
    std::printf("// Generated by font_table_gen from a PCF font: do not edit.\n");
    std::printf("#include \"drivers/text/font_table.h\"\n\n");
    std::printf("const FONT_TABLE_GLYPH %s_Glyphs[] = {\n", name.c_str());
    size_t count = 0;
    for (const auto &[cp, glyph] : read_encodings()) {
        if (glyph >= metrics.size() || glyph >= bitmaps.offsets.size()) fail("glyph index out of range");
        const METRIC &m = metrics[glyph];
        const int width = m.rsb - m.lsb;
        const int stride = (width + 8 * bitmaps.pad - 1) / (8 * bitmaps.pad) * bitmaps.pad;
        unsigned char cell[CELL_ROWS_MAX] = {};
        for (int r = 0; r < m.ascent + m.descent; r++)
            for (int c = 0; c < width; c++) {
                const int y = ascent - m.ascent + r, x = m.lsb + c;
                if (y >= 0 && y < rows && x >= 0 && x < 8 && pixel(bitmaps, glyph, stride, r, c)) cell[y] |= 0x80 >> x;
            }
        std::printf("    {0x%04X, {", cp);
        for (int r = 0; r < rows; r++) std::printf("%s0x%02X", r ? ", " : "", cell[r]);
        std::printf("}},\n");
        count++;
    }
    std::printf("};\n");
    std::printf("const FONT_TABLE %s = {.glyphs = %s_Glyphs, .count = %zu, .rows = %d};\n", name.c_str(), name.c_str(),
                count, rows);
    if (std::fclose(stdout) != 0 || std::rename(tmp.c_str(), out.c_str()) != 0) fail("cannot write " + out);
    return 0;
}
