#include "clients/clients_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "base/archive.h"
#include "clients/clients_menu.h"
#include "clients/clients_screen.h"
#include "runtime/qprintf.h"

// The fields of the screen model, for a reload's handover.
static void visit(ARCHIVE &a, CWIDGET &w)
{
    a(w.id, w.kind, w.frame, w.x, w.y, w.right, w.bottom, w.inner_width, w.inner_height, w.length, w.direction, w.speed,
      w.digit, w.text);
}

static void visit(ARCHIVE &a, CSCREEN &s)
{
    a(s.client, s.id, s.priority, s.duration, s.timeout, s.heartbeat, s.light, s.widgets, s.keys);
}

namespace {

// ---------------------------------------------------------------- model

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

struct CKEY {
    std::string name;
    bool exclusive;
};

struct CCLIENT {
    int id;
    std::vector<CKEY> keys;  // client_add_key
    int light = 0;           // backlight: as CSCREEN::light, for the screens that leave it open
};

void visit(ARCHIVE &a, CKEY &k)
{
    a(k.name, k.exclusive);
}

void visit(ARCHIVE &a, CCLIENT &c)
{
    a(c.id, c.keys, c.light);
}

int Width = 0, Height = 0;
CLIENTS_LIMITS Limits;
CLIENTS_KEYMAP Keys;
CLIENTS_STYLE Style;
std::vector<std::unique_ptr<CSCREEN>> Screens;  // in the order they were added
std::vector<CCLIENT> Greeted;                   // clients that said hello
CSCREEN *Shown = nullptr;
int Outputs = 0;          // output: the bits of the display's outputs
bool OutputsSet = false;  // a client has set them
int ShownFrames = 0;      // frames the screen on show has been shown
long Frame = 0;           // frames since start, for the scrollers
bool Dirty = true;
clients_notify_fn Notify = nullptr;
void (*Wake)(void) = nullptr;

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

CCLIENT *greeted(int client)
{
    for (CCLIENT &c : Greeted)
        if (c.id == client) return &c;
    return nullptr;
}

int screens_of(int client)
{
    return int(std::count_if(Screens.begin(), Screens.end(), [&](const auto &s) { return s->client == client; }));
}

void notify(int client, const std::string &line)
{
    if (Notify) Notify(client, line.c_str());
}

void notify(const CSCREEN *s, const char *verb)
{
    if (s) notify(s->client, std::string(verb) + " " + s->id + "\n");
}

// The screen of highest priority; among equals, the one after the screen on
// show once that has had its time.
CSCREEN *choose(void)
{
    int top = P_HIDDEN;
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

// The screen goes; one on show says "ignore" first.
void drop_screen(CSCREEN *s)
{
    if (s == Shown) {
        notify(s, "ignore");
        Shown = nullptr;
        Dirty = true;
    }
    Screens.erase(std::find_if(Screens.begin(), Screens.end(), [&](const auto &p) { return p.get() == s; }));
}

}  // namespace

// ISO-8859-1 is the encoding of the clients that predate UTF-8.
std::u32string clients_decode(const char *text)
{
    std::u32string utf8, latin1;
    bool valid = true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) latin1 += char32_t(*p);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); valid && *p;) {
        int more = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        char32_t cp = more == 0 ? *p : more == 1 ? *p & 0x1F : more == 2 ? *p & 0x0F : *p & 0x07;
        valid = more >= 0;
        p++;
        // A sequence cut short by the end is no UTF-8: the end is never passed.
        for (int i = 0; valid && i < more; i++) {
            valid = (*p & 0xC0) == 0x80;
            cp = (cp << 6) | (*p & 0x3F);
            if (valid) p++;
        }
        // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        valid = valid && (more <= 0 || cp >= least[more]) && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        utf8 += cp;
    }
    return valid ? utf8 : latin1;
}

namespace {

// ---------------------------------------------------------------- words

// Splits a command line into words: blanks separate them; "..." and {...}
// quote, both with backslash escapes (as the peer reads them). Returns the
// number of words, at most max.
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
            if (close && *p == '\\' && p[1]) p++;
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

// A number as the C library's atoi reads it: its leading digits, 0 without;
// where clients' sloppy values are taken as they always were.
int leading_number(const char *word)
{
    long v = strtol(word, nullptr, 10);
    return int(std::clamp(v, -1000000L, 1000000L));
}

// ---------------------------------------------------------------- commands

struct CALL {
    int client;
    int argc;
    char **argv;
    std::string *answer;
};

void huh(const CALL &c, const std::string &why)
{
    *c.answer += "huh? " + why + "\n";
}

void success(const CALL &c)
{
    *c.answer += "success\n";
}

void cmd_hello(const CALL &c)
{
    if (!greeted(c.client)) Greeted.push_back(CCLIENT{.id = c.client, .keys = {}, .light = 0});
    char line[160];
    qprintf(line, sizeof(line), "connect LCDproc 0.5.9 protocol 0.3 lcd wid %d hgt %d cellwid 5 cellhgt 8\n", Width,
            Height);
    *c.answer += line;
}

// An option word: "-name" or "name".
const char *option_of(const char *word)
{
    return word[0] == '-' ? word + 1 : word;
}

void cmd_client_set(const CALL &c)
{
    if (c.argc < 2) return huh(c, "Usage: client_set -name <name>");
    for (int i = 1; i < c.argc; i++) {
        const char *option = option_of(c.argv[i]);
        if (strcmp(option, "name") != 0) {
            huh(c, std::string("invalid parameter (") + option + ")");
        } else if (i + 1 >= c.argc) {
            huh(c, "internal error: no parameter #2");
        } else {
            clients_menu_name(c.client, c.argv[++i]);
            success(c);
        }
    }
}

void cmd_screen_add(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: screen_add <screenid>");
    if (find_screen(c.client, c.argv[1])) return huh(c, "Screen already exists");
    if (screens_of(c.client) >= Limits.screens) return huh(c, "Too many screens");
    auto s = std::make_unique<CSCREEN>();
    s->client = c.client;
    s->id = c.argv[1];
    s->duration = Style.wait_time * 8;
    Screens.push_back(std::move(s));
    success(c);
}

void cmd_screen_del(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: screen_del <screenid>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    drop_screen(s);
    success(c);
}

// The owner's MaxPriority holds every screen at or below it.
bool set_priority(CSCREEN *s, const char *value)
{
    int p = clients_priority_class(value);
    if (p < 0) {
        // The protocol's numbers: lower is more urgent.
        int n = leading_number(value);
        if (n < 1) return false;
        p = n <= 64 ? P_FOREGROUND : n <= 192 ? P_INFO : P_BACKGROUND;
    }
    s->priority = std::min(p, Limits.max_priority);
    return true;
}

// Options whose value is taken and has no effect here (the screen is the
// area's size, there is no cursor, the client's name is not shown).
const char *const Ignored[] = {"name", "wid", "hgt", "cursor", "cursor_x", "cursor_y"};

// In the order of CSCREEN::light.
const char *const Lights[] = {"open", "on", "off", "toggle", "blink", "flash"};

// Toggle turns a light over from what was asked before; open counts as on.
int turned(int light)
{
    return light == 2 ? 1 : 2;
}

int word_index(const char *const *words, size_t count, const char *value)
{
    for (size_t i = 0; i < count; i++)
        if (strcmp(words[i], value) == 0) return int(i);
    return -1;
}

// One option of screen_set and its answer, as the peer server gives one per
// option.
void screen_option(const CALL &c, CSCREEN *s, const char *option, const char *value)
{
    if (strcmp(option, "priority") == 0) {
        if (!set_priority(s, value)) return huh(c, "invalid argument at -priority");
    } else if (strcmp(option, "duration") == 0) {
        if (int n = leading_number(value); n > 0) s->duration = n;
    } else if (strcmp(option, "timeout") == 0) {
        if (int n = leading_number(value); n > 0) s->timeout = n;
    } else if (strcmp(option, "backlight") == 0) {
        // The peer answers a mode it does not know twice, as here.
        int light = word_index(Lights, std::size(Lights), value);
        if (light < 0) huh(c, "unknown backlight mode");
        if (light == 3) light = turned(s->light);
        if (light >= 0) s->light = light;
    } else if (strcmp(option, "heartbeat") == 0) {
        const char *const beats[] = {"open", "on", "off"};
        if (int beat = word_index(beats, std::size(beats), value); beat >= 0) s->heartbeat = CLIENTS_SWITCH(beat);
    }
    success(c);
}

bool known_option(const char *option)
{
    const char *const handled[] = {"priority", "duration", "timeout", "backlight", "heartbeat"};
    auto is = [&](const char *o) { return strcmp(o, option) == 0; };
    return std::any_of(std::begin(handled), std::end(handled), is) ||
           std::any_of(std::begin(Ignored), std::end(Ignored), is);
}

void cmd_screen_set(const CALL &c)
{
    if (c.argc < 2) return huh(c, "Usage: screen_set <screenid> [-name <name>] [-wid <width>] [-hgt <height>] ...");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    if (c.argc == 2) return huh(c, "What do you want to set?");
    for (int i = 2; i < c.argc; i++) {
        const char *option = option_of(c.argv[i]);
        if (!known_option(option)) {
            huh(c, "invalid parameter");
        } else if (i + 1 >= c.argc) {
            huh(c, std::string("-") + option + " requires a parameter");
        } else {
            screen_option(c, s, option, c.argv[++i]);
        }
    }
    changed(s);
}

void cmd_widget_add(const CALL &c)
{
    if (c.argc != 4 && c.argc != 6) return huh(c, "Usage: widget_add <screenid> <widgetid> <widgettype> [-in <id>]");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Invalid screen id");
    const KIND_NAME *k = std::find_if(std::begin(Kinds), std::end(Kinds),
                                      [&](const KIND_NAME &n) { return strcmp(n.name, c.argv[3]) == 0; });
    if (k == std::end(Kinds)) return huh(c, "Invalid widget type");
    const char *frame = "";
    if (c.argc == 6) {
        CWIDGET *f = strcmp(c.argv[4], "-in") == 0 ? find_widget(s, c.argv[5]) : nullptr;
        if (!f || f->kind != W_FRAME) return huh(c, "Error finding frame");
        frame = c.argv[5];
    }
    // A second widget of the same id is taken and never found again, as on
    // the peer: the first keeps the id.
    if (find_widget(s, c.argv[2])) return success(c);
    if (int(s->widgets.size()) >= Limits.widgets) return huh(c, "Too many widgets");
    CWIDGET w;
    w.id = c.argv[2];
    w.kind = k->kind;
    w.frame = frame;
    // An icon not set yet shows as the peer shows it.
    if (w.kind == W_ICON) w.text.assign(1, U'?');
    s->widgets.push_back(w);
    success(c);
    changed(s);
}

// The widget goes, and a frame's contents with it: no widget is left in a
// frame that is not there (nor in a later frame of the same id).
void drop_widget(CSCREEN *s, const std::string id)
{
    std::vector<std::string> gone = {id};
    for (size_t i = 0; i < gone.size(); i++) {
        for (const CWIDGET &w : s->widgets)
            if (w.frame == gone[i]) gone.push_back(w.id);
        std::erase_if(s->widgets, [&](const CWIDGET &w) { return w.id == gone[i]; });
    }
}

void cmd_widget_del(const CALL &c)
{
    if (c.argc != 3) return huh(c, "Usage: widget_del <screenid> <widgetid>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Invalid screen id");
    if (!find_widget(s, c.argv[2])) return huh(c, "Invalid widget id");
    drop_widget(s, c.argv[2]);
    success(c);
    changed(s);
}

// How many words widget_set takes after the widget id, by kind.
int arguments(WIDGET_KIND kind)
{
    switch (kind) {
    case W_STRING:
    case W_HBAR:
    case W_VBAR:
    case W_ICON:
        return 3;  // x y text|length|name
    case W_TITLE:
        return 1;  // text
    case W_SCROLLER:
        return 7;  // left top right bottom direction speed text
    case W_FRAME:
        return 8;  // left top right bottom wid hgt direction speed
    case W_NUM:
        return 2;  // x digit
    }
    return 0;
}

// Sets the widget from a (its arguments) and answers as the peer does.
void set_widget(const CALL &c, CWIDGET *w, char **a)
{
    int x = 0, y = 0;
    // Negative places are refused as the peer refuses them; 0 is taken and off the screen.
    bool place = w->kind == W_TITLE || (number(a[0], &x) && number(a[1], &y) && x >= 0 && y >= 0);
    switch (w->kind) {
    case W_STRING:
        if (!place) return huh(c, "Invalid coordinates");
        w->x = x, w->y = y, w->text = clients_decode(a[2]);
        break;
    case W_TITLE:
        w->text = clients_decode(a[0]);
        break;
    case W_HBAR:
    case W_VBAR:
        // The peer goes on to answer success after the complaint.
        if (!place) huh(c, "Invalid coordinates");
        if (place) w->x = x, w->y = y, w->length = std::max(0, leading_number(a[2]));
        break;
    case W_ICON: {
        if (!place) return huh(c, "Invalid coordinates");
        char32_t symbol = clients_icon(a[2]);
        if (!symbol) return huh(c, "Invalid icon name");
        w->x = x, w->y = y, w->text = std::u32string(1, symbol);
        break;
    }
    case W_SCROLLER:
    case W_FRAME: {
        int right, bottom;
        char direction = a[w->kind == W_SCROLLER ? 4 : 6][0];
        if (!place || !number(a[2], &right) || !number(a[3], &bottom)) return huh(c, "Invalid coordinates");
        if (!strchr("hvm", direction) || !direction) return huh(c, "Invalid direction");
        w->x = x, w->y = y, w->right = right, w->bottom = bottom, w->direction = direction;
        if (w->kind == W_SCROLLER) {
            w->speed = leading_number(a[5]), w->text = clients_decode(a[6]);
        } else {
            w->inner_width = leading_number(a[4]), w->inner_height = leading_number(a[5]);
            w->speed = leading_number(a[7]);
        }
        break;
    }
    case W_NUM:
        if (!number(a[0], &x)) return huh(c, "Invalid coordinates");
        if (leading_number(a[1]) < 0) huh(c, "Invalid number");
        w->x = x;
        if (int digit = leading_number(a[1]); digit >= 0 && digit <= 10) w->digit = digit;
        break;
    }
    success(c);
}

void cmd_widget_set(const CALL &c)
{
    if (c.argc < 4) return huh(c, "Usage: widget_set <screenid> <widgetid> <widget-SPECIFIC-data>");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    CWIDGET *w = find_widget(s, c.argv[2]);
    if (!w) return huh(c, "Unknown widget id");
    if (c.argc - 3 != arguments(w->kind)) return huh(c, "Wrong number of arguments");
    set_widget(c, w, c.argv + 3);
    changed(s);
}

// ---------------------------------------------------------------- keys

// The protocol's keys are the names of the Keys mapping; any other name is
// taken as well (as the peer does) and simply never arrives.
void keys_change(std::vector<std::string> *keys, char **names, int count, bool add)
{
    for (int i = 0; i < count; i++) {
        auto at = std::find(keys->begin(), keys->end(), names[i]);
        if (add && at == keys->end()) keys->push_back(names[i]);
        if (!add && at != keys->end()) keys->erase(at);
    }
}

void cmd_client_add_key(const CALL &c)
{
    if (c.argc < 2) return huh(c, "Usage: client_add_key [-exclusively|-shared] {<key>}+");
    CCLIENT *client = greeted(c.client);
    int first = 1;
    bool exclusive = false;
    if (c.argv[1][0] == '-') {
        first = 2;
        exclusive = strcmp(c.argv[1], "-exclusively") == 0;
        if (!exclusive && strcmp(c.argv[1], "-shared") != 0) huh(c, std::string("Invalid option: ") + c.argv[1]);
    }
    for (int i = first; i < c.argc; i++) {
        auto same = [&](const CKEY &k) { return k.name == c.argv[i]; };
        auto at = std::find_if(client->keys.begin(), client->keys.end(), same);
        if (at == client->keys.end())
            client->keys.push_back(CKEY{.name = c.argv[i], .exclusive = exclusive});
        else
            at->exclusive = exclusive;
    }
    success(c);
}

void cmd_client_del_key(const CALL &c)
{
    if (c.argc < 2) return huh(c, "Usage: client_del_key {<key>}+");
    CCLIENT *client = greeted(c.client);
    for (int i = 1; i < c.argc; i++) std::erase_if(client->keys, [&](const CKEY &k) { return k.name == c.argv[i]; });
    success(c);
}

void screen_keys(const CALL &c, bool add)
{
    if (c.argc < 3) return huh(c, std::string("Usage: screen_") + (add ? "add" : "del") + "_key <screenid> {<key>}+");
    CSCREEN *s = find_screen(c.client, c.argv[1]);
    if (!s) return huh(c, "Unknown screen id");
    keys_change(&s->keys, c.argv + 2, c.argc - 2, add);
    success(c);
}

void cmd_screen_add_key(const CALL &c)
{
    screen_keys(c, true);
}

void cmd_screen_del_key(const CALL &c)
{
    screen_keys(c, false);
}

// The names of the older protocol, taken as client_add_key/client_del_key.
void cmd_key_add(const CALL &c)
{
    cmd_client_add_key(c);
}

void cmd_key_del(const CALL &c)
{
    cmd_client_del_key(c);
}

// ---------------------------------------------------------------- the rest

// The client's own backlight, for those of its screens that leave theirs
// open. A mode it does not know changes nothing, and the peer says success.
void cmd_backlight(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: backlight {on|off|toggle|blink|flash}");
    CCLIENT *client = greeted(c.client);
    int light = word_index(Lights, std::size(Lights), c.argv[1]);
    if (light >= 0) client->light = light == 3 ? turned(client->light) : light;
    success(c);
}

// Every output at once, as the bits of a number (output 1 is bit 0); the
// last client to ask sets them.
void cmd_output(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: output {on|off|<num>}");
    int n;
    if (strcmp(c.argv[1], "on") == 0)
        Outputs = -1;
    else if (strcmp(c.argv[1], "off") == 0)
        Outputs = 0;
    else if (number(c.argv[1], &n))
        Outputs = n;
    else
        return huh(c, "invalid parameter...");
    OutputsSet = true;
    success(c);
}

// Sleeping would stall every other client and the display: the peer does
// not sleep either, and says so in the same words.
void cmd_sleep(const CALL &c)
{
    if (c.argc != 2) return huh(c, "Usage: sleep <secs>");
    int seconds;
    if (!number(c.argv[1], &seconds)) return huh(c, "invalid parameter...");
    char line[64];
    qprintf(line, sizeof(line), "sleeping %d seconds\n", std::clamp(seconds, 1, 60));
    *c.answer += line;
    huh(c, "ignored (not fully implemented)");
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

void cmd_menu(const CALL &c)
{
    clients_menu_command(c.client, c.argc, c.argv, c.answer);
    Dirty = true;
}

struct COMMAND {
    const char *name;
    void (*run)(const CALL &c);
};

const COMMAND Commands[] = {
    {"hello", cmd_hello},
    {"client_set", cmd_client_set},
    {"client_add_key", cmd_client_add_key},
    {"client_del_key", cmd_client_del_key},
    {"key_add", cmd_key_add},
    {"key_del", cmd_key_del},
    {"screen_add", cmd_screen_add},
    {"screen_del", cmd_screen_del},
    {"screen_set", cmd_screen_set},
    {"screen_add_key", cmd_screen_add_key},
    {"screen_del_key", cmd_screen_del_key},
    {"widget_add", cmd_widget_add},
    {"widget_del", cmd_widget_del},
    {"widget_set", cmd_widget_set},
    {"backlight", cmd_backlight},
    {"output", cmd_output},
    {"sleep", cmd_sleep},
    {"info", cmd_info},
    {"noop", cmd_noop},
    {"menu_add_item", cmd_menu},
    {"menu_del_item", cmd_menu},
    {"menu_set_item", cmd_menu},
    {"menu_goto", cmd_menu},
    {"menu_set_main", cmd_menu},
};

// ---------------------------------------------------------------- drawing

// The server's own setting wins over the screen's unless it is open.
bool beats(const CSCREEN *s)
{
    if (Style.heartbeat != CLIENTS_OPEN) return Style.heartbeat == CLIENTS_ON;
    return s->heartbeat != CLIENTS_OFF;
}

CLIENTS_LOOK look_of(const CSCREEN *s)
{
    return CLIENTS_LOOK{.width = Width, .height = Height, .title_speed = Style.title_speed, .heartbeat = beats(s)};
}

}  // namespace

void clients_protocol_init(int width, int height, const CLIENTS_LIMITS &limits, const CLIENTS_KEYMAP &keys,
                           const CLIENTS_STYLE &style)
{
    Width = width;
    Height = height;
    Limits = limits;
    Keys = keys;
    Style = style;
    Dirty = true;
    clients_menu_init(width, height, [](int client, const std::string &line) { notify(client, line); });
}

void clients_protocol_exit(void)
{
    Screens.clear();
    Greeted.clear();
    Outputs = 0;
    OutputsSet = false;
    Shown = nullptr;
    ShownFrames = 0;
    Frame = 0;
    Width = Height = 0;
    Dirty = true;
    Notify = nullptr;
    Wake = nullptr;
    clients_menu_exit();
}

void clients_protocol_handover(ARCHIVE &a)
{
    auto at = std::find_if(Screens.begin(), Screens.end(), [](const auto &s) { return s.get() == Shown; });
    int64_t shown = Shown ? at - Screens.begin() : -1;
    a(Screens, Greeted, Frame, ShownFrames, shown, Outputs, OutputsSet);
    clients_menu_handover(a);
    if (!a.loading()) return;
    Dirty = true;
    if (!a.ok()) {
        Screens.clear();
        Greeted.clear();
        Frame = ShownFrames = 0;
        shown = -1;
        Outputs = 0;
        OutputsSet = false;
    }
    Shown = shown >= 0 && shown < int64_t(Screens.size()) ? Screens[size_t(shown)].get() : nullptr;
}

void clients_set_notify(clients_notify_fn notify)
{
    Notify = notify;
}

bool clients_command(int client, char *line, std::string *answer)
{
    char *argv[64];
    int argc = split(line, argv, 64);
    if (argc == 0) return true;
    if (strcmp(argv[0], "bye") == 0) return false;
    CALL c{.client = client, .argc = argc, .argv = argv, .answer = answer};
    for (const COMMAND &cmd : Commands)
        if (strcmp(cmd.name, argv[0]) == 0) {
            // Before hello every command fails, in the peer's words.
            if (!greeted(client) && cmd.run != cmd_hello)
                huh(c, std::string("Function returned error \"") + argv[0] + "\"");
            else
                cmd.run(c);
            return true;
        }
    huh(c, std::string("Invalid command \"") + argv[0] + "\"");
    return true;
}

int clients_priority_class(const char *name)
{
    for (int p = 0; p <= P_INPUT; p++)
        if (strcasecmp(name, Priorities[p]) == 0) return p;
    return -1;
}

bool clients_greeted(int client)
{
    return greeted(client) != nullptr;
}

void clients_gone(int client)
{
    std::erase_if(Greeted, [&](const CCLIENT &c) { return c.id == client; });
    if (Shown && Shown->client == client) {
        Shown = nullptr;
        Dirty = true;
    }
    std::erase_if(Screens, [&](const auto &s) { return s->client == client; });
    if (clients_menu_open()) Dirty = true;
    clients_menu_gone(client);
}

bool clients_keypad(int position)
{
    if (position < 0 || position >= CLIENTS_KEYS) return false;
    const std::string &name = Keys.names[position];
    // The protocol's menu key, as the peer server has it by default.
    if (clients_menu_key(name, "Escape")) {
        Dirty = true;
        if (Wake) Wake();
        return true;
    }
    auto holds = [&](const CCLIENT &c, bool exclusive) {
        return std::any_of(c.keys.begin(), c.keys.end(),
                           [&](const CKEY &k) { return k.name == name && (k.exclusive || !exclusive); });
    };
    int to = 0;
    for (const CCLIENT &c : Greeted)
        if (!to && holds(c, true)) to = c.id;
    if (!to && Shown) {
        const CCLIENT *owner = greeted(Shown->client);
        bool screen = std::find(Shown->keys.begin(), Shown->keys.end(), name) != Shown->keys.end();
        if (screen || (owner && holds(*owner, false))) to = Shown->client;
    }
    if (!to) return false;
    notify(to, "key " + name + "\n");
    return true;
}

bool clients_tick(void)
{
    Frame++;
    ShownFrames++;
    if (Shown && Shown->timeout > 0 && --Shown->timeout == 0) drop_screen(Shown);
    show(choose());
    if (clients_menu_open()) {
        if (clients_moving(clients_menu_screen(), Frame, look_of(&clients_menu_screen()))) Dirty = true;
    } else if (Shown && clients_moving(*Shown, Frame, look_of(Shown))) {
        Dirty = true;
    }
    return Dirty;
}

namespace {

// A light mode at this frame: 1 on, 0 off, -1 open.
int light_now(int light)
{
    switch (light) {
    case 1:
        return 1;
    case 2:
        return 0;
    case 4:
        return (Frame / 4) % 2 ? 0 : 1;
    case 5:
        return Frame % 8 == 0 ? 0 : 1;
    default:
        return -1;
    }
}

}  // namespace

bool clients_resting(void)
{
    if (clients_menu_open()) return false;
    if (!Shown) return true;
    auto rival = [](const auto &s) { return s.get() != Shown && s->priority == Shown->priority; };
    const CCLIENT *owner = greeted(Shown->client);
    auto timed = [](int light) { return light == 4 || light == 5; };  // blink, flash
    return Shown->timeout <= 0 && std::none_of(Screens.begin(), Screens.end(), rival) && !timed(Shown->light) &&
           !(Shown->light == 0 && owner && timed(owner->light)) && !clients_animated(*Shown, look_of(Shown));
}

void clients_set_wake(void (*wake)(void))
{
    Wake = wake;
}

// The server's setting, else the screen's, else its client's.
int clients_backlight(void)
{
    if (Style.backlight != CLIENTS_OPEN) return Style.backlight == CLIENTS_ON ? 1 : 0;
    if (!Shown) return -1;
    if (int screen = light_now(Shown->light); screen >= 0) return screen;
    const CCLIENT *owner = greeted(Shown->client);
    return owner ? light_now(owner->light) : -1;
}

bool clients_outputs(int *bits)
{
    *bits = Outputs;
    return OutputsSet;
}

bool clients_frame(std::vector<std::u32string> *rows, std::vector<CLIENTS_BAR> *bars)
{
    Dirty = false;
    rows->assign(size_t(Height), std::u32string(size_t(Width), U' '));
    bars->clear();
    const CSCREEN *s = clients_menu_open() ? &clients_menu_screen() : Shown;
    if (!s) return false;
    clients_render(*s, Frame, look_of(s), rows, bars);
    return true;
}
