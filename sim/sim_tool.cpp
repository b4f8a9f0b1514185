// vitrelune-sim: runs a program with the display emulator preloaded, wired as
// the configuration's display section says, shows the display live in the
// terminal with the program's messages below it, stops the program when told
// to, and has the shim keep the outputs at the last screen before the stop.
//   vitrelune-sim -f my.conf [OPTION...] -- PROGRAM ARGS  (options: sim_options.h)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/message.h"
#include "sim/sim_options.h"
#include "sim/sim_port_doubts.h"
#include "sim/sim_view.h"
#include "sim/sim_wiring.h"

namespace {

// The device path the shim must answer for, from the display section, and
// what about it a real bus would refuse.
// The device paths the shim must answer for (an SPI device and its GPIO
// chip), from the display section, and what about them a real bus would
// refuse.
struct NODES {
    std::string device, chip;
};

bool wiring_device(const SIM_OPTIONS &o, NODES *nodes, std::vector<std::string> *doubts)
{
    SIM_WIRING w;
    bool ok = sim_wiring_load(o.config.c_str(), o.display, &w) == 0;
    nodes->device = w.port;
    nodes->chip = w.chip;
    if (ok) *doubts = sim_port_doubts(w);
    return ok;
}

std::string shim_path()
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, size_t(n)) : std::string(".");
    return dir.substr(0, dir.rfind('/')) + "/libvitrelune-sim-shim.so";
}

std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path;
}

// The tool's private files: the live screen the view follows (with a
// view), the shim's control socket.
struct PRIVATE {
    std::string dir, live, control;
};

void set_environment(const SIM_OPTIONS &o, const NODES &nodes, const PRIVATE &own)
{
    std::string preload = shim_path();
#ifdef VITRELUNE_SIM_PRELOAD_FIRST
    preload = std::string(VITRELUNE_SIM_PRELOAD_FIRST) + ":" + preload;
#endif
    if (const char *old = getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("VITRELUNE_SIM_CONFIG", absolute(o.config).c_str(), 1);
    setenv("VITRELUNE_SIM_DEVICE", nodes.device.c_str(), 1);
    if (!nodes.chip.empty()) setenv("VITRELUNE_SIM_CHIP", nodes.chip.c_str(), 1);
    const struct {
        const char *name;
        std::string value;
    } vars[] = {{"VITRELUNE_SIM_SCREEN", absolute(o.screen)},
                {"VITRELUNE_SIM_PNG", absolute(o.png)},
                {"VITRELUNE_SIM_LOG", absolute(o.log)},
                {"VITRELUNE_SIM_INPUT", absolute(o.input)},
                {"VITRELUNE_SIM_GIF", absolute(o.gif)},
                {"VITRELUNE_SIM_DISPLAY", o.display},
                {"VITRELUNE_SIM_LIVE", own.live},
                {"VITRELUNE_SIM_CONTROL", own.control}};
    for (const auto &v : vars)
        if (!v.value.empty()) setenv(v.name, v.value.c_str(), 1);
    for (const auto &[name, value] : o.shim_env) setenv(name.c_str(), value.c_str(), 1);
}

// ---------------------------------------------------------------- live view

std::string read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "r");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// False once the terminal has gone: a hung-up terminal answers EIO.
bool draw_live(const SIM_VIEW &view, const std::string &screen_file)
{
    struct winsize ws = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) < 0 || ws.ws_row == 0) ws.ws_row = 24, ws.ws_col = 80;
    std::string frame = sim_view_render(&view, read_file(screen_file), ws.ws_row, ws.ws_col);
    fputs(frame.c_str(), stdout);
    bool gone = fflush(stdout) != 0 && (errno == EIO || errno == ENXIO);
    clearerr(stdout);
    return !gone;
}

// ---------------------------------------------------------------- control of the shim

// The shim of the process that opened the device connects here. Told "f", it
// stops updating the outputs once the bus has settled and answers "k": then
// the program may be signalled, and its good-bye reaches only the live view.
int control_listen(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || listen(fd, 4) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

constexpr int FREEZE_WAIT_MS = 2000;  // a shim answers within one flush; more means it is stuck
constexpr int GRACE_S = 5;            // from SIGTERM to SIGKILL when the tool stops the program

struct SUPERVISOR {
    pid_t child = -1;
    bool live = false, final = false;
    std::string live_file;
    int sfd = -1, ifd = -1, tfd = -1, listen_fd = -1, out_fd = -1;
    std::vector<int> shims;  // accepted connections; a re-executed program connects anew
    SIM_VIEW view;
    bool stopping = false;
    bool hung_up = false;  // the terminal went away: the tool ends as on Ctrl-C
    int status = 0;
};

void accept_shims(SUPERVISOR *s)
{
    int fd;
    while (s->listen_fd >= 0 && (fd = accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
        s->shims.push_back(fd);
}

// Asks every connected shim to keep its outputs as they are now.
void freeze_outputs(SUPERVISOR *s)
{
    accept_shims(s);
    for (int fd : s->shims) {
        if (send(fd, "f", 1, MSG_NOSIGNAL) != 1)  // a shim gone with its image: no SIGPIPE
            continue;
        struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
        char answer = 0;
        if (poll(&p, 1, FREEZE_WAIT_MS) > 0) (void)!read(fd, &answer, 1);
    }
}

void arm_timer(int tfd, double seconds)
{
    struct itimerspec t = {};
    t.it_value.tv_sec = time_t(seconds);
    t.it_value.tv_nsec = long((seconds - double(t.it_value.tv_sec)) * 1e9);
    if (t.it_value.tv_sec == 0 && t.it_value.tv_nsec == 0) t.it_value.tv_nsec = 1;
    timerfd_settime(tfd, 0, &t, nullptr);
}

// The first stop ends the program in order: outputs kept, then the signal,
// then SIGKILL if it does not end within the grace time. The signals go to
// the program's whole group, as a Ctrl-C would: a wrapper such as time(1)
// or a shell must not leave the daemon it started running.
void stop_program(SUPERVISOR *s, int sig)
{
    if (s->stopping) {
        kill(-s->child, sig);
        return;
    }
    s->stopping = true;
    if (!s->final) freeze_outputs(s);
    kill(-s->child, sig);
    arm_timer(s->tfd, GRACE_S);
}

void on_timer(SUPERVISOR *s)
{
    uint64_t expirations;
    (void)!read(s->tfd, &expirations, sizeof expirations);
    if (s->stopping)
        kill(-s->child, SIGKILL);
    else
        stop_program(s, SIGTERM);
}

// The terminal the live view draws to has hung up (closed, the ssh session
// dropped): nothing can be shown any more, so the program is stopped as a
// Ctrl-C would, and the tool says why in its exit status.
void hang_up(SUPERVISOR *s)
{
    if (s->hung_up) return;
    s->hung_up = true;
    s->live = false;
    stop_program(s, SIGTERM);
}

void redraw(SUPERVISOR *s)
{
    if (s->live && !draw_live(s->view, s->live_file)) hang_up(s);
}

void on_output(SUPERVISOR *s)
{
    char buf[4096];
    ssize_t n = read(s->out_fd, buf, sizeof buf);
    if (n <= 0) {
        close(s->out_fd);
        s->out_fd = -1;
        return;
    }
    sim_view_feed(&s->view, buf, size_t(n));
    redraw(s);
}

// Returns true once the program has ended.
bool on_signal(SUPERVISOR *s)
{
    signalfd_siginfo si;
    if (read(s->sfd, &si, sizeof si) != sizeof si) return false;
    int sig = int(si.ssi_signo);
    if (sig == SIGCHLD) return waitpid(s->child, &s->status, WNOHANG) == s->child;
    if (sig == SIGHUP && si.ssi_code == SI_KERNEL)  // the terminal hung up
        hang_up(s);
    else if (sig == SIGHUP)  // sent by someone: a restart, not the end
        kill(s->child, sig);
    else
        stop_program(s, sig);
    return false;
}

int exit_code(const SUPERVISOR &s)
{
    if (s.hung_up) return 128 + SIGHUP;
    return WIFEXITED(s.status) ? WEXITSTATUS(s.status) : 128 + WTERMSIG(s.status);
}

// The signals the tool handles through its signalfd. They are blocked before
// the fork: a program that ends at once would otherwise send its SIGCHLD
// before the tool listens, and the tool would wait for ever.
sigset_t supervised_signals(void)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    return set;
}

// Forwards signals to the program, redraws when the shim replaces the live
// screen or the program writes a line, stops the program when its time is up,
// and ends with it.
int supervise(SUPERVISOR *s, double seconds)
{
    sigset_t set = supervised_signals();
    s->sfd = signalfd(-1, &set, SFD_CLOEXEC);
    s->tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (seconds > 0) arm_timer(s->tfd, seconds);
    if (s->live) {
        s->ifd = inotify_init1(IN_CLOEXEC);
        std::string dir = s->live_file.substr(0, s->live_file.rfind('/'));
        if (s->ifd >= 0) inotify_add_watch(s->ifd, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
        redraw(s);
    }
    for (;;) {
        // A terminal reports its hang-up as POLLHUP without being asked.
        int tty = s->live ? STDOUT_FILENO : -1;
        struct pollfd fds[6] = {
            {.fd = s->sfd, .events = POLLIN, .revents = 0},       {.fd = s->tfd, .events = POLLIN, .revents = 0},
            {.fd = s->ifd, .events = POLLIN, .revents = 0},       {.fd = s->out_fd, .events = POLLIN, .revents = 0},
            {.fd = s->listen_fd, .events = POLLIN, .revents = 0}, {.fd = tty, .events = 0, .revents = 0}};
        if (poll(fds, 6, -1) < 0 && errno != EINTR) break;
        if (fds[5].revents & (POLLHUP | POLLERR)) hang_up(s);
        if (fds[4].revents & POLLIN) accept_shims(s);
        if (fds[2].revents & POLLIN) {
            char buf[4096];
            (void)!read(s->ifd, buf, sizeof buf);
            redraw(s);
        }
        if (fds[3].revents & (POLLIN | POLLHUP)) on_output(s);
        if (fds[1].revents & POLLIN) on_timer(s);
        if ((fds[0].revents & POLLIN) && on_signal(s)) break;
    }
    return exit_code(*s);
}

// What is left of the program's output once it has ended; its own children
// may still hold the pipe, so only what is there now.
void drain_output(SUPERVISOR *s)
{
    if (s->out_fd < 0) return;
    fcntl(s->out_fd, F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = read(s->out_fd, buf, sizeof buf)) > 0) sim_view_feed(&s->view, buf, size_t(n));
    redraw(s);
}

[[noreturn]] void run_program(const SIM_OPTIONS &o, const sigset_t &signals, int out)
{
    // A group of its own: the terminal's Ctrl-C reaches the tool alone, which
    // keeps the outputs before it passes the signal on.
    setpgid(0, 0);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    // A wrapper's shell starts the tool in the background with Ctrl-C and
    // Ctrl-\ ignored; the program must still end on them as a user expects.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    execvp(o.program[0], o.program.data());
    fprintf(stderr, "vitrelune-sim: cannot run %s: %s\n", o.program[0], strerror(errno));
    _exit(127);
}

// The tool's private directory and what goes in it, and the outputs the
// shim is told of; false when there is no directory to be had.
bool prepare(SIM_OPTIONS *o, SUPERVISOR *s, PRIVATE *own)
{
    char tmpdir[] = "/tmp/vitrelune-sim-XXXXXX";
    if (!mkdtemp(tmpdir)) {
        fprintf(stderr, "vitrelune-sim: cannot create a directory in /tmp: %s\n", strerror(errno));
        return false;
    }
    own->dir = tmpdir;
    own->control = own->dir + "/control";
    s->live = !o->quiet && isatty(STDOUT_FILENO);
    s->final = o->final;
    if (s->live)
        own->live = s->live_file = own->dir + "/live.txt";
    else if (o->screen.empty() && !o->quiet)  // printed at the end
        o->screen = own->dir + "/screen.txt";
    if (!o->log.empty()) close(open(o->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    s->listen_fd = control_listen(own->control);
    return true;
}

// What a real bus would refuse: in the live view among the program's
// messages, since a redraw would wipe it from the terminal.
void tell_doubts(SUPERVISOR *s, const std::vector<std::string> &doubts)
{
    for (const std::string &d : doubts)
        if (s->live)
            sim_view_note(&s->view, "vitrelune-sim: " + d);
        else
            fprintf(stderr, "vitrelune-sim: %s\n", d.c_str());
}

// Forks the program, its output through a pipe to the live view when there
// is one; the exit code once it has ended.
int run(const SIM_OPTIONS &o, SUPERVISOR *s)
{
    int out[2] = {-1, -1};
    if (s->live && pipe2(out, O_CLOEXEC) == 0) s->out_fd = out[0];
    sigset_t signals = supervised_signals();
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    s->child = fork();
    if (s->child == 0) run_program(o, signals, out[1]);
    if (out[1] >= 0) close(out[1]);
    if (s->child < 0) return 1;
    setpgid(s->child, s->child);
    int code = supervise(s, o.seconds);
    if (s->live)
        drain_output(s);
    else if (!o.quiet && !s->hung_up)
        fputs(sim_view_framed(read_file(absolute(o.screen))).c_str(), stdout);
    return code;
}

}  // namespace

int main(int argc, char **argv)
{
    SIM_OPTIONS o;
    std::string error;
    if (!sim_options_parse(argc, argv, &o, &error)) {
        fprintf(stderr, "vitrelune-sim: %s\n%sTry 'vitrelune-sim --help'.\n", error.c_str(),
                sim_options_usage().c_str());
        return 2;
    }
    if (o.help) {
        fputs(sim_options_help().c_str(), stdout);
        return 0;
    }
    running_foreground = 1;
    NODES nodes;
    std::vector<std::string> doubts;
    if (!wiring_device(o, &nodes, &doubts)) return 2;
    SUPERVISOR s;
    PRIVATE own;
    if (!prepare(&o, &s, &own)) return 1;
    tell_doubts(&s, doubts);
    set_environment(o, nodes, own);
    int code = run(o, &s);
    std::error_code ignored;
    std::filesystem::remove_all(own.dir, ignored);
    return code;
}
