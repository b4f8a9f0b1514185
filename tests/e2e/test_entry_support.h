// Runs the real vitrelune binary for the entry tests: arguments, standard
// input, captured output and exit status, always under a time limit; and a
// private /dev whose log socket the test reads, so syslog lines of a
// detached daemon can be asserted without touching the system log.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "unit/base/core_test_util.h"

struct ENTRY_RUN {
    int status = -1;         // exit status, or -1 when it did not exit
    bool timed_out = false;  // killed at the time limit
    std::string out, err;
};

// A scratch directory with a configuration writer.
class EntryDir : public TempDir {
public:
    // Writes a configuration (mode 0600) and returns its path.
    std::string config(const std::string &text, const std::string &name = "test.conf") const;
};

// A Unix datagram socket bound at path: what each syslog listener reads.
int datagram_socket_at(const std::string &path);

// A datagram socket standing in for /dev/log of the child processes.
class SyslogListener {
public:
    explicit SyslogListener(const std::string &path);
    ~SyslogListener();
    // Waits up to timeout_ms for a line whose text (after "ident[pid]: ")
    // equals text; every line seen so far is kept in lines.
    bool wait_for(const std::string &text, int timeout_ms = 10000);
    std::vector<std::string> lines;
    std::string path;

private:
    void drain(int timeout_ms);
    int fd = -1;
};

// Runs vitrelune with args; input goes to its standard input. With a
// listener, the child gets a private /dev holding /dev/null and that log.
ENTRY_RUN run_vitrelune(const std::vector<std::string> &args, const std::string &input = "",
                        const SyslogListener *syslog = nullptr, int timeout_ms = 10000);

// Starts argv on a new pseudo-terminal of rows x 80 columns, as a window of
// that size would run it: the child's pid (-1 if none could be made), and
// the terminal's master side in *master.
pid_t start_on_terminal(const std::vector<std::string> &argv, int rows, int *master);

// Polls until done() or timeout_ms passed; the result of the last poll.
bool eventually(const std::function<bool()> &done, int timeout_ms = 10000);

std::string read_file(const std::string &path);
// The lines of a text without their newlines; an unterminated last one too.
std::vector<std::string> lines_of(const std::string &text);

// The check's lines without its warnings about display device nodes that
// this machine does not have, each one verified: the node it names is not
// there. A warning about a node that is there stays, and so fails a test.
std::string without_absent_devices(const std::string &err);
