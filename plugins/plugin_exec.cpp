#include "plugins/plugin_exec.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "runtime/hash.h"
#include "runtime/qprintf.h"
#include "runtime/thread.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int MAX_THREADS = 16;
constexpr int SHM_SIZE = 4096;  // the worker's output, NUL included
constexpr int MIN_DELAY_MS = 10;
constexpr int REUSE_MS = 10;  // a copy this young is not refreshed
constexpr int MAX_DELAY_MS = INT_MAX / 1000;
// A worker that keeps dying (the command kills its own group, the OOM killer
// picks it) is started again at most this often per window.
constexpr int MAX_RESTARTS = 5;
constexpr int64_t RESTART_WINDOW_NS = int64_t(60) * 1000000000;

struct EXEC_THREAD {
    int delay;  // pause between runs, microseconds
    int mutex;  // -1: none
    int pid;    // -1: not started
    int shmid;  // -1: none
    std::string cmd;
    std::string key;
    char *ret;          // the attached shared block
    int restarts;       // workers started again since window_ns
    int64_t window_ns;  // clock_ns() at the first restart of the window
};

EXEC_THREAD Thread[MAX_THREADS];
int max_thread = -1;
HASH EXEC;

char worker_path[] = "PATH=/usr/local/bin:/usr/bin:/bin";

void exec_clear(EXEC_THREAD &t)
{
    t = {.delay = 0,
         .mutex = -1,
         .pid = -1,
         .shmid = -1,
         .cmd = {},
         .key = {},
         .ret = nullptr,
         .restarts = 0,
         .window_ns = 0};
}

void exec_destroy(EXEC_THREAD &t)
{
    thread_destroy(t.pid);
    if (t.mutex != -1) mutex_destroy(t.mutex);
    if (t.ret) shm_destroy(t.shmid, t.ret);
    exec_clear(t);
}

// One run of the command: its output without trailing line ends, or "".
void exec_run(const char *cmd, char *output)
{
    output[0] = '\0';
    FILE *pipe = popen(cmd, "re");
    if (!pipe) {
        message(0, "exec error: could not run pipe '%s': %s", cmd, strerror(errno));
        return;
    }
    size_t len = fread(output, 1, SHM_SIZE - 1, pipe);
    int err = errno;
    pclose(pipe);
    if (len == 0) {
        message(0, "exec error: could not read from pipe '%s': %s", cmd, strerror(err));
        return;
    }
    while (len > 0 && (output[len - 1] == '\n' || output[len - 1] == '\r')) len--;
    output[len] = '\0';
}

// Runs in the worker process until the main process destroys it.
void exec_thread(void *data)
{
    EXEC_THREAD *t = static_cast<EXEC_THREAD *>(data);
    char output[SHM_SIZE];
    thread_close_inherited();
    putenv(worker_path);
    for (;;) {
        exec_run(t->cmd.c_str(), output);
        mutex_lock(t->mutex);
        strncpy(t->ret, output, SHM_SIZE);
        mutex_unlock(t->mutex);
        usleep(useconds_t(t->delay));
    }
}

// Gives a failed record back so the next command can use its slot.
void exec_abandon(EXEC_THREAD &t, const char *cmd, const char *reason)
{
    message(0, "cannot create exec thread <%s>: %s", cmd, reason);
    exec_destroy(t);
    max_thread--;
}

// Forks the record's worker; -1 after logging why it could not be.
int exec_fork(EXEC_THREAD &t)
{
    char name[10];
    qprintf(name, sizeof(name), "exec-%s", t.key.c_str());
    t.pid = thread_create(name, exec_thread, &t);
    return t.pid;
}

void exec_start(const char *cmd, const char *key, int delay)
{
    hash_put(&EXEC, key, "");
    if (delay < MIN_DELAY_MS) {
        message(0, "exec(%s): delay %d is too short! using 10 msec", cmd, delay);
        delay = MIN_DELAY_MS;
    }
    if (max_thread >= MAX_THREADS - 1) {
        message(0, "cannot create exec thread <%s>: thread buffer full!", cmd);
        return;
    }
    EXEC_THREAD &t = Thread[++max_thread];
    t.delay = std::min(delay, MAX_DELAY_MS) * 1000;
    t.mutex = mutex_create();
    t.cmd = cmd;
    t.key = key;
    void *block = nullptr;
    t.shmid = shm_create(&block, SHM_SIZE);
    if (t.shmid < 0) return exec_abandon(t, cmd, "shared memory allocation failed!");
    t.ret = static_cast<char *>(block);
    t.ret[0] = '\0';
    if (exec_fork(t) < 0) exec_abandon(t, cmd, "fork failed?!");
}

// A worker only ends when something killed it (or a command killed its own
// group); the value would freeze for good. Reaped here, so no zombie stays
// and the pid is never signalled once it may belong to someone else.
bool exec_worker_ended(EXEC_THREAD &t)
{
    int status = 0;
    if (t.pid < 0 || waitpid(t.pid, &status, WNOHANG) != t.pid) return false;
    if (WIFSIGNALED(status))
        message(0, "exec(%s): worker %d killed by signal %d", t.cmd.c_str(), t.pid, WTERMSIG(status));
    else
        message(0, "exec(%s): worker %d exited with status %d", t.cmd.c_str(), t.pid, WEXITSTATUS(status));
    t.pid = -1;
    return true;
}

// Starts a dead worker again, at most MAX_RESTARTS times per window; the
// last output stays on show meanwhile.
void exec_restart(EXEC_THREAD &t)
{
    int64_t now = clock_ns();
    if (t.restarts == 0 || now - t.window_ns >= RESTART_WINDOW_NS) {
        t.restarts = 0;
        t.window_ns = now;
    }
    if (t.restarts >= MAX_RESTARTS) {
        if (t.restarts++ == MAX_RESTARTS)
            message(0, "exec(%s): worker ended %d times within a minute, next start when the minute is over",
                    t.cmd.c_str(), MAX_RESTARTS + 1);
        return;
    }
    t.restarts++;
    // A fresh semaphore, so the new worker owns its removal at the daemon's
    // death as the first one did.
    mutex_destroy(t.mutex);
    t.mutex = mutex_create();
    exec_fork(t);
}

void exec_refresh(const char *key)
{
    for (int i = 0; i <= max_thread; i++) {
        EXEC_THREAD &t = Thread[i];
        if (t.key != key) continue;
        if (t.pid < 0 || exec_worker_ended(t)) exec_restart(t);
        mutex_lock(t.mutex);
        hash_put(&EXEC, key, t.ret);
        mutex_unlock(t.mutex);
        return;
    }
    message(0, "internal error: could not find thread exec-%s", key);
}

void my_exec(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    const char *cmd = arg_string(arg1);
    char key[5];
    exec_key(cmd, key);
    int age = hash_age(&EXEC, key);
    // Unlike a file's read, a copy of the block costs only the lock: one made
    // this very millisecond is made again, so what the worker wrote just now
    // is seen.
    if (age < 0)
        exec_start(cmd, key, R2I(arg2));
    else if (age < 1 || age > REUSE_MS)
        exec_refresh(key);
    result_string(result, hash_get(&EXEC, key, nullptr));
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "exec", .func = my_exec},
};

}  // namespace

void exec_key(const char *command, char key[5])
{
    unsigned short crc = 0xFFFF;
    for (const char *p = command; *p; p++) {
        // Sign extension is part of the key: 0x80..0xFF also flip the high byte.
        crc ^= static_cast<unsigned short>(static_cast<short>(static_cast<signed char>(*p)));
        for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    qprintf(key, 5, "%x", unsigned(crc));
}

int plugin_init_exec(void)
{
    for (auto &t : Thread) exec_clear(t);
    max_thread = -1;
    hash_create(&EXEC);
    AddFunctions(functions);
    return 0;
}

void plugin_exit_exec(void)
{
    for (int i = 0; i <= max_thread; i++) exec_destroy(Thread[i]);
    max_thread = -1;
    hash_destroy(&EXEC);
}
