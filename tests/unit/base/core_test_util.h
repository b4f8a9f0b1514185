// Helpers shared by the core unit tests and the entry end-to-end tests: a
// private scratch directory and a process id that names no process.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vitrelune-test-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/nonexistent";
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

// A child that has exited and been reaped: its id names no process.
inline pid_t dead_pid(void)
{
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}
