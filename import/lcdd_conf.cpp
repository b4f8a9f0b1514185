#include "import/lcdd_conf.h"

#include <strings.h>

namespace {

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string unquoted(const std::string &v)
{
    return v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
}

}  // namespace

bool lcdd_same(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

bool lcdd_parse(const std::string &text, LCDD_CONF *conf, std::string *error)
{
    std::string section;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(at, end - at));
        at = end + 1;
        number++;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                *error = std::to_string(number) + ": a section marker is [name]";
                return false;
            }
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = std::to_string(number) + ": expected Key=Value, a [section] or a comment";
            return false;
        }
        if (section.empty()) {
            *error = std::to_string(number) + ": a setting before the first [section]";
            return false;
        }
        conf->settings.push_back(
            {section, trimmed(line.substr(0, eq)), unquoted(trimmed(line.substr(eq + 1))), number});
    }
    return true;
}

const LCDD_SETTING *lcdd_find(const LCDD_CONF &conf, const char *section, const char *key)
{
    const LCDD_SETTING *found = nullptr;
    for (const LCDD_SETTING &s : conf.settings)
        if (lcdd_same(s.section, section) && lcdd_same(s.key, key)) found = &s;
    return found;
}
