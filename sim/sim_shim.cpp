// LD_PRELOAD device shim: makes the emulated device path exist inside the
// process and answers its open/ioctl/read/write/close from the model. Set up
// by vitrelune-sim through VITRELUNE_SIM_* variables; only the process that
// opened the device writes the screen, picture and event log.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <linux/gpio.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <csignal>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "base/message.h"
#include "runtime/clock.h"
#include "sim/sim_device.h"
#include "sim/sim_gif.h"
#include "sim/sim_node.h"
#include "sim/sim_output.h"
#include "sim/sim_shim_input.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))
// The optional third argument of open(): present only when a file may be created.
#define SHIM_OPEN_MODE(flags, mode)        \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list ap;                        \
        va_start(ap, flags);               \
        mode = mode_t(va_arg(ap, int));    \
        va_end(ap);                        \
    }

namespace {

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using close_fn = int (*)(int);
using ioctl_fn = int (*)(int, unsigned long, ...);
using read_fn = ssize_t (*)(int, void *, size_t);
using write_fn = ssize_t (*)(int, const void *, size_t);

struct REAL {
    open_fn open, open64;
    openat_fn openat, openat64;
    close_fn close;
    ioctl_fn ioctl;
    read_fn read;
    write_fn write;
};
// Found on first use, not in the constructor: another library's constructor
// may call in before the shim's own has run (libcap-ng's opens a file, so
// setpriv under the emulator did).
const REAL &real()
{
    static const REAL next = {
        reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open")),
        reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "open64")),
        reinterpret_cast<openat_fn>(dlsym(RTLD_NEXT, "openat")),
        reinterpret_cast<openat_fn>(dlsym(RTLD_NEXT, "openat64")),
        reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close")),
        reinterpret_cast<ioctl_fn>(dlsym(RTLD_NEXT, "ioctl")),
        reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read")),
        reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write")),
    };
    return next;
}

struct SETTINGS {
    std::string config, display, device, screen, png, log, input, i2c_also;
    std::string chip;  // an OLED on SPI: the GPIO chip that carries D/C and RESET
    std::string gif;
    std::string live, control;  // vitrelune-sim's own: the screen its view follows, its socket
    SIM_FAULTS faults;
    int busy_stuck = 0;  // controller 1..4 whose busy flag never clears; 0 none
    int gpio_held = -1;  // GPIO line another program holds; -1 none
    SIM_NODE node;       // the device node's owner, group and mode, when given
};
// Read at load time, which may come before this file's static initialisers.
SETTINGS &settings_store()
{
    static SETTINGS s;
    return s;
}
#define settings settings_store()

// The emulated hardware outlives every open/close: a display keeps its
// contents while nobody talks to it.
SIM_DEVICE *device = nullptr;
pid_t owner = 0;
int device_fd = -1;
int device_mode = 0;  // O_ACCMODE of the open
bool model_failed = false;
std::mutex lock;
int64_t overhead = 0;  // processor time the shim has spent, hidden from the model

// Processor time of the calling thread. The shim's own work is measured with
// it rather than with the wall clock: time the program spends descheduled or
// waiting for the lock passes for the module as it would for real hardware,
// so a loaded machine cannot make the model's clock lag the program's.
int64_t thread_cpu_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---------------------------------------------------------------- outputs

// State with destructors lives on the heap, created with the model and never
// freed: the shim's own teardown runs after static destructors.
struct RUNTIME {
    std::string log_buffer;
    std::thread flusher;
    SIM_INPUT_QUEUE input;
};
RUNTIME *rt = nullptr;
int log_fd = -1;
int screen_fd = -1;
int png_fd = -1;
int live_fd = -1;
int control_fd = -1;
SIM_GIF *gif = nullptr;  // ends, complete, when the outputs freeze or the program exits
// Once vitrelune-sim is about to stop the program, the outputs keep the
// screen shown until then; only the live view and the log follow the rest.
bool frozen = false;
// flush_outputs runs on the flusher and on the program's close(): one at a time.
std::mutex output_lock;
int64_t t0 = 0;
int64_t last_change = 0;  // real time of the last model activity
int64_t dirty_since = 0;  // real time the outputs became stale
bool dirty = false;
int wake[2] = {-1, -1};

void log_event(const SIM_EVENT &e)
{
    if (log_fd < 0) return;
    char line[400];
    int n = sim_event_json(e, t0, line, sizeof line - 1);
    line[n++] = '\n';
    rt->log_buffer.append(line, size_t(n));
}

void write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = real().write(fd, p, n);
        if (w <= 0 && errno != EINTR) return;
        if (w > 0) p += w, n -= size_t(w);
    }
}

// The module's state: the board of a character module, or an OLED.
template <typename MODULE>
void write_outputs(const MODULE *snapshot, int violations, int64_t shown_at)
{
    if (live_fd >= 0) sim_screen_write(snapshot, violations, live_fd);
    if (screen_fd >= 0 && !frozen) sim_screen_write(snapshot, violations, screen_fd);
    if (png_fd >= 0 && !frozen) sim_png_write(snapshot, png_fd);
    if (gif && !frozen) sim_gif_frame(gif, snapshot, shown_at);
}

// Takes a snapshot under the lock, renders it outside, so the program is
// held up only for the copy.
void flush_outputs()
{
    SIM_BOARD board;
    OLED_CONTROLLER oled;
    bool graphic;
    std::string pending;
    int violations;
    int64_t shown_at = clock_ns();  // the screen is new since its first change
    {
        std::lock_guard<std::mutex> g(lock);
        if (!device) return;
        graphic = device->wiring.panel == SIM_PANEL_OLED;
        if (graphic)
            oled = device->oled;
        else
            board = device->board;
        if (dirty) shown_at = dirty_since;
        pending.swap(rt->log_buffer);
        violations = sim_event_violations();
        dirty = false;
    }
    std::lock_guard<std::mutex> g(output_lock);
    if (graphic)
        write_outputs(&oled, violations, shown_at);
    else
        write_outputs(&board, violations, shown_at);
    if (log_fd >= 0) write_all(log_fd, pending.data(), pending.size());
}

// ---------------------------------------------------------------- set-up

std::string env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

void read_settings()
{
    settings.config = env("VITRELUNE_SIM_CONFIG");
    settings.display = env("VITRELUNE_SIM_DISPLAY");
    settings.device = env("VITRELUNE_SIM_DEVICE");
    settings.chip = env("VITRELUNE_SIM_CHIP");
    settings.screen = env("VITRELUNE_SIM_SCREEN");
    settings.png = env("VITRELUNE_SIM_PNG");
    settings.log = env("VITRELUNE_SIM_LOG");
    settings.input = env("VITRELUNE_SIM_INPUT");
    settings.gif = env("VITRELUNE_SIM_GIF");
    settings.live = env("VITRELUNE_SIM_LIVE");
    settings.control = env("VITRELUNE_SIM_CONTROL");
    for (int i = 0; i < Sim_Fault_Option_Count; i++)
        if (const char *value = getenv(Sim_Fault_Options[i].env))
            Sim_Fault_Options[i].parse(value, &settings.faults);  // vitrelune-sim checked it
    settings.i2c_also = env("VITRELUNE_SIM_I2C_ALSO");
    settings.busy_stuck = atoi(env("VITRELUNE_SIM_BUSY_STUCK").c_str());
    std::string held = env("VITRELUNE_SIM_GPIO_HELD");
    if (!held.empty()) settings.gpio_held = atoi(held.c_str());
    sim_node_parse(env("VITRELUNE_SIM_DEVICE_NODE"), &settings.node);  // numbers, checked by vitrelune-sim
}

__attribute__((constructor)) void shim_load()
{
    read_settings();
}

void flush_loop();
void mark_dirty(int64_t now);
bool dirty_now();

// The flusher thread blocks every signal. A signal sent to the process goes
// to any of its threads that does not block it; taken by the flusher, the
// program's handler would run beside its main thread, whose sleep then goes
// on as if nothing had arrived - the emulator would change how the program
// behaves.
void start_flusher()
{
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    rt->flusher = std::thread(flush_loop);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

int connect_control(const std::string &path)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        real().close(fd);
        fd = -1;
    }
    return fd;
}

// Built when the device is first opened, in the process that opens it.
bool build_model()
{
    running_foreground = 1;
    SIM_WIRING w;
    if (sim_wiring_load(settings.config.c_str(), settings.display, &w) < 0) return false;
    device = new SIM_DEVICE;
    rt = new RUNTIME;
    t0 = clock_ns();
    dev_init(device, w, t0);
    if (!dev_add_expanders(device, settings.i2c_also.c_str())) {
        message(0, "sim: --i2c-also '%s': expected ADDRESS[:MCP23008|:BH1750],... with free addresses",
                settings.i2c_also.c_str());
        return false;
    }
    device->faults = settings.faults;
    if (settings.busy_stuck >= 1 && settings.busy_stuck <= SIM_MAX_CONTROLLERS)
        device->board.ctrl[settings.busy_stuck - 1].busy_stuck = true;
    if (device->wiring.bus == SIM_BUS_GPIO || device->wiring.bus == SIM_BUS_SPI)
        gc_hold(&device->gpio, settings.gpio_held);
    owner = getpid();
    // Opened now: programs such as LCDd drop their privileges after start-up.
    if (!settings.log.empty())
        log_fd = real().open(settings.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!settings.screen.empty())
        screen_fd = real().open(settings.screen.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (!settings.png.empty()) png_fd = real().open(settings.png.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (!settings.live.empty()) live_fd = real().open(settings.live.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (!settings.gif.empty()) {
        int fd = real().open(settings.gif.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        gif = fd >= 0 ? sim_gif_open(fd) : nullptr;
    }
    control_fd = connect_control(settings.control);
    sim_event_set_sink(log_event);
    if (settings.faults.absent_ms >= 0) dev_absent(device, t0, settings.faults.absent_ms);
    if (pipe2(wake, O_CLOEXEC) == 0) start_flusher();
    return true;
}

// ---------------------------------------------------------------- input and flushing

int input_fd = -1;

// What the input did shows in the log at once, like the program's own work.
void mark_dirty_if_logged(size_t logged_before, int64_t now)
{
    if (rt->log_buffer.size() != logged_before) mark_dirty(now);
}

// Applies queued key presses at their time; returns ms until the next one.
int apply_input(int64_t now)
{
    std::lock_guard<std::mutex> g(lock);
    size_t logged = rt->log_buffer.size();
    int ms = shim_input_apply(&rt->input, device, now - overhead);
    mark_dirty_if_logged(logged, now);
    return ms;
}

void open_input()
{
    input_fd = real().open(settings.input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// A FIFO reads end-of-file each time its last writer goes; the next writer
// (another "echo key 1 press > FIFO") is heard only through a fresh open.
void read_input()
{
    char buf[256];
    ssize_t n = real().read(input_fd, buf, sizeof buf);
    if (n == 0) {
        real().close(input_fd);
        open_input();
    }
    if (n <= 0) return;
    std::lock_guard<std::mutex> g(lock);
    size_t logged = rt->log_buffer.size();
    int64_t now = clock_ns();
    shim_input_feed(&rt->input, device, buf, size_t(n), now - overhead);
    mark_dirty_if_logged(logged, now);
}

constexpr int64_t QUIET_NS = 5000000;    // write outputs once the bus has rested this long,
constexpr int64_t LATEST_NS = 50000000;  // or at the latest this long after the first change

// vitrelune-sim's "f": keep the outputs from the next settled screen on.
bool freeze_asked = false;

void read_control()
{
    char buf[16];
    ssize_t n = real().read(control_fd, buf, sizeof buf);
    if (n <= 0) {  // the tool has gone
        real().close(control_fd);
        control_fd = -1;
        return;
    }
    freeze_asked |= memchr(buf, 'f', size_t(n)) != nullptr;
}

void end_gif()
{
    if (gif) sim_gif_close(gif, clock_ns());
    gif = nullptr;
}

void freeze_outputs()
{
    {
        std::lock_guard<std::mutex> g(output_lock);
        frozen = true;
        end_gif();
    }
    freeze_asked = false;
    (void)!send(control_fd, "k", 1, MSG_NOSIGNAL);  // never a SIGPIPE for the program
}

void flush_loop()
{
    if (!settings.input.empty()) open_input();
    for (;;) {
        int64_t now = clock_ns();
        int timeout = apply_input(now);
        bool want_flush;
        {
            std::lock_guard<std::mutex> g(lock);
            want_flush = dirty;
            int64_t due = std::min(last_change + QUIET_NS, dirty_since + LATEST_NS);
            if (dirty && now < due) {
                int ms = int((due - now) / 1000000) + 1;
                timeout = timeout < 0 || ms < timeout ? ms : timeout;
                want_flush = false;
            }
        }
        if (want_flush) flush_outputs();
        // Right after a flush, or with nothing pending: a screen the program
        // has finished drawing, never one caught half-way.
        if (freeze_asked && (want_flush || !dirty_now())) {
            freeze_outputs();
            continue;
        }
        struct pollfd fds[3] = {{.fd = wake[0], .events = POLLIN, .revents = 0},
                                {.fd = control_fd, .events = POLLIN, .revents = 0},
                                {.fd = input_fd, .events = POLLIN, .revents = 0}};
        poll(fds, 3, timeout);
        if (fds[0].revents & POLLIN) {
            char c = 0;
            if (real().read(wake[0], &c, 1) == 1 && c == 'q') return;
        }
        if (control_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) read_control();
        if (input_fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) read_input();
    }
}

bool dirty_now()
{
    std::lock_guard<std::mutex> g(lock);
    return dirty;
}

void mark_dirty(int64_t now)
{
    last_change = now;
    if (dirty) return;
    dirty = true;
    dirty_since = now;
    char c = 'd';
    if (wake[1] >= 0) (void)!real().write(wake[1], &c, 1);
}

__attribute__((destructor)) void shim_unload()
{
    if (!device || getpid() != owner) return;
    if (rt->flusher.joinable()) {
        char c = 'q';
        (void)!real().write(wake[1], &c, 1);
        rt->flusher.join();
    }
    flush_outputs();
    std::lock_guard<std::mutex> g(output_lock);
    end_gif();
}

// ---------------------------------------------------------------- interception

int chip_fd = -1;  // an OLED on SPI: the GPIO chip's descriptor

bool ours(int fd)
{
    return fd >= 0 && fd == device_fd && getpid() == owner;
}

bool our_chip(int fd)
{
    return fd >= 0 && fd == chip_fd && getpid() == owner;
}

bool emulated_path(int dirfd, const char *path, const std::string &node)
{
    return path && !node.empty() && (dirfd == AT_FDCWD || path[0] == '/') && node == path && !model_failed;
}

// The model is built by the first open of either node.
bool have_model()
{
    if (device || build_model()) return true;
    model_failed = true;
    errno = ENODEV;
    return false;
}

int open_device(int flags)
{
    if (int e = sim_node_open_error(settings.node, flags)) {
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock);
    if (!have_model()) return -1;
    if (getpid() != owner || device_fd >= 0) {
        errno = EBUSY;  // one opener at a time
        return -1;
    }
    if (long e = dev_open(device, clock_ns() - overhead)) {
        errno = int(-e);
        return -1;
    }
    int fd = real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0) {
        device_fd = fd;
        device_mode = flags & O_ACCMODE;
    }
    return fd;
}

// The GPIO chip beside an SPI device: any number of opens, as the kernel
// allows, but one descriptor is followed at a time.
int open_chip(int flags)
{
    std::lock_guard<std::mutex> g(lock);
    if (!have_model()) return -1;
    if (getpid() != owner || chip_fd >= 0) {
        errno = EBUSY;
        return -1;
    }
    int fd = real().open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0) chip_fd = fd;
    return fd;
}

// Calls into the model hold the lock and run on model time: the real clock
// minus the processor time the shim itself has taken, so its own work never
// hides a driver's missing delay.
template <typename F>
long model_call(F call)
{
    int64_t entry = clock_ns();
    int64_t cpu_entry = thread_cpu_ns();
    long r;
    {
        std::lock_guard<std::mutex> g(lock);
        int64_t before = dev_changes(device);
        size_t logged = rt->log_buffer.size();
        r = call(entry - overhead);
        if (dev_changes(device) != before || rt->log_buffer.size() != logged) mark_dirty(entry);
        overhead += thread_cpu_ns() - cpu_entry;
    }
    if (r < 0) {
        errno = int(-r);
        return -1;
    }
    return r;
}

// ---------------------------------------------------------------- GPIO line requests

// A line request answers on a descriptor of its own, which outlives the
// chip's: the program may close the chip and keep driving its lines.
int gpio_request_fd[SIM_GPIO_REQUESTS + 1] = {-1, -1, -1, -1, -1};  // by request id

int gpio_request_id(int fd)
{
    if (fd < 0 || getpid() != owner) return 0;
    for (int id = 1; id <= SIM_GPIO_REQUESTS; id++)
        if (gpio_request_fd[id] == fd) return id;
    return 0;
}

// The chip granted request id: hand out a descriptor for it.
int gpio_grant(int id, void *arg)
{
    int fd = real().open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int64_t now = clock_ns();
        std::lock_guard<std::mutex> g(lock);
        dev_gpio_release(device, now - overhead, id);
        return -1;
    }
    gpio_request_fd[id] = fd;
    static_cast<gpio_v2_line_request *>(arg)->fd = fd;
    return 0;
}

int gpio_close(int fd, int id)
{
    model_call([&](int64_t t) {
        dev_gpio_release(device, t, id);
        return 0L;
    });
    gpio_request_fd[id] = -1;
    return real().close(fd);
}

// The emulated node shows itself to stat() while it is there, with its
// owner and mode: 0 or -1 (errno set) for it, 1 for any other path.
int node_stat(int dirfd, const char *path, struct stat *st)
{
    if (!emulated_path(dirfd, path, settings.device)) return 1;
    // A node absent at the start is so from the first look, which a start
    // may make before it opens anything.
    if (settings.faults.absent_ms >= 0 && !have_model()) return -1;
    bool gone;
    {
        std::lock_guard<std::mutex> g(lock);
        gone = device && dev_vanished(device, clock_ns() - overhead);
    }
    if (gone) {
        errno = ENOENT;
        return -1;
    }
    sim_node_stat(settings.node, st);
    return 0;
}

template <typename FN>
FN next_symbol(const char *name)
{
    return reinterpret_cast<FN>(dlsym(RTLD_NEXT, name));
}

int open_any(int dirfd, const char *path, int flags, mode_t mode, openat_fn at, open_fn plain)
{
    if (emulated_path(dirfd, path, settings.device)) return open_device(flags);
    if (emulated_path(dirfd, path, settings.chip)) return open_chip(flags);
    if (at) return at(dirfd, path, flags, mode);
    return plain(path, flags, mode);
}

}  // namespace

SHIM_EXPORT int open(const char *path, int flags, ...)
{
    SHIM_OPEN_MODE(flags, mode);
    return open_any(AT_FDCWD, path, flags, mode, nullptr, real().open);
}

SHIM_EXPORT int open64(const char *path, int flags, ...)
{
    SHIM_OPEN_MODE(flags, mode);
    return open_any(AT_FDCWD, path, flags, mode, nullptr, real().open64);
}

SHIM_EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    SHIM_OPEN_MODE(flags, mode);
    return open_any(dirfd, path, flags, mode, real().openat, nullptr);
}

SHIM_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
    SHIM_OPEN_MODE(flags, mode);
    return open_any(dirfd, path, flags, mode, real().openat64, nullptr);
}

SHIM_EXPORT int stat(const char *path, struct stat *st)
{
    if (int r = node_stat(AT_FDCWD, path, st); r <= 0) return r;
    static auto next = next_symbol<int (*)(const char *, struct stat *)>("stat");
    return next(path, st);
}

SHIM_EXPORT int lstat(const char *path, struct stat *st)
{
    if (int r = node_stat(AT_FDCWD, path, st); r <= 0) return r;
    static auto next = next_symbol<int (*)(const char *, struct stat *)>("lstat");
    return next(path, st);
}

SHIM_EXPORT int fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
    if (int r = node_stat(dirfd, path, st); r <= 0) return r;
    static auto next = next_symbol<int (*)(int, const char *, struct stat *, int)>("fstatat");
    return next(dirfd, path, st, flags);
}

// The fortified variants that _FORTIFY_SOURCE builds call.
SHIM_EXPORT int __open_2(const char *path, int flags)
{
    return open_any(AT_FDCWD, path, flags, 0, nullptr, real().open);
}

SHIM_EXPORT int __open64_2(const char *path, int flags)
{
    return open_any(AT_FDCWD, path, flags, 0, nullptr, real().open64);
}

SHIM_EXPORT int close(int fd)
{
    if (int id = gpio_request_id(fd)) return gpio_close(fd, id);
    if (our_chip(fd)) chip_fd = -1;
    if (ours(fd)) {
        {
            std::lock_guard<std::mutex> g(lock);
            dev_close(device);
            device_fd = -1;
        }
        flush_outputs();
    }
    return real().close(fd);
}

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (int id = gpio_request_id(fd))
        return int(model_call([&](int64_t t) { return dev_gpio_request_ioctl(device, t, id, request, arg); }));
    if (!ours(fd) && !our_chip(fd)) return real().ioctl(fd, request, arg);
    long r = model_call([&](int64_t t) {
        return our_chip(fd) ? dev_chip_ioctl(device, t, request, arg) : dev_ioctl(device, t, request, arg);
    });
    if (request == GPIO_V2_GET_LINE_IOCTL && r > 0) return gpio_grant(int(r), arg);
    return int(r);
}

SHIM_EXPORT ssize_t write(int fd, const void *buf, size_t n)
{
    if (!ours(fd)) return real().write(fd, buf, n);
    if (device_mode == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return model_call([&](int64_t t) { return dev_write(device, t, buf, n); });
}

SHIM_EXPORT ssize_t read(int fd, void *buf, size_t n)
{
    if (!ours(fd)) return real().read(fd, buf, n);
    if (device_mode == O_WRONLY) {
        errno = EBADF;
        return -1;
    }
    return model_call([&](int64_t t) { return dev_read(device, t, buf, n); });
}
