#include "base/pid.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/message.h"
#include "runtime/qprintf.h"

namespace {

// The PID file was stale or vanished meanwhile: try the link again.
constexpr int PID_RETRY = -2;

// Writes our id into a fresh temporary file beside the PID file, so the PID
// file itself can come into existence complete, by a link. 0 or -1.
int pid_write_temp(char *tmpfile)
{
    // mkstemp scribbles on the template even when it fails; the message
    // shows the name as asked for.
    char asked[256];
    memcpy(asked, tmpfile, sizeof(asked));
    int fd = mkostemp(tmpfile, O_CLOEXEC);
    if (fd < 0) {
        message(0, "mkstemp(%s) failed: %s", asked, strerror(errno));
        return -1;
    }
    if (fchmod(fd, 0644) != 0) {
        message(0, "fchmod(%s) failed: %s", tmpfile, strerror(errno));
        close(fd);
        unlink(tmpfile);
        return -1;
    }
    char buffer[16];
    int len = qprintf(buffer, sizeof(buffer), "%d\n", int(getpid()));
    if (write(fd, buffer, len) != len) {
        message(0, "write(%s) failed: %s", tmpfile, strerror(errno));
        close(fd);
        unlink(tmpfile);
        return -1;
    }
    close(fd);
    return 0;
}

// The id recorded in an existing PID file: a positive id, PID_RETRY when the
// file vanished meanwhile, -1 on failure (logged).
int pid_read(const char *pidfile)
{
    int fd = open(pidfile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return PID_RETRY;
        message(0, "open(%s) failed: %s", pidfile, strerror(errno));
        return -1;
    }
    char buffer[16];
    ssize_t len = read(fd, buffer, sizeof(buffer) - 1);
    int saved = errno;
    close(fd);
    if (len < 0) {
        message(0, "read(%s) failed: %s", pidfile, strerror(saved));
        return -1;
    }
    buffer[len] = '\0';
    char *end;
    long pid = strtol(buffer, &end, 10);
    // A negative or oversized number is no process id either: kill() would
    // probe a process group, or every process, instead.
    if (end == buffer || pid <= 0 || pid > INT_MAX) {
        message(0, "scan(%s) failed.", pidfile);
        return -1;
    }
    return int(pid);
}

// What pid_init returns for a PID file naming pid, or PID_RETRY when the
// file was stale and is gone now.
int pid_judge(const char *pidfile, int pid)
{
    if (pid == getpid()) {
        message(0, "%s already locked by us. uh-oh...", pidfile);
        return 0;
    }
    if (kill(pid, 0) == 0 || errno != ESRCH) return pid;
    message(0, "removing stale PID file %s", pidfile);
    if (unlink(pidfile) != 0 && errno != ENOENT) {
        message(0, "unlink(%s) failed: %s", pidfile, strerror(errno));
        return pid;
    }
    return PID_RETRY;
}

}  // namespace

int pid_init(const char *pidfile)
{
    char tmpfile[256];
    qprintf(tmpfile, sizeof(tmpfile), "%s.%s", pidfile, "XXXXXX");
    if (pid_write_temp(tmpfile) != 0) return -1;

    int result;
    for (;;) {
        if (link(tmpfile, pidfile) == 0) {
            result = 0;
            break;
        }
        if (errno != EEXIST) {
            message(0, "link(%s, %s) failed: %s", tmpfile, pidfile, strerror(errno));
            result = -1;
            break;
        }
        int pid = pid_read(pidfile);
        result = pid > 0 ? pid_judge(pidfile, pid) : pid;
        if (result != PID_RETRY) break;
    }
    unlink(tmpfile);
    return result;
}

int pid_exit(const char *pidfile)
{
    return unlink(pidfile);
}
