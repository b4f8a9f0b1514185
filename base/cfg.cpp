#include "base/cfg.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/message.h"
#include "base/account.h"
#include "base/trusted_dirs.h"
#include "expr/expression.h"

namespace {

struct ENTRY {
    std::string key;  // full dotted path
    std::string val;  // after escape processing
    int lock;         // 0 from the file, 1 from the command line
    int line;         // in the file; 0 from the command line
    bool read;        // some module asked for it
};

struct NOCASE {
    bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// Kept in strcasecmp order for binary search. Entries live on the heap so the
// text that cfg_get_raw hands out stays put when a later key is inserted.
std::vector<std::unique_ptr<ENTRY>> Config;
std::string Config_File;
std::map<std::string, int, NOCASE> Section_Lines;  // first opening of each section path
bool Recording = false;
bool Checking = false;
std::set<std::string, NOCASE> Queried;  // full names asked for while recording

// ---------------------------------------------------------------- text

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// A quoted run ends at its closing quote, or before a CR or LF, or at the end
// of the text; the characters inside are not examined. Returns its last
// character, so the caller's step examines what ended the run.
char *skip_quoted(char *p)
{
    char quote = *p++;
    while (*p && *p != quote && *p != '\r' && *p != '\n') ++p;
    return *p == quote ? p : p - 1;
}

// Cleans one line in place and returns its start: leading and trailing
// blanks go, an LF cuts the line, CR LF becomes a blank, and with comments
// on an unescaped "#" outside quotes cuts it: "Text 1 # note" is "Text 1",
// "Text '#1'" stays whole.
char *cfg_clean(char *text, bool comments)
{
    while (is_blank(*text)) ++text;
    for (char *p = text; *p; ++p) {
        if (*p == '"' || *p == '\'') {
            p = skip_quoted(p);
        } else if (*p == '\n' || (comments && *p == '#' && (p == text || p[-1] != '\\'))) {
            *p = '\0';
            break;
        } else if (*p == '\r' && p[1] == '\n') {
            *p = ' ';
        }
    }
    // A line of nothing but a CR LF leaves one blank: that is an empty line too.
    char *end = text + strlen(text);
    while (end > text && is_blank(end[-1])) *--end = '\0';
    return text;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Letters, digits, "_", "-" and "."; no digit, "-" or "." in front, except
// that a section name may start with a digit ("Layer 2 {"). Never a colon,
// so a key inside a named section cannot be typed directly.
bool cfg_valid_name(const char *name, bool section)
{
    for (const char *p = name; *p; ++p) {
        if (!is_name_char(*p)) return false;
        if (p == name && (*p == '-' || *p == '.' || (!section && *p >= '0' && *p <= '9'))) return false;
    }
    return true;
}

// "Display:X.Contrast" or, at top level, just "Quiet".
std::string full_name(const char *section, const char *key)
{
    return section && *section ? std::string(section) + "." + key : std::string(key);
}

// ---------------------------------------------------------------- lookup

// strcasecmp of entry against section + "." + key, without building the
// joined key: queries run from widget updates and must not allocate.
int compare_full_key(const char *entry, const char *section, const char *key)
{
    bool top = !section || !*section;
    const char *parts[3] = {top ? "" : section, top ? "" : ".", key ? key : ""};
    const auto *e = reinterpret_cast<const unsigned char *>(entry);
    for (const char *part : parts) {
        for (const auto *q = reinterpret_cast<const unsigned char *>(part); *q; ++q, ++e) {
            int d = tolower(*e) - tolower(*q);
            if (d || !*e) return d;
        }
    }
    return *e;
}

ENTRY *cfg_lookup(const char *section, const char *key)
{
    auto it = std::lower_bound(Config.begin(), Config.end(), 0, [&](const auto &entry, int) {
        return compare_full_key(entry->key.c_str(), section, key) < 0;
    });
    if (it == Config.end() || compare_full_key((*it)->key.c_str(), section, key) != 0) return nullptr;
    return it->get();
}

// ---------------------------------------------------------------- storing

// Inside single quotes a backslash escapes: 'a\101b' becomes 'aAb'. An octal
// value of 0 or above 255 cannot be a byte of the text; the backslash and the
// first digit are dropped so 'a\0b' becomes 'ab'.
std::string cfg_unescape(const char *val)
{
    std::string out;
    bool quoted = false;
    for (const char *p = val; *p; ++p) {
        if (*p == '\'') quoted = !quoted;
        if (!quoted || *p != '\\') {
            out += *p;
            continue;
        }
        if (is_octal(p[1])) {
            int n = 0, len = 0;
            while (len < 3 && is_octal(p[1 + len])) n = n * 8 + (p[1 + len++] - '0');
            if (n >= 1 && n <= 255) {
                out += char(n);
                p += len;
            } else {
                message_warning("WARNING: illegal '\\' in <%s>", val);
                p += 1;
            }
        } else if (p[1]) {
            out += *++p;
        } else {
            out += *p;
        }
    }
    return out;
}

void cfg_add(const char *section, const char *key, const char *val, int lock, int line)
{
    std::string full = full_name(section, key);
    if (ENTRY *entry = cfg_lookup(nullptr, full.c_str())) {
        if (entry->lock > lock) return;
        message(2, "cfg: Warning: key <%s>: value <%s> overwritten with <%s>", full.c_str(), entry->val.c_str(), val);
        entry->val = cfg_unescape(val);
        entry->line = line;
        return;
    }
    auto it = std::lower_bound(Config.begin(), Config.end(), full, [](const auto &entry, const std::string &k) {
        return strcasecmp(entry->key.c_str(), k.c_str()) < 0;
    });
    Config.insert(it, std::make_unique<ENTRY>(
                          ENTRY{.key = full, .val = cfg_unescape(val), .lock = lock, .line = line, .read = false}));
}

// The entry a module asks for; while recording, the name is remembered too.
ENTRY *cfg_query(const char *section, const char *key)
{
    if (Recording) Queried.insert(full_name(section, key));
    ENTRY *entry = cfg_lookup(section, key);
    if (entry) entry->read = true;
    return entry;
}

// ---------------------------------------------------------------- reading

// The state of one pass over the file: the section path built from the
// braces and the line being read.
struct CFG_READER {
    const char *file;
    int line;
    char path[256];
    // Each section still open, innermost last: its line, and the length of
    // the path before it (a key may hold dots, so the path cannot be cut at
    // its last one).
    struct OPEN {
        int line;
        size_t path_length;
    };
    std::vector<OPEN> opened;
};

__attribute__((format(printf, 2, 3))) void config_error(const CFG_READER *r, const char *format, ...)
{
    char what[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(what, sizeof(what), format, ap);
    va_end(ap);
    message(0, "error in config file '%s' line %d: %s", r->file, r->line, what);
}

// A section opened again is read on as the same one: its keys join those of
// the first, a key in both keeps the later value. That is seldom meant (a
// copied widget whose name was not changed), so both places are named.
void second_section(const CFG_READER *r, int first_line)
{
    const std::string where = std::string(r->file) + ":" + std::to_string(r->line);
    const char *outer_key = message_place_key(), *outer_where = message_place_where();
    message_set_place(r->path, where.c_str());
    message(0, "a second section '%s', the first is at %s:%d; the keys of both are merged, a later line winning",
            r->path, r->file, first_line);
    message_set_place(outer_key, outer_where);
}

// Appends "." key [":" name] to the path; a "}" later cuts it at its last ".".
int open_section(CFG_READER *r, const char *key, const char *name)
{
    if (!cfg_valid_name(name, true)) {
        config_error(r, "section '%s' is invalid", name);
        return -1;
    }
    size_t len = strlen(r->path);
    if (len + strlen(key) + strlen(name) + 3 > sizeof(r->path)) {
        config_error(r, "section buffer overflow");
        return -1;
    }
    snprintf(r->path + len, sizeof(r->path) - len, "%s%s%s%s", len ? "." : "", key, *name ? ":" : "", name);
    r->opened.push_back({r->line, len});
    const auto [first, added] = Section_Lines.emplace(r->path, r->line);
    if (!added) second_section(r, first->second);
    return 0;
}

int close_section(CFG_READER *r)
{
    if (r->opened.empty()) {
        config_error(r, "unmatched closing brace");
        return -1;
    }
    r->path[r->opened.back().path_length] = '\0';
    r->opened.pop_back();
    return 0;
}

// One cleaned, non-empty line: "key value", "key [name] {" or "}".
int cfg_read_line(CFG_READER *r, char *text)
{
    char *key = text;
    char *val = key + strcspn(key, " \t");
    if (*val) *val++ = '\0';
    val = cfg_clean(val, true);

    size_t len = strlen(val);
    bool opener = len && val[len - 1] == '{';
    if (opener) {
        val[len - 1] = '\0';
        val = cfg_clean(val, false);
    } else if (len >= 2 && val[0] == '"' && val[len - 1] == '"') {
        val[len - 1] = '\0';
        ++val;
    }
    if (strcmp(key, "}") == 0) {
        if (opener || *val) {
            config_error(r, "garbage after '}'");
            return -1;
        }
        return close_section(r);
    }
    if (!cfg_valid_name(key, false)) {
        config_error(r, "key '%s' is invalid", key);
        return -1;
    }
    if (opener) return open_section(r, key, val);
    cfg_add(r->path, key, val, 0, r->line);
    return 0;
}

// Reads from the descriptor the security check examined, never from the
// name again: the file behind a name can be swapped in between.
int cfg_read(int fd, const char *file)
{
    FILE *stream = fdopen(fd, "r");
    if (!stream) {
        message(0, "open(%s) failed: %s", file, strerror(errno));
        close(fd);
        return -1;
    }
    CFG_READER r{.file = file, .line = 0, .path = "", .opened = {}};
    // A physical line longer than 255 characters is read as several lines.
    char buffer[256];
    int result = 0;
    while (result == 0 && fgets(buffer, sizeof(buffer), stream)) {
        r.line++;
        char *text = cfg_clean(buffer, true);
        if (*text) result = cfg_read_line(&r, text);
    }
    if (result == 0 && *r.path) {
        // The braces of the sections after it closed each other: the one
        // still open is where a "}" is missing.
        r.line = r.opened.back().line;
        config_error(&r, "unbalanced braces: section '%s' opened here is never closed", r.path);
        result = -1;
    }
    fclose(stream);
    return result;
}

// ---------------------------------------------------------------- security

bool is_dev_null(const char *file, const struct stat &st)
{
    return S_ISCHR(st.st_mode) && strcmp(file, "/dev/null") == 0;
}

// Root reads this file and runs what it says: nobody but root and the
// daemon's own user may own it, nobody else may change it, and others may
// not read it. Its group may read it when that is the daemon's own group,
// which cfg_check_group confirms once the file is read.
int cfg_check(const char *file, const struct stat &st)
{
    int error = 0;
    if (!S_ISREG(st.st_mode)) {
        message(0, "security error: '%s' is not a regular file", file);
        error = -1;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        message(0, "security error: owner and/or group of '%s' don't match", file);
        error = -1;
    }
    if (st.st_mode & (S_IWGRP | S_IXGRP | S_IRWXO)) {
        message(0, "security error: group or other have access to '%s'", file);
        return -1;
    }
    return error;
}

// A group that may read the file is the daemon's own: the group it runs as,
// or, started as root, the one its User and Group keys switch it to, else
// the packaged service's (root:vitrelune, mode 0640, as the package
// installs it, so that root may check the file the service reads).
int cfg_check_group(const char *file, const struct stat &st)
{
    if (!(st.st_mode & S_IRGRP) || st.st_gid == getegid()) return 0;
    if (geteuid() == 0 && account_daemon_group(st.st_gid)) return 0;
    message(0, "security error: group or other have access to '%s'", file);
    return -1;
}

// ---------------------------------------------------------------- queries

// Compiles and evaluates text; the string form is copied for the caller.
char *cfg_eval_string(const char *text)
{
    void *tree = nullptr;
    RESULT result{};
    char *copy = nullptr;
    if (Compile(text, &tree) == 0 && Eval(tree, &result) == 0) copy = strdup(R2S(&result));
    DelTree(tree);
    DelResult(&result);
    return copy;
}

// Whether the value is a number or a text that reads wholly as one ("12",
// " 0x27 "); "on", "twelve" and the empty text of an unknown name are not.
// Asked before the number is read: reading it marks the value a number.
bool is_numeric(RESULT *result)
{
    if (result->type & RESULT_NUMBER) return true;
    const char *text = R2S(result);
    if (!text) return false;
    char *end = nullptr;
    strtod(text, &end);
    if (end == text) return false;
    while (is_blank(*end)) ++end;
    return *end == '\0';
}

// 0 with the value, -1 when it does not compile or evaluate (the evaluator
// said why), -2 when it is no number.
int cfg_eval_number(const char *text, int *value)
{
    void *tree = nullptr;
    RESULT result{};
    int rc = -1;
    if (Compile(text, &tree) == 0 && Eval(tree, &result) == 0) {
        rc = is_numeric(&result) ? 0 : -2;
        // Truncation toward zero, saturated at the int range.
        *value = R2I(&result);
    }
    DelTree(tree);
    DelResult(&result);
    return rc;
}

}  // namespace

int cfg_cmd(const char *arg)
{
    std::string copy(arg ? arg : "");
    char *text = cfg_clean(copy.data(), false);
    char *eq = strchr(text, '=');
    if (!eq) return -1;
    *eq = '\0';
    const char *val = eq + 1;
    if (!*text || !*val || !cfg_valid_name(text, false)) return -1;
    cfg_add(nullptr, text, val, 1, 0);
    return 0;
}

int cfg_init(const char *file)
{
    // Opened once, without waiting for a FIFO's writer or taking a terminal;
    // every check below is made on what was opened.
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        message(0, "stat(%s) failed: %s", file, strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    if (!is_dev_null(file, st) && (cfg_check(file, st) != 0 || trusted_dirs_check(fd, file) != 0)) {
        close(fd);
        return -1;
    }
    if (cfg_read(fd, file) != 0) return -1;
    Config_File = file;  // a message about User or Group names its line
    if (!is_dev_null(file, st) && cfg_check_group(file, st) != 0) {
        cfg_exit();
        return -1;
    }
    return 0;
}

const char *cfg_source(void)
{
    return Config_File.c_str();
}

const char *cfg_get_raw(const char *section, const char *key, const char *defval)
{
    const ENTRY *entry = cfg_query(section, key);
    return entry ? entry->val.c_str() : defval;
}

char *cfg_get(const char *section, const char *key, const char *defval)
{
    const char *raw = cfg_get_raw(section, key, nullptr);
    if (raw && !*raw) return strdup("");
    char *value = nullptr;
    if (raw) {
        CFG_PLACE place(section, key);
        value = cfg_eval_string(raw);
    }
    if (!value && defval) value = strdup(defval);
    return value;
}

bool cfg_empty_text(const char *section, const char *key)
{
    // A quoted text that is empty ('') is no mistake of this kind.
    const ENTRY *entry = cfg_query(section, key);
    if (!entry || entry->val.empty() || entry->val.find('\'') != std::string::npos) return false;
    CFG_PLACE place(section, key);
    message(0, "bad '%s' value %s in %s: it is empty as an expression, a text is written in quotes: '%s'",
            full_name(section, key).c_str(), entry->val.c_str(), cfg_source(), entry->val.c_str());
    return true;
}

int cfg_number(const char *section, const char *key, int defval, int min, int max, int *value)
{
    *value = defval;
    const char *raw = cfg_get_raw(section, key, nullptr);
    if (!raw || !*raw) return 0;
    CFG_PLACE place(section, key);
    int n = 0;
    const int rc = cfg_eval_number(raw, &n);
    if (rc == -2)
        message(0, "bad '%s' value '%s' in %s, should be a number", full_name(section, key).c_str(), raw, cfg_source());
    if (rc != 0) return -1;
    *value = n;
    if (n < min) {
        message(0, "bad '%s' value '%d' in %s, minimum is %d", full_name(section, key).c_str(), n, cfg_source(), min);
        *value = min;
        return -1;
    }
    if (max != -1 && max > min && n > max) {
        message(0, "bad '%s' value '%d' in %s, maximum is %d", full_name(section, key).c_str(), n, cfg_source(), max);
        *value = max;
        return -1;
    }
    return 1;
}

char *cfg_list(const char *section)
{
    std::string prefix = section && *section ? std::string(section) + "." : std::string();
    std::string list;
    const char *separator = "";
    for (const auto &entry : Config) {
        if (strncasecmp(entry->key.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
        list += separator;
        list += entry->key.c_str() + prefix.size();
        separator = "|";
    }
    return strdup(list.c_str());
}

bool cfg_section_present(const char *section)
{
    if (Section_Lines.count(section)) return true;
    const std::string prefix = std::string(section) + ".";
    for (const auto &entry : Config)
        if (strncasecmp(entry->key.c_str(), prefix.c_str(), prefix.size()) == 0) return true;
    return false;
}

std::string cfg_where(const char *section, const char *key)
{
    int line = cfg_line(section, key);
    if (line == 0 && !cfg_lookup(section, key)) {
        auto it = Section_Lines.find(section ? section : "");
        if (it != Section_Lines.end()) line = it->second;
    }
    if (line > 0) return Config_File + ":" + std::to_string(line);
    const ENTRY *entry = cfg_lookup(section, key);
    return entry && entry->lock ? std::string("command line") : Config_File;
}

bool cfg_present(const char *section, const char *key)
{
    return cfg_lookup(section, key) != nullptr;
}

int cfg_line(const char *section, const char *key)
{
    const ENTRY *entry = cfg_lookup(section, key);
    return entry ? entry->line : 0;
}

void cfg_record_queries(bool on)
{
    Recording = on;
}

void cfg_known(const char *section, const char *key)
{
    cfg_query(section, key);
}

void cfg_set_checking(bool on)
{
    Checking = on;
}

bool cfg_checking(void)
{
    return Checking;
}

std::vector<std::string> cfg_unread(const char *section)
{
    std::string prefix = section && *section ? std::string(section) + "." : std::string();
    std::vector<std::string> keys;
    for (const auto &entry : Config)
        if (!entry->read && strncasecmp(entry->key.c_str(), prefix.c_str(), prefix.size()) == 0)
            keys.push_back(entry->key.substr(prefix.size()));
    return keys;
}

std::vector<std::string> cfg_queried(const char *section)
{
    std::string prefix = section && *section ? std::string(section) + "." : std::string();
    std::vector<std::string> keys;
    for (const std::string &name : Queried)
        if (strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) == 0) keys.push_back(name.substr(prefix.size()));
    return keys;
}

// The key as the file spells it when it is there.
CFG_PLACE::CFG_PLACE(const char *section, const char *key)
    : key_(full_name(section, key)),
      where_(cfg_where(section, key)),
      outer_key_(message_place_key()),
      outer_where_(message_place_where())
{
    if (const ENTRY *entry = cfg_lookup(section, key)) key_ = entry->key;
    // After the text, a place without a line would only repeat the file the
    // messages already name; the check's lines all start with their place.
    if (where_ == Config_File && !message_place_first) return;
    message_set_place(key_.c_str(), where_.c_str());
}

CFG_PLACE::~CFG_PLACE()
{
    message_set_place(outer_key_, outer_where_);
}

int cfg_exit(void)
{
    Section_Lines.clear();
    Queried.clear();
    Recording = false;
    Checking = false;
    Config.clear();
    Config.shrink_to_fit();
    Config_File.clear();
    Config_File.shrink_to_fit();
    return 0;
}
