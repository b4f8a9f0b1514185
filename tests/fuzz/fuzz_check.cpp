// Fuzz target of the configuration check: the input is a configuration file
// (0600, ours), optionally followed by NUL-separated -c overrides, checked by
// the real entry as "vitrelune -t" checks it: every display key, the layout,
// the widgets and their expressions, the unknown-key search. Nothing may
// crash, hang or leak, whatever the file holds; the check opens no device,
// so none is needed.
#include "fuzz_support.h"

#include "daemon/vitrelune.h"

#include <string>
#include <vector>

namespace {

constexpr size_t OVERRIDES = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_path("vitrelune.conf");
    std::vector<std::string_view> pieces = fuzz_split(data, size, OVERRIDES + 1);
    if (!fuzz_write(path, pieces[0])) return 0;
    std::vector<std::string> args = {"vitrelune"};
    for (size_t i = 1; i < pieces.size(); i++) {
        args.push_back("-c");
        args.emplace_back(pieces[i]);
    }
    args.insert(args.end(), {"-t", "-f", path});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    vitrelune_main(int(args.size()), argv.data());
    return 0;
}
