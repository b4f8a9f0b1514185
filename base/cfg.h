// The configuration store: reads the one configuration file into a sorted,
// case-insensitive key store, takes -c overrides and answers queries whose
// values are evaluated as expressions. Used by nearly every module at start-up.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int cfg_cmd(const char *arg);    // one -c key=value override; 0 or -1
int cfg_init(const char *file);  // security check and read; 0 or -1
const char *cfg_source(void);    // the file read, or ""
// The stored text itself (not to be released), or defval when absent.
const char *cfg_get_raw(const char *section, const char *key, const char *defval);
// The value evaluated as an expression, newly allocated with malloc (caller
// frees); a copy of defval (or null) when absent or not evaluable.
char *cfg_get(const char *section, const char *key, const char *defval);
// For a key whose value came out empty where a text is needed: true, after
// the error, when the file has a value for it that is empty only as an
// expression (a name without quotes: Driver HD44780); false when the key is
// absent or empty, which the caller reports as missing.
bool cfg_empty_text(const char *section, const char *key);
// 1 read and in range, 0 absent/empty (value = defval), -1 error or clamped.
int cfg_number(const char *section, const char *key, int defval, int min, int max, int *value);
// The key suffixes below section joined with "|", malloc'ed (caller frees).
char *cfg_list(const char *section);
int cfg_exit(void);  // releases everything; store empty again

// Owner of a text cfg_get returned: released on every way out.
struct CFG_FREE {
    void operator()(char *text) const { free(text); }
};
using CFG_TEXT = std::unique_ptr<char, CFG_FREE>;
inline CFG_TEXT cfg_text(const char *section, const char *key, const char *defval)
{
    return CFG_TEXT(cfg_get(section, key, defval));
}
// The value as a text, defval when it is absent or comes out empty (a device
// path left blank means the usual one).
inline std::string cfg_text_or(const char *section, const char *key, const char *defval)
{
    CFG_TEXT text = cfg_text(section, key, defval);
    return text && *text ? text.get() : defval;
}

// ---------------------------------------------------------------- places and the check
// The store remembers the line of every key and of every section opening,
// and, once cfg_record_queries(true) was called (the check does), the name of
// every key any module asked for, present or not. That is how the check
// (vitrelune -t) knows keys: a key is known when the code that a real start
// runs reads it through cfg_get, cfg_get_raw, cfg_number or property_load.
// A new key or a new bus therefore takes part in the check by being read in
// the configuration step of its module (the driver's or transport's
// `configure`, a widget's init), never only after a device was opened.
// Its bad values are reported inside a CFG_PLACE for the key (which gives the
// message its place) and make configure fail; the check then fails with the
// very message a start gives. A key read only under a condition is marked
// with cfg_known otherwise, so that it is not taken for a typing mistake.

// "file:line" of the key, or of the section it would be in when absent; the
// file alone when neither was written in it ("command line" for -c keys).
std::string cfg_where(const char *section, const char *key);
// The line of the key (0: absent or from -c).
int cfg_line(const char *section, const char *key);
// Whether the key is stored; unlike a query this does not make it known.
bool cfg_present(const char *section, const char *key);
// Whether the file opened the section (empty or not) or -c set a key in it.
bool cfg_section_present(const char *section);
void cfg_record_queries(bool on);
// A key this module reads but that has no effect in this configuration (a
// scrolling speed of a text that does not scroll): known all the same.
void cfg_known(const char *section, const char *key);
// Set by -t: the configuration is being checked, nothing is to be started.
// What a start only warns about a check may count as an error. The check's
// verdict is message_errors(): every error line fails it, so what is only a
// warning (a value replaced by its default, a deprecated name) is logged
// with message_warning.
void cfg_set_checking(bool on);
bool cfg_checking(void);
// Keys directly or deeper below section that were stored but never asked for,
// and the keys asked for below it (the known keys), as suffixes after "section.".
std::vector<std::string> cfg_unread(const char *section);
std::vector<std::string> cfg_queried(const char *section);

// While one lives, error messages are about this key: message() adds the key
// and its place to each level-0 line (after the text in a running daemon, in
// front of it when checking). Nests; the inner place wins.
class CFG_PLACE {
public:
    CFG_PLACE(const char *section, const char *key);
    ~CFG_PLACE();
    CFG_PLACE(const CFG_PLACE &) = delete;
    CFG_PLACE &operator=(const CFG_PLACE &) = delete;

private:
    std::string key_, where_;
    const char *outer_key_, *outer_where_;
};
