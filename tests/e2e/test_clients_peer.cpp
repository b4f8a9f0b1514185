// Side by side with the peer server: Debian's LCDd (hd44780 driver on the
// emulated I2C backpack, 20x4) and vitrelune (a Clients widget filling the
// same emulated display) get the same client sessions; after each command
// the answers and the screens (each cell as the ROM letter or the dots of
// its user character) must agree. The differences that are deliberate are
// cases of their own, asserted as the manual describes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_font.h"
#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const std::string FIXTURES = VITRELUNE_FIXTURES "/sim/";
const char LCDD[] = "/usr/sbin/LCDd";

// One client connection; answers are what arrives until the server is
// quiet for a moment, without the listen and ignore notes (their moment is
// each server's own).
class Session {
public:
    explicit Session(int port)
    {
        eventually([&] {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return true;
            close(fd_);
            fd_ = -1;
            return false;
        });
    }
    ~Session()
    {
        if (fd_ >= 0) close(fd_);
    }
    // line may hold several commands, one a line, as Kodi sends its burst.
    std::string say(const std::string &line)
    {
        std::string text = line + "\n";
        if (fd_ < 0 || send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return "<closed>";
        size_t commands = size_t(std::count(text.begin(), text.end(), '\n'));
        std::string got;
        for (;;) {
            struct pollfd p = {.fd = fd_, .events = POLLIN, .revents = 0};
            // Each command answers at least a line, which may be late on a
            // loaded machine; the rest of an answer follows it at once.
            std::string so_far = kept(got);
            size_t answered = size_t(std::count(so_far.begin(), so_far.end(), '\n'));
            if (poll(&p, 1, answered < commands ? 10000 : 300) <= 0) break;
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return kept(got);
    }

private:
    // The whole lines of what arrived but the listen and ignore notes.
    static std::string kept(const std::string &got)
    {
        std::string out;
        size_t at = 0, nl;
        while ((nl = got.find('\n', at)) != std::string::npos) {
            std::string l = got.substr(at, nl - at + 1);
            at = nl + 1;
            if (l.rfind("listen ", 0) != 0 && l.rfind("ignore ", 0) != 0) out += l;
        }
        return out;
    }
    int fd_ = -1;
};

// The screen cell by cell as its dots: what a user sees, whichever ROM
// code or user character made them.
std::vector<std::string> dots(const SIM_SCREEN &s, unsigned char code)
{
    uint8_t rom[8] = {};
    return code < 8                               ? s.user_char(1, code)
           : sim_font_rom(SIM_ROM_A00, code, rom) ? sim_dots(rom)
                                                  : std::vector<std::string>{};
}

// A cell of the screen, 1-based as the protocol places widgets.
struct CELL {
    int x, y;
};

// The cells of a screen, without those in `skipped` (left empty).
std::vector<std::vector<std::string>> cells(const SIM_SCREEN &s, const std::vector<CELL> &skipped = {})
{
    std::vector<std::vector<std::string>> out;
    for (size_t r = 0; r < s.codes.size(); r++)
        for (size_t c = 0; c < s.codes[r].size(); c++) {
            auto here = [&](const CELL &k) { return size_t(k.y) == r + 1 && size_t(k.x) == c + 1; };
            bool skip = std::any_of(skipped.begin(), skipped.end(), here);
            out.push_back(skip ? std::vector<std::string>{} : dots(s, static_cast<unsigned char>(s.codes[r][c])));
        }
    return out;
}

// The screen as half blocks: each cell by whether its upper and its lower
// four rows of dots hold any.
std::vector<std::string> halves(const SIM_SCREEN &s)
{
    std::vector<std::string> out;
    for (const std::string &row : s.codes) {
        std::string line;
        for (unsigned char code : row) {
            std::vector<std::string> d = dots(s, code);
            bool upper = false, lower = false;
            for (size_t i = 0; i < d.size(); i++) (i < 4 ? upper : lower) |= d[i].find('#') != std::string::npos;
            line += upper && lower ? "█" : upper ? "▀" : lower ? "▄" : " ";
        }
        out.push_back(line);
    }
    return out;
}

// How a server shows a screen, for a message.
std::string shown(const SIM_SCREEN &s)
{
    std::string out;
    for (const std::string &r : s.rows) out += "|" + r + "|\n";
    return out;
}

struct CASE {
    const char *name;
    // After hello; the session ends with the case. A step written "=step"
    // compares the answers only: a bar added and not set yet is a pixel on
    // the peer and nothing on vitrelune (a bar drawn over a client's text
    // before the client places it would hide the text here, where bars are
    // drawn after the letters).
    std::vector<const char *> steps;
    // Cells where an icon stands, not compared: the peer writes most icons
    // as one or two letters ("[]" for STOP), vitrelune draws the symbol in
    // one cell (a difference of its own below).
    std::vector<CELL> icons = {};
};

// Kodi's LCDproc add-on sets up its screen in one burst: a scroller, a
// bar and an icon per row, eight num widgets for its big clock.
#define KODI_WIDGETS                                                                \
    "=widget_add xbmc lineScroller1 scroller\nwidget_add xbmc lineProgress1 hbar\n" \
    "widget_set xbmc lineProgress1 0 0 0\nwidget_add xbmc lineScroller2 scroller\n" \
    "widget_add xbmc lineProgress2 hbar\nwidget_set xbmc lineProgress2 0 0 0\n"     \
    "widget_add xbmc lineScroller3 scroller\nwidget_add xbmc lineProgress3 hbar\n"  \
    "widget_set xbmc lineProgress3 0 0 0\nwidget_add xbmc lineScroller4 scroller\n" \
    "widget_add xbmc lineProgress4 hbar\nwidget_set xbmc lineProgress4 0 0 0\n"     \
    "widget_add xbmc lineIcon1 icon\nwidget_set xbmc lineIcon1 0 0 BLOCK_FILLED\n"  \
    "widget_add xbmc lineIcon2 icon\nwidget_set xbmc lineIcon2 0 0 BLOCK_FILLED\n"  \
    "widget_add xbmc lineIcon3 icon\nwidget_set xbmc lineIcon3 0 0 BLOCK_FILLED\n"  \
    "widget_add xbmc lineIcon4 icon\nwidget_set xbmc lineIcon4 0 0 BLOCK_FILLED\n"  \
    "widget_add xbmc lineBigDigit1 num\nwidget_set xbmc lineBigDigit1 0 0\n"        \
    "widget_add xbmc lineBigDigit2 num\nwidget_set xbmc lineBigDigit2 0 0\n"        \
    "widget_add xbmc lineBigDigit3 num\nwidget_set xbmc lineBigDigit3 0 0\n"        \
    "widget_add xbmc lineBigDigit4 num\nwidget_set xbmc lineBigDigit4 0 0\n"        \
    "widget_add xbmc lineBigDigit5 num\nwidget_set xbmc lineBigDigit5 0 0\n"        \
    "widget_add xbmc lineBigDigit6 num\nwidget_set xbmc lineBigDigit6 0 0\n"        \
    "widget_add xbmc lineBigDigit7 num\nwidget_set xbmc lineBigDigit7 0 0\n"        \
    "widget_add xbmc lineBigDigit8 num\nwidget_set xbmc lineBigDigit8 0 0"

// Screens that stand still, and answers of every kind (scrolling and
// rotation move at each server's own moment and are tested on vitrelune
// alone, as are keys and menus the peer cannot be given here).
const std::vector<CASE> Groups[] = {
    {
        {"hello and names", {"client_set -name {side by side}", "client_set", "client_set -colour red", "noop"}},
        {"screens",
         {"screen_add s", "screen_add s", "screen_set s -priority foreground -duration 16 -heartbeat off",
          "screen_set s -priority sometimes", "screen_set s -duration", "screen_set s", "screen_set nope -duration 8",
          "screen_del s", "screen_del s"}},
        {"strings and their places",
         {"screen_add s", "screen_set s -priority foreground -heartbeat off", "widget_add s a string",
          "widget_set s a 1 1 {top left}", "widget_add s b string", "widget_set s b 17 2 {beyond the edge}",
          "widget_add s c string", "widget_set s c 0 3 {at zero}", "widget_add s d string",
          "widget_set s d 5 5 {below}", "widget_add s e string", "widget_set s e -2 4 {negative}",
          "widget_set s a 3 4 {moved}", "widget_add s f string", "widget_set s f 1 1 {Music\\ \\-\\ Library}"}},
    },
    {
        {"title",
         {"screen_add s", "screen_set s -priority foreground -heartbeat off", "widget_add s t title",
          "widget_set s t {Hello}", "widget_add s w string", "widget_set s w 1 2 {below the title}"}},
        {"horizontal bars",
         {"screen_add s", "screen_set s -priority foreground -heartbeat off", "=widget_add s a hbar",
          "widget_set s a 1 1 50", "=widget_add s b hbar", "widget_set s b 5 2 13", "=widget_add s c hbar",
          "widget_set s c 12 3 200", "=widget_add s d hbar", "widget_set s d 0 4 10", "widget_set s a x y 5"}},
        {"vertical bars",
         {"screen_add s", "screen_set s -priority foreground -heartbeat off", "=widget_add s a vbar",
          "widget_set s a 1 4 32", "=widget_add s b vbar", "widget_set s b 3 4 12", "=widget_add s c vbar",
          "widget_set s c 5 2 7"}},
    },
    {
        {"widget errors",
         {"screen_add s", "widget_add s w string", "widget_add s x sparkle", "widget_add nope x string",
          "widget_add s x string -in nowhere", "widget_set s w 1 2", "widget_set s w one 2 {text}",
          "widget_set s nope 1 2 x", "widget_set nope nope 1 2 x", "widget_set s w", "widget_del s w", "widget_del s w",
          "widget_del nope w", "widget_add s i icon", "widget_set s i 1 1 NO_SUCH_ICON"}},
        {"keys and the rest",
         {"client_add_key Up", "client_add_key -exclusively Down", "client_add_key", "client_del_key Up",
          "client_del_key", "backlight on", "backlight", "backlight toggle", "backlight sometimes", "backlight open",
          "output on", "output off", "output 255", "output loud", "sleep", "frobnicate"}},
        {"menu commands",
         {"menu_add_item \"\" 1 action {no name yet}", "client_set -name menus",
          "menu_add_item \"\" 1 action {You can say A}", "menu_set_item \"\" 1 -menu_result quit",
          "menu_add_item \"\" 3 menu {A menu}", "menu_add_item 3 5 checkbox -text Box -value on",
          "menu_add_item 3 1 action dup", "menu_add_item nope 20 action x", "menu_add_item 3 21 sparkle x",
          "menu_add_item 3 22 checkbox -text x -value maybe", "menu_add_item 3 23", "menu_set_item 3 5 -value off",
          "menu_set_item 3 99 -value on", "menu_set_item 3 5 -bogus 2", "menu_del_item 3 99", "menu_goto nope",
          "menu_set_main nope", "menu_set_main \"\"", "menu_del_item \"\" 3"}},
    },
    {
        // Kodi's LCDproc add-on (script.xbmc.lcdproc, lcdproc.py): lines as
        // scrollers placed by their alignment, their text through Python's
        // re.escape, then a playing line with its icon and a progress bar.
        {"Kodi",
         {"screen_add xbmc", "screen_set xbmc -priority info", "screen_set xbmc -heartbeat off", KODI_WIDGETS,
          "widget_set xbmc lineScroller1 9 1 20 1 m 1 \"Kodi\"\n"
          "widget_set xbmc lineScroller2 4 2 20 2 m 1 \"Music\\ \\-\\ Library\"\n"
          "widget_set xbmc lineScroller3 1 3 20 3 m 1 \"12\\:45\\ \\|\\ 21\\.5\\ C\"",
          "widget_set xbmc lineIcon1 0 0 BLOCK_FILLED\nwidget_set xbmc lineProgress1 0 0 0\n"
          "widget_set xbmc lineScroller1 1 1 20 1 m 1 \"\"\n"
          "widget_set xbmc lineScroller1 3 1 20 1 m 1 \"Sigur\\ Ros\"\nwidget_set xbmc lineIcon1 1 1 PLAY\n"
          "widget_set xbmc lineIcon2 0 0 BLOCK_FILLED\nwidget_set xbmc lineProgress2 0 0 0\n"
          "widget_set xbmc lineScroller2 1 2 20 2 m 1 \"\"\nwidget_set xbmc lineProgress2 1 2 57",
          "widget_set xbmc lineIcon1 1 1 PAUSE", "screen_set xbmc -backlight off", "screen_set xbmc -priority hidden",
          "screen_set xbmc -priority info", "noop"},
         {{1, 1}, {2, 1}}},
        // mpdlcd (rbarrois/mpdlcd) through the Python lcdproc library it
        // carries: options without their dash, the screen blanked by four
        // strings, fields as an icon, scrollers and strings; titles in
        // ISO-8859-1 where the charset holds the letter.
        {"mpdlcd",
         {"screen_add MPD",
          "screen_set MPD cursor off",
          "widget_add MPD _w1_ string",
          "widget_set MPD _w1_ 1 1 \"                    \"",
          "widget_add MPD _w2_ string",
          "widget_set MPD _w2_ 1 2 \"                    \"",
          "widget_add MPD _w3_ string",
          "widget_set MPD _w3_ 1 3 \"                    \"",
          "widget_add MPD _w4_ string",
          "widget_set MPD _w4_ 1 4 \"                    \"",
          "screen_set MPD heartbeat off",
          "screen_set MPD priority foreground",
          "screen_set MPD wid 20",
          "screen_set MPD hgt 4",
          "widget_add MPD state-0 icon",
          "widget_set MPD state-0 1 1 STOP",
          "widget_add MPD song-0 scroller",
          "widget_set MPD song-0 3 1 14 1 h 4 \"            \"",
          "widget_add MPD elapsed-0 string",
          "widget_set MPD elapsed-0 16 1 \"--:--\"",
          "widget_add MPD song-1 scroller",
          "widget_set MPD song-1 1 2 20 2 h 2 \"                    \"",
          "widget_set MPD state-0 1 1 PLAY",
          "widget_set MPD song-0 3 1 14 1 h 4 \"Sigur Ros\"",
          "widget_set MPD song-1 1 2 20 2 h 2 \"Hoppipolla\"",
          "widget_set MPD elapsed-0 16 1 \"01:23\"",
          "widget_set MPD song-1 1 2 20 2 h 2 \"Gr\xF6\xDF"
          "e 21\xB0\"",
          "screen_set MPD backlight on",
          "client_add_key Up -shared",
          "client_del_key Up",
          "output 1",
          "screen_del MPD"},
         {{1, 1}, {2, 1}}},
    },
};

// Screens that move: scrolling titles and scrollers, and rotation. Each
// server moves at its own frame, so what is compared is the round of
// screens each shows, in order (every step answers-only).
const std::vector<CASE> Moving = {
    {"title that scrolls",
     {"=screen_add s", "=screen_set s -priority foreground -heartbeat off", "=widget_add s t title",
      "=widget_set s t {A title longer than the row}"}},
    {"scroller bouncing",
     {"=screen_add s", "=screen_set s -priority foreground -heartbeat off", "=widget_add s w scroller",
      "=widget_set s w 1 2 20 2 h 1 {goes back and forth in its row}"}},
    {"scroller of rows",
     {"=screen_add s", "=screen_set s -priority foreground -heartbeat off", "=widget_add s w scroller",
      "=widget_set s w 2 1 11 3 v 2 {a text of several rows that goes up}"}},
    {"marquee",
     {"=screen_add s", "=screen_set s -priority foreground -heartbeat off", "=widget_add s w scroller",
      "=widget_set s w 1 3 20 3 m 1 \"Kodi\\ \\-\\ a\\ marquee\\ line\""}},
    {"screens in rotation",
     {"=screen_add a", "=screen_set a -priority foreground -heartbeat off -duration 6", "=widget_add a w string",
      "=widget_set a w 1 1 {first screen}", "=screen_add b",
      "=screen_set b -priority foreground -heartbeat off -duration 6", "=widget_add b w string",
      "=widget_set b w 3 2 {second screen}"}},
};

// The differences the manual lists: each shows on vitrelune as described,
// and differently on the peer.
struct DIFFERENT {
    CASE session;
    const char *vitrelune;               // what vitrelune's rows hold after the last step
    std::vector<std::string> picture{};  // or its screen as halves() shows it
};

const DIFFERENT Deliberate[] = {
    // UTF-8 letters: the peer shows the bytes.
    {{"UTF-8 text",
      {"screen_add s", "screen_set s -priority foreground -heartbeat off", "widget_add s w string",
       "widget_set s w 1 1 {K\xC3\xA4se 21.5\xC2\xB0"
       "C}"}},
     "Käse 21.5°C"},
    // Icons drawn as the symbol named: the peer writes "||" for PAUSE.
    {{"pause icon",
      {"screen_add s", "screen_set s -priority foreground -heartbeat off", "widget_add s i icon",
       "widget_set s i 1 1 PAUSE", "widget_add s w string", "widget_set s w 3 1 {paused}"}},
     "paused"},
    // Big digits of half blocks, which leave user characters to bars and
    // letters: the peer takes eight of its own. Kodi's clock at 12:45:08.
    {{"Kodi's big clock",
      {"screen_add xbmc", "screen_set xbmc -priority info", "screen_set xbmc -heartbeat off", KODI_WIDGETS,
       "widget_set xbmc lineBigDigit1 1 1\nwidget_set xbmc lineBigDigit2 4 2\n"
       "widget_set xbmc lineBigDigit3 7 10\nwidget_set xbmc lineBigDigit4 8 4\n"
       "widget_set xbmc lineBigDigit5 11 5\nwidget_set xbmc lineBigDigit6 14 10\n"
       "widget_set xbmc lineBigDigit7 15 0\nwidget_set xbmc lineBigDigit8 18 8"}},
     nullptr,
     {"▄█ ▀▀█ █ ██▀▀ █▀██▀█",  //
      " █ ▄▄█▀█▄██▄▄▀█ ██▄█",  //
      " █ █  ▄  █  █▄█ ██ █",  //
      "▄█▄█▄▄   █▄▄█ █▄██▄█"}},
};

// One side: a server under the emulator, as its own process group of cases.
struct SIDE {
    SimRun sim;
    int port = free_port();
};

bool start_peer(SIDE *side)
{
    // LCDd.conf of the fixtures, with a blank screen in place of the server's
    // own when no client has one (vitrelune's area is blank then too), and
    // no heartbeat (each server draws its own heart).
    std::string text = read_file(VITRELUNE_FIXTURES "/clients/LCDd.conf");
    text.replace(text.find("@PORT@"), 6, std::to_string(side->port));
    std::ofstream(side->sim.dir() + "/LCDd.conf") << text;
    return side->sim.start(FIXTURES + "lcdd-i2c.conf", {LCDD, "-f", "-c", "{dir}/LCDd.conf"}) &&
           side->sim.wait_for_text("HD44780 20x4", 10000);
}

bool start_vitrelune(SIDE *side)
{
    std::string text = read_file(FIXTURES + "lcdd-i2c.conf");
    text.replace(text.find("Display LCDd {"), 14, "Display LCDd {\n    Driver 'HD44780'");
    text += "Layout 'Clients'\nClients {\n    Heartbeat 'off'\n    Port " + std::to_string(side->port) +
            "\n}\nWidget Area {\n    class 'Clients'\n    width 20\n    height 4\n}\n"
            "Layout Clients {\n    Row1.Col1 'Area'\n}\n";
    return side->sim.start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"});
}

// Both screens once they agree (but for the cells skipped), or as they are
// after `tries` tenths of a second when they do not (each server draws at
// its own moment, and on a loaded machine either may be late by a second or
// more).
void settle(SimRun &a, SimRun &b, SIM_SCREEN *sa, SIM_SCREEN *sb, int tries, const std::vector<CELL> &skipped)
{
    for (int i = 0; i < tries; i++) {
        usleep(100000);
        *sa = a.screen(), *sb = b.screen();
        if (i >= 2 && cells(*sa, skipped) == cells(*sb, skipped)) return;
    }
}

// The distinct screens a side shows one after the other (repeats dropped),
// each by its cells, with its rows for a message.
struct FILM {
    std::vector<std::string> screens;
    std::map<std::string, std::string> rows;
    void add(const SIM_SCREEN &s)
    {
        if (!s.valid) return;
        std::string key;
        for (const auto &cell : cells(s))
            for (const std::string &line : cell) key += line + "/";
        if (screens.empty() || screens.back() != key) screens.push_back(key);
        rows.emplace(key, shown(s));
    }
};

// The screens of a film and the steps between them that it holds at least
// twice: what the two sides agree on even where sampling missed a screen or
// caught one half drawn. Whole once every such screen is reached and left
// by such a step, that is once a whole round was seen twice.
struct MOTION {
    std::set<std::string> screens;
    std::set<std::pair<std::string, std::string>> steps;
    bool whole = false;
    bool operator==(const MOTION &o) const { return screens == o.screens && steps == o.steps; }
};

MOTION motion(const FILM &f)
{
    std::map<std::string, int> seen;
    std::map<std::pair<std::string, std::string>, int> stepped;
    for (size_t i = 0; i < f.screens.size(); i++) {
        seen[f.screens[i]]++;
        if (i > 0) stepped[{f.screens[i - 1], f.screens[i]}]++;
    }
    MOTION m;
    for (const auto &[s, n] : seen)
        if (n >= 2) m.screens.insert(s);
    std::set<std::string> left, reached;
    for (const auto &[step, n] : stepped)
        if (n >= 2) m.steps.insert(step), left.insert(step.first), reached.insert(step.second);
    m.whole = m.screens.size() >= 2 && left == m.screens && reached == m.screens;
    return m;
}

std::string told(const FILM &f, const MOTION &m)
{
    std::string out;
    for (const std::string &s : m.screens) out += f.rows.at(s) + "\n";
    return out;
}

// Watches both sides until each has shown a whole round of the same screens
// in the same order (twice), whatever the phase of their frames; "" then,
// else both rounds as far as they were seen.
std::string same_motion(SimRun &a, SimRun &b, int timeout_ms)
{
    FILM fa, fb;
    MOTION ma, mb;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        fa.add(a.screen()), fb.add(b.screen());
        if (waited % 500 == 0) {
            ma = motion(fa), mb = motion(fb);
            if (ma.whole && mb.whole && ma == mb) return "";
        }
        usleep(20000);
    }
    ma = motion(fa), mb = motion(fb);
    return "screens in motion\n" + told(fa, ma) + "/\n" + told(fb, mb);
}

class PeerServer : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (access(LCDD, X_OK) != 0) GTEST_SKIP() << "Debian's lcdproc package is not installed";
        ASSERT_TRUE(start_peer(&peer)) << peer.sim.output();
        ASSERT_TRUE(start_vitrelune(&ours)) << ours.sim.output();
    }
    void TearDown() override
    {
        if (access(LCDD, X_OK) != 0) return;
        EXPECT_EQ(ours.sim.stop(SIGTERM), 0);
        EXPECT_EQ(unexpected_lines(ours.sim.output(), {}), "");
        peer.sim.stop(SIGTERM);
    }
    // Runs a case on both; the first step where they part, "" when none.
    // With at_end, the sides may part at each step (so each waits less for
    // them to agree); it runs before the sessions end and says where they
    // part in the end.
    std::string compare(const CASE &c, const std::function<std::string()> &at_end = nullptr)
    {
        Session theirs(peer.port), mine(ours.port);
        std::string a = theirs.say("hello"), b = mine.say("hello");
        if (a != b) return "hello: " + a + " / " + b;
        std::string parted;
        for (const char *written : c.steps) {
            bool answers_only = written[0] == '=';
            const char *step = written + answers_only;
            a = theirs.say(step), b = mine.say(step);
            SIM_SCREEN ta, tb;
            settle(peer.sim, ours.sim, &ta, &tb, at_end || answers_only ? 12 : 60, c.icons);
            if (parted.empty() && a != b) parted = std::string(step) + ": answers " + a + " / " + b;
            if (parted.empty() && !answers_only && cells(ta, c.icons) != cells(tb, c.icons))
                parted = std::string(step) + ": screens\n" + shown(ta) + "/\n" + shown(tb);
        }
        std::string end = at_end ? at_end() : "";
        if (parted.empty()) parted = end;
        theirs.say("bye");
        mine.say("bye");
        return parted;
    }

    SIDE peer, ours;
};

}  // namespace

// Each group of cases beside its own LCDd.
TEST_P(PeerServer, SessionsBehaveTheSame)
{
    int same = 0;
    const std::vector<CASE> &group = Groups[GetParam()];
    for (const CASE &c : group) {
        std::string parted = compare(c);
        EXPECT_EQ(parted, "") << c.name;
        same += parted.empty();
    }
    printf("side by side: %d of %zu cases the same\n", same, group.size());
}

// The moving screens beside one LCDd, each case until both show the same
// round (a round of these takes a few seconds at most).
using PeerMotion = PeerServer;

TEST_F(PeerMotion, MovingScreensGoTheSameWay)
{
    for (const CASE &c : Moving)
        EXPECT_EQ(compare(c, [&] { return same_motion(peer.sim, ours.sim, 40000); }), "") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Groups, PeerServer, ::testing::Range(0, int(std::size(Groups))));

using PeerDifferences = PeerServer;

TEST_F(PeerDifferences, DeliberateOnesAreAsDescribed)
{
    for (const DIFFERENT &d : Deliberate) {
        auto as_described = [&](const SIM_SCREEN &s) {
            if (!d.vitrelune) return halves(s) == d.picture;
            return std::any_of(s.rows.begin(), s.rows.end(),
                               [&](const std::string &r) { return r.find(d.vitrelune) != std::string::npos; });
        };
        SIM_SCREEN mine;
        std::string parted = compare(d.session, [&] {
            ours.sim.wait_for(as_described, 10000);
            mine = ours.sim.screen();
            return std::string();
        });
        EXPECT_NE(parted, "") << d.session.name << ": the peer was expected to differ";
        std::string halved;
        for (const std::string &r : halves(mine)) halved += "|" + r + "|\n";
        EXPECT_TRUE(as_described(mine)) << d.session.name << ":\n" << shown(mine) << halved;
    }
}
