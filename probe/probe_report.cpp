#include "probe/probe_report.h"

#include <cstring>

namespace {

std::string module_name(const char *module)
{
    std::string name = module;
    for (char &c : name)
        if (c == '_') c = '-';
    return name;
}

std::string bus_result(const PROBE_BUS_RESULT &b)
{
    if (b.open_errno) return b.bus + " (cannot open: " + strerror(b.open_errno) + ")";
    if (b.answering == 0) return b.bus + " (nothing answers at 0x20-0x27 or 0x38-0x3f)";
    if (b.expanders == 0)
        return b.bus + " (" + std::to_string(b.answering) + (b.answering == 1 ? " device answers" : " devices answer") +
               ", no expander among them)";
    return b.bus + " (" + std::to_string(b.expanders) + (b.expanders == 1 ? " expander" : " expanders") +
           ", no known board behind it)";
}

}  // namespace

std::string probe_listing(const char *what, const std::vector<std::string> &found,
                          const std::vector<std::string> &given, const char *module, bool loaded)
{
    std::string line = std::string(what) + ":";
    const std::vector<std::string> &shown = given.empty() ? found : given;
    for (const std::string &d : shown) line += " " + d;
    if (!given.empty()) return line + " (as given)";
    if (!module)
        return line + (found.empty() ? " none" : "") + " (the kernel's GPIO character devices, no module needed)";
    if (!found.empty()) return line;
    const std::string name = module_name(module);
    return line + " none (" + name + (loaded ? " loaded, yet no device)" : " not loaded: modprobe " + name + ")");
}

std::string probe_nothing_found(const std::vector<PROBE_BUS_RESULT> &buses, bool i2c_dev_loaded)
{
    if (buses.empty())
        return i2c_dev_loaded ? "No display found: there is no /dev/i2c-N to look at, although i2c-dev is loaded "
                                "(is the machine's I2C controller enabled?)"
                              : "No display found: there is no /dev/i2c-N to look at, since i2c-dev is not loaded "
                                "(modprobe i2c-dev)";
    std::string line = "No display found; looked at ";
    for (size_t i = 0; i < buses.size(); i++) line += (i ? ", " : "") + bus_result(buses[i]);
    return line;
}
