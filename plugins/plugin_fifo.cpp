#include "plugins/plugin_fifo.h"

#include "base/cfg.h"
#include "base/message.h"
#include "expr/event.h"
#include "plugins/plugin_support.h"
#include "runtime/fdwatch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *Section = "Plugin:FIFO";
constexpr const char *DEFAULT_PATH = "/tmp/vitrelune.fifo";
constexpr size_t PATH_SIZE = 1024;
constexpr size_t MSG_SIZE = 80;
// One call reads at most this much, so a writer that never stops cannot hold
// up the display: the rest waits for the next call.
constexpr size_t CHUNK_SIZE = 4096;
// A reload re-executes the daemon. The old image leaves the FIFO it made in
// place and names it here; the new image takes it over and removes it at a
// real stop. Removing and re-making it would leave a window in which any
// local user could put their own FIFO at the path.
constexpr const char *HANDOVER_MARK = "VITRELUNE_FIFO_HANDOVER";
constexpr const char *SOURCE = "fifo";

struct FifoData {
    const char *path;
    int input;    // -1: not open
    int created;  // 1: made here, removed at exit
};

char fifopath[PATH_SIZE];
FifoData fd = {.path = fifopath, .input = -1, .created = 0};
struct stat opened = {};  // what fd.input refers to
char msg[MSG_SIZE];
char handed_over[PATH_SIZE];
bool started = false;
bool keep_at_exit = false;
void (*saved_sigpipe)(int) = SIG_DFL;

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only a FIFO of the daemon's own user (or root), with no second name, may
// feed the display: anything else at the path was put there by somebody else.
bool acceptable(const struct stat &st)
{
    if (!S_ISFIFO(st.st_mode)) {
        message(0, "\"%s\" already exists, but is not a FIFO\n", fd.path);
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        message(
            0, "[FIFO] \"%s\" belongs to user %u, not to this daemon: refused; remove it, and the daemon makes its own",
            fd.path, unsigned(st.st_uid));
        return false;
    }
    if (st.st_nlink != 1) {
        message(0, "[FIFO] \"%s\" has %u names (hard links): refused; remove it, and the daemon makes its own", fd.path,
                unsigned(st.st_nlink));
        return false;
    }
    return true;
}

// Opens the path without following a link and without waiting for a writer;
// on ENOENT the FIFO is made first. -1 with the reason logged. The daemon
// holds it open for writing too (as Linux allows), so the last writer's
// close is no end of file that the main loop's watch would report again
// and again.
int open_path(bool *made)
{
    *made = false;
    int input = open(fd.path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0 && errno == ENOENT) {
        // Only the daemon's own user may write: a FIFO anyone can write lets
        // every local user put text on the display. A FIFO made beforehand
        // by root keeps whatever access root chose.
        if (mkfifo(fd.path, 0600) != 0 && errno != EEXIST) {
            message(0, "Couldn't create FIFO \"%s\": %s\n", fd.path, strerror(errno));
            return -1;
        }
        *made = errno != EEXIST;
        input = open(fd.path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }
    if (input < 0 && errno == ELOOP)
        message(0, "[FIFO] \"%s\" is a symbolic link: refused; name the FIFO itself in %s.fifopath", fd.path, Section);
    else if (input < 0)
        message(0, "Could not open FIFO \"%s\" for reading: %s\n", fd.path, strerror(errno));
    return input;
}

void on_ready(int, short, void *);

// Opens the FIFO and checks what was opened, not what the name showed a
// moment earlier.
void open_fifo(void)
{
    bool made = false;
    int input = open_path(&made);
    if (input < 0) return;
    if (fstat(input, &opened) != 0 || !acceptable(opened)) {
        close(input);
        return;
    }
    fd.input = input;
    fd.created = made || strcmp(handed_over, fd.path) == 0 ? 1 : 0;
    handed_over[0] = '\0';
    // A message wakes the main loop: the widgets reading it need not wait
    // for their next update.
    if (fdwatch_add(input, POLLIN, on_ready, nullptr) != 0)
        message(0, "[FIFO] \"%s\" cannot be watched (too many descriptors); read at each update only", fd.path);
}

void forget_input(void)
{
    fdwatch_remove(fd.input);
    close(fd.input);
    fd.input = -1;
}

// A FIFO deleted or replaced while running is let go: the path no longer
// names the open descriptor, and what is there now is opened instead.
void let_go_if_replaced(void)
{
    struct stat now;
    if (lstat(fd.path, &now) == 0 && same_file(now, opened)) return;
    message(1, "[FIFO] \"%s\" was removed or replaced; opening it again", fd.path);
    forget_input();
    fd.created = 0;
}

// Only a FIFO made here is removed, and only while the path still names it:
// a file that someone put in its place is left alone.
void close_fifo(void)
{
    if (fd.input < 0) return;
    struct stat now;
    bool ours = fd.created == 1 && lstat(fd.path, &now) == 0 && same_file(now, opened);
    forget_input();
    if (!ours) return;
    if (keep_at_exit) {
        setenv(HANDOVER_MARK, fd.path, 1);
        return;
    }
    message(2, "plugin_fifo: Removing FIFO \"%s\"\n", fd.path);
    if (unlink(fd.path) != 0) {
        message(0, "Could not remove FIFO \"%s\": %s\n", fd.path, strerror(errno));
        return;
    }
    fd.created = 0;
}

// An image that ends before it opened the FIFO the one before it left
// (a SIGTERM during a reload) passes it on to the next image, or removes it
// at a real stop as its maker would have. Only a FIFO of ours with one name
// is taken for it.
void release_handed_over(void)
{
    if (keep_at_exit) {
        setenv(HANDOVER_MARK, handed_over, 1);
        return;
    }
    struct stat st;
    if (lstat(handed_over, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_nlink != 1 ||
        (st.st_uid != 0 && st.st_uid != geteuid()))
        return;
    message(2, "plugin_fifo: Removing FIFO \"%s\"\n", handed_over);
    if (unlink(handed_over) != 0) message(0, "Could not remove FIFO \"%s\": %s\n", handed_over, strerror(errno));
}

void configure_path(void)
{
    char *value = cfg_get(Section, "fifopath", DEFAULT_PATH);
    const char *path = value && *value ? value : DEFAULT_PATH;
    if (!value || !*value)
        message(1, "[FIFO] empty '%s.fifopath' entry from %s, assuming '%s'", Section, cfg_source(), DEFAULT_PATH);
    else
        message(1, "[FIFO] read '%s.fifopath', value is '%s'", Section, path);
    strncpy(fifopath, path, PATH_SIZE - 1);
    fifopath[PATH_SIZE - 1] = '\0';
    free(value);
}

void start_fifo(void)
{
    configure_path();
    fd.input = -1;
    fd.created = 0;
    open_fifo();
    // A writer that goes away must not end the program.
    saved_sigpipe = signal(SIGPIPE, SIG_IGN);
    msg[0] = '\0';
    started = true;
}

// Bytes a display cannot show (controls, the writer's newline, 0x80 up)
// become blanks.
void blank_controls(char *text)
{
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; p++)
        if (*p < 0x20 || *p >= 0x80) *p = ' ';
}

// The newest complete line of a chunk (with its newline), or null.
const char *last_line(const char *chunk, size_t len, size_t *line_len)
{
    const char *end = static_cast<const char *>(memrchr(chunk, '\n', len));
    if (!end) return nullptr;
    const char *begin = static_cast<const char *>(memrchr(chunk, '\n', size_t(end - chunk)));
    begin = begin ? begin + 1 : chunk;
    *line_len = size_t(end - begin) + 1;
    return begin;
}

// The message a chunk delivers. The pieces of one drain overwrite each other
// from the start of the buffer, so the last piece wins over the start of the
// one before. A full chunk means the writer is still going: then the newest
// complete line wins, so a flood still shows whole messages.
void take_message(const char *chunk, size_t len, bool full)
{
    char buffer[MSG_SIZE] = {};
    size_t line_len = 0;
    const char *line = full ? last_line(chunk, len, &line_len) : nullptr;
    if (line) {
        memcpy(buffer, line, std::min(line_len, MSG_SIZE - 1));
    } else {
        for (size_t at = 0; at < len; at += MSG_SIZE - 1) memcpy(buffer, chunk + at, std::min(len - at, MSG_SIZE - 1));
    }
    if (buffer[0] == '\0') return;
    strcpy(msg, buffer);
    blank_controls(msg);
}

// No data, with or without a writer holding the FIFO open, is no news.
// True when something was read.
bool read_fifo(void)
{
    char chunk[CHUNK_SIZE];
    ssize_t len = read(fd.input, chunk, sizeof(chunk));
    if (len < 0 && errno != EAGAIN && errno != EINTR) message(0, "[FIFO] Error %i: %s", errno, strerror(errno));
    if (len > 0) take_message(chunk, size_t(len), size_t(len) == sizeof(chunk));
    return len > 0;
}

// One chunk per wake-up: a writer that never stops leaves the timers their
// turn between two reads, and the redraws are coalesced.
void on_ready(int, short, void *)
{
    if (fd.input >= 0 && read_fifo()) event_notify(SOURCE, nullptr);
}

void my_fifo_read(RESULT *result)
{
    if (!started) start_fifo();
    if (fd.input >= 0) let_go_if_replaced();
    if (fd.input < 0) open_fifo();
    if (fd.input >= 0) read_fifo();
    result_string(result, msg);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "fifo::read", .func = my_fifo_read},
};

}  // namespace

int plugin_init_fifo(void)
{
    const char *mark = getenv(HANDOVER_MARK);
    strncpy(handed_over, mark ? mark : "", PATH_SIZE - 1);
    unsetenv(HANDOVER_MARK);  // commands the daemon runs must not see it
    AddFunctions(functions);
    const char *const readers[] = {"fifo::read"};
    event_source(SOURCE, readers, false);
    return 0;
}

void plugin_fifo_keep(void)
{
    keep_at_exit = true;
}

void plugin_exit_fifo(void)
{
    if (started) {
        close_fifo();
        signal(SIGPIPE, saved_sigpipe);
    }
    if (handed_over[0]) release_handed_over();
    msg[0] = '\0';
    fifopath[0] = '\0';
    handed_over[0] = '\0';
    fd.created = 0;
    started = false;
    keep_at_exit = false;
}
