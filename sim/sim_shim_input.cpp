#include "sim/sim_shim_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/sim_event.h"

namespace {

// A fault that waits for its transfer says so in the log, so that a test
// knows the transfers from now on meet it.
void armed(int64_t t_ns, const std::string &line)
{
    sim_event_emitf(t_ns, "fault", 0, -1, "armed", "%s", line.c_str());
}

void command(SIM_INPUT_QUEUE *q, SIM_DEVICE *d, const std::string &line, int64_t t_ns)
{
    int key;
    char state[16], name[16] = "ENXIO";
    long ms;
    unsigned gpi;
    if (sscanf(line.c_str(), "key %d %15s", &key, state) == 2 && key >= 0 && key <= 3) {
        q->pending.push_back({.key = key, .pressed = strcmp(state, "press") == 0});
    } else if (sscanf(line.c_str(), "vanish %15s", name) == 1 && sim_fault_errno(name)) {
        d->faults.vanish_after = d->transfers;
        d->faults.vanish_errno = sim_fault_errno(name);
        armed(t_ns, line);
    } else if (line == "return") {
        dev_return(d, t_ns);
    } else if (sscanf(line.c_str(), "no-ack %ld %15s", &ms, name) >= 1 && ms >= 0 && sim_fault_errno(name)) {
        d->faults.no_ack_after = d->transfers;
        d->faults.no_ack_ms = ms;
        d->faults.no_ack_errno = sim_fault_errno(name);
        armed(t_ns, line);
    } else if (line == "lose") {
        d->faults.lose_after = d->transfers;
        armed(t_ns, line);
    } else if (line == "power-loss") {
        d->faults.power_after = d->transfers;
        armed(t_ns, line);
    } else if (sscanf(line.c_str(), "gpi %x", &gpi) == 1) {
        d->pp.gpi = uint8_t(gpi);
    } else {
        sim_event_emitf(t_ns, "fault", 0, -1, "input", "unknown command '%s'", line.c_str());
    }
}

}  // namespace

void shim_input_feed(SIM_INPUT_QUEUE *q, SIM_DEVICE *d, const char *buf, size_t n, int64_t t_ns)
{
    q->partial.append(buf, n);
    size_t nl;
    while ((nl = q->partial.find('\n')) != std::string::npos) {
        command(q, d, q->partial.substr(0, nl), t_ns);
        q->partial.erase(0, nl + 1);
    }
}

int shim_input_apply(SIM_INPUT_QUEUE *q, SIM_DEVICE *d, int64_t t_ns)
{
    if (!q->pending.empty() && t_ns >= q->next_at) {
        SIM_KEY_CHANGE k = q->pending.front();
        q->pending.erase(q->pending.begin());
        pp_key(&d->pp, t_ns, k.key, k.pressed);
        q->next_at = t_ns + SIM_KEY_HOLD_NS;
    }
    if (q->pending.empty()) return -1;
    return int((q->next_at - t_ns) / 1000000) + 1;
}
