// Runs a program under the display emulator for end-to-end tests: starts it
// through vitrelune-sim in a private temporary directory, waits for screen
// conditions, reads the screen, the user-defined characters and the event
// log, and injects LCM-162 key presses and device faults.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sim/sim_fault.h"

// One snapshot of the emulated display, as the screen file holds it.
struct SIM_SCREEN {
    std::vector<std::string> rows;   // UTF-8; user-defined characters as U+2460+n (①..⑧)
    std::vector<std::string> codes;  // the same rows as character codes; a cell not shown is ' '
    bool display_on = false;         // controller 1's D flag
    bool backlight = false;
    bool power = false;
    int violations = 0;
    int64_t changes = 0;  // visible changes so far
    // User-defined character n (0..7) of controller ctrl (1..4): 8 rows of
    // five '#' (dot on) or '.' characters; empty when not known.
    std::vector<std::string> user_char(int ctrl, int n) const;
    std::vector<std::string> glyphs[4][8];
    // Every key=value of the state line (and of an OLED's panel line).
    std::map<std::string, std::string> state;
    // An OLED module: the glass, one string per pixel row, '#' lit and '.'
    // dark; its display RAM, one vector per page. Empty for a character module.
    std::vector<std::string> pixels;
    std::vector<std::vector<uint8_t>> memory;
    bool valid = false;  // the file existed and parsed
};

// One line of the event log.
struct SIM_LOGGED_EVENT {
    int64_t t_ns;
    std::string type, kind, text;
    int ctrl;
    int value;
};

struct SIM_RUN_OPTIONS {
    SIM_FAULTS faults;             // none by default
    int busy_stuck = 0;            // controller 1..4 whose busy flag never clears; 0 none
    int gpio_held = -1;            // GPIO line another program holds; -1 none
    std::string display;           // display name; default the top-level Display key
    std::string i2c_also;          // more expanders on the I2C bus: "0x20,0x3f:MCP23008"
    std::vector<std::string> env;  // extra NAME=VALUE for the program
    // true: the screen file and picture end as the program left the display
    // (--final); false: at the last screen before the tool stopped it.
    bool final_screen = true;
    std::vector<std::string> tool_args;  // more vitrelune-sim options ("{dir}" replaced)
    // false: each key() or vanish() opens the input FIFO, writes and closes
    // it, as "echo key 1 press > FIFO" would; true: one writer throughout.
    bool hold_input = true;
};

class SimRun {
public:
    SimRun();
    ~SimRun();  // kills what still runs, removes the temporary directory
    SimRun(const SimRun &) = delete;
    SimRun &operator=(const SimRun &) = delete;

    // Copies config_file into the temporary directory (mode 0600, as the
    // daemon demands) and runs argv under the emulator wired by it. In argv,
    // "{config}" is replaced by the copy's path and "{dir}" by the directory.
    bool start(const std::string &config_file, const std::vector<std::string> &argv,
               const SIM_RUN_OPTIONS &options = {});
    // The same with the configuration given as text.
    bool start_text(const std::string &config_text, const std::vector<std::string> &argv,
                    const SIM_RUN_OPTIONS &options = {});

    // Waits until cond holds for the current screen; false on timeout.
    bool wait_for(const std::function<bool(const SIM_SCREEN &)> &cond, int timeout_ms);
    bool wait_for_text(const std::string &text, int timeout_ms);  // some row contains text
    SIM_SCREEN screen() const;
    std::vector<SIM_LOGGED_EVENT> events() const;  // what the shim has written so far
    int violations() const;                        // from the screen file

    // Each of these returns once the emulator has read the command.
    void key(int key, bool pressed);  // LCM-162 keypad: key 0..3 pressed or released
    // Faults from now on (at the next transfer); counted ones go in the options.
    void vanish(int errnum = ENODEV);         // the device disappears
    void come_back();                         // the vanished device is there again
    void no_ack(int ms, int errnum = ENXIO);  // the I2C expander stops acknowledging for ms
    void lose_strobe();                       // the controller misses one write strobe
    void brown_out();                         // the module browns out

    int stop(int sig = SIGTERM, int timeout_ms = 5000);  // exit status, -1 if it had to be killed
    int wait_exit(int timeout_ms);                       // exit status, -1 on timeout
    bool running();
    std::string output() const;  // the program's stdout and stderr
    const std::string &dir() const { return dir_; }
    std::string screen_file() const { return dir_ + "/screen.txt"; }
    std::string png_file() const { return dir_ + "/screen.png"; }
    std::string log_file() const { return dir_ + "/events.jsonl"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int status_ = -1;
    int input_fd_ = -1;
    std::string input_path_;
    void send(const std::string &line);
    void arm(const std::string &fault_line);  // sends it, waits until the shim has it
};

// Parses a screen file written by the shim; valid is false when unreadable.
SIM_SCREEN sim_screen_parse(const std::string &path);
// Reads the dots of one cell back from a PNG the shim wrote: 8 rows of five
// '#' or '.'; empty when the file or the cell is not there.
std::vector<std::string> sim_png_cell(const std::string &path, int row, int col);
// The pixels of an OLED module's PNG: rows of '#' (lit) and '.'; empty when
// the file is not there.
std::vector<std::string> sim_png_pixels(const std::string &path);
// The same rows from the bits of a 5x8 glyph, bit 4 leftmost.
std::vector<std::string> sim_dots(const uint8_t rows[8]);
