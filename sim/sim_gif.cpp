#include "sim/sim_gif.h"

#include <algorithm>
#include <gif_lib.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_output.h"

namespace {

constexpr int64_t CS = 10000000;         // GIF delays count hundredths of a second
constexpr int64_t SHORTEST_NS = 2 * CS;  // viewers show shorter delays as 0.1 s
constexpr int LONGEST_CS = 65535;        // what the delay field holds

}  // namespace

struct SIM_GIF {
    GifFileType *file = nullptr;
    bool started = false;  // header and screen descriptor written
    bool failed = false;
    SIM_PICTURE shown;    // what a viewer shows after the frames written so far
    SIM_PICTURE pending;  // the newest screen: written once its end is known
    bool has_pending = false;
    int64_t origin = 0;  // when the first screen appeared
    int64_t pending_at = 0;
    int64_t written_cs = 0;  // the delays written so far, summed
};

namespace {

bool start(SIM_GIF *g, const SIM_PICTURE &p)
{
    GifColorType colours[8] = {};
    for (int i = 0; i < SIM_PICTURE_COLOURS; i++)
        colours[i] = {sim_picture_palette[i][0], sim_picture_palette[i][1], sim_picture_palette[i][2]};
    ColorMapObject *map = GifMakeMapObject(8, colours);
    EGifSetGifVersion(g->file, true);
    bool ok = map && EGifPutScreenDesc(g->file, p.width, p.height, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever, as the display does.
    static const unsigned char loop[3] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(g->file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(g->file, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(g->file, 3, loop) == GIF_OK && EGifPutExtensionTrailer(g->file) == GIF_OK;
    g->shown.width = p.width;
    g->shown.height = p.height;
    g->shown.pixels.assign(p.pixels.size(), 0xFF);  // differs from every pixel: the first frame is whole
    g->started = true;
    return ok;
}

struct BOX {
    int left, top, width, height;
};

// The rectangle in which next differs from what is shown; 1x1 when nothing
// does, as a frame that only adds time.
BOX changed(const SIM_PICTURE &shown, const SIM_PICTURE &next)
{
    int x0 = next.width, y0 = next.height, x1 = -1, y1 = -1;
    for (int y = 0; y < next.height; y++)
        for (int x = 0; x < next.width; x++) {
            size_t i = size_t(y) * next.width + x;
            if (shown.pixels[i] != next.pixels[i]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool put_frame(SIM_GIF *g, const SIM_PICTURE &p, int delay_cs)
{
    GraphicsControlBlock gcb = {.DisposalMode = DISPOSE_DO_NOT,
                                .UserInputFlag = false,
                                .DelayTime = delay_cs,
                                .TransparentColor = NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    BOX b = changed(g->shown, p);
    if (EGifPutExtension(g->file, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_OK ||
        EGifPutImageDesc(g->file, b.left, b.top, b.width, b.height, false, nullptr) != GIF_OK)
        return false;
    std::vector<GifPixelType> line(size_t(b.width));
    for (int y = b.top; y < b.top + b.height; y++) {
        const uint8_t *row = &p.pixels[size_t(y) * p.width + b.left];
        std::copy(row, row + b.width, line.begin());
        if (EGifPutLine(g->file, line.data(), b.width) != GIF_OK) return false;
    }
    g->shown.pixels = p.pixels;
    return true;
}

// Writes the pending screen, shown until end_ns. Delays are rounded on the
// time since the first screen, so rounding never adds up over a long run.
void flush_pending(SIM_GIF *g, int64_t end_ns)
{
    if (!g->has_pending || g->failed) return;
    int64_t end_cs = (end_ns - g->origin + CS / 2) / CS;
    int64_t delay = std::max<int64_t>(end_cs - g->written_cs, 2);
    for (bool first = true; delay > 0 && !g->failed; first = false) {
        int part = int(std::min<int64_t>(delay, LONGEST_CS));
        g->failed = !put_frame(g, first ? g->pending : g->shown, part);
        g->written_cs += part;
        delay -= part;
    }
    g->has_pending = false;
}

}  // namespace

SIM_GIF *sim_gif_open(int fd)
{
    int error = 0;
    GifFileType *file = EGifOpenFileHandle(fd, &error);
    if (!file) {
        close(fd);
        return nullptr;
    }
    SIM_GIF *g = new SIM_GIF;
    g->file = file;
    return g;
}

namespace {

void add_frame(SIM_GIF *g, SIM_PICTURE p, int64_t t_ns)
{
    if (!g->started) {
        g->failed = !start(g, p);
        g->origin = t_ns;
    }
    const SIM_PICTURE &latest = g->has_pending ? g->pending : g->shown;
    if (g->failed || p.pixels == latest.pixels) return;
    // A screen shown for less than a viewer can show gives way to the next.
    if (g->has_pending && t_ns - g->pending_at < SHORTEST_NS) {
        g->pending = std::move(p);
        return;
    }
    flush_pending(g, t_ns);
    g->pending = std::move(p);
    g->pending_at = t_ns;
    g->has_pending = true;
}

}  // namespace

void sim_gif_frame(SIM_GIF *g, const SIM_BOARD *b, int64_t t_ns)
{
    SIM_PICTURE p;
    sim_picture(b, &p);
    add_frame(g, std::move(p), t_ns);
}

void sim_gif_frame(SIM_GIF *g, const OLED_CONTROLLER *c, int64_t t_ns)
{
    SIM_PICTURE p;
    sim_picture(c, &p);
    add_frame(g, std::move(p), t_ns);
}

int sim_gif_close(SIM_GIF *g, int64_t t_ns)
{
    flush_pending(g, t_ns);
    int error = 0;
    bool ok = !g->failed && g->started;
    ok = EGifCloseFile(g->file, &error) == GIF_OK && ok;
    delete g;
    return ok ? 0 : -1;
}
