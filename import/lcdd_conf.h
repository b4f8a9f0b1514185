// The configuration file of the LCDproc server (LCDd.conf) as its public
// documentation describes it: ini-like, [section] markers, Key=Value lines
// (a value may be in double quotes), comment lines starting with '#' or
// ';'. Section and key names are compared without regard to case; a key
// may repeat (Driver, Hello), each line kept in order.
#pragma once
#include <string>
#include <vector>

struct LCDD_SETTING {
    std::string section;  // as written, without the brackets
    std::string key, value;
    int line;
};

struct LCDD_CONF {
    std::vector<LCDD_SETTING> settings;  // in file order
};

// Reads text; false with *error ("LINE: what is wrong") on a line that is
// neither a section, a setting nor a comment.
bool lcdd_parse(const std::string &text, LCDD_CONF *conf, std::string *error);
// The last setting of key in section, or null.
const LCDD_SETTING *lcdd_find(const LCDD_CONF &conf, const char *section, const char *key);
// Whether a and b are the same name, letter case aside.
bool lcdd_same(const std::string &a, const char *b);
