// Fuzz target of vitrelune-import: the input is an LCDd.conf. It is read and
// translated; whatever configuration comes out must pass the daemon's own
// check ("vitrelune -t"), as the tool promises. Nothing may crash, hang or
// leak, and a configuration the check refuses aborts the run.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "daemon/vitrelune.h"
#include "import/import_lcdd.h"
#include "import/lcdd_conf.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_path("vitrelune.conf"), no_ports = fuzz_path("no-parports");
    LCDD_CONF conf;
    std::string error;
    if (!lcdd_parse(std::string(reinterpret_cast<const char *>(data), size), &conf, &error)) return 0;
    const IMPORT_RESULT r = import_lcdd(conf, "LCDd.conf", no_ports);
    if (!r.ok || !fuzz_write(path, r.config)) return 0;
    std::string args[] = {"vitrelune", "-t", "-f", path};
    char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    if (vitrelune_main(4, argv) != 0) {
        fprintf(stderr, "the check refuses what was made:\n%s", r.config.c_str());
        abort();
    }
    return 0;
}
