// vitrelune-import: a vitrelune configuration from the LCDproc server's
// LCDd.conf, on standard output or into a new file of mode 0600.
//   vitrelune-import [-o FILE] LCDD.CONF
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "import/import_lcdd.h"
#include "import/lcdd_conf.h"

namespace {

const char USAGE[] =
    "usage: vitrelune-import [-o FILE] LCDD.CONF\n"
    "  LCDD.CONF  the LCDproc server's configuration, such as /etc/LCDd.conf\n"
    "  -o FILE    write the vitrelune configuration to FILE, made anew with mode 0600\n"
    "             (default: standard output)\n";

constexpr const char *PARPORT_DIR = "/proc/sys/dev/parport";

bool read_all(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return !in.bad();
}

// Into a temporary file of mode 0600 beside path, renamed over it once
// complete: never a half-written file, never through a link planted there.
bool write_private(const std::string &path, const std::string &text)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    const int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    errno = ok ? errno : saved;
    return false;
}

// "vitrelune-import: FILE:LINE: text", the line left out where there is none.
void say(const char *source, const IMPORT_NOTE &n, const char *tail)
{
    const std::string at = n.line > 0 ? std::to_string(n.line) + ":" : "";
    fprintf(stderr, "vitrelune-import: %s:%s %s%s\n", source, at.c_str(), n.text.c_str(), tail);
}

int usage(FILE *to, int status)
{
    fputs(USAGE, to);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *source = nullptr, *output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return usage(stdout, 0);
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (argv[i][0] == '-' || source)
            return usage(stderr, 2);
        else
            source = argv[i];
    }
    if (!source) return usage(stderr, 2);
    std::string text, error;
    LCDD_CONF conf;
    if (!read_all(source, &text)) {
        fprintf(stderr, "vitrelune-import: %s: %s\n", source, strerror(errno));
        return 1;
    }
    if (!lcdd_parse(text, &conf, &error)) {
        fprintf(stderr, "vitrelune-import: %s:%s\n", source, error.c_str());
        return 1;
    }
    const IMPORT_RESULT r = import_lcdd(conf, source, PARPORT_DIR);
    if (!r.ok) {
        say(source, r.error, "; nothing written");
        return 1;
    }
    for (const IMPORT_NOTE &n : r.notes) say(source, n, "");
    if (!output) return fwrite(r.config.data(), 1, r.config.size(), stdout) == r.config.size() ? 0 : 1;
    if (!write_private(output, r.config)) {
        fprintf(stderr, "vitrelune-import: %s: %s\n", output, strerror(errno));
        return 1;
    }
    return 0;
}
