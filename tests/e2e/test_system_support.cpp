#include "test_system_support.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test_entry_support.h"

const std::string VITRELUNE = VITRELUNE_BINARY_DIR "/vitrelune";

namespace {

// Field n (from 1, the pid) of /proc/PID/stat, counted after the command name.
std::string stat_field(pid_t pid, int n)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return "";
    std::istringstream in(stat.substr(end + 2));
    std::string field;
    for (int i = 3; i <= n && in >> field; i++) {
    }
    return field;
}

// Live processes that pass keep.
template <typename KEEP>
std::vector<pid_t> processes(KEEP keep)
{
    std::vector<pid_t> found;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = pid_t(std::stol(name));
        if (keep(pid) && process_alive(pid)) found.push_back(pid);
    }
    return found;
}

bool listed(const std::vector<pid_t> &pids, long pid)
{
    return std::find(pids.begin(), pids.end(), pid_t(pid)) != pids.end();
}

// Ids in the second column of a /proc/sysvipc table whose row passes keep.
template <typename KEEP>
std::vector<int> sysvipc_ids(const char *table, KEEP keep)
{
    std::istringstream in(read_file(std::string("/proc/sysvipc/") + table));
    std::string line;
    std::getline(in, line);  // the header
    std::vector<int> ids;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<long> cols;
        long v;
        while (row >> v) cols.push_back(v);
        if (cols.size() > 5 && keep(cols)) ids.push_back(int(cols[1]));
    }
    return ids;
}

}  // namespace

std::string system_fixture(const std::string &name, const std::string &dir)
{
    std::string text = read_file(VITRELUNE_FIXTURES "/system/" + name);
    for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool process_alive(pid_t pid)
{
    std::string state = stat_field(pid, 3);
    return pid > 0 && !state.empty() && state != "Z" && state != "X";
}

pid_t pid_file_pid(const std::string &path)
{
    return pid_t(atoi(read_file(path).c_str()));
}

std::vector<pid_t> children_of(pid_t pid)
{
    return processes([&](pid_t p) { return stat_field(p, 4) == std::to_string(pid); });
}

pid_t daemon_with(const std::string &config)
{
    std::error_code ec;
    auto started_with = [&](pid_t p) {
        std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).string();
        return exe == VITRELUNE &&
               read_file("/proc/" + std::to_string(p) + "/cmdline").find(config) != std::string::npos;
    };
    for (pid_t p : processes(started_with))
        if (!started_with(pid_t(atoi(stat_field(p, 4).c_str())))) return p;
    return 0;
}

std::vector<std::string> descriptors_of(pid_t pid)
{
    static const std::regex numbered("^(pipe|socket):\\[\\d+\\]$");
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        targets.push_back(std::regex_replace(target, numbered, "$1"));
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

bool catches(pid_t pid, int sig)
{
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) >> (sig - 1)) & 1;
}

IPC_OBJECTS ipc_of(const std::vector<pid_t> &pids)
{
    IPC_OBJECTS found;
    // shm columns: key shmid perms size cpid lpid ...
    found.shm = sysvipc_ids("shm", [&](const std::vector<long> &c) { return listed(pids, c[4]); });
    found.sem =
        sysvipc_ids("sem", [&](const std::vector<long> &c) { return listed(pids, semctl(int(c[1]), 0, GETPID)); });
    return found;
}

IPC_OBJECTS ipc_left(const IPC_OBJECTS &objects)
{
    IPC_OBJECTS left;
    for (int id : objects.shm) {
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) == 0) left.shm.push_back(id);
    }
    for (int id : objects.sem)
        if (semctl(id, 0, GETPID) >= 0) left.sem.push_back(id);
    return left;
}

Subreaper::Subreaper()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

Subreaper::~Subreaper()
{
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

int Subreaper::wait_exit(pid_t pid, int timeout_ms)
{
    int status = 0;
    bool reaped = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
    return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RawSyslog::RawSyslog(const std::string &socket_path) : path(socket_path)
{
    fd = datagram_socket_at(path);
    reader = std::thread([this] { receive(); });
}

RawSyslog::~RawSyslog()
{
    done = true;
    reader.join();
    close(fd);
    unlink(path.c_str());
}

void RawSyslog::receive()
{
    while (!done) {
        struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[2048];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
            std::lock_guard<std::mutex> g(lock);
            lines.emplace_back(buffer, size_t(n));
        }
    }
}

std::string RawSyslog::wait_for(const std::string &text, int timeout_ms)
{
    std::string found;
    eventually(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            for (const auto &line : lines)
                if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeout_ms);
    return found;
}

std::vector<std::string> with_private_log(const RawSyslog &log, const std::vector<std::string> &args)
{
    // The same steps as the entry tests' private /dev, in a shell of its own
    // because the emulator starts what it runs itself.
    std::string dev = std::filesystem::path(log.path).parent_path() / "dev";
    std::string script = "mkdir -p " + dev + " && mount -t tmpfs -o mode=0755 tmpfs " + dev + " && touch " + dev +
                         "/null " + dev + "/log && mount --bind /dev/null " + dev + "/null && mount --bind " +
                         log.path + " " + dev + "/log && mount --rbind " + dev + " /dev && exec";
    for (const auto &a : args) script += " '" + a + "'";
    return {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script};
}

std::string ddram_written(const SimRun &sim)
{
    std::string bytes;
    for (const auto &e : sim.events())
        if (e.type == "data" && e.kind == "DDRAM") bytes += char(e.value);
    return bytes;
}

std::string rows_of(const SIM_SCREEN &s)
{
    std::string text;
    for (const auto &row : s.rows) text += "|" + row + "|\n";
    return text;
}

bool shows(const SIM_SCREEN &s, const std::string &text)
{
    for (const auto &row : s.rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

bool send_fifo(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    std::string line = text + "\n";
    bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    close(fd);
    return ok;
}

std::string unexpected_lines(const std::string &output, const std::vector<std::string> &expected)
{
    std::istringstream in(output);
    std::string line, left;
    while (std::getline(in, line)) {
        bool known =
            line.empty() || line.rfind("last message repeated ", 0) == 0 || line.rfind("vitrelune: reloaded ", 0) == 0;
        for (const std::string &e : expected) known = known || line.find(e) != std::string::npos;
        if (!known) left += line + "\n";
    }
    return left;
}
