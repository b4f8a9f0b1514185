// Linked into the daemon of the sanitizer build only.
#include <unistd.h>

// The leak checker lists the process's threads through /proc at exit and
// aborts the process when it cannot. Without /proc (a container, or a test
// that takes it away) it cannot work at all, and the sanitizers read their
// options from /proc/self/environ too, so the choice is made here; every
// other check stays on.
extern "C" const char *__lsan_default_options(void)
{
    return access("/proc/self/task", R_OK) == 0 ? "" : "detect_leaks=0";
}

// The MQTT plugin cancels its network thread when a connect hangs at exit;
// AddressSanitizer then reports its own alternate signal stack as the thread
// ends (google/sanitizers#1399). Without that stack the false report goes.
extern "C" const char *__asan_default_options(void)
{
    return "use_sigaltstack=0";
}
