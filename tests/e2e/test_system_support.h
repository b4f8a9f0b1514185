// Whole-system test support: the daemon's fixture under the emulator, what
// the running system shows of a process (children, descriptors, SysV IPC
// objects it made) and a raw listener for the syslog lines of a detached run.
// Used by the test_system*.cpp end-to-end tests.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <sys/types.h>
#include <vector>

#include "sim/sim_run.h"

extern const std::string VITRELUNE;

// The fixture tests/fixtures/system/<name> with @DIR@ replaced by dir.
std::string system_fixture(const std::string &name, const std::string &dir);

// A port on the loopback interface that nobody listens on now (a server
// under test binds it a moment later).
int free_port();
// A connection to port on the loopback interface (closed on exec); -1 when
// nobody listens there.
int connect_loopback(int port);
// True for a process that exists and is not a zombie.
bool process_alive(pid_t pid);
// The process id in a PID file, 0 while there is none.
pid_t pid_file_pid(const std::string &path);
// The vitrelune process started with this configuration file whose parent
// is not one too (its command workers are forks of it); 0 if none.
pid_t daemon_with(const std::string &config);
// Processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid);
// Targets of the descriptors of pid, sorted; pipe and socket numbers dropped,
// so two images of one program compare equal when they hold the same kinds.
std::vector<std::string> descriptors_of(pid_t pid);
// True once pid has its own handler for sig (it has reached its main loop).
bool catches(pid_t pid, int sig);

// SysV objects that the processes made or last used: shared-memory segments
// by creator, semaphore sets by the last process to operate on them.
struct IPC_OBJECTS {
    std::vector<int> shm, sem;
};
IPC_OBJECTS ipc_of(const std::vector<pid_t> &pids);
// Those of the given objects that still exist.
IPC_OBJECTS ipc_left(const IPC_OBJECTS &objects);

// Makes this process the reaper of orphaned descendants while it lives, so
// a detached daemon's exit status can be collected.
class Subreaper {
public:
    Subreaper();
    ~Subreaper();
    Subreaper(const Subreaper &) = delete;
    Subreaper &operator=(const Subreaper &) = delete;
    // Exit status of a descendant reparented to us; -1 if it did not end in time.
    int wait_exit(pid_t pid, int timeout_ms);
};

// A datagram socket that receives syslog lines whole ("<PRI>date ident[pid]: text").
// A thread reads it all the time: a full queue would block the daemon's
// syslog() as it would with a stuck system logger.
class RawSyslog {
public:
    explicit RawSyslog(const std::string &path);
    ~RawSyslog();
    RawSyslog(const RawSyslog &) = delete;
    RawSyslog &operator=(const RawSyslog &) = delete;
    // Waits until a line ends with text; that line, or "" after timeout_ms.
    std::string wait_for(const std::string &text, int timeout_ms = 10000);
    const std::string path;

private:
    void receive();
    int fd = -1;
    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<std::string> lines;
    std::thread reader;
};

// argv that runs vitrelune with args in a private mount namespace whose /dev
// holds only null and log, log being the listener's socket.
std::vector<std::string> with_private_log(const RawSyslog &log, const std::vector<std::string> &args);

// All DDRAM data bytes the emulated controllers received, in order.
std::string ddram_written(const SimRun &sim);
std::string rows_of(const SIM_SCREEN &s);
// The screen holds text in some row.
bool shows(const SIM_SCREEN &s, const std::string &text);
// Writes one line into a FIFO without waiting, as `echo text > fifo` would;
// false when nobody reads it.
bool send_fifo(const std::string &path, const std::string &text);
// The lines of a program's output that contain none of the expected texts
// (blank lines, counts of held-back repeats and the notice of a reload
// aside), one per line.
std::string unexpected_lines(const std::string &output, const std::vector<std::string> &expected);
