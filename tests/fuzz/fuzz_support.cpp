#include "fuzz_support.h"

#include "base/message.h"
#include "expr/expression.h"
#include "runtime/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

std::string Dir;
int64_t Now_ns = int64_t(1000) * 1000000000;  // like FakeClock: 1000 s after boot

int64_t fake_clock(void)
{
    return Now_ns;
}

// Formatting still runs (that is where a bad format argument would show);
// only the output goes.
void discard(int, const char *) {}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void remove_dir(void)
{
    if (!Dir.empty()) nftw(Dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

void fuzz_setup(void)
{
    verbose_level = 2;
    message_set_sink(discard);
    clock_set_source(fake_clock);
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vitrelune-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        abort();
    }
    Dir = pattern;
    atexit(remove_dir);
}

const std::string &fuzz_dir(void)
{
    return Dir;
}

std::string fuzz_path(const char *name)
{
    return Dir + "/" + name;
}

bool fuzz_write(const std::string &path, std::string_view bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    return done == bytes.size();
}

void fuzz_clock_advance_ms(int64_t ms)
{
    Now_ns += ms * 1000000;
}

void fuzz_eval(const char *text)
{
    void *tree = nullptr;
    RESULT result{};
    if (Compile(text, &tree) == 0) Eval(tree, &result);
    DelTree(tree);
    DelResult(&result);
}

std::vector<std::string_view> fuzz_split(const uint8_t *data, size_t size, size_t max)
{
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < max) {
        size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) break;
        pieces.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    pieces.push_back(rest);
    return pieces;
}
