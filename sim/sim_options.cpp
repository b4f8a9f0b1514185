#include "sim/sim_options.h"

#include "sim/sim_device.h"
#include "sim/sim_fault.h"
#include "sim/sim_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool put(std::string *field, const char *value)
{
    *field = value;
    return true;
}

bool shim_setting(SIM_OPTIONS *o, const char *name, const char *value)
{
    o->shim_env.emplace_back(name, value);
    return true;
}

// A fault of the emulated device (sim_fault.h): checked here, parsed again by the shim.
bool fault(SIM_OPTIONS *o, const char *option, const char *value)
{
    for (int i = 0; i < Sim_Fault_Option_Count; i++) {
        const SIM_FAULT_OPTION &f = Sim_Fault_Options[i];
        SIM_FAULTS scratch;
        if (strcmp(f.option, option) == 0) return f.parse(value, &scratch) && shim_setting(o, f.env, value);
    }
    return false;
}

// Parsed onto a bus of its own, as the shim will.
bool valid_expanders(const char *v)
{
    auto scratch = std::make_unique<SIM_DEVICE>();
    return dev_add_expanders(scratch.get(), v);
}

bool valid_controller(const char *v)
{
    return v[0] >= '1' && v[0] <= '4' && v[1] == 0;
}

bool set_seconds(SIM_OPTIONS *o, const char *v)
{
    char *end;
    o->seconds = strtod(v, &end);
    return end != v && *end == 0 && std::isfinite(o->seconds) && o->seconds > 0 && o->seconds < 1e9;
}

}  // namespace

// Each row is one option: add new ones here, and to vitrelune-sim(1).
const SIM_OPTION sim_option_table[] = {
    {"-f", "CONFIG", "configuration whose display is emulated (required)",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->config, v); }},
    {"--display", "NAME", "emulate display NAME, not the one the Display key names",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->display, v); }},
    {"--seconds", "N", "stop the program after N seconds (SIGTERM, SIGKILL 5 s on)", set_seconds},
    {"--png", "FILE", "write a picture of the module, dot for dot",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->png, v); }},
    {"--gif", "FILE", "write an animation of every distinct screen with its real delays",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->gif, v); }},
    {"--screen", "FILE", "write the screen as text, with state, codes, user characters",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->screen, v); }},
    {"--final", nullptr, "outputs show the screen at exit, not the last before the stop",
     [](SIM_OPTIONS *o, const char *) { return o->final = true; }},
    {"--log", "FILE", "write the event log, a JSON line per bus event",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->log, v); }},
    {"--input", "FIFO", "read commands (key presses, faults, GPI levels) from FIFO",
     [](SIM_OPTIONS *o, const char *v) { return put(&o->input, v); }},
    {"--quiet", nullptr, "no live view, and no screen printed at the end",
     [](SIM_OPTIONS *o, const char *) { return o->quiet = true; }},
    {"--vanish", "N[:ERR]", "the device node goes after N transfers; ERR ENODEV (default), EIO, ENXIO...",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--vanish", v); }},
    {"--return", "MS", "the vanished device node is back MS ms after it went",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--return", v); }},
    {"--absent", "MS", "the device node is not there at the start and appears MS ms later",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--absent", v); }},
    {"--lose", "N", "the controller misses the next write strobe after N transfers",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--lose", v); }},
    {"--power-loss", "N", "the module browns out after N transfers: garbage, 8 bits, display off",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--power-loss", v); }},
    {"--no-ack", "N:MS[:ERR]", "the I2C expander stops acknowledging for MS ms; ERR ENXIO or EREMOTEIO",
     [](SIM_OPTIONS *o, const char *v) { return fault(o, "--no-ack", v); }},
    {"--i2c-also", "ADDR[:MCP23008|:BH1750],...",
     "more expanders, with nothing wired to them, or a light sensor on the I2C bus",
     [](SIM_OPTIONS *o, const char *v) { return valid_expanders(v) && shim_setting(o, "VITRELUNE_SIM_I2C_ALSO", v); }},
    {"--busy-stuck", "N", "controller N (1..4) stays busy for ever, yet obeys",
     [](SIM_OPTIONS *o, const char *v) {
         return valid_controller(v) && shim_setting(o, "VITRELUNE_SIM_BUSY_STUCK", v);
     }},
    {"--device-node", "OWNER:GROUP:MODE",
     "the device node's owner, group and mode (root:lp:0660); default: anyone may open it",
     [](SIM_OPTIONS *o, const char *v) {
         SIM_NODE node;
         return sim_node_parse(v, &node) &&
                shim_setting(o, "VITRELUNE_SIM_DEVICE_NODE", sim_node_numeric(node).c_str());
     }},
    {"--gpio-held", "LINE", "another program holds line LINE of the emulated GPIO chip",
     [](SIM_OPTIONS *o, const char *v) {
         char *end = nullptr;
         const long line = strtol(v, &end, 10);
         return end != v && *end == 0 && line >= 0 && line < 64 && shim_setting(o, "VITRELUNE_SIM_GPIO_HELD", v);
     }},
    {"--help", nullptr, "show this help and exit", [](SIM_OPTIONS *o, const char *) { return o->help = true; }},
};
const size_t sim_option_count = sizeof sim_option_table / sizeof sim_option_table[0];

namespace {

const SIM_OPTION *find_option(const char *name)
{
    for (const SIM_OPTION &opt : sim_option_table)
        if (strcmp(opt.name, name) == 0) return &opt;
    return nullptr;
}

// "--png FILE"
std::string option_synopsis(const SIM_OPTION &opt)
{
    return std::string(opt.name) + (opt.arg ? std::string(" ") + opt.arg : "");
}

}  // namespace

bool sim_options_parse(int argc, char **argv, SIM_OPTIONS *o, std::string *error)
{
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        const SIM_OPTION *opt = find_option(argv[i]);
        if (!opt) {
            *error = std::string("unknown option '") + argv[i] + "'";
            return false;
        }
        if (opt->arg && i + 1 >= argc) {
            *error = std::string(opt->name) + " needs " + opt->arg;
            return false;
        }
        const char *value = opt->arg ? argv[++i] : nullptr;
        if (!opt->set(o, value)) {
            *error = std::string(opt->name) + ": '" + value + "' is not " + opt->arg;
            return false;
        }
    }
    if (o->help) return true;
    for (i++; i < argc; i++) o->program.push_back(argv[i]);
    if (o->config.empty()) {
        *error = "no configuration (-f CONFIG)";
        return false;
    }
    if (o->program.empty()) {
        *error = "no program to run after --";
        return false;
    }
    o->program.push_back(nullptr);
    return true;
}

std::string sim_options_usage(void)
{
    return "usage: vitrelune-sim -f CONFIG [OPTION...] -- PROGRAM [ARG...]\n";
}

std::string sim_options_help(void)
{
    std::string out = sim_options_usage() +
                      "Runs PROGRAM with an emulated HD44780 module (or, for Driver 'OLED', an SSD1306\n"
                      "or SH1106 OLED module on I2C or SPI) behind the device that the display\n"
                      "section of CONFIG names, shows the display live in the terminal with the\n"
                      "program's messages below it, and writes the outputs asked for, which keep\n"
                      "the last screen before the program was stopped.\n\n";
    // Texts line up after the usual synopses; a longer one keeps two blanks.
    constexpr size_t COLUMN = 18;
    for (const SIM_OPTION &opt : sim_option_table) {
        std::string left = option_synopsis(opt);
        left.resize(std::max(left.size() + 2, COLUMN), ' ');
        out += "  " + left + opt.help + "\n";
    }
    return out;
}
