// Picture driver: keys, the rate limit, libpng loaded at start, the file
// written beside its place and renamed over it.
#include "drivers/image/drv_image.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/generic/drv_generic_graphic.h"
#include "runtime/clock.h"
#include "runtime/timer.h"

const char *drv_image_libpng = "libpng16.so.16";

namespace {

constexpr const char *NAME = "image";
constexpr int RATE_DEFAULT = 2;
constexpr int RATE_MAX = 50;
constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr unsigned char LIT = 255, DARK = 0;

using write_fn = int (*)(png_imagep, FILE *, int, const void *, png_int_32, const void *);

struct STATE {
    std::string file;
    int cols = 0, rows = 0;  // Size, cells
    int rate = RATE_DEFAULT;
    int width = 0, height = 0;  // the picture
    void *library = nullptr;
    write_fn write = nullptr;
    std::vector<unsigned char> pixels;
    bool dirty = false, pending = false;
    int64_t written_ns = 0;  // the last picture; 0 none yet
    std::string temporary;   // kept to spare an allocation a picture
    mode_t mode = 0;         // as a file the daemon creates: the umask decides who may read it
};
STATE I;
// Each start is a session of its own; a timer of an earlier one does nothing.
uintptr_t Session = 0;

// ---------------------------------------------------------------- keys

int read_size(const char *section)
{
    CFG_TEXT text = cfg_text(section, "Size", "20x4");
    char rest = 0;
    if (text && sscanf(text.get(), "%dx%d%c", &I.cols, &I.rows, &rest) == 2 && I.cols > 0 && I.rows > 0 &&
        I.cols <= 256 && I.rows <= 256)
        return 0;
    CFG_PLACE place(section, "Size");
    message(0, "%s: bad %s.Size '%s' from %s, should be columns x rows of cells such as '20x4'", NAME, section,
            text ? text.get() : "", cfg_source());
    return -1;
}

int read_file(const char *section)
{
    CFG_TEXT file = cfg_text(section, "File", output != nullptr ? output : "");
    I.file = file ? file.get() : "";
    CFG_PLACE place(section, "File");
    if (I.file.empty()) {
        message(0, "%s: no picture file: set %s.File or give -o <output-file>", NAME, section);
        return -1;
    }
    // The picture is written beside the file: its folder must be there.
    const size_t slash = I.file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : I.file.substr(0, slash);
    struct stat st = {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    message(0, "%s: cannot write the picture %s: %s", NAME, I.file.c_str(), strerror(errno == 0 ? ENOTDIR : errno));
    return -1;
}

GRAPHIC_SETUP graphic_setup(void)
{
    return GRAPHIC_SETUP{
        .width = 0, .height = 0, .cols = I.cols, .rows = I.rows, .panel_turns_180 = false, .pixelshift_default = 0};
}

// Every key a start reads before it loads the library; 0 or -1.
int configure(const char *section)
{
    I = STATE{};
    if (read_size(section) < 0 || read_file(section) < 0 ||
        cfg_number(section, "Rate", RATE_DEFAULT, 1, RATE_MAX, &I.rate) < 0)
        return -1;
    return drv_generic_graphic_init(section, NAME, graphic_setup(), true);
}

// ---------------------------------------------------------------- the file

int load_libpng(void)
{
    I.library = dlopen(drv_image_libpng, RTLD_NOW | RTLD_LOCAL);
    if (I.library != nullptr) I.write = reinterpret_cast<write_fn>(dlsym(I.library, "png_image_write_to_stdio"));
    if (I.write != nullptr) return 0;
    message(0, "%s: cannot load %s: %s (it comes with Debian's libpng16-16 package)", NAME, drv_image_libpng,
            dlerror());
    if (I.library != nullptr) dlclose(I.library);
    I.library = nullptr;
    return -1;
}

bool write_png(FILE *f)
{
    for (int y = 0; y < I.height; y++)
        for (int x = 0; x < I.width; x++)
            I.pixels[size_t(y) * I.width + x] = drv_generic_graphic_pixel(x, y) ? LIT : DARK;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(I.width);
    image.height = png_uint_32(I.height);
    image.format = PNG_FORMAT_GRAY;
    const bool ok = I.write(&image, f, 0, I.pixels.data(), 0, nullptr) != 0;
    if (!ok) errno = EIO;
    return ok;
}

// Written beside the file and renamed over it, so a reader (a web server)
// never sees half a picture.
void write_picture(void)
{
    I.dirty = false;
    I.written_ns = clock_ns();
    I.temporary = I.file + ".XXXXXX";
    const int fd = mkostemp(I.temporary.data(), O_CLOEXEC);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    bool ok = f != nullptr && fchmod(fd, I.mode) == 0 && write_png(f);
    const int err = errno;
    if (f != nullptr)
        ok = fclose(f) == 0 && ok;
    else if (fd >= 0)
        close(fd);
    if (ok && rename(I.temporary.c_str(), I.file.c_str()) == 0) return;
    message(0, "%s: cannot write the picture %s: %s", NAME, I.file.c_str(), strerror(ok ? errno : err));
    if (fd >= 0) unlink(I.temporary.c_str());
}

void picture_tick(void *session)
{
    if (reinterpret_cast<uintptr_t>(session) != Session) return;
    I.pending = false;
    if (I.dirty) write_picture();
}

// The layer's blit: a picture at once, or when the last is 1/Rate s old.
void image_blit(int, int, int, int)
{
    I.dirty = true;
    if (I.pending) return;
    const int64_t due = I.written_ns == 0 ? 0 : I.written_ns + NS_PER_S / I.rate - clock_ns();
    I.pending = true;
    timer_add(picture_tick, reinterpret_cast<void *>(Session), due > 0 ? int((due + 999'999) / 1'000'000) : 0, 1);
}

// ---------------------------------------------------------------- start, stop

int fail(void)
{
    drv_generic_graphic_quit();
    drv_generic_graphic_real_blit = nullptr;
    if (I.library != nullptr) dlclose(I.library);
    I = STATE{};
    DROWS = DCOLS = XRES = YRES = 0;
    return -1;
}

int drv_image_init(const char *section, int quiet)
{
    (void)quiet;  // a picture has no greeting to skip
    if (configure(section) < 0 || load_libpng() < 0) return fail();
    if (drv_generic_graphic_init(section, NAME, graphic_setup(), false) < 0) return fail();
    I.width = drv_generic_graphic_width();
    I.height = drv_generic_graphic_height();
    I.pixels.assign(size_t(I.width) * I.height, DARK);
    I.temporary.reserve(I.file.size() + 8);
    const mode_t mask = umask(0);  // mkostemp makes 0600 whatever the umask
    umask(mask);
    I.mode = 0666 & ~mask;
    Session++;
    drv_generic_graphic_real_blit = image_blit;
    drv_generic_graphic_register_classes();
    message(1, "%s: %dx%d cells of %dx%d, %dx%d pixels to %s, at most %d a second", NAME, DCOLS, DROWS, XRES, YRES,
            I.width, I.height, I.file.c_str(), I.rate);
    image_blit(0, 0, I.width, I.height);  // a dark picture at once, so the file is there
    return 0;
}

int drv_image_check(const char *section)
{
    if (configure(section) < 0) return fail();
    drv_generic_graphic_register_classes();
    return 0;
}

// The last change is not lost to the rate limit.
int drv_image_quit(int quiet)
{
    (void)quiet;
    if (I.dirty && I.write != nullptr) write_picture();
    Session++;
    fail();
    return 0;
}

}  // namespace

DRIVER drv_image = {
    .name = "image",
    .list = nullptr,
    .init = drv_image_init,
    .quit = drv_image_quit,
    .check = drv_image_check,
};
