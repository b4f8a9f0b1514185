#include "clients/clients_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "runtime/clock.h"
#include "runtime/fdwatch.h"

namespace {

constexpr const char *SECTION = "Clients";
// Answers a client does not take are kept up to this much; the line that
// would go beyond it cuts the client off.
constexpr size_t MAX_PENDING = 64 * 1024;

struct CONNECTION {
    int fd;
    int id;
    std::string in, out;
    bool discarding = false;  // inside a line that was too long
    bool closing = false;     // said bye: close once the answers are out
    bool cut = false;         // cut off: descriptor closed, record reaped soon
    int64_t window_ns = 0;    // start of the second the rate counts
    int commands = 0;
    bool told_rate = false, told_line = false;
    char peer[INET_ADDRSTRLEN] = "";
};

CLIENTS_SETTINGS Settings;
int Listener = -1;
int NextId = 1;
std::vector<std::unique_ptr<CONNECTION>> Connections;
bool ToldFull = false;

// A socket bound before the daemon left root, for the widget to listen on.
int Reserved = -1;
std::string Reserved_Listen;
int Reserved_Port = 0;

int bind_to(int fd, const char *listen, int port)
{
    int on = 1;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, listen, &addr.sin_addr);
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) return -1;
    return bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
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

bool allowed(const char *peer)
{
    if (strncmp(peer, "127.", 4) == 0) return true;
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

void refuse(int fd, const char *why)
{
    std::string line = std::string("huh? ") + why + "\n";
    ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(fd);
}

void on_accept(int, short, void *)
{
    struct sockaddr_in addr = {};
    socklen_t len = sizeof(addr);
    int fd = accept4(Listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    char peer[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr.sin_addr, peer, sizeof(peer));
    if (!allowed(peer)) {
        message(0, "Clients: connection from %s refused: not in %s.Allow", peer, SECTION);
        return refuse(fd, "Not allowed");
    }
    if (int(Connections.size()) >= Settings.max_clients) {
        if (!ToldFull) message(0, "Clients: %d clients already; refusing %s", Settings.max_clients, peer);
        ToldFull = true;
        return refuse(fd, "Too many clients");
    }
    auto c = std::make_unique<CONNECTION>();
    c->fd = fd;
    c->id = NextId++;
    strcpy(c->peer, peer);
    if (fdwatch_add(fd, POLLIN, on_ready, c.get()) != 0) return refuse(fd, "Too many clients");
    message(1, "Clients: %s connected", peer);
    Connections.push_back(std::move(c));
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

}  // namespace

int clients_server_configure(CLIENTS_SETTINGS *s)
{
    static std::string listen, allow;  // the settings point into these
    listen = cfg_text(SECTION, "Listen", "127.0.0.1").get();
    allow = cfg_text(SECTION, "Allow", "").get();
    s->listen = listen.c_str();
    s->allow = allow.c_str();
    struct in_addr a;
    if (inet_pton(AF_INET, s->listen, &a) != 1) {
        CFG_PLACE place(SECTION, "Listen");
        message(0, "Clients: '%s' is not an IPv4 address; expected one such as '127.0.0.1'", s->listen);
        return -1;
    }
    int rc = 0;
    rc |= cfg_number(SECTION, "Port", 13666, 1, 65535, &s->port) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxClients", 16, 1, 48, &s->max_clients) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxScreens", 16, 1, 256, &s->limits.screens) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxWidgets", 64, 1, 1024, &s->limits.widgets) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxLine", 1024, 64, 65536, &s->max_line) < 0 ? -1 : 0;
    rc |= cfg_number(SECTION, "MaxRate", 500, 1, 100000, &s->max_rate) < 0 ? -1 : 0;
    rc |= configure_keys(&s->keys);
    return rc;
}

int clients_server_start(const CLIENTS_SETTINGS &settings)
{
    Settings = settings;
    const bool reserved = Reserved >= 0 && Reserved_Port == settings.port && Reserved_Listen == settings.listen;
    Listener = reserved ? std::exchange(Reserved, -1) : socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    clients_server_release();
    if (Listener < 0 || (!reserved && bind_to(Listener, settings.listen, settings.port) != 0) ||
        listen(Listener, 8) != 0 || fdwatch_add(Listener, POLLIN, on_accept, nullptr) != 0) {
        message(0, "Clients: cannot listen on %s port %d: %s", settings.listen, settings.port, strerror(errno));
        clients_server_stop();
        return -1;
    }
    clients_set_notify(notify);
    message(1, "Clients: listening on %s port %d", settings.listen, settings.port);
    return 0;
}

void clients_server_reap(void)
{
    reap();
}

int clients_server_reserve(void)
{
    if (!cfg_present(SECTION, "Port") && !cfg_present(SECTION, "Listen")) return 0;
    CLIENTS_SETTINGS settings;
    if (clients_server_configure(&settings) != 0) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind_to(fd, settings.listen, settings.port) != 0) {
        message(0, "Clients: cannot bind %s port %d: %s", settings.listen, settings.port, strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    Reserved = fd;
    Reserved_Listen = settings.listen;
    Reserved_Port = settings.port;
    return 0;
}

void clients_server_release(void)
{
    if (Reserved >= 0) close(Reserved);
    Reserved = -1;
}

void clients_server_stop(void)
{
    while (!Connections.empty()) drop(Connections.back().get());
    if (Listener >= 0) {
        fdwatch_remove(Listener);
        close(Listener);
    }
    Listener = -1;
    NextId = 1;
    ToldFull = false;
}
