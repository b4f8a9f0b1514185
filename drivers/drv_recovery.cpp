#include "drivers/drv_recovery.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/message.h"
#include "runtime/clock.h"
#include "runtime/timer.h"

namespace {

constexpr int FIRST_WAIT_MS = 1000;
constexpr int LONGEST_WAIT_MS = 30000;  // a display plugged back in shows within half a minute

enum STATE { WATCHING, LOST, RECONNECTING };

std::string Driver;
drv_recovery_reconnect_fn Reconnect = nullptr;
STATE State = WATCHING;
bool Attempt_Failed = false;
int Attempt = 0;
int64_t Lost_At = 0;
std::string Device;
// Every scheduled attempt carries the generation it was scheduled in, so one
// left over from before a quit or a success does nothing.
uintptr_t Generation = 0;

void attempt(void *data);

void schedule(void)
{
    timer_add(attempt, reinterpret_cast<void *>(++Generation), drv_recovery_backoff_ms(Attempt), 1);
}

void attempt(void *data)
{
    if (State != LOST || reinterpret_cast<uintptr_t>(data) != Generation) return;
    State = RECONNECTING;
    Attempt_Failed = false;
    const bool back = Reconnect() == 0 && !Attempt_Failed;
    if (!back) {
        State = LOST;
        Attempt++;
        schedule();
        return;
    }
    State = WATCHING;
    Generation++;
    message_event(0, "%s: display back on %s after %.1f s", Driver.c_str(), Device.c_str(),
                  double(clock_ns() - Lost_At) / 1e9);
}

void lose(const char *device, int err)
{
    State = LOST;
    Attempt = 0;
    Lost_At = clock_ns();
    Device = device;
    message_event(0, "%s: display lost on %s: %s; reconnecting in the background", Driver.c_str(), device,
                  strerror(err));
    schedule();
}

}  // namespace

int drv_recovery_backoff_ms(int attempt)
{
    int wait = FIRST_WAIT_MS;
    for (int i = 0; i < attempt && wait < LONGEST_WAIT_MS; i++) wait *= 2;
    return wait < LONGEST_WAIT_MS ? wait : LONGEST_WAIT_MS;
}

bool drv_recovery_is_loss(int err)
{
    return err == ENODEV || err == ENXIO || err == EIO || err == EREMOTEIO || err == ETIMEDOUT;
}

void drv_recovery_init(const char *driver, drv_recovery_reconnect_fn reconnect)
{
    drv_recovery_quit();
    Driver = driver;
    Reconnect = reconnect;
}

void drv_recovery_quit(void)
{
    Driver.clear();
    Device.clear();
    Reconnect = nullptr;
    State = WATCHING;
    Attempt_Failed = false;
    Attempt = 0;
    Lost_At = 0;
    Generation++;
}

bool drv_recovery_failed(const char *device, int err)
{
    if (Reconnect == nullptr || !drv_recovery_is_loss(err)) return false;
    if (State == RECONNECTING) {
        Attempt_Failed = true;
        return true;
    }
    if (State == LOST) return true;
    lose(device, err);
    return true;
}

void drv_recovery_absent(const char *device, int err)
{
    if (Reconnect != nullptr && State == WATCHING) lose(device, err);
}

bool drv_recovery_offline(void)
{
    return State == LOST || (State == RECONNECTING && Attempt_Failed);
}
