#include <gtest/gtest.h>

#include <cstdio>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/message.h"
#include "support/capture.h"

namespace {

// Everything one scenario produced: terminal streams and syslog datagrams,
// one line each, as "stdout: ...", "stderr: ..." and "syslog <pri>: ...".
class Transcript {
public:
    std::string text;

    void drain(int fd, const char *name)
    {
        char buffer[4096];
        ssize_t n;
        std::string data;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0) data.append(buffer, n);
        size_t start = 0, end;
        while ((end = data.find('\n', start)) != std::string::npos) {
            text += std::string(name) + ": " + data.substr(start, end - start) + "\n";
            start = end + 1;
        }
    }
    // "<11>Jan  1 00:00:00 Vitrelune[42]: text": keep priority and text,
    // and check the identity and our process id.
    void datagrams(int fd)
    {
        char buffer[2048];
        ssize_t n;
        const std::string ident = "Vitrelune[" + std::to_string(getpid()) + "]: ";
        while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
            std::string d(buffer, n);
            size_t at = d.find(ident);
            std::string pri = d.substr(1, d.find('>') - 1);
            text += "syslog " + pri + ": " +
                    (at == std::string::npos ? "<no ident> " + d : d.substr(at + ident.size())) + "\n";
        }
    }
};

// Runs the scenario with the terminal streams on pipes and syslog on a
// socket of our own at /dev/log, in a private mount namespace so the real
// system log never sees it. Runs in a child; returns its transcript.
std::string routed(void (*scenario)(void))
{
    int out[2], err[2], report[2];
    if (pipe(out) || pipe(err) || pipe(report)) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        Transcript t;
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
            t.text = "no private mount namespace";
        } else {
            int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof(addr.sun_path), "/dev/log");
            bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[1]);
            close(err[1]);
            message_set_sink(nullptr);
            scenario();
            fflush(nullptr);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            t.drain(out[0], "stdout");
            t.drain(err[0], "stderr");
            t.datagrams(sock);
        }
        ssize_t ignored = write(report[1], t.text.data(), t.text.size());
        (void)ignored;
        _exit(0);
    }
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    close(report[1]);
    Transcript parent;
    parent.drain(report[0], "child");
    close(report[0]);
    waitpid(child, nullptr, 0);
    std::string text;
    for (size_t start = 0, end; (end = parent.text.find('\n', start)) != std::string::npos; start = end + 1)
        text += parent.text.substr(start + 7, end - start - 7) + "\n";
    return text;
}

void set_mode(int verbose, int foreground, int background)
{
    verbose_level = verbose;
    running_foreground = foreground;
    running_background = background;
}

void three_levels(void)
{
    message(0, "error %d", 0);
    message(1, "info %s", "one");
    message(2, "debug");
}

}  // namespace

TEST(Message, StartUpGoesToTerminalAndSyslog)
{
    EXPECT_EQ(routed([] {
                  set_mode(2, 0, 0);
                  three_levels();
              }),
              "stdout: info one\n"
              "stdout: debug\n"
              "stderr: error 0\n"
              "syslog 11: error 0\n"
              "syslog 14: info one\n"
              "syslog 15: debug\n");
}

TEST(Message, ForegroundIsTerminalOnly)
{
    EXPECT_EQ(routed([] {
                  set_mode(2, 1, 0);
                  three_levels();
              }),
              "stdout: info one\n"
              "stdout: debug\n"
              "stderr: error 0\n");
}

TEST(Message, BackgroundIsSyslogOnly)
{
    EXPECT_EQ(routed([] {
                  set_mode(2, 0, 1);
                  three_levels();
              }),
              "syslog 11: error 0\n"
              "syslog 14: info one\n"
              "syslog 15: debug\n");
}

TEST(Message, VerbosityFilters)
{
    EXPECT_EQ(routed([] {
                  set_mode(1, 0, 0);
                  three_levels();
              }),
              "stdout: info one\n"
              "stderr: error 0\n"
              "syslog 11: error 0\n"
              "syslog 14: info one\n");
    EXPECT_EQ(routed([] {
                  set_mode(0, 0, 0);
                  three_levels();
              }),
              "stderr: error 0\n"
              "syslog 11: error 0\n");
}

TEST(Message, LongTextIsCutTo255OnBothOutputs)
{
    std::string cut(255, 'x');
    EXPECT_EQ(routed([] {
                  set_mode(0, 0, 0);
                  message(0, "%s", std::string(300, 'x').c_str());
              }),
              "stderr: " + cut + "\nsyslog 11: " + cut + "\n");
}

TEST(Message, PercentSignsReachSyslogUnchanged)
{
    EXPECT_EQ(routed([] {
                  set_mode(0, 0, 1);
                  message(0, "%s", "100% %s %n %d");
              }),
              "syslog 11: 100% %s %n %d\n");
}

TEST(Message, SinkSeesExactlyWhatIsProduced)
{
    set_mode(0, 0, 0);
    MessageCapture log;  // raises verbosity to 2 while it lives
    three_levels();
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].level, 0);
    EXPECT_EQ(log.joined(), "error 0\ninfo one\ndebug\n");
}

namespace {

void fifo_error(int number, const char *text)
{
    message(0, "[FIFO] Error %i: %s", number, text);
}

void flood(void)
{
    set_mode(0, 1, 0);
    FakeClock clock;
    for (int i = 0; i < 10000; i++) fifo_error(11, "again");
    fifo_error(9, "other");  // the same place says something else
    fifo_error(9, "other");
    fifo_error(9, "other");
    FakeClock::advance_ms(59999);
    fifo_error(9, "other");
    FakeClock::advance_ms(1);
    fifo_error(9, "other");  // a minute after it was last logged
    message(0, "a different place");
}

// Interleaved floods from two places are each held back.
void two_floods(void)
{
    set_mode(2, 1, 0);
    FakeClock clock;
    for (int i = 0; i < 1000; i++) {
        fifo_error(11, "again");
        message(0, "timeout on controller %d", 2);
    }
    message(2, "debug lines are never held back");
    message(2, "debug lines are never held back");
}

}  // namespace

TEST(Message, RepeatsAreHeldBackAndCounted)
{
    EXPECT_EQ(routed(flood),
              "stderr: [FIFO] Error 11: again\n"
              "stderr: last message repeated 9999 times: [FIFO] Error 11: again\n"
              "stderr: [FIFO] Error 9: other\n"
              "stderr: last message repeated 3 times: [FIFO] Error 9: other\n"
              "stderr: [FIFO] Error 9: other\n"
              "stderr: a different place\n");
    // Both counts come out before the next line, on the stream of their own
    // level; the transcript lists stdout before stderr.
    EXPECT_EQ(routed(two_floods),
              "stdout: debug lines are never held back\n"
              "stdout: debug lines are never held back\n"
              "stderr: [FIFO] Error 11: again\n"
              "stderr: timeout on controller 2\n"
              "stderr: last message repeated 999 times: [FIFO] Error 11: again\n"
              "stderr: last message repeated 999 times: timeout on controller 2\n");
}

namespace {

void refused(void)
{
    message_event(0, "vitrelune: %s has errors, not reloaded", "/etc/x.conf");
}

void lost(int seconds)
{
    message_event(0, "display back after %d s", seconds);
}

// Verdicts and changes of state, each as often as it comes; the ordinary
// line between them with the same text is still held.
void events(void)
{
    set_mode(0, 0, 0);
    FakeClock clock;
    refused();
    refused();
    lost(3);
    lost(3);
    fifo_error(11, "again");
    fifo_error(11, "again");
    refused();
    message_notice("vitrelune: reloaded %s", "/etc/x.conf");
    message_notice("vitrelune: reloaded %s", "/etc/x.conf");
}

}  // namespace

TEST(Message, EventsAndNoticesAreNeverHeldBack)
{
    // A notice is shown without -v, on standard output, and reaches syslog
    // as LOG_NOTICE (user facility: 13), not as an error (11).
    EXPECT_EQ(routed(events),
              "stdout: vitrelune: reloaded /etc/x.conf\n"
              "stdout: vitrelune: reloaded /etc/x.conf\n"
              "stderr: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "stderr: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "stderr: display back after 3 s\n"
              "stderr: display back after 3 s\n"
              "stderr: [FIFO] Error 11: again\n"
              "stderr: last message repeated 1 times: [FIFO] Error 11: again\n"
              "stderr: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "syslog 11: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "syslog 11: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "syslog 11: display back after 3 s\n"
              "syslog 11: display back after 3 s\n"
              "syslog 11: [FIFO] Error 11: again\n"
              "syslog 11: last message repeated 1 times: [FIFO] Error 11: again\n"
              "syslog 11: vitrelune: /etc/x.conf has errors, not reloaded\n"
              "syslog 13: vitrelune: reloaded /etc/x.conf\n"
              "syslog 13: vitrelune: reloaded /etc/x.conf\n");
}
