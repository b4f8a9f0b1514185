#include "daemon/vitrelune.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/cfg.h"
#include "clients/clients_server.h"
#include "daemon/check.h"
#include "daemon/privileges.h"
#include "base/message.h"
#include "base/pid.h"
#include "base/shell.h"
#include "drivers/drv.h"
#include "expr/expression.h"
#include "expr/plugin.h"
#include "plugins/plugin_fifo.h"
#include "runtime/fdwatch.h"
#include "runtime/qprintf.h"
#include "runtime/thread.h"
#include "runtime/timer.h"
#include "widgets/layout.h"
#include "widgets/widget_timer.h"

namespace {

const char *const BANNER = "Vitrelune " VITRELUNE_VERSION;
const char *const ATTRIBUTION = "Written by the vitrelune developers; free software, without any warranty.";

const char *const HELP[] = {
    "usage:",
    " vitrelune [-h]",
    " vitrelune [-l]",
    " vitrelune [-c key=value] [-i] [-f config-file] [-v] [-p pid-file]",
    " vitrelune [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]",
    " vitrelune [-c key=value] -t [-f config-file]",
    "",
    "options:",
    "  -h               help",
    "  -l               list available display drivers",
    "  -c <key>=<value> overwrite entries from the config-file",
    "  -i               enter interactive mode (after display initialisation)",
    "  -ii              enter interactive mode (before display initialisation)",
    "  -f <config-file> use configuration from <config-file> instead of /etc/vitrelune.conf",
    "  -v               generate info messages",
    "  -vv              generate debugging messages",
    "  -p <pid-file>    specify a different pid-file location (default is /var/run/vitrelune.pid)",
    "  -F               do not fork and detach (run in foreground)",
    "  -o <output-file> write picture to file (raster driver only)",
    "  -q               suppress startup and exit splash screen",
    "  -t               check the configuration and exit",
};

// What a restart executes: a private copy taken before option parsing.
char **my_argv = nullptr;
volatile sig_atomic_t got_signal = 0;

// The entry point's locals, handed between the start-up steps.
struct STARTUP {
    const char *cfg_file;
    const char *pid_file;
    int quiet;
    int interactive;
    bool check;        // -t
    char section[32];  // "Display:" and the name, cut at 31 characters
    CFG_TEXT driver;
    bool restarted;  // re-executed by a detached daemon on SIGHUP
    bool switching;  // started as root with User: leaves root before the layout runs
    ACCOUNT account;
};

// Set by a step that ends the program; RUNNING lets start-up go on.
constexpr int RUNNING = -1;

void save_argv(int argc, char *argv[])
{
    my_argv = static_cast<char **>(calloc(argc + 1, sizeof(char *)));
    for (int i = 0; i < argc; ++i) my_argv[i] = strdup(argv[i]);
}

void free_argv(void)
{
    for (char **arg = my_argv; arg && *arg; ++arg) free(*arg);
    free(my_argv);
    my_argv = nullptr;
}

void print_banner(void)
{
    printf("%s\n%s\n\n", BANNER, ATTRIBUTION);
}

int usage(void)
{
    print_banner();
    for (const char *line : HELP) printf("%s\n", line);
    return 0;
}

int list(void)
{
    print_banner();
    drv_list();
    printf("\n");
    plugin_list();
    printf("\n");
    return 0;
}

// ---------------------------------------------------------------- options

// The two long options every program answers: --help as -h, --version with
// the banner line alone.
constexpr int VERSION_OPTION = 256;
const struct option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {nullptr, 0, nullptr, 0},
};

int parse_options(int argc, char *argv[], STARTUP *st)
{
    int c;
    optind = 0;  // a whole new scan, also when the entry runs again in one process
    while ((c = getopt_long(argc, argv, "c:Ff:hilo:qtvp:", LONG_OPTIONS, nullptr)) != -1) {
        switch (c) {
        case VERSION_OPTION:
            printf("%s\n", BANNER);
            return 0;
        case 'c':
            if (cfg_cmd(optarg) < 0) {
                fprintf(stderr, "%s: illegal argument -c '%s'\n", argv[0], optarg);
                return 2;
            }
            break;
        case 'F':
            running_foreground++;
            break;
        case 'f':
            st->cfg_file = optarg;
            break;
        case 'h':
            return usage();
        case 'i':
            st->interactive++;
            break;
        case 'l':
            return list();
        case 'o':
            output = optarg;
            break;
        case 'p':
            st->pid_file = optarg;
            break;
        case 'q':
            st->quiet++;
            break;
        case 't':
            st->check = true;
            break;
        case 'v':
            verbose_level++;
            break;
        default:
            return 2;  // getopt has said what was wrong
        }
    }
    if (optind < argc) {
        fprintf(stderr, "%s: illegal option %s\n", argv[0], argv[optind]);
        return 2;
    }
    return RUNNING;
}

// ---------------------------------------------------------------- start-up

bool section_exists(const char *section)
{
    CFG_TEXT keys(cfg_list(section));
    return keys && *keys;
}

// Reads Display and its section's Driver. RUNNING or 1.
int find_display(STARTUP *st)
{
    CFG_TEXT display = cfg_text(nullptr, "Display", nullptr);
    CFG_PLACE place(nullptr, "Display");
    if (!display || !*display) {
        if (!cfg_empty_text(nullptr, "Display")) message(0, "missing 'Display' entry in %s!", cfg_source());
        return 1;
    }
    qprintf(st->section, sizeof(st->section), "Display:%s", display.get());
    if (!section_exists(st->section)) {
        message(0, "missing '%s.Driver' entry in %s! There is no section 'Display %s { ... }'", st->section,
                cfg_source(), st->section + strlen("Display:"));
        return 1;
    }
    st->driver = cfg_text(st->section, "Driver", nullptr);
    if (!st->driver || !*st->driver) {
        CFG_PLACE driver(st->section, "Driver");
        if (!cfg_empty_text(st->section, "Driver"))
            message(0, "missing '%s.Driver' entry in %s!", st->section, cfg_source());
        return 1;
    }
    return RUNNING;
}

// The layout's name, or null after reporting that there is none; the
// section itself is examined when the layout is loaded.
CFG_TEXT find_layout(void)
{
    CFG_TEXT layout = cfg_text(nullptr, "Layout", nullptr);
    if (layout && *layout) return layout;
    CFG_PLACE place(nullptr, "Layout");
    if (!cfg_empty_text(nullptr, "Layout")) message(0, "missing 'Layout' entry in %s!", cfg_source());
    return nullptr;
}

// A layout the start would not get past, found before the display is touched.
bool layout_missing(void)
{
    CFG_TEXT layout = find_layout();
    if (!layout) return true;
    if (section_exists((std::string("Layout:") + layout.get()).c_str())) return false;
    return layout_init(layout.get()) != 0;  // reports the missing section
}

// Logs a failed system call as "what failed: %s" with its error text; 1.
int fail_errno(const char *format) __attribute__((format(printf, 1, 0)));
int fail_errno(const char *format)
{
    message(0, format, strerror(errno));
    return 1;
}

// Double fork so the daemon is no session leader and can never regain a
// controlling terminal. The parents leave at once, without running exit
// handlers that could tear down what the plugins set up for the daemon.
// RUNNING in the daemon, 1 on failure.
int detach(void)
{
    message(2, "vitrelune: going background...");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return fail_errno("fork(#1) failed: %s");
    if (pid > 0) _exit(0);
    setsid();
    pid = fork();
    if (pid < 0) return fail_errno("fork(#2) failed: %s");
    if (pid > 0) _exit(0);
    if (chdir("/") != 0) return fail_errno("chdir(\"/\") failed: %s");
    // Not 0: what the exec commands of a configuration create must not be
    // writable by everyone.
    umask(022);
    if (!freopen("/dev/null", "r", stdin)) return fail_errno("freopen (/dev/null) failed: %s");
    int fd = open("/dev/null", O_WRONLY, 0666);
    if (fd < 0) return fail_errno("open (/dev/null) failed: %s");
    fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    fflush(stderr);
    dup2(fd, STDERR_FILENO);
    close(fd);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    return RUNNING;
}

// A detached daemon that re-executes itself on SIGHUP is detached already.
// Detaching again would give it a new process id behind the back of whoever
// follows the old one (a service manager, a script that read the PID file),
// so the old image leaves its id in the environment and the new image, seeing
// its own id there, stays in place. Set and read only across that execv.
constexpr const char *RESTART_MARK = "VITRELUNE_RESTARTED_PID";

bool take_restart_mark(void)
{
    const char *mark = getenv(RESTART_MARK);
    bool ours = mark && atol(mark) == long(getpid());
    unsetenv(RESTART_MARK);  // workers and their commands must not see it
    return ours;
}

void leave_restart_mark(void)
{
    char pid[16];
    qprintf(pid, sizeof(pid), "%d", int(getpid()));
    setenv(RESTART_MARK, pid, 1);
}

int hold_pid_file(const STARTUP *st)
{
    int pid = pid_init(st->pid_file);
    if (pid > 0) message(0, "vitrelune already running as process %d", pid);
    if (pid != 0) return 1;
    running_background = 1;
    return RUNNING;
}

// Removes the PID file of a detached run; the foreground never made one.
void drop_pid_file(const STARTUP *st)
{
    if (running_background) pid_exit(st->pid_file);
}

// Plugins may already hold workers, IPC objects or a FIFO they created; they
// are ended on every way out, not only after the main loop.
int startup_failed(const STARTUP *st)
{
    drop_pid_file(st);
    plugin_exit();
    return 1;
}

// The signals that end or restart the daemon. From the end of the main loop
// until the new image has its handler they are blocked, not lost: blocked
// signals stay pending across execv, so a SIGTERM sent during a restart ends
// the new image instead of vanishing with the old one.
constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void mask_stop_signals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
    sigprocmask(how, &set, nullptr);
}

int shell_end(const STARTUP *st, bool display_up)
{
    mask_stop_signals(SIG_UNBLOCK);
    interactive_mode(stdin, stdout);
    if (display_up) drv_quit(st->quiet);
    drop_pid_file(st);
    cfg_exit();
    plugin_exit();
    return 0;
}

void read_quiet(STARTUP *st)
{
    if (st->quiet == 0) cfg_number(nullptr, "Quiet", 0, 0, 1, &st->quiet);
}

// A layout that places nothing leaves a display no timer would ever update:
// a failure, so that a service manager sees it.
int load_layout(const STARTUP *st)
{
    CFG_TEXT layout = find_layout();
    if (layout && layout_init(layout.get()) == 0) return RUNNING;
    drv_quit(st->quiet);
    return startup_failed(st);
}

// -t: everything a start reads and checks, with nothing opened, started or
// shown. Every message goes to standard error as "FILE:LINE: KEY: text".
// 0 when there was no error (warnings allowed), else 1.
int check(STARTUP *st)
{
    running_foreground = 1;
    verbose_level = 0;
    message_place_first = 1;
    message_reset_errors();
    cfg_set_checking(true);
    if (cfg_init(st->cfg_file) != 0) {
        cfg_exit();
        return 1;
    }
    cfg_record_queries(true);
    expr_note_reads(true);
    plugin_init();
    read_quiet(st);
    ACCOUNT account;
    account_configured(&account);  // an unknown User or Group is an error line
    // Widgets can be examined only with the classes of a driver that passed.
    const bool display = find_display(st) == RUNNING && drv_check(st->section, st->driver.get()) == 0;
    CFG_TEXT layout = display ? find_layout() : nullptr;
    if (display) widget_timer_register();
    if (layout)
        layout_init(layout.get());
    else if (!display)
        layout_missing();
    expr_report_unset();
    check_unknown_keys(layout ? layout.get() : "");
    // The verdict a reload goes by too: every error line the check printed.
    const int errors = message_errors();
    drv_quit(1);
    timer_exit();
    cfg_exit();
    plugin_exit();
    message_place_first = 0;
    return errors > 0 ? 1 : 0;
}

// A stop outranks a restart. SIGHUP and SIGTERM sent together reach their
// handlers in either order (the later one can run first, nested), and a
// SIGTERM overwritten by SIGHUP would be lost in the restart.
void record_signal(int sig)
{
    if (sig != SIGHUP || got_signal == 0) got_signal = sig;
}

void install_signals(void)
{
    // No SA_RESTART: the signal must cut the main loop's sleep short.
    struct sigaction sa = {};
    sa.sa_handler = record_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOP_SIGNALS) sigaction(sig, &sa, nullptr);
    mask_stop_signals(SIG_UNBLOCK);
}

// With the display open, the client port bound and the PID file written, a
// daemon started as root becomes its User before the layout's widgets start:
// their commands, workers and connections never run as root. False when the
// switch failed.
bool leave_root(const STARTUP *st)
{
    return !st->switching || privileges_drop(st->account) == 0;
}

// Steps up to the running daemon. RUNNING, or the exit status.
int startup(int argc, char *argv[], STARTUP *st)
{
    int rc = parse_options(argc, argv, st);
    if (rc != RUNNING) return rc;
    if (st->check) return check(st);
    if (st->interactive) running_foreground = 1;
    message(1, "Version %s starting", VITRELUNE_VERSION);
    if (!running_foreground && (!my_argv[0] || my_argv[0][0] != '/'))
        message(1, "invoked without full path; restart may not work!");
    if (cfg_init(st->cfg_file) != 0 || plugin_init() != 0) return 1;
    if ((rc = find_display(st)) != RUNNING) return rc;
    if (!st->interactive && layout_missing()) return startup_failed(st);
    if ((rc = privileges_wanted(&st->account)) < 0) return startup_failed(st);
    st->switching = rc == 1;
    if (!st->pid_file) st->pid_file = privileges_default_pid_file(st->account);
    if (!running_foreground) {
        if (st->switching && privileges_prepare_pid_dir(st->account, st->pid_file) != 0) return startup_failed(st);
        if (!st->restarted && (rc = detach()) != RUNNING) return rc;
        if ((rc = hold_pid_file(st)) != RUNNING) return rc;
    }
    if (st->interactive > 1) return leave_root(st) ? shell_end(st, false) : startup_failed(st);
    read_quiet(st);
    // The greeting waits seconds inside drv_init: a SIGTERM then must be
    // recorded, not fatal, or a detached run would leave its PID file behind.
    // The shells keep the default actions so that ^C still ends them.
    if (!st->interactive) install_signals();
    message(2, "vitrelune: initializing driver %s", st->driver.get());
    if (drv_init(st->section, st->driver.get(), st->quiet) < 0) return startup_failed(st);
    widget_timer_register();
    if (st->switching) clients_server_reserve();
    if (!leave_root(st)) {
        drv_quit(st->quiet);
        return startup_failed(st);
    }
    if (st->interactive) return shell_end(st, true);
    return load_layout(st);
}

// ---------------------------------------------------------------- running

void main_loop(void)
{
    message(2, "vitrelune: starting main loop");
    struct timespec delay;
    while (!got_signal && timer_process(&delay) == 0) {
        // Every widget has had its first pass: a port bound for one that none took is let go.
        clients_server_release();
        fdwatch_wait(&delay);
    }
    if (got_signal) message(2, "vitrelune: got signal %d", int(got_signal));
}

void shutdown(const STARTUP *st)
{
    message(2, "vitrelune: leaving main loop");
    drv_quit(st->quiet);
    drop_pid_file(st);
    cfg_exit();
    plugin_exit();
    timer_exit();
}

// Descriptors above 2 must not leak into the new image. close_range marks
// them all in one call; old kernels get the loop over the open-files limit.
void close_on_exec(void)
{
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (long fd = sysconf(_SC_OPEN_MAX); fd >= 3; --fd) {
        int flags = fcntl(int(fd), F_GETFD);
        if (flags >= 0) fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

int restart(void)
{
    message(2, "vitrelune: restarting...");
    close_on_exec();
    clients_server_exempt();
    if (running_background) leave_restart_mark();
    execv(my_argv[0], my_argv);
    return fail_errno("execv() failed: %s");
}

// The lines a child writes to the pipe, each logged as an error and never
// held back: they say why a reload was refused. A signal (a SIGHUP storm)
// must not cut them short, or the child would write into a closed pipe.
void log_lines(int fd)
{
    std::string pending;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            message_event(0, "%s", pending.substr(0, end).c_str());
    }
    if (!pending.empty()) message_event(0, "%s", pending.c_str());
    close(fd);
}

enum class VERDICT { PASSED, ERRORS, UNCHECKED };

// This very program checks the file with -t in a child (its state stays
// apart from ours); its messages are logged. A child that did not end with
// the check's own status (killed, not started) checked nothing.
VERDICT run_check(void)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail_errno("pipe() failed: %s");
        return VERDICT::UNCHECKED;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        std::vector<char *> args{my_argv[0], const_cast<char *>("-t")};
        for (char **arg = my_argv + 1; *arg; ++arg) args.push_back(*arg);
        args.push_back(nullptr);
        execv(my_argv[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        fail_errno("fork() failed: %s");
        return VERDICT::UNCHECKED;
    }
    log_lines(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) return VERDICT::UNCHECKED;
    return WEXITSTATUS(status) == 0 ? VERDICT::PASSED : VERDICT::ERRORS;
}

// A check that could not run says nothing of the file: it is tried again.
constexpr int CHECK_ATTEMPTS = 3;

// Before a SIGHUP gives up the running configuration, the file is checked.
// True when it passed; else the verdict is logged.
bool reload_checked(void)
{
    message(2, "vitrelune: checking the configuration before the restart");
    for (int attempt = 1; attempt <= CHECK_ATTEMPTS; attempt++) {
        const VERDICT verdict = run_check();
        if (verdict == VERDICT::PASSED) return true;
        if (verdict == VERDICT::ERRORS) {
            message_event(0, "vitrelune: %s has errors, not reloaded; the running configuration stays", cfg_source());
            return false;
        }
    }
    message_event(0, "vitrelune: %s could not be checked, not reloaded; the running configuration stays", cfg_source());
    return false;
}

// The main loop until a signal or until no timer is left, then the orderly
// stop; SIGHUP ends in the new image instead, if the file passes the check.
// A SIGHUP during the check asks for another one: the file may have changed
// after the check read it. The exit status.
int run(const STARTUP *st)
{
    for (;;) {
        main_loop();
        if (got_signal != SIGHUP) break;
        got_signal = 0;
        const bool passed = reload_checked();
        mask_stop_signals(SIG_BLOCK);
        const int during = got_signal;
        if (passed && during == 0) got_signal = SIGHUP;
        mask_stop_signals(SIG_UNBLOCK);
        // A stop signal recorded during the check ends the loop.
        if (during != SIGHUP && (passed || during != 0)) break;
    }
    mask_stop_signals(SIG_BLOCK);
    if (got_signal == SIGHUP) {
        plugin_fifo_keep();
        clients_server_keep();
        message_notice("vitrelune: reloaded %s", cfg_source());
    }
    shutdown(st);
    return got_signal == SIGHUP ? restart() : 0;
}

}  // namespace

int vitrelune_main(int argc, char *argv[])
{
    save_argv(argc, argv);
    clients_server_inherit();
    thread_argc = argc;
    thread_argv = argv;
    running_foreground = 0;
    running_background = 0;
    STARTUP st = {
        .cfg_file = "/etc/vitrelune.conf",
        .pid_file = nullptr,  // the default depends on the User key
        .quiet = 0,
        .interactive = 0,
        .check = false,
        .section = "",
        .driver = nullptr,
        .restarted = take_restart_mark(),
        .switching = false,
        .account = {},
    };
    int rc = startup(argc, argv, &st);
    if (rc == RUNNING) rc = run(&st);
    free_argv();
    return rc;
}
