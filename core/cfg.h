// The configuration store: reads the one configuration file into a sorted,
// case-insensitive key store, takes -c overrides and answers queries whose
// values are evaluated as expressions. Used by nearly every module at start-up.
#pragma once

int cfg_cmd(const char *arg);         // one -c key=value override; 0 or -1
int cfg_init(const char *file);       // security check and read; 0 or -1
const char *cfg_source(void);         // the file read, or ""
// The stored text itself (not to be released), or defval when absent.
const char *cfg_get_raw(const char *section, const char *key, const char *defval);
// The value evaluated as an expression, newly allocated with malloc (caller
// frees); a copy of defval (or null) when absent or not evaluable.
char *cfg_get(const char *section, const char *key, const char *defval);
// 1 read and in range, 0 absent/empty (value = defval), -1 error or clamped.
int cfg_number(const char *section, const char *key, int defval, int min, int max, int *value);
// The key suffixes below section joined with "|", malloc'ed (caller frees).
char *cfg_list(const char *section);
int cfg_exit(void);                   // releases everything; store empty again
