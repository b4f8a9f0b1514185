// What every libFuzzer target of this tree shares: a private scratch folder,
// writing fuzz bytes to files there, a silent message sink, a fake monotonic
// clock and one-call expression evaluation. Used by tests/fuzz/*.cpp only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Routes every message to a sink that formats but discards it (debug lines
// included), installs the fake clock and creates the scratch folder. Call
// once from LLVMFuzzerInitialize.
void fuzz_setup(void);

// The scratch folder, created under $TMPDIR (or /tmp) and removed at exit.
const std::string &fuzz_dir(void);
// fuzz_dir() + "/" + name.
std::string fuzz_path(const char *name);
// Replaces the file's contents by the bytes, mode 0600; false if that failed.
bool fuzz_write(const std::string &path, std::string_view bytes);

// The fake monotonic clock moves only when told to.
void fuzz_clock_advance_ms(int64_t ms);

// Compiles and evaluates text, then releases tree and value.
void fuzz_eval(const char *text);

// The input cut at each NUL into at most max pieces (the last keeps the rest).
std::vector<std::string_view> fuzz_split(const uint8_t *data, size_t size, size_t max);
