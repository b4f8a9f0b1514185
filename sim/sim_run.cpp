#include "sim/sim_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <png.h>
#include <unistd.h>

#include "sim/sim_output.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void replace_all(std::string *s, const std::string &from, const std::string &to)
{
    for (size_t p = 0; (p = s->find(from, p)) != std::string::npos; p += to.size()) s->replace(p, from.size(), to);
}

void parse_state(const std::string &line, SIM_SCREEN *s)
{
    std::istringstream in(line.substr(line.find(' ') + 1));
    std::string item;
    while (in >> item) {
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        s->state[key] = value;
        if (key == "display")
            s->display_on = value == "on";
        else if (key == "backlight")
            s->backlight = value == "on";
        else if (key == "power")
            s->power = value == "on";
        else if (key == "violations")
            s->violations = atoi(value.c_str());
        else if (key == "changes")
            s->changes = atoll(value.c_str());
    }
}

void parse_codes(const std::string &line, SIM_SCREEN *s)
{
    std::istringstream in(line.substr(5));
    std::string cell, row;
    while (in >> cell) row += cell == "--" ? ' ' : char(strtol(cell.c_str(), nullptr, 16));
    s->codes.push_back(row);
}

void parse_char(const std::string &line, SIM_SCREEN *s)
{
    int ctrl, n;
    char bits[64];
    if (sscanf(line.c_str(), "char %d.%d %63s", &ctrl, &n, bits) != 3 || ctrl < 1 || ctrl > 4 || n < 0 || n > 7) return;
    std::vector<std::string> rows;
    std::istringstream in(bits);
    std::string r;
    while (std::getline(in, r, '|')) rows.push_back(r);
    s->glyphs[ctrl - 1][n] = rows;
}

void parse_page(const std::string &line, SIM_SCREEN *s)
{
    std::istringstream in(line.substr(5));
    std::string number, hex;
    in >> number >> hex;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    s->memory.push_back(bytes);
}

// Half-block rows back into pixel rows.
void unfold_glass(SIM_SCREEN *s)
{
    static const char *const UPPER = "\u2580", *const LOWER = "\u2584", *const FULL = "\u2588";
    for (const std::string &row : s->rows) {
        std::string top, bottom;
        for (size_t i = 0; i < row.size();) {
            const bool wide = (unsigned char)row[i] >= 0x80;
            const std::string ch = row.substr(i, wide ? 3 : 1);
            i += ch.size();
            top += ch == UPPER || ch == FULL ? '#' : '.';
            bottom += ch == LOWER || ch == FULL ? '#' : '.';
        }
        s->pixels.push_back(top);
        s->pixels.push_back(bottom);
    }
}

// The value of "key" in one of our JSON lines: a number or a string.
std::string json_field(const std::string &line, const char *key)
{
    std::string tag = std::string("\"") + key + "\":";
    size_t p = line.find(tag);
    if (p == std::string::npos) return "";
    p += tag.size();
    if (line[p] != '"') return line.substr(p, line.find_first_of(",}", p) - p);
    std::string out;
    for (p++; p < line.size() && line[p] != '"'; p++) {
        if (line[p] == '\\' && p + 1 < line.size()) {
            p++;
            if (line[p] == 'u') {
                out += char(strtol(line.substr(p + 1, 4).c_str(), nullptr, 16));
                p += 4;
                continue;
            }
        }
        out += line[p];
    }
    return out;
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<std::string> SIM_SCREEN::user_char(int ctrl, int n) const
{
    if (ctrl < 1 || ctrl > 4 || n < 0 || n > 7) return {};
    return glyphs[ctrl - 1][n];
}

SIM_SCREEN sim_screen_parse(const std::string &path)
{
    SIM_SCREEN s;
    std::string text = slurp(path);
    size_t end = text.rfind("end ");
    if (end == std::string::npos ||
        strtoul(text.c_str() + end + 4, nullptr, 16) != sim_screen_checksum(text.data(), end))
        return s;  // absent, or caught half-way through a rewrite
    std::istringstream in(text.substr(0, end));
    std::string line;
    bool rows = true;
    while (std::getline(in, line)) {
        if (rows && line == "--") {
            rows = false;
            s.valid = true;
        } else if (rows) {
            s.rows.push_back(line);
        } else if (line.rfind("state ", 0) == 0) {
            parse_state(line, &s);
        } else if (line.rfind("codes", 0) == 0) {
            parse_codes(line, &s);
        } else if (line.rfind("char ", 0) == 0) {
            parse_char(line, &s);
        } else if (line.rfind("panel ", 0) == 0) {
            parse_state(line, &s);
        } else if (line.rfind("page ", 0) == 0) {
            parse_page(line, &s);
        }
    }
    if (!s.valid) s.rows.clear();
    if (s.state.count("model")) unfold_glass(&s);  // an OLED module's panel line names it
    return s;
}

std::vector<std::string> sim_png_pixels(const std::string &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
    std::vector<std::string> rows(image.height);
    for (size_t y = 0; y < image.height; y++)
        for (size_t x = 0; x < image.width; x++) rows[y] += px[y * image.width + x] >= 128 ? '#' : '.';
    return rows;
}

SimRun::SimRun()
{
    char tmpl[] = "/tmp/vitrelune-simrun-XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
}

SimRun::~SimRun()
{
    if (pid_ > 0 && running()) stop(SIGTERM, 3000);
    if (input_fd_ >= 0) close(input_fd_);
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool SimRun::start(const std::string &config_file, const std::vector<std::string> &argv, const SIM_RUN_OPTIONS &options)
{
    std::ifstream probe(config_file);
    return probe.good() && start_text(slurp(config_file), argv, options);
}

bool SimRun::start_text(const std::string &config_text, const std::vector<std::string> &argv,
                        const SIM_RUN_OPTIONS &options)
{
    if (dir_.empty() || pid_ > 0 || argv.empty()) return false;
    std::string config = dir_ + "/config.conf", fifo = dir_ + "/input.fifo";
    int fd = open(config.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, config_text.data(), config_text.size()) != ssize_t(config_text.size())) return false;
    close(fd);
    if (mkfifo(fifo.c_str(), 0600) < 0) return false;
    input_path_ = fifo;
    if (options.hold_input)
        input_fd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // keeps the FIFO open for the shim
    std::vector<std::string> args = {VITRELUNE_SIM_TOOL, "-f",    config,     "--screen", screen_file(), "--png",
                                     png_file(),         "--log", log_file(), "--input",  fifo,          "--quiet"};
    for (const std::string &a : sim_fault_args(options.faults)) args.push_back(a);
    if (options.busy_stuck > 0) args.insert(args.end(), {"--busy-stuck", std::to_string(options.busy_stuck)});
    if (!options.i2c_also.empty()) args.insert(args.end(), {"--i2c-also", options.i2c_also});
    if (options.gpio_held >= 0) args.insert(args.end(), {"--gpio-held", std::to_string(options.gpio_held)});
    if (!options.display.empty()) args.insert(args.end(), {"--display", options.display});
    if (options.final_screen) args.push_back("--final");
    for (std::string a : options.tool_args) {
        replace_all(&a, "{dir}", dir_);
        args.push_back(a);
    }
    args.push_back("--");
    for (std::string a : argv) {
        replace_all(&a, "{config}", config);
        replace_all(&a, "{dir}", dir_);
        args.push_back(a);
    }
    std::string out = dir_ + "/output.txt";
    pid_ = fork();
    if (pid_ == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, STDOUT_FILENO);
        dup2(o, STDERR_FILENO);
        for (const std::string &e : options.env) putenv(strdup(e.c_str()));
        std::vector<char *> cargs;
        for (std::string &a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    return pid_ > 0;
}

bool SimRun::wait_for(const std::function<bool(const SIM_SCREEN &)> &cond, int timeout_ms)
{
    int ifd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ifd >= 0) inotify_add_watch(ifd, dir_.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    int64_t deadline = now_ms() + timeout_ms;
    bool ok = false;
    for (;;) {
        SIM_SCREEN s = screen();
        if (s.valid && cond(s)) {
            ok = true;
            break;
        }
        int64_t left = deadline - now_ms();
        if (left <= 0 || !running()) break;
        struct pollfd p = {.fd = ifd, .events = POLLIN, .revents = 0};
        poll(&p, 1, int(left < 100 ? left : 100));  // also notices the program ending
        char buf[4096];
        while (ifd >= 0 && read(ifd, buf, sizeof buf) > 0) {
        }
    }
    if (ifd >= 0) close(ifd);
    if (!ok) {
        SIM_SCREEN s = screen();
        ok = s.valid && cond(s);
    }
    return ok;
}

bool SimRun::wait_for_text(const std::string &text, int timeout_ms)
{
    return wait_for(
        [&](const SIM_SCREEN &s) {
            for (const std::string &r : s.rows)
                if (r.find(text) != std::string::npos) return true;
            return false;
        },
        timeout_ms);
}

SIM_SCREEN SimRun::screen() const
{
    return sim_screen_parse(screen_file());
}

std::vector<SIM_LOGGED_EVENT> SimRun::events() const
{
    std::vector<SIM_LOGGED_EVENT> out;
    std::istringstream in(slurp(log_file()));
    std::string line;
    while (std::getline(in, line))
        out.push_back({.t_ns = atoll(json_field(line, "t").c_str()),
                       .type = json_field(line, "type"),
                       .kind = json_field(line, "kind"),
                       .text = json_field(line, "text"),
                       .ctrl = atoi(json_field(line, "ctrl").c_str()),
                       .value = atoi(json_field(line, "value").c_str())});
    return out;
}

int SimRun::violations() const
{
    return screen().violations;
}

namespace {

// The emulator reads its input on a thread of its own: a command written is
// taken once nothing of it is left in the pipe, so a fault is in place
// before whatever the test does next can reach the device.
void wait_taken(int fd)
{
    int left = 0;
    for (int64_t deadline = now_ms() + 5000; now_ms() < deadline; usleep(200))
        if (ioctl(fd, FIONREAD, &left) != 0 || left == 0) return;
}

}  // namespace

void SimRun::send(const std::string &line)
{
    if (input_fd_ >= 0) {
        if (write(input_fd_, line.data(), line.size()) == ssize_t(line.size())) wait_taken(input_fd_);
        return;
    }
    // Without a reader the open fails at once (ENXIO): the shim may be just
    // reopening its end, so try for a while.
    for (int64_t deadline = now_ms() + 2000; now_ms() < deadline; usleep(1000)) {
        int fd = open(input_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (write(fd, line.data(), line.size()) == ssize_t(line.size())) wait_taken(fd);
            close(fd);
            return;
        }
    }
}

void SimRun::key(int key, bool pressed)
{
    send("key " + std::to_string(key) + (pressed ? " press\n" : " release\n"));
}

namespace {

size_t armed_count(const std::string &log)
{
    const std::string mark = "\"kind\":\"armed\"";
    size_t n = 0;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) n++;
    return n;
}

}  // namespace

// send() returns once the shim has read the line, but the program may
// still slip a transfer in before the shim applies it; a fault is in place
// once the shim logs it armed, and the next transfer is the one that meets it.
void SimRun::arm(const std::string &line)
{
    const size_t before = armed_count(slurp(log_file()));
    send(line);
    for (int64_t deadline = now_ms() + 5000; now_ms() < deadline; usleep(2000))
        if (armed_count(slurp(log_file())) > before) return;
}

void SimRun::vanish(int errnum)
{
    arm(std::string("vanish ") + sim_fault_errno_name(errnum) + "\n");
}

void SimRun::come_back()
{
    send("return\n");
}

void SimRun::no_ack(int ms, int errnum)
{
    arm("no-ack " + std::to_string(ms) + " " + sim_fault_errno_name(errnum) + "\n");
}

void SimRun::lose_strobe()
{
    arm("lose\n");
}

void SimRun::brown_out()
{
    arm("power-loss\n");
}

bool SimRun::running()
{
    if (pid_ <= 0 || status_ != -1) return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int SimRun::wait_exit(int timeout_ms)
{
    if (pid_ <= 0) return -1;
    int pfd = int(syscall(SYS_pidfd_open, pid_, 0));
    if (pfd >= 0) {
        struct pollfd p = {.fd = pfd, .events = POLLIN, .revents = 0};
        poll(&p, 1, timeout_ms);
        close(pfd);
    }
    return running() ? -1 : status_;
}

int SimRun::stop(int sig, int timeout_ms)
{
    if (!running()) return status_;
    kill(pid_, sig);
    int code = wait_exit(timeout_ms);
    if (code == -1 && running()) {
        kill(pid_, SIGKILL);
        wait_exit(1000);
        return -1;
    }
    return code;
}

std::string SimRun::output() const
{
    return slurp(dir_ + "/output.txt");
}

std::vector<std::string> sim_png_cell(const std::string &path, int row, int col)
{
    uint8_t dots[8];
    if (!sim_png_read_cell(path.c_str(), row, col, dots)) return {};
    return sim_dots(dots);
}

std::vector<std::string> sim_dots(const uint8_t dots[8])
{
    std::vector<std::string> rows;
    for (int i = 0; i < 8; i++) {
        const uint8_t d = dots[i];
        std::string r;
        for (int x = 4; x >= 0; x--) r += (d >> x) & 1 ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}
