#include "daemon/check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/drv.h"

namespace {

// The kinds of top-level section the program reads ("Display LCD {" is Display:LCD).
const char *const Section_Kinds[] = {"Display", "Layout", "Widget", "Variables", "Plugin", "Clients"};

// Edit distance without regard to case, a swap of neighbours counting once:
// "Szie" is 1 from "Size", "expresion" 1 from "expression".
size_t distance(const std::string &a, const std::string &b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        for (size_t j = 1; j <= b.size(); j++) {
            const bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 2]) &&
                tolower((unsigned char)a[i - 2]) == tolower((unsigned char)b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known key nearest to key, if it is near enough to be a typo of it.
std::string nearest(const std::string &key, const std::vector<std::string> &known)
{
    // One slip in a short key, one more in every four letters of a long one.
    std::string best;
    size_t best_distance = (key.size() + 3) / 4;
    for (const std::string &k : known) {
        const size_t dist = distance(key, k);
        if (dist <= best_distance && (best.empty() || dist < best_distance)) {
            best = k;
            best_distance = dist;
        }
    }
    return best;
}

bool known_kind(const std::string &section)
{
    const std::string kind = section.substr(0, section.find(':'));
    for (const char *k : Section_Kinds)
        if (strcasecmp(k, kind.c_str()) == 0) return true;
    return false;
}

// Top-level keys known to the program are those it asked for without a section.
std::vector<std::string> top_level(const std::vector<std::string> &names)
{
    std::vector<std::string> keys;
    for (const std::string &n : names)
        if (n.find('.') == std::string::npos) keys.push_back(n);
    return keys;
}

// A layout asks only for the keys the file gives it; the keys it could have
// are the cells of the display ("Row1.Coll" is near "Row1.Col1").
void add_cells(std::vector<std::string> *known)
{
    const int rows = DROWS > 0 ? DROWS : 4, cols = DCOLS > 0 ? DCOLS : 40;
    for (int r = 1; r <= rows; r++)
        for (int c = 1; c <= cols; c++) known->push_back("Row" + std::to_string(r) + ".Col" + std::to_string(c));
}

// 1 when warned.
int warn_key(const std::string &section, const std::string &key, const std::vector<std::string> &known)
{
    const std::string near = nearest(key, known);
    if (message_error_in(section.c_str()) && (near.empty() || cfg_present(section.c_str(), near.c_str()))) return 0;
    CFG_PLACE place(section.c_str(), key.c_str());
    if (near.empty())
        message_warning("unknown key, ignored");
    else
        message_warning("unknown key, ignored (did you mean '%s'?)", near.c_str());
    return 1;
}

}  // namespace

int check_unknown_keys(const char *loaded)
{
    int warnings = 0;
    std::set<std::string> unknown_sections;
    const std::string layout = *loaded ? std::string("Layout:") + loaded : std::string();
    std::vector<std::string> unread = cfg_unread("");
    std::stable_sort(unread.begin(), unread.end(), [](const std::string &a, const std::string &b) {
        return cfg_line("", a.c_str()) < cfg_line("", b.c_str());
    });
    for (const std::string &full : unread) {
        const size_t dot = full.find('.');
        if (dot == std::string::npos) {
            warnings += warn_key("", full, top_level(cfg_queried("")));
            continue;
        }
        const std::string section = full.substr(0, dot);
        std::vector<std::string> known = cfg_queried(section.c_str());
        if (strcasecmp(section.c_str(), layout.c_str()) == 0) add_cells(&known);
        if (!known.empty()) {
            warnings += warn_key(section, full.substr(dot + 1), known);
        } else if (!known_kind(section) && unknown_sections.insert(section).second) {
            // Its keys are not examined one by one: the section itself is the mistake.
            CFG_PLACE place(section.c_str(), full.substr(dot + 1).c_str());
            message_warning(
                "unknown section '%s', ignored; sections are Display, Layout, Widget, Variables, Plugin and Clients",
                section.c_str());
            warnings++;
        }
    }
    return warnings;
}
