#include "clients/clients_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <string>
#include <utility>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/archive.h"
#include "base/cfg.h"
#include "base/message.h"
#include "runtime/clock.h"
#include "runtime/fdwatch.h"
#include "runtime/timer.h"

namespace {

constexpr const char *SECTION = "Clients";
// Answers a client does not take are kept up to this much; the line that
// would go beyond it cuts the client off.
constexpr size_t MAX_PENDING = 64 * 1024;
// The time a connection has to say hello.
constexpr int64_t HELLO_NS = 5'000'000'000;

struct CONNECTION {
    int fd;
    int id;
    std::string in, out;
    bool discarding = false;  // inside a line that was too long
    bool closing = false;     // said bye: close once the answers are out
    bool cut = false;         // cut off: descriptor closed, record reaped soon
    int64_t window_ns = 0;    // start of the second the rate counts
    int commands = 0;
    int64_t since_ns = 0;  // connected
    bool told_rate = false, told_line = false;
    char peer[INET6_ADDRSTRLEN] = "";
};

// What of a connection a reload hands over: the rate and its window start
// afresh, the time of the hello does not.
void visit(ARCHIVE &a, CONNECTION &c)
{
    a(c.fd, c.id, c.in, c.out, c.discarding, c.since_ns, c.told_rate, c.told_line, c.peer);
    c.peer[sizeof(c.peer) - 1] = '\0';
}

CLIENTS_SETTINGS Settings;
int NextId = 1;
std::vector<std::unique_ptr<CONNECTION>> Connections;
bool ToldFull = false;

// Sockets bound before the daemon left root, for the widget to listen on:
// one for each address of Listen, -1 where binding failed (and was said).
struct RESERVED {
    std::string address;
    int port;
    int fd;
};
std::vector<RESERVED> Reserved;
std::vector<RESERVED> Listeners;  // the sockets listened on
bool Keep = false;                // a reload follows: the listeners go over to it

// The listeners a reload hands to the new image: "fd port address" each,
// separated by ';', exempt from close-on-exec until the new image took them.
constexpr const char *HANDOVER_MARK = "VITRELUNE_CLIENTS_LISTENERS";
// The connections go over too, in a memory file this names: the program's
// version, the connections, then the protocol's model. A client program
// never notices a reload (its screens, keys and menus stay; what it sent
// meanwhile waits in the socket). Another version of the program (an
// upgrade) lets the clients go: they connect again.
constexpr const char *STATE_MARK = "VITRELUNE_CLIENTS_STATE";
constexpr const char *STATE_TAG = "vitrelune " VITRELUNE_VERSION " clients 1";
std::vector<int> Exempt;                           // the descriptors handed over
std::vector<std::unique_ptr<CONNECTION>> Adopted;  // handed over, not taken yet
std::string Handed;                                // their record
std::string_view Model;                            // the protocol's part of it

// The whole memory file of fd, which is closed.
std::string read_all(int fd)
{
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = pread(fd, buffer, sizeof(buffer), off_t(all.size()))) > 0) all.append(buffer, size_t(n));
    close(fd);
    return all;
}

// The descriptors a mark names, separated by blanks, each closed at once on
// exec again; those not open are left out.
std::vector<int> marked(const char *mark)
{
    std::vector<int> fds;
    for (const char *p = mark ? mark : ""; *p;) {
        char *end;
        long fd = strtol(p, &end, 10);
        if (end == p) break;
        if (fd >= 3 && fd <= INT32_MAX && fcntl(int(fd), F_SETFD, FD_CLOEXEC) == 0) fds.push_back(int(fd));
        p = end;
    }
    return fds;
}

// Takes the connections of the image before (once, with the listeners);
// they are served once the Clients widget starts, and let go if none does.
// The mark is the memory file, then the connections.
void inherit_connections(void)
{
    std::vector<int> fds = marked(getenv(STATE_MARK));
    unsetenv(STATE_MARK);
    if (fds.empty()) return;
    Handed = read_all(fds.front());
    ARCHIVE a{std::string_view(Handed)};
    std::string tag;
    a(tag);
    if (a.ok() && tag == STATE_TAG) a(NextId, Adopted);
    // Only descriptors the mark names are taken: a record never opens others.
    std::erase_if(Adopted, [&](const auto &c) { return std::find(fds.begin() + 1, fds.end(), c->fd) == fds.end(); });
    if (!a.ok() || tag != STATE_TAG) {
        message(0, "Clients: the connections of the image before are not readable here (%s); closed",
                a.ok() ? tag.c_str() : "a damaged record");
        for (size_t i = 1; i < fds.size(); i++) close(fds[i]);
        Adopted.clear();
        Handed.clear();
        return;
    }
    for (size_t i = 1; i < fds.size(); i++)
        if (std::none_of(Adopted.begin(), Adopted.end(), [&](const auto &c) { return c->fd == fds[i]; })) close(fds[i]);
    Model = a.rest();
}

// Takes the listeners the image before this one left (once): they serve as
// the sockets reserved for their addresses, so no one else can take the
// port in between; a listener the new configuration does not want is let go
// with the reserved sockets no widget took.
void inherit(void)
{
    static bool done = false;
    if (done) return;
    done = true;
    const char *mark = getenv(HANDOVER_MARK);
    std::string list = mark ? mark : "";
    unsetenv(HANDOVER_MARK);  // commands the daemon runs must not see it
    size_t at = 0;
    while (at < list.size()) {
        size_t end = std::min(list.find(';', at), list.size());
        std::string one = list.substr(at, end - at);
        at = end + 1;
        int fd = -1, port = 0, used = 0;
        if (sscanf(one.c_str(), "%d %d %n", &fd, &port, &used) < 2 || fd < 3 || used <= 0) continue;
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) continue;  // not open after all
        Reserved.push_back(RESERVED{.address = one.substr(size_t(used)), .port = port, .fd = fd});
    }
    inherit_connections();
}

// A socket bound to address and port; -1 with errno set.
int bound_socket(const char *address, int port)
{
    struct sockaddr_storage addr = {};
    socklen_t len;
    if (strchr(address, ':')) {
        auto &a6 = reinterpret_cast<sockaddr_in6 &>(addr);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(uint16_t(port));
        inet_pton(AF_INET6, address, &a6.sin6_addr);
        len = sizeof(a6);
    } else {
        auto &a4 = reinterpret_cast<sockaddr_in &>(addr);
        a4.sin_family = AF_INET;
        a4.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, address, &a4.sin_addr);
        len = sizeof(a4);
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int on = 1;
    // An IPv6 address takes IPv6 peers only: 0.0.0.0 beside :: stays possible.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        (addr.ss_family == AF_INET6 && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) ||
        bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        int saved = errno;
        if (fd >= 0) close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

CONNECTION *by_id(int id)
{
    for (auto &c : Connections)
        if (c->id == id) return c.get();
    return nullptr;
}

void drop(CONNECTION *c)
{
    if (c->fd >= 0) {
        fdwatch_remove(c->fd);
        close(c->fd);
    }
    clients_gone(c->id);
    message(1, "Clients: %s disconnected", c->peer);
    for (auto it = Connections.begin(); it != Connections.end(); ++it)
        if (it->get() == c) {
            Connections.erase(it);
            return;
        }
}

// Closes the descriptor and frees the buffers at once, wherever the protocol
// is; its screens go at the next reap, when no protocol call is under way.
// The reset (no lingering) frees what the kernel holds for the client too.
void cut_off(CONNECTION *c)
{
    if (c->cut) return;
    message(0, "Clients: %s does not read its answers; disconnected", c->peer);
    struct linger abort = {.l_onoff = 1, .l_linger = 0};
    setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    fdwatch_remove(c->fd);
    close(c->fd);
    c->fd = -1;
    c->cut = true;
    std::string().swap(c->out);
    std::string().swap(c->in);
}

void reap(void)
{
    for (size_t i = 0; i < Connections.size();)
        if (Connections[i]->cut)
            drop(Connections[i].get());
        else
            i++;
}

// Every byte for a client goes through here, so no path can pile up more
// than the cap.
void queue(CONNECTION *c, const char *text, size_t length)
{
    if (c->cut) return;
    if (c->out.size() + length > MAX_PENDING) return cut_off(c);
    c->out.append(text, length);
}

void on_ready(int fd, short revents, void *data);

// Sends what is pending; what the socket does not take now waits for POLLOUT.
bool flush(CONNECTION *c)
{
    if (c->cut) return false;
    while (!c->out.empty()) {
        ssize_t n = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) return false;
        c->out.erase(0, size_t(n));
    }
    fdwatch_add(c->fd, short(POLLIN | (c->out.empty() ? 0 : POLLOUT)), on_ready, c);
    return !(c->closing && c->out.empty());
}

bool within_rate(CONNECTION *c)
{
    int64_t now = clock_ns();
    if (now - c->window_ns >= 1'000'000'000) {
        c->window_ns = now;
        c->commands = 0;
    }
    if (++c->commands <= Settings.max_rate) return true;
    if (!c->told_rate)
        message(0, "Clients: %s sends more than %d commands a second; refusing the rest", c->peer, Settings.max_rate);
    c->told_rate = true;
    return false;
}

void queue(CONNECTION *c, const std::string &text)
{
    queue(c, text.data(), text.size());
}

void run_line(CONNECTION *c, std::string &line)
{
    if (!within_rate(c)) return queue(c, "huh? Too many commands, slow down\n");
    std::string answer;
    if (!clients_command(c->id, line.data(), &answer)) c->closing = true;
    queue(c, answer);
}

// Splits what arrived into lines; a line longer than the limit is refused
// whole, however it arrives.
void take_lines(CONNECTION *c)
{
    size_t start = 0, end;
    while (!c->closing && !c->cut && (end = c->in.find('\n', start)) != std::string::npos) {
        std::string line = c->in.substr(start, end - start);
        start = end + 1;
        if (c->discarding || line.size() > size_t(Settings.max_line)) {
            c->discarding = false;
            queue(c, "huh? Line too long\n");
            if (!c->told_line) message(0, "Clients: %s sent a line longer than %d bytes", c->peer, Settings.max_line);
            c->told_line = true;
            continue;
        }
        run_line(c, line);
    }
    if (c->cut) return;
    c->in.erase(0, start);
    if (c->in.size() > size_t(Settings.max_line)) {
        c->discarding = true;
        c->in.clear();
    }
}

void on_ready(int, short revents, void *data)
{
    CONNECTION *c = static_cast<CONNECTION *>(data);
    if (revents & POLLIN) {
        char buffer[4096];
        ssize_t n = recv(c->fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return drop(c);
        if (n > 0) {
            c->in.append(buffer, size_t(n));
            take_lines(c);
        }
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        return drop(c);
    }
    if (!flush(c)) drop(c);
    reap();
}

// The words of a list separated by blanks or commas.
std::vector<std::string> addresses(const char *list)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *p = list ? list : "";; p++) {
        if (*p && *p != ' ' && *p != '\t' && *p != ',') {
            word += *p;
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (!*p) return words;
    }
}

bool allowed(const char *peer)
{
    if (strncmp(peer, "127.", 4) == 0 || strcmp(peer, "::1") == 0) return true;
    std::string list = Settings.allow ? Settings.allow : "";
    for (char &ch : list)
        if (ch == ',') ch = ' ';
    size_t at = 0;
    while ((at = list.find(peer, at)) != std::string::npos) {
        size_t end = at + strlen(peer);
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
        at = end;
    }
    return false;
}

// Refused connections, told why and closed in order: the end of their
// output is sent after the line, and what they still send is read and
// dropped until they close too (closing with unread input would reset the
// connection, and the line could be lost). A few at a time, each briefly.
struct REFUSED {
    int fd;
    int64_t until_ns;
};
std::vector<REFUSED> Refused;
constexpr size_t MAX_REFUSED = 16;
constexpr int64_t REFUSED_NS = 2'000'000'000;

void close_refused(int fd)
{
    fdwatch_remove(fd);
    close(fd);
    std::erase_if(Refused, [&](const REFUSED &r) { return r.fd == fd; });
}

void on_refused(int fd, short, void *)
{
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) close_refused(fd);
}

void refuse(int fd, const char *why)
{
    std::string line = std::string("huh? ") + why + "\n";
    ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    shutdown(fd, SHUT_WR);
    if (Refused.size() >= MAX_REFUSED || fdwatch_add(fd, POLLIN, on_refused, nullptr) != 0) {
        close(fd);
        return;
    }
    Refused.push_back(REFUSED{.fd = fd, .until_ns = clock_ns() + REFUSED_NS});
}

// Connections that said no hello yet.
int waiting(void)
{
    return int(std::count_if(Connections.begin(), Connections.end(),
                             [](const auto &c) { return !c->cut && !clients_greeted(c->id); }));
}

// The peer's address as text; an IPv4 peer of an IPv6 socket as IPv4.
void peer_name(const sockaddr_storage &addr, char *peer, size_t size)
{
    if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(addr).sin_addr, peer, socklen_t(size));
        return;
    }
    const in6_addr &a6 = reinterpret_cast<const sockaddr_in6 &>(addr).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a6))
        inet_ntop(AF_INET, a6.s6_addr + 12, peer, socklen_t(size));
    else
        inet_ntop(AF_INET6, &a6, peer, socklen_t(size));
}

void on_accept(int listener, short, void *)
{
    struct sockaddr_storage addr = {};
    socklen_t len = sizeof(addr);
    int fd = accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    char peer[INET6_ADDRSTRLEN] = "";
    peer_name(addr, peer, sizeof(peer));
    if (!allowed(peer)) {
        message(0, "Clients: connection from %s refused: not in %s.Allow", peer, SECTION);
        return refuse(fd, "Not allowed");
    }
    if (int(Connections.size()) >= Settings.max_clients) {
        if (!ToldFull) message(0, "Clients: %d clients already; refusing %s", Settings.max_clients, peer);
        ToldFull = true;
        return refuse(fd, "Too many clients");
    }
    // Silent connections may not fill the table: real clients get in.
    if (waiting() >= std::max(1, Settings.max_clients / 4)) {
        message(0, "Clients: %d connections wait for their hello already; refusing %s", waiting(), peer);
        return refuse(fd, "Too many connections waiting for hello");
    }
    auto c = std::make_unique<CONNECTION>();
    c->fd = fd;
    c->since_ns = clock_ns();
    c->id = NextId++;
    strcpy(c->peer, peer);
    if (fdwatch_add(fd, POLLIN, on_ready, c.get()) != 0) return refuse(fd, "Too many clients");
    message(1, "Clients: %s connected", peer);
    Connections.push_back(std::move(c));
}

// Listens on one address, on the socket reserved for it if there is one;
// 0, -1 with errno set, or -2 when binding it failed already (and was said).
int listen_on(const char *address, int port)
{
    auto reserved = std::find_if(Reserved.begin(), Reserved.end(),
                                 [&](const RESERVED &r) { return r.address == address && r.port == port; });
    int fd = reserved != Reserved.end() ? std::exchange(reserved->fd, -1) : bound_socket(address, port);
    if (reserved != Reserved.end() && fd < 0) return -2;
    if (fd < 0 || listen(fd, 8) != 0 || fdwatch_add(fd, POLLIN, on_accept, nullptr) != 0) {
        int saved = errno;
        if (fd >= 0) {
            fdwatch_remove(fd);
            close(fd);
        }
        errno = saved;
        return -1;
    }
    Listeners.push_back(RESERVED{.address = address, .port = port, .fd = fd});
    return 0;
}

// ---------------------------------------------------------------- retries

// An address whose port another program holds is tried again, 1 s after
// the failure and then twice as long each time up to 30 s (the display's
// reconnect schedule); other failures (an address the machine does not
// have) are final.
struct PENDING {
    std::string address;
    int attempt;
};
std::vector<PENDING> Pending;
uintptr_t Generation = 0;  // a stop makes the timers already set void

int backoff_ms(int attempt)
{
    return std::min(30000, 1000 << std::min(attempt, 5));
}

void retry(void *data)
{
    if (reinterpret_cast<uintptr_t>(data) != Generation || Pending.empty()) return;
    std::vector<PENDING> again;
    for (PENDING &p : Pending) {
        if (listen_on(p.address.c_str(), Settings.port) == 0) {
            message(0, "Clients: listening on %s port %d at last", p.address.c_str(), Settings.port);
            continue;
        }
        p.attempt++;
        again.push_back(p);
    }
    Pending.swap(again);
    if (!Pending.empty())
        timer_add(retry, reinterpret_cast<void *>(Generation), backoff_ms(Pending.front().attempt), 1);
}

void notify(int client, const char *line)
{
    CONNECTION *c = by_id(client);
    if (!c) return;
    queue(c, line, strlen(line));
    // A client that hung up is noticed by its next wake-up.
    flush(c);
}

// Keys: "up=Up down=Down ..."; a key left out keeps its default name.
int configure_keys(CLIENTS_KEYMAP *keys)
{
    const char *const positions[CLIENTS_KEYS] = {"up", "down", "left", "right", "confirm", "cancel"};
    std::string text =
        cfg_text(SECTION, "Keys", "up=Up down=Down left=Left right=Right confirm=Enter cancel=Escape").get();
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = std::min(text.find_first_of(" \t", at), text.size());
        std::string pair = text.substr(at, end - at);
        at = end;
        size_t eq = pair.find('=');
        const char *const *p = std::find(std::begin(positions), std::end(positions), pair.substr(0, eq));
        if (eq == std::string::npos || eq + 1 == pair.size() || p == std::end(positions)) {
            CFG_PLACE place(SECTION, "Keys");
            message(0,
                    "Clients: bad Keys entry '%s'; expected KEY=NAME with KEY one of up, down, left, right, "
                    "confirm, cancel",
                    pair.c_str());
            return -1;
        }
        keys->names[p - positions] = pair.substr(eq + 1);
    }
    return 0;
}

// Every word of Listen is an IPv4 or IPv6 address.
int configure_listen(const char *list)
{
    std::vector<std::string> words = addresses(list);
    if (words.empty()) {
        CFG_PLACE place(SECTION, "Listen");
        message(0, "Clients: Listen is empty; expected addresses such as '127.0.0.1 ::1'");
        return -1;
    }
    for (const std::string &w : words) {
        unsigned char binary[sizeof(struct in6_addr)];
        if (inet_pton(AF_INET, w.c_str(), binary) != 1 && inet_pton(AF_INET6, w.c_str(), binary) != 1) {
            CFG_PLACE place(SECTION, "Listen");
            message(0, "Clients: '%s' is not an IP address; expected addresses such as '127.0.0.1 ::1'", w.c_str());
            return -1;
        }
    }
    return 0;
}

// MaxPriority: a priority class from background up; none (empty) leaves input.
int configure_max_priority(int *value)
{
    std::string text = cfg_text(SECTION, "MaxPriority", "").get();
    int p = text.empty() ? clients_priority_class("input") : clients_priority_class(text.c_str());
    if (p < 1) {
        CFG_PLACE place(SECTION, "MaxPriority");
        message(0, "Clients: bad MaxPriority '%s'; expected 'background', 'info', 'foreground', 'alert' or 'input'",
                text.c_str());
        return -1;
    }
    *value = p;
    return 0;
}

int configure_switch(const char *key, CLIENTS_SWITCH *value)
{
    std::string text = cfg_text(SECTION, key, "open").get();
    const char *const names[] = {"open", "on", "off"};
    for (int i = 0; i < 3; i++)
        if (strcasecmp(text.c_str(), names[i]) == 0) {
            *value = CLIENTS_SWITCH(i);
            return 0;
        }
    CFG_PLACE place(SECTION, key);
    message(0, "Clients: bad %s '%s'; expected 'open', 'on' or 'off'", key, text.c_str());
    return -1;
}

// ---------------------------------------------------------------- reloads

// Writes the record of the connections that go on and the protocol's model
// to a memory file and names it; they leave the main loop's watch but stay
// open. Those that are ending anyway end here.
void hand_over(void)
{
    reap();
    std::vector<CONNECTION *> ending;
    for (auto &c : Connections)
        if (c->closing) ending.push_back(c.get());
    for (CONNECTION *c : ending) {
        flush(c);
        drop(c);
    }
    std::string record;
    ARCHIVE a(&record);
    std::string tag = STATE_TAG;
    a(tag, NextId, Connections);
    clients_protocol_handover(a);
    const int fd = memfd_create("vitrelune-clients", 0);
    if (fd < 0 || write(fd, record.data(), record.size()) != ssize_t(record.size())) {
        message(0, "Clients: cannot keep the connections over the reload: %s", strerror(errno));
        if (fd >= 0) close(fd);
        return;
    }
    std::string mark = std::to_string(fd);
    Exempt.push_back(fd);
    for (auto &c : Connections) {
        fdwatch_remove(c->fd);
        mark += " " + std::to_string(c->fd);
        Exempt.push_back(c->fd);
    }
    // Not gone: the protocol keeps their screens until its own end.
    Connections.clear();
    setenv(STATE_MARK, mark.c_str(), 1);
}

// Serves the connections handed over, on the protocol's model as it was.
void adopt(void)
{
    ARCHIVE a(Model);
    clients_protocol_handover(a);
    if (!a.ok()) message(0, "Clients: the screens of the image before came damaged; the clients are closed");
    for (auto &c : Adopted) {
        if (!a.ok() || fdwatch_add(c->fd, POLLIN, on_ready, c.get()) != 0) {
            close(c->fd);
            continue;
        }
        Connections.push_back(std::move(c));
        CONNECTION *taken = Connections.back().get();
        take_lines(taken);  // what had come in full before the reload
        if (!flush(taken)) drop(taken);
    }
    Adopted.clear();
    Handed.clear();
    Model = {};
    message(1, "Clients: %zu connections kept over the reload", Connections.size());
}

}  // namespace

int clients_server_configure(CLIENTS_SETTINGS *s)
{
    static std::string listen, allow;  // the settings point into these
    listen = cfg_text(SECTION, "Listen", "127.0.0.1 ::1").get();
    allow = cfg_text(SECTION, "Allow", "").get();
    s->listen = listen.c_str();
    s->allow = allow.c_str();
    int rc = configure_listen(s->listen);
    rc |= cfg_number(SECTION, "Port", 13666, 1, 65535, &s->port) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxClients", 16, 1, 48, &s->max_clients) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxScreens", 16, 1, 256, &s->limits.screens) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxWidgets", 64, 1, 1024, &s->limits.widgets) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxLine", 1024, 64, 65536, &s->max_line) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxRate", 500, 1, 100000, &s->max_rate) < 0 ? -1 : 0;
    rc |= configure_max_priority(&s->limits.max_priority);
    rc |= cfg_number(SECTION, "WaitTime", 4, 1, 3600, &s->style.wait_time) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "TitleSpeed", 10, 0, 10, &s->style.title_speed) < 0 ? -1 : 0;
    rc |= configure_switch("Heartbeat", &s->style.heartbeat);
    rc |= configure_switch("Backlight", &s->style.backlight);
    rc |= configure_keys(&s->keys);
    return rc;
}

int clients_server_start(const CLIENTS_SETTINGS &settings)
{
    Settings = settings;
    inherit();
    clients_set_notify(notify);
    if (!Adopted.empty()) adopt();
    std::vector<std::string> list = addresses(settings.listen);
    for (const std::string &address : list) {
        int rc = listen_on(address.c_str(), settings.port);
        if (rc == 0) {
            message(1, "Clients: listening on %s port %d", address.c_str(), settings.port);
        } else if (rc == -1 && errno == EADDRINUSE) {
            message(0, "Clients: cannot listen on %s port %d: %s; trying again", address.c_str(), settings.port,
                    strerror(errno));
            Pending.push_back(PENDING{.address = address, .attempt = 0});
        } else if (rc == -1) {
            message(0, "Clients: cannot listen on %s port %d: %s", address.c_str(), settings.port, strerror(errno));
        }
    }
    clients_server_release();
    if (!Pending.empty()) timer_add(retry, reinterpret_cast<void *>(Generation), backoff_ms(0), 1);
    if (Listeners.empty() && Pending.empty()) {
        clients_server_stop();
        return -1;
    }
    return 0;
}

void clients_server_reap(void)
{
    int64_t now = clock_ns();
    // A client that said hello may be idle for ever (a menu waits for keys);
    // one that did not within its time is no client.
    for (auto &c : Connections)
        if (!c->cut && !clients_greeted(c->id) && now - c->since_ns >= HELLO_NS) {
            message(1, "Clients: %s said no hello within %d s; disconnected", c->peer, int(HELLO_NS / 1'000'000'000));
            c->closing = true;
            c->cut = true;
            fdwatch_remove(c->fd);
            refuse(std::exchange(c->fd, -1), "No hello");
        }
    std::vector<int> expired;
    for (const REFUSED &r : Refused)
        if (now >= r.until_ns) expired.push_back(r.fd);
    for (int fd : expired) close_refused(fd);
    reap();
}

void clients_server_inherit(void)
{
    inherit();
}

bool clients_server_quiet(void)
{
    return waiting() == 0 && Refused.empty();
}

void clients_server_keep(void)
{
    Keep = true;
}

void clients_server_exempt(void)
{
    const char *mark = getenv(HANDOVER_MARK);
    for (const char *p = mark ? mark : ""; *p;) {
        int fd = atoi(p);
        if (fd >= 3) fcntl(fd, F_SETFD, 0);
        p = strchr(p, ';');
        if (!p) break;
        p++;
    }
    for (int fd : Exempt) fcntl(fd, F_SETFD, 0);
}

int clients_server_reserve(void)
{
    if (!cfg_present(SECTION, "Port") && !cfg_present(SECTION, "Listen")) return 0;
    CLIENTS_SETTINGS settings;
    if (clients_server_configure(&settings) != 0) return -1;
    inherit();
    int bound = 0;
    for (const std::string &address : addresses(settings.listen)) {
        auto same = [&](const RESERVED &r) { return r.address == address && r.port == settings.port && r.fd >= 0; };
        if (std::any_of(Reserved.begin(), Reserved.end(), same)) {
            bound++;  // handed over by the image before
            continue;
        }
        int fd = bound_socket(address.c_str(), settings.port);
        if (fd < 0) message(0, "Clients: cannot bind %s port %d: %s", address.c_str(), settings.port, strerror(errno));
        Reserved.push_back(RESERVED{.address = address, .port = settings.port, .fd = fd});
        bound += fd >= 0;
    }
    return bound > 0 ? 0 : -1;
}

void clients_server_release(void)
{
    inherit();
    for (const RESERVED &r : Reserved)
        if (r.fd >= 0) close(r.fd);
    Reserved.clear();
    // No Clients widget any more: its clients end as at a stop.
    for (auto &c : Adopted) close(c->fd);
    if (!Adopted.empty()) message(1, "Clients: no Clients widget now; %zu connections closed", Adopted.size());
    Adopted.clear();
    Handed.clear();
    Model = {};
}

void clients_server_stop(void)
{
    if (Keep) hand_over();
    while (!Connections.empty()) drop(Connections.back().get());
    while (!Refused.empty()) close_refused(Refused.back().fd);
    std::string mark;
    for (const RESERVED &l : Listeners) {
        fdwatch_remove(l.fd);
        if (Keep)
            mark += std::to_string(l.fd) + " " + std::to_string(l.port) + " " + l.address + ";";
        else
            close(l.fd);
    }
    if (Keep) setenv(HANDOVER_MARK, mark.c_str(), 1);
    Listeners.clear();
    Pending.clear();
    Generation++;
    Keep = false;
    NextId = 1;
    ToldFull = false;
}
