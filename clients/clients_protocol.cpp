#include "clients/clients_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "runtime/qprintf.h"

namespace {

// ---------------------------------------------------------------- model

enum WIDGET_KIND { W_STRING, W_TITLE, W_HBAR, W_VBAR, W_ICON, W_SCROLLER, W_FRAME, W_NUM };

struct KIND_NAME {
    const char *name;
    WIDGET_KIND kind;
};

const KIND_NAME Kinds[] = {
    {"string", W_STRING}, {"title", W_TITLE},       {"hbar", W_HBAR},   {"vbar", W_VBAR},
    {"icon", W_ICON},     {"scroller", W_SCROLLER}, {"frame", W_FRAME}, {"num", W_NUM},
};

// Priority classes, lowest first; hidden screens are never shown.
enum PRIORITY { P_HIDDEN, P_BACKGROUND, P_INFO, P_FOREGROUND, P_ALERT, P_INPUT };

const char *const Priorities[] = {"hidden", "background", "info", "foreground", "alert", "input"};

// Icons drawn as a character every ROM has.
struct ICON {
    const char *name;
    char look;
};

const ICON Icons[] = {
    {"BLOCK_FILLED", '#'},
    {"HEART_OPEN", 'o'},
    {"HEART_FILLED", '*'},
    {"ARROW_UP", '^'},
    {"ARROW_DOWN", 'v'},
    {"ARROW_LEFT", '<'},
    {"ARROW_RIGHT", '>'},
    {"CHECKBOX_OFF", '-'},
    {"CHECKBOX_ON", 'X'},
    {"CHECKBOX_GRAY", 'o'},
    {"SELECTOR_AT_LEFT", '>'},
    {"SELECTOR_AT_RIGHT", '<'},
    {"ELLIPSIS", '~'},
    {"STOP", '#'},
    {"PAUSE", '"'},
    {"PLAY", '>'},
    {"PLAYR", '<'},
    {"FF", '>'},
    {"FR", '<'},
    {"NEXT", '>'},
    {"PREV", '<'},
    {"REC", 'o'},
};

struct CWIDGET {
    std::string id;
    WIDGET_KIND kind = W_STRING;
    bool in_frame = false;      // accepted, not drawn: frames are not shown
    int x = 1, y = 1;           // string, bars, icon, num (1-based)
    int right = 0, bottom = 0;  // scroller
    int length = 0;             // bars: pixels
    char direction = 'h';
    int speed = 1;     // scroller: frames per step
    std::string text;  // string, title, scroller, icon (its look), num (its digit)
};

struct CSCREEN {
    int client = 0;
    std::string id;
    PRIORITY priority = P_INFO;
    int duration = 32;  // frames
    std::vector<CWIDGET> widgets;
};

int Width = 0, Height = 0;
CLIENTS_LIMITS Limits;
std::vector<std::unique_ptr<CSCREEN>> Screens;  // in the order they were added
std::vector<int> Greeted;                       // clients that said hello
CSCREEN *Shown = nullptr;
int ShownFrames = 0;  // frames the screen on show has been shown
long Frame = 0;       // frames since start, for the scrollers
bool Dirty = true;
clients_notify_fn Notify = nullptr;

CSCREEN *find_screen(int client, const char *id)
{
    for (auto &s : Screens)
        if (s->client == client && s->id == id) return s.get();
    return nullptr;
}

CWIDGET *find_widget(CSCREEN *s, const char *id)
{
    for (CWIDGET &w : s->widgets)
        if (w.id == id) return &w;
    return nullptr;
}

int screens_of(int client)
{
    return int(std::count_if(Screens.begin(), Screens.end(), [&](const auto &s) { return s->client == client; }));
}

void notify(const CSCREEN *s, const char *verb)
{
    if (!Notify || !s) return;
    std::string line = std::string(verb) + " " + s->id + "\n";
    Notify(s->client, line.c_str());
}

// The screen of highest priority; among equals, the one after the screen on
// show once that has had its time.
CSCREEN *choose(void)
{
    PRIORITY top = P_HIDDEN;
    for (auto &s : Screens) top = std::max(top, s->priority);
    if (top == P_HIDDEN) return nullptr;
    bool keep = Shown && Shown->priority == top && ShownFrames < Shown->duration;
    if (keep) return Shown;
    auto at = std::find_if(Screens.begin(), Screens.end(), [](const auto &s) { return s.get() == Shown; });
    for (size_t n = 0; n < Screens.size(); n++) {
        if (at != Screens.end()) ++at;
        if (at == Screens.end()) at = Screens.begin();
        if ((*at)->priority == top) return at->get();
    }
    return nullptr;
}

void show(CSCREEN *next)
{
    if (next == Shown) return;
    notify(Shown, "ignore");
    Shown = next;
    ShownFrames = 0;
    Dirty = true;
    notify(Shown, "listen");
}

void changed(const CSCREEN *s)
{
    if (s == Shown) Dirty = true;
}

// ---------------------------------------------------------------- words

// Splits a command line into words: blanks separate them; "..." (with
// backslash escapes) and {...} quote. Returns the number of words, at most max.
int split(char *line, char **words, int max)
{
    int n = 0;
    char *p = line;
    while (n < max) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (!*p) break;
        char close = *p == '"' ? '"' : *p == '{' ? '}' : 0;
        if (close) p++;
        char *out = p;
        words[n++] = out;
        while (*p && (close ? *p != close : *p != ' ' && *p != '\t' && *p != '\r')) {
            if (close == '"' && *p == '\\' && p[1]) p++;
            *out++ = *p++;
        }
        if (*p) p++;
        *out = '\0';
    }
    return n;
}

bool number(const char *word, int *value)
{
    char *end;
    long v = strtol(word, &end, 10);
    if (end == word || *end || v < -1000000 || v > 1000000) return false;
    *value = int(v);
    return true;
}

// ---------------------------------------------------------------- commands

struct CALL {
    int client;
    int argc;
    char **argv;
    std::string *answer;
};

void huh(const CALL &c, const char *why)
{
    *c.answer += "huh? ";
    *c.answer += why;
    *c.answer += "\n";
}

void success(const CALL &c)
{
    *c.answer += "success\n";
}

void cmd_hello(const CALL &c)
{
    if (std::find(Greeted.begin(), Greeted.end(), c.client) == Greeted.end()) Greeted.push_back(c.client);
    char line[160];
    qprintf(line, sizeof(line), "connect LCDproc 0.5.9 protocol 0.3 lcd wid %d hgt %d cellwid 5 cellhgt 8\n", Width,
            Height);
    *c.answer += line;
}

void cmd_screen_add(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: screen_add <screenid>");
    if (find_screen(c.client, c.argv[1])) return huh(c, "Screen already exists");
    if (screens_of(c.client) >= Limits.screens) return huh(c, "Too many screens");
    auto s = std::make_unique<CSCREEN>();
    s->client = c.client;
    s->id = c.argv[1];
    Screens.push_back(std::move(s));
    success(c);
    show(choose());
}

void drop_screen(CSCREEN *s)
{
    if (s == Shown) {
        Shown = nullptr;
        Dirty = true;
    }
    Screens.erase(std::find_if(Screens.begin(), Screens.end(), [&](const auto &p) { return p.get() == s; }));
    show(choose());
}

void cmd_screen_del(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: screen_del <screenid>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    success(c);
    drop_screen(s);
}

bool set_priority(CSCREEN *s, const char *value)
{
    for (int p = 0; p <= P_INPUT; p++)
        if (strcasecmp(value, Priorities[p]) == 0) {
            s->priority = PRIORITY(p);
            return true;
        }
    // The protocol's numbers: lower is more urgent.
    int n;
    if (!number(value, &n) || n < 1) return false;
    s->priority = n <= 64 ? P_FOREGROUND : n <= 192 ? P_INFO : P_BACKGROUND;
    return true;
}

// Options whose value is accepted and has no effect here.
const char *const Ignored[] = {"name",    "heartbeat", "backlight", "wid",     "hgt",
                               "timeout", "cursor",    "cursor_x",  "cursor_y"};

void cmd_screen_set(const CALL &c)
{
    if (c.argc < 2) return huh(c, "Usage: screen_set <screenid> [-option value]...");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    for (int i = 2; i < c.argc; i += 2) {
        const char *option = c.argv[i][0] == '-' ? c.argv[i] + 1 : c.argv[i];
        if (i + 1 >= c.argc) return huh(c, "Missing value");
        const char *value = c.argv[i + 1];
        int n;
        if (strcmp(option, "priority") == 0) {
            if (!set_priority(s, value)) return huh(c, "Invalid priority");
        } else if (strcmp(option, "duration") == 0) {
            if (!number(value, &n) || n < 1) return huh(c, "Invalid duration");
            s->duration = n;
        } else if (std::none_of(std::begin(Ignored), std::end(Ignored),
                                [&](const char *o) { return strcmp(o, option) == 0; })) {
            return huh(c, "Unknown option");
        }
    }
    success(c);
    show(choose());
    changed(s);
}

void cmd_widget_add(const CALL &c)
{
    if (c.argc != 4 && c.argc != 6) return huh(c, "Usage: widget_add <screenid> <widgetid> <widgettype> [-in <id>]");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Invalid screen id");
    if (find_widget(s, c.argv[2])) return huh(c, "Widget already exists");
    if (int(s->widgets.size()) >= Limits.widgets) return huh(c, "Too many widgets");
    const KIND_NAME *k = std::find_if(std::begin(Kinds), std::end(Kinds),
                                      [&](const KIND_NAME &n) { return strcmp(n.name, c.argv[3]) == 0; });
    if (k == std::end(Kinds)) return huh(c, "Invalid widget type");
    CWIDGET w;
    w.id = c.argv[2];
    w.kind = k->kind;
    if (c.argc == 6) {
        CWIDGET *frame = strcmp(c.argv[4], "-in") == 0 ? find_widget(s, c.argv[5]) : nullptr;
        if (!frame || frame->kind != W_FRAME) return huh(c, "Invalid frame id");
        w.in_frame = true;
    }
    s->widgets.push_back(w);
    success(c);
}

void cmd_widget_del(const CALL &c)
{
    if (c.argc != 3) return huh(c, "Usage: widget_del <screenid> <widgetid>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    CWIDGET *w = s ? find_widget(s, c.argv[2]) : nullptr;
    if (!w) return huh(c, "Unknown widget id");
    s->widgets.erase(s->widgets.begin() + (w - s->widgets.data()));
    success(c);
    changed(s);
}

// The arguments of widget_set after the widget id, by kind: how many, and
// which are numbers (n) or text (t).
const char *arguments(WIDGET_KIND kind)
{
    switch (kind) {
    case W_STRING:
        return "nnt";  // x y text
    case W_TITLE:
        return "t";  // text
    case W_HBAR:
    case W_VBAR:
        return "nnn";  // x y length
    case W_ICON:
        return "nnt";  // x y name
    case W_SCROLLER:
        return "nnnntnt";  // left top right bottom direction speed text
    case W_FRAME:
        return "nnnnnntn";  // left top right bottom wid hgt direction speed
    case W_NUM:
        return "nn";  // x digit
    }
    return "";
}

bool set_widget(CWIDGET *w, char **a, int *numbers)
{
    switch (w->kind) {
    case W_STRING:
        w->x = numbers[0], w->y = numbers[1], w->text = a[2];
        return true;
    case W_TITLE:
        w->text = a[0];
        return true;
    case W_HBAR:
    case W_VBAR:
        w->x = numbers[0], w->y = numbers[1], w->length = std::max(0, numbers[2]);
        return true;
    case W_ICON: {
        const ICON *i = std::find_if(std::begin(Icons), std::end(Icons),
                                     [&](const ICON &n) { return strcasecmp(n.name, a[2]) == 0; });
        if (i == std::end(Icons)) return false;
        w->x = numbers[0], w->y = numbers[1], w->text = std::string(1, i->look);
        return true;
    }
    case W_SCROLLER:
        w->x = numbers[0], w->y = numbers[1], w->right = numbers[2], w->bottom = numbers[3];
        w->direction = a[4][0], w->speed = numbers[5], w->text = a[6];
        return true;
    case W_FRAME:
        return true;
    case W_NUM:
        if (numbers[1] < 0 || numbers[1] > 10) return false;
        w->x = numbers[0], w->text = numbers[1] == 10 ? ":" : std::string(1, char('0' + numbers[1]));
        return true;
    }
    return false;
}

void cmd_widget_set(const CALL &c)
{
    if (c.argc < 3) return huh(c, "Usage: widget_set <screenid> <widgetid> <widget-SPECIFIC-data>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    CWIDGET *w = s ? find_widget(s, c.argv[2]) : nullptr;
    if (!w) return huh(c, "Unknown widget id");
    const char *kinds = arguments(w->kind);
    if (c.argc - 3 != int(strlen(kinds))) return huh(c, "Wrong number of arguments");
    int numbers[8] = {};
    for (int i = 0; kinds[i]; i++)
        if (kinds[i] == 'n' && !number(c.argv[3 + i], &numbers[i])) return huh(c, "Invalid coordinates");
    if (!set_widget(w, c.argv + 3, numbers)) return huh(c, w->kind == W_ICON ? "Invalid icon name" : "Invalid value");
    success(c);
    changed(s);
}

void cmd_noop(const CALL &c)
{
    *c.answer += "noop complete\n";
}

void cmd_info(const CALL &c)
{
    char line[96];
    qprintf(line, sizeof(line), "vitrelune: %dx%d cells of a character display\n", Width, Height);
    *c.answer += line;
}

void cmd_unsupported(const CALL &c)
{
    huh(c, "Not supported by this server");
}

struct COMMAND {
    const char *name;
    void (*run)(const CALL &c);
};

// Commands whose effect has no place here are acknowledged: keys (no
// keypad reaches the clients), the backlight and outputs (the display
// section owns them), the client's name.
const COMMAND Commands[] = {
    {"hello", cmd_hello},
    {"client_set", success},
    {"screen_add", cmd_screen_add},
    {"screen_del", cmd_screen_del},
    {"screen_set", cmd_screen_set},
    {"widget_add", cmd_widget_add},
    {"widget_del", cmd_widget_del},
    {"widget_set", cmd_widget_set},
    {"key_add", success},
    {"key_del", success},
    {"backlight", success},
    {"output", success},
    {"info", cmd_info},
    {"noop", cmd_noop},
    {"menu_add_item", cmd_unsupported},
    {"menu_del_item", cmd_unsupported},
    {"menu_set_item", cmd_unsupported},
    {"menu_goto", cmd_unsupported},
    {"menu_set_main", cmd_unsupported},
};

// ---------------------------------------------------------------- drawing

void put(std::vector<std::string> *rows, int row, int col, const std::string &text, int right)
{
    if (row < 0 || row >= Height) return;
    for (size_t i = 0; i < text.size() && col + int(i) <= right; i++)
        if (col + int(i) >= 0 && col + int(i) < Width) (*rows)[row][col + i] = text[i];
}

std::string title_of(const std::string &text)
{
    std::string line = "## " + text + " ";
    if (int(line.size()) < Width) line.append(Width - line.size(), '#');
    return line;
}

// The part of a scroller's text in view at this frame: text that fits
// stands still, longer text moves one cell each `speed` frames and wraps.
std::string scrolled(const CWIDGET &w, int width)
{
    if (int(w.text.size()) <= width || w.speed <= 0) return w.text;
    std::string loop = w.text + "   ";
    size_t start = size_t(Frame / w.speed) % loop.size();
    std::string view;
    for (int i = 0; i < width; i++) view += loop[(start + i) % loop.size()];
    return view;
}

void draw_widget(const CWIDGET &w, std::vector<std::string> *rows, std::vector<CLIENTS_BAR> *bars)
{
    if (w.in_frame) return;
    switch (w.kind) {
    case W_STRING:
    case W_ICON:
        put(rows, w.y - 1, w.x - 1, w.text, Width - 1);
        break;
    case W_TITLE:
        put(rows, 0, 0, title_of(w.text), Width - 1);
        break;
    case W_NUM:
        put(rows, (Height - 1) / 2, w.x - 1, w.text, Width - 1);
        break;
    case W_SCROLLER:
        put(rows, w.y - 1, w.x - 1, scrolled(w, w.right - w.x + 1), w.right - 1);
        break;
    case W_HBAR:
    case W_VBAR: {
        // A bar covers the cells its length reaches, up to the area's edge.
        bool vertical = w.kind == W_VBAR;
        int res = vertical ? 8 : 5, room = vertical ? w.y : Width - w.x + 1;
        int cells = std::min(room, (w.length + res - 1) / res);
        if (w.x < 1 || w.y < 1 || w.x > Width || w.y > Height || cells <= 0) break;
        bars->push_back({.row = w.y - 1,
                         .col = w.x - 1,
                         .cells = cells,
                         .vertical = vertical,
                         .fraction = std::min(1.0, double(w.length) / (cells * res))});
        break;
    }
    case W_FRAME:
        break;
    }
}

bool animated(const CSCREEN *s)
{
    return std::any_of(s->widgets.begin(), s->widgets.end(),
                       [](const CWIDGET &w) { return w.kind == W_SCROLLER && int(w.text.size()) > w.right - w.x + 1; });
}

}  // namespace

void clients_protocol_init(int width, int height, const CLIENTS_LIMITS &limits)
{
    Width = width;
    Height = height;
    Limits = limits;
    Dirty = true;
}

void clients_protocol_exit(void)
{
    Screens.clear();
    Greeted.clear();
    Shown = nullptr;
    ShownFrames = 0;
    Frame = 0;
    Width = Height = 0;
    Dirty = true;
    Notify = nullptr;
}

void clients_set_notify(clients_notify_fn notify)
{
    Notify = notify;
}

bool clients_command(int client, char *line, std::string *answer)
{
    char *argv[16];
    int argc = split(line, argv, 16);
    if (argc == 0) return true;
    if (strcmp(argv[0], "bye") == 0) return false;
    CALL c{.client = client, .argc = argc, .argv = argv, .answer = answer};
    bool greeted = std::find(Greeted.begin(), Greeted.end(), client) != Greeted.end();
    if (!greeted && strcmp(argv[0], "hello") != 0) {
        huh(c, "Please say hello first");
        return true;
    }
    for (const COMMAND &cmd : Commands)
        if (strcmp(cmd.name, argv[0]) == 0) {
            cmd.run(c);
            return true;
        }
    huh(c, "Invalid command");
    return true;
}

void clients_gone(int client)
{
    Greeted.erase(std::remove(Greeted.begin(), Greeted.end(), client), Greeted.end());
    bool shown_gone = Shown && Shown->client == client;
    Screens.erase(std::remove_if(Screens.begin(), Screens.end(), [&](const auto &s) { return s->client == client; }),
                  Screens.end());
    if (shown_gone) {
        Shown = nullptr;
        Dirty = true;
    }
    show(choose());
}

bool clients_tick(void)
{
    Frame++;
    ShownFrames++;
    show(choose());
    if (Shown && animated(Shown)) Dirty = true;
    return Dirty;
}

bool clients_frame(std::vector<std::string> *rows, std::vector<CLIENTS_BAR> *bars)
{
    Dirty = false;
    rows->assign(size_t(Height), std::string(size_t(Width), ' '));
    bars->clear();
    if (!Shown) return false;
    for (const CWIDGET &w : Shown->widgets) draw_widget(w, rows, bars);
    return true;
}
