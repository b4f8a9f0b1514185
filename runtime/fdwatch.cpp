#include "runtime/fdwatch.h"

#include <poll.h>

namespace {

// Enough for the listening socket and every client the server admits.
constexpr int FDWATCH_MAX = 64;

struct WATCH {
    fdwatch_fn callback;
    void *data;
};

struct pollfd fds[FDWATCH_MAX];
WATCH watches[FDWATCH_MAX];
int count = 0;
void (*Served)(void) = nullptr;

int index_of(int fd)
{
    for (int i = 0; i < count; i++)
        if (fds[i].fd == fd) return i;
    return -1;
}

}  // namespace

int fdwatch_add(int fd, short events, fdwatch_fn callback, void *data)
{
    int i = index_of(fd);
    if (i < 0) {
        if (count == FDWATCH_MAX) return -1;
        i = count++;
    }
    fds[i] = {.fd = fd, .events = events, .revents = 0};
    watches[i] = {.callback = callback, .data = data};
    return 0;
}

void fdwatch_remove(int fd)
{
    int i = index_of(fd);
    if (i < 0) return;
    count--;
    fds[i] = fds[count];
    watches[i] = watches[count];
}

void fdwatch_wait(const struct timespec *timeout)
{
    if (ppoll(fds, nfds_t(count), timeout, nullptr) <= 0) return;
    // A callback may add or remove descriptors: take the ready ones first.
    struct pollfd ready[FDWATCH_MAX];
    WATCH what[FDWATCH_MAX];
    int n = 0;
    for (int i = 0; i < count; i++)
        if (fds[i].revents) {
            ready[n] = fds[i];
            what[n++] = watches[i];
        }
    // A descriptor closed by an earlier callback may be open again under the
    // same number for someone else: call whoever watches it now.
    for (int i = 0; i < n; i++) {
        int now = index_of(ready[i].fd);
        if (now >= 0 && watches[now].data == what[i].data)
            what[i].callback(ready[i].fd, ready[i].revents, what[i].data);
    }
    if (Served) Served();
}

void fdwatch_set_served(void (*served)(void))
{
    Served = served;
}

void fdwatch_exit(void)
{
    count = 0;
    Served = nullptr;
}
