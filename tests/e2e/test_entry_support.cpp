#include "test_entry_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const BINARY = VITRELUNE_BINARY_DIR "/vitrelune";

int64_t now_ms(void)
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool touch(const std::string &path)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// In the child, before exec: a private mount namespace whose /dev holds
// only null and log, the latter bound to the listener's socket.
bool private_dev(const std::string &log_socket)
{
    std::string dev = std::filesystem::path(log_socket).parent_path() / "dev";
    mkdir(dev.c_str(), 0755);
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", dev.c_str(), "tmpfs", 0, "mode=0755") == 0 && touch(dev + "/null") &&
           mount("/dev/null", (dev + "/null").c_str(), nullptr, MS_BIND, nullptr) == 0 && touch(dev + "/log") &&
           mount(log_socket.c_str(), (dev + "/log").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

[[noreturn]] void exec_child(const std::vector<std::string> &args, int in, int out, int err,
                             const SyslogListener *syslog)
{
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (syslog && !private_dev(syslog->path)) {
        dprintf(STDERR_FILENO, "test: no private /dev: %s\n", strerror(errno));
        _exit(126);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(BINARY));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(BINARY, argv.data());
    _exit(127);
}

// Collects both streams until they close or the deadline passes.
bool collect(int out, int err, std::string *out_text, std::string *err_text, int64_t deadline)
{
    struct pollfd fds[2] = {{.fd = out, .events = POLLIN, .revents = 0}, {.fd = err, .events = POLLIN, .revents = 0}};
    std::string *texts[2] = {out_text, err_text};
    int open_streams = 2;
    while (open_streams > 0) {
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        if (poll(fds, 2, int(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                texts[i]->append(buffer, n);
            } else {
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    return true;
}

}  // namespace

std::string EntryDir::config(const std::string &text, const std::string &name) const
{
    std::string file = path(name);
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), 0600);
    return file;
}

int datagram_socket_at(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    return fd;
}

SyslogListener::SyslogListener(const std::string &socket_path) : path(socket_path)
{
    fd = datagram_socket_at(path);
}

SyslogListener::~SyslogListener()
{
    close(fd);
}

void SyslogListener::drain(int timeout_ms)
{
    struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buffer[2048];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
        std::string line(buffer, n);
        size_t at = line.find("]: ");
        lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
}

bool SyslogListener::wait_for(const std::string &text, int timeout_ms)
{
    int64_t deadline = now_ms() + timeout_ms;
    for (size_t seen = 0;;) {
        for (; seen < lines.size(); ++seen)
            if (lines[seen] == text) return true;
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        drain(int(left));
    }
}

ENTRY_RUN run_vitrelune(const std::vector<std::string> &args, const std::string &input, const SyslogListener *syslog,
                        int timeout_ms)
{
    ENTRY_RUN result;
    // The input is a file, not a pipe: however much there is, writing it
    // can never wait for a child that waits for us to read its output.
    int in = memfd_create("input", MFD_CLOEXEC), out[2], err[2];
    if (in < 0 || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
    if (write(in, input.data(), input.size()) != ssize_t(input.size()) || lseek(in, 0, SEEK_SET) != 0) return result;
    int64_t deadline = now_ms() + timeout_ms;
    pid_t child = fork();
    if (child == 0) exec_child(args, in, out[1], err[1], syslog);
    close(in);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    result.timed_out = !collect(out[0], err[0], &result.out, &result.err, deadline);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

pid_t start_on_terminal(const std::vector<std::string> &argv, int rows, int *master)
{
    struct winsize ws = {};
    ws.ws_row = (unsigned short)rows;
    ws.ws_col = 80;
    const pid_t child = forkpty(master, nullptr, nullptr, &ws);
    if (child == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

bool eventually(const std::function<bool()> &done, int timeout_ms)
{
    int64_t deadline = now_ms() + timeout_ms;
    while (!done()) {
        if (now_ms() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string without_absent_devices(const std::string &err)
{
    const std::string warning =
        " does not exist (yet): a start goes on without the display and connects when it appears";
    std::istringstream in(err);
    std::string line, kept;
    while (std::getline(in, line)) {
        const size_t at = line.find(warning);
        const size_t from = at == std::string::npos ? at : line.rfind(": ", at);
        struct stat st;
        if (from != std::string::npos && stat(line.substr(from + 2, at - from - 2).c_str(), &st) != 0 &&
            errno == ENOENT)
            continue;
        kept += line + "\n";
    }
    return kept;
}
