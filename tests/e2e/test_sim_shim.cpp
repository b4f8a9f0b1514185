#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const std::string FIXTURES = VITRELUNE_FIXTURES "/hd44780/";

// The blocked-signal mask of one thread, from its status file.
unsigned long long blocked_signals(const std::filesystem::path &task)
{
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

unsigned long long bit(int sig)
{
    return 1ULL << (sig - 1);
}

// The program under the emulator: the process whose command line names the
// run's private directory, other than the emulator's tool itself.
pid_t program_in(const SimRun &sim, const std::string &program)
{
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string cmdline = read_file(entry.path() / "cmdline");
        if (cmdline.rfind(program + '\0', 0) == 0 && cmdline.find(sim.dir()) != std::string::npos)
            return pid_t(std::stol(entry.path().filename()));
    }
    return -1;
}

}  // namespace

// The emulator's own thread inside the program must never take a signal sent
// to the program: its handler would run beside the main thread, whose sleep
// then goes on as if nothing had come.
TEST(SimShim, ItsThreadBlocksTheProgramsSignals)
{
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "generic-16x2-4bit.conf", {VITRELUNE, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return s.valid && s.changes > 0; }, 8000)) << sim.output();
    const pid_t program = program_in(sim, VITRELUNE);
    ASSERT_GT(program, 0);
    int others = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task")) {
        if (task.path().filename() == std::to_string(program)) continue;
        ++others;
        unsigned long long mask = blocked_signals(task.path());
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGCHLD})
            EXPECT_NE(mask & bit(sig), 0u) << "thread " << task.path().filename() << " takes signal " << sig;
    }
    EXPECT_EQ(others, 1) << "the emulator's flusher thread is what this test looks at";
    EXPECT_EQ(sim.stop(), 0);
}
