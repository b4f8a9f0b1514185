// Menus: each client's items in its own tree below the server's main menu,
// the place the keypad is at, the value being edited, and the menu drawn as
// a screen of ordinary widgets.
#include "clients/clients_menu.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "base/archive.h"

namespace {

// ---------------------------------------------------------------- items

enum ITEM_TYPE { I_ACTION, I_CHECKBOX, I_RING, I_SLIDER, I_NUMERIC, I_ALPHA, I_IP, I_MENU };

const char *const Types[] = {"action", "checkbox", "ring", "slider", "numeric", "alpha", "ip", "menu"};

struct MITEM {
    int client = 0;
    std::string id, parent;  // parent "": the client's own menu
    ITEM_TYPE type = I_ACTION;
    std::u32string text;
    bool hidden = false;
    int result = 0;  // action, after it is chosen: 0 stay, 1 close its menu, 2 quit the menu
    int value = 0;   // checkbox 0 off, 1 on, 2 gray; ring: index; slider, numeric
    int minimum = 0, maximum = 100, step = 1;
    bool allow_gray = false;
    std::vector<std::u32string> strings;  // ring
    std::u32string mintext, maxtext;      // slider
    std::string chars;                    // alpha, ip: the value
    std::string password;                 // alpha: shown in place of each letter
    int min_length = 0, max_length = 10;
    bool caps = true, noncaps = true, numbers = true, v6 = false;
    std::string extra;  // alpha: letters allowed besides
};

// A menu the keypad can be in: client 0 is the server's main menu.
struct PLACE {
    int client = 0;
    std::string menu;
    bool operator==(const PLACE &) const = default;
};

void visit(ARCHIVE &a, MITEM &i)
{
    a(i.client, i.id, i.parent, i.type, i.text, i.hidden, i.result, i.value, i.minimum, i.maximum, i.step, i.allow_gray,
      i.strings, i.mintext, i.maxtext, i.chars, i.password, i.min_length, i.max_length, i.caps, i.noncaps, i.numbers,
      i.v6, i.extra);
}

void visit(ARCHIVE &a, PLACE &p)
{
    a(p.client, p.menu);
}

const char TOP[] = "_client_menu_";  // a client's own menu, in its events

int Width = 0, Height = 0;
void (*Emit)(int client, const std::string &line) = nullptr;
std::vector<MITEM> Items;  // in the order they were added
std::vector<std::pair<int, std::string>> Names;
bool Open = false;
PLACE At, Root;
int Selected = 0;
// The item being edited (slider, numeric, alpha, ip); empty id when none.
PLACE Editing;
std::string EditId;
int EditValue = 0;
std::string EditChars;
size_t Cursor = 0;
CSCREEN View;

void emit(int client, const std::string &line)
{
    if (Emit && client) Emit(client, "menuevent " + line + "\n");
}

MITEM *find_item(int client, const std::string &id)
{
    for (MITEM &i : Items)
        if (i.client == client && i.id == id) return &i;
    return nullptr;
}

// A menu of client by its id: "" is its own, else an item of type menu.
bool is_menu(int client, const std::string &id)
{
    const MITEM *m = id.empty() ? nullptr : find_item(client, id);
    return id.empty() || (m && m->type == I_MENU);
}

std::string event_id(const PLACE &p)
{
    return p.menu.empty() ? TOP : p.menu;
}

std::string name_of(int client)
{
    for (const auto &n : Names)
        if (n.first == client) return n.second;
    return "";
}

bool has_menu(int client)
{
    return std::any_of(Items.begin(), Items.end(),
                       [&](const MITEM &i) { return i.client == client && i.parent.empty() && !i.hidden; });
}

// The entries of a menu as shown: the clients' own menus in the main one.
struct ENTRY {
    MITEM *item;  // null: the client's own menu, in the main menu
    int client;
};

std::vector<ENTRY> entries(const PLACE &p)
{
    std::vector<ENTRY> list;
    if (p.client == 0) {
        std::vector<int> clients;
        for (const MITEM &i : Items)
            if (std::find(clients.begin(), clients.end(), i.client) == clients.end() && has_menu(i.client))
                clients.push_back(i.client);
        for (int c : clients) list.push_back(ENTRY{.item = nullptr, .client = c});
        return list;
    }
    for (MITEM &i : Items)
        if (i.client == p.client && i.parent == p.menu && !i.hidden)
            list.push_back(ENTRY{.item = &i, .client = i.client});
    return list;
}

// ---------------------------------------------------------------- options

struct ARGS {
    int client;
    std::string *answer;
};

void huh(const ARGS &a, const std::string &why)
{
    *a.answer += "huh? " + why + "\n";
}

bool flag(const char *word, bool *value)
{
    if (strcmp(word, "true") == 0 || strcmp(word, "false") == 0) {
        *value = word[0] == 't';
        return true;
    }
    return false;
}

bool integer(const char *word, int *value)
{
    char *end;
    long v = strtol(word, &end, 10);
    if (end == word || *end || v < -1000000000L || v > 1000000000L) return false;
    *value = int(v);
    return true;
}

std::vector<std::u32string> tab_separated(const char *text)
{
    std::vector<std::u32string> out;
    const char *p = text;
    for (;;) {
        const char *tab = strchr(p, '\t');
        std::string one(p, tab ? size_t(tab - p) : strlen(p));
        out.push_back(clients_decode(one.c_str()));
        if (!tab) return out;
        p = tab + 1;
    }
}

int word_in(const char *word, std::initializer_list<const char *> words)
{
    int n = 0;
    for (const char *w : words) {
        if (strcmp(w, word) == 0) return n;
        n++;
    }
    return -1;
}

// Sets one option of item; false when its value cannot be read, -1 when the
// item's type has no such option.
int set_option(MITEM *item, const char *name, const char *value)
{
    ITEM_TYPE t = item->type;
    bool ok = true;
    if (strcmp(name, "text") == 0) {
        item->text = clients_decode(value);
    } else if (strcmp(name, "is_hidden") == 0) {
        ok = flag(value, &item->hidden);
    } else if (strcmp(name, "prev") == 0 || strcmp(name, "next") == 0) {
        // Where the keypad goes before or after it: the list's order serves.
    } else if (t == I_ACTION && strcmp(name, "menu_result") == 0) {
        int r = word_in(value, {"none", "close", "quit"});
        ok = r >= 0;
        if (ok) item->result = r;
    } else if (t == I_CHECKBOX && strcmp(name, "value") == 0) {
        int v = word_in(value, {"off", "on", "gray"});
        ok = v >= 0;
        if (ok) item->value = v;
    } else if (t == I_CHECKBOX && strcmp(name, "allow_gray") == 0) {
        ok = flag(value, &item->allow_gray);
    } else if ((t == I_RING || t == I_SLIDER || t == I_NUMERIC) && strcmp(name, "value") == 0) {
        ok = integer(value, &item->value);
    } else if (t == I_RING && strcmp(name, "strings") == 0) {
        item->strings = tab_separated(value);
    } else if ((t == I_SLIDER || t == I_NUMERIC) && strcmp(name, "minvalue") == 0) {
        ok = integer(value, &item->minimum);
    } else if ((t == I_SLIDER || t == I_NUMERIC) && strcmp(name, "maxvalue") == 0) {
        ok = integer(value, &item->maximum);
    } else if (t == I_SLIDER && strcmp(name, "stepsize") == 0) {
        ok = integer(value, &item->step);
    } else if (t == I_SLIDER && strcmp(name, "mintext") == 0) {
        item->mintext = clients_decode(value);
    } else if (t == I_SLIDER && strcmp(name, "maxtext") == 0) {
        item->maxtext = clients_decode(value);
    } else if (t == I_NUMERIC && strcmp(name, "allow_decimals") == 0) {
        bool ignored;
        ok = flag(value, &ignored);
    } else if ((t == I_ALPHA || t == I_IP) && strcmp(name, "value") == 0) {
        item->chars = value;
    } else if (t == I_ALPHA && strcmp(name, "password_char") == 0) {
        item->password = value;
    } else if (t == I_ALPHA && strcmp(name, "minlength") == 0) {
        ok = integer(value, &item->min_length);
    } else if (t == I_ALPHA && strcmp(name, "maxlength") == 0) {
        ok = integer(value, &item->max_length);
    } else if (t == I_ALPHA && strcmp(name, "allow_caps") == 0) {
        ok = flag(value, &item->caps);
    } else if (t == I_ALPHA && strcmp(name, "allow_noncaps") == 0) {
        ok = flag(value, &item->noncaps);
    } else if (t == I_ALPHA && strcmp(name, "allow_numbers") == 0) {
        ok = flag(value, &item->numbers);
    } else if (t == I_ALPHA && strcmp(name, "allowed_extra") == 0) {
        item->extra = value;
    } else if (t == I_IP && strcmp(name, "v6") == 0) {
        ok = flag(value, &item->v6);
    } else {
        return -1;
    }
    return ok ? 1 : 0;
}

// Reads "-name value" pairs from argv[first] on, answering for each one
// that cannot be taken, as the peer does.
void set_options(const ARGS &a, MITEM *item, int first, int argc, char **argv)
{
    for (int i = first; i < argc; i++) {
        if (argv[i][0] != '-') {
            huh(a, std::string("Found non-option: \"") + argv[i] + "\"");
            continue;
        }
        if (i + 1 >= argc) {
            huh(a, std::string("Missing value at option: \"") + argv[i] + "\"");
            break;
        }
        int rc = set_option(item, argv[i] + 1, argv[i + 1]);
        if (rc < 0) {
            huh(a, std::string("Unknown option: \"") + argv[i] + "\"");
            continue;  // its value is read as the next word, as the peer reads it
        }
        if (rc == 0) huh(a, std::string("Could not interpret value at option: \"") + argv[i] + "\"");
        i++;
    }
    // Values stay inside their range whatever order the options came in.
    item->maximum = std::max(item->maximum, item->minimum);
    item->step = std::max(1, item->step);
    item->max_length = std::clamp(item->max_length, 1, 256);
    item->min_length = std::clamp(item->min_length, 0, item->max_length);
    if (item->type == I_SLIDER || item->type == I_NUMERIC)
        item->value = std::clamp(item->value, item->minimum, item->maximum);
    if (item->type == I_RING) item->value = std::clamp(item->value, 0, std::max(0, int(item->strings.size()) - 1));
    if (item->type == I_CHECKBOX && item->value == 2 && !item->allow_gray) item->value = 0;
}

// ---------------------------------------------------------------- moving

void place_selection(const std::string &id)
{
    std::vector<ENTRY> list = entries(At);
    Selected = 0;
    for (size_t n = 0; n < list.size(); n++)
        if ((list[n].item ? list[n].item->id : "") == id) Selected = int(n);
}

void go(const PLACE &to)
{
    if (Open && At.client) emit(At.client, "leave " + event_id(At));
    At = to;
    Open = true;
    Selected = 0;
    EditId.clear();
    if (At.client) emit(At.client, "enter " + event_id(At));
}

void close_menu(void)
{
    if (!EditId.empty()) emit(Editing.client, "leave " + EditId);
    EditId.clear();
    if (Open && At.client) emit(At.client, "leave " + event_id(At));
    Open = false;
}

// One level up: to the parent menu, or out of the menu at its root.
void up(void)
{
    if (At == Root) return close_menu();
    PLACE from = At;
    PLACE to{};
    if (const MITEM *m = At.menu.empty() ? nullptr : find_item(At.client, At.menu))
        to = PLACE{.client = At.client, .menu = m->parent};
    go(to);
    place_selection(from.menu);
    if (from.client && to.client == 0) {
        std::vector<ENTRY> list = entries(At);
        for (size_t n = 0; n < list.size(); n++)
            if (list[n].client == from.client) Selected = int(n);
    }
}

void start_edit(MITEM *item)
{
    Editing = PLACE{.client = item->client, .menu = item->parent};
    EditId = item->id;
    EditValue = item->value;
    EditChars = item->chars;
    Cursor = 0;
    emit(item->client, "enter " + item->id);
}

void choose(const ENTRY &e)
{
    if (!e.item) return go(PLACE{.client = e.client, .menu = ""});
    MITEM *item = e.item;
    switch (item->type) {
    case I_MENU:
        return go(PLACE{.client = item->client, .menu = item->id});
    case I_ACTION:
        emit(item->client, "select " + item->id);
        if (item->result == 1) up();
        if (item->result == 2) close_menu();
        return;
    case I_CHECKBOX:
        item->value = (item->value + 1) % (item->allow_gray ? 3 : 2);
        emit(item->client, "update " + item->id + " " + (item->value == 0 ? "off" : item->value == 1 ? "on" : "gray"));
        return;
    case I_RING:
        if (item->strings.empty()) return;
        item->value = (item->value + 1) % int(item->strings.size());
        emit(item->client, "update " + item->id + " " + std::to_string(item->value));
        return;
    default:
        return start_edit(item);
    }
}

// The letters an alpha or ip item may hold; the blank ends the value.
std::string letters_of(const MITEM &item)
{
    if (item.type == I_IP) return item.v6 ? " 0123456789abcdef:" : " 0123456789.";
    std::string all = " ";
    if (item.caps) all += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (item.noncaps) all += "abcdefghijklmnopqrstuvwxyz";
    if (item.numbers) all += "0123456789";
    for (char c : item.extra)
        if (all.find(c) == std::string::npos) all += c;
    return all;
}

bool valid_ip(const MITEM &item, const std::string &text)
{
    unsigned char binary[16];
    return inet_pton(item.v6 ? AF_INET6 : AF_INET, text.c_str(), binary) == 1;
}

void edit_letters(MITEM *item, const std::string &key)
{
    std::string all = letters_of(*item);
    if (key == "Up" || key == "Down") {
        if (Cursor >= EditChars.size()) EditChars.resize(Cursor + 1, ' ');
        size_t at = all.find(EditChars[Cursor]);
        size_t n = all.size(), next = at == std::string::npos ? 0 : (at + (key == "Up" ? 1 : n - 1)) % n;
        EditChars[Cursor] = all[next];
    } else if (key == "Right") {
        if (Cursor < EditChars.size() && Cursor + 1 < size_t(item->type == I_IP ? 39 : item->max_length)) Cursor++;
    } else if (key == "Left") {
        if (Cursor > 0) Cursor--;
    }
}

// A key while an item is edited: sliders tell each step, the others their
// value once it is confirmed.
void edit_key(const std::string &key)
{
    MITEM *item = find_item(Editing.client, EditId);
    if (!item) return;
    bool more = key == "Up" || key == "Right", less = key == "Down" || key == "Left";
    if (key == "Escape" || (item->type == I_SLIDER && key == "Enter")) {
        emit(item->client, "leave " + item->id);
        EditId.clear();
        return;
    }
    if (item->type == I_SLIDER && (more || less)) {
        int v = std::clamp(item->value + (more ? item->step : -item->step), item->minimum, item->maximum);
        if (v == item->value) return;
        item->value = v;
        emit(item->client, std::string(more ? "plus " : "minus ") + item->id + " " + std::to_string(v));
    } else if (item->type == I_NUMERIC && (more || less)) {
        EditValue = std::clamp(EditValue + (more ? 1 : -1), item->minimum, item->maximum);
    } else if (item->type == I_NUMERIC && key == "Enter") {
        item->value = EditValue;
        emit(item->client, "update " + item->id + " " + std::to_string(item->value));
        emit(item->client, "leave " + item->id);
        EditId.clear();
    } else if (key == "Enter") {
        std::string value = EditChars.substr(0, EditChars.find_last_not_of(' ') + 1);
        if (value.find(' ') != std::string::npos || int(value.size()) < (item->type == I_IP ? 1 : item->min_length) ||
            (item->type == I_IP && !valid_ip(*item, value)))
            return;  // not a value it may take: the user goes on editing
        item->chars = value;
        emit(item->client, "update " + item->id + " " + value);
        emit(item->client, "leave " + item->id);
        EditId.clear();
    } else {
        edit_letters(item, key);
    }
}

void browse_key(const std::string &key)
{
    std::vector<ENTRY> list = entries(At);
    int n = int(list.size());
    if (key == "Escape") return up();
    if (n == 0) return;
    Selected = std::clamp(Selected, 0, n - 1);
    if (key == "Up") Selected = (Selected + n - 1) % n;
    if (key == "Down") Selected = (Selected + 1) % n;
    if (key == "Enter" || key == "Right") choose(list[size_t(Selected)]);
    MITEM *item = list[size_t(Selected)].item;
    if (key == "Left" && item && item->type == I_RING && !item->strings.empty()) {
        item->value = (item->value + int(item->strings.size()) - 1) % int(item->strings.size());
        emit(item->client, "update " + item->id + " " + std::to_string(item->value));
    }
}

// The item and what is below it go; the keypad, if it was in there, comes
// out to the menu that held the item.
void drop_item(MITEM *item)
{
    int client = item->client;
    std::string parent = item->parent;
    std::vector<std::string> gone = {item->id};
    for (size_t i = 0; i < gone.size(); i++)
        for (const MITEM &m : Items)
            if (m.client == client && m.parent == gone[i]) gone.push_back(m.id);
    auto inside = [&](const PLACE &p) {
        return p.client == client && std::find(gone.begin(), gone.end(), p.menu) != gone.end();
    };
    if (Root.client == client && inside(Root)) Root = PLACE{};
    if (!EditId.empty() && Editing.client == client && std::find(gone.begin(), gone.end(), EditId) != gone.end())
        EditId.clear();
    bool was_inside = Open && inside(At);
    std::erase_if(Items, [&](const MITEM &m) {
        return m.client == client && std::find(gone.begin(), gone.end(), m.id) != gone.end();
    });
    if (was_inside) go(PLACE{.client = client, .menu = parent});
}

void forget(void)
{
    Items.clear();
    Names.clear();
    Open = false;
    At = Root = Editing = PLACE{};
    EditId.clear();
    EditValue = 0;
    EditChars.clear();
    Cursor = 0;
    Selected = 0;
    View = CSCREEN{};
}

// ---------------------------------------------------------------- commands

void menu_add_item(const ARGS &a, int argc, char **argv)
{
    if (argc < 4) return huh(a, "Usage: menu_add_item <menuid> <newitemid> <type> [<text>] [<option>]+");
    // The main menu lists a client's menu by its name.
    if (name_of(a.client).empty()) return huh(a, "You need to give your client a name first");
    if (!is_menu(a.client, argv[1])) return huh(a, "Cannot find menu id");
    if (find_item(a.client, argv[2]) || !argv[2][0]) return huh(a, "Item id already in use");
    int type = -1;
    for (int t = 0; t < int(std::size(Types)); t++)
        if (strcmp(Types[t], argv[3]) == 0) type = t;
    if (type < 0) return huh(a, "Invalid menuitem type");
    MITEM item;
    item.client = a.client;
    item.id = argv[2];
    item.parent = argv[1];
    item.type = ITEM_TYPE(type);
    int first = 4;
    if (argc > 4 && argv[4][0] != '-') item.text = clients_decode(argv[first++]);
    set_options(a, &item, first, argc, argv);
    Items.push_back(item);
    *a.answer += "success\n";
}

void menu_set_item(const ARGS &a, int argc, char **argv)
{
    if (argc < 4) return huh(a, "Usage: menu_set_item <menuid> <itemid> {<option>}+");
    MITEM *item = find_item(a.client, argv[2]);
    if (!item || item->parent != argv[1]) return huh(a, "Cannot find item");
    set_options(a, item, 3, argc, argv);
    *a.answer += "success\n";
}

void menu_del_item(const ARGS &a, int argc, char **argv)
{
    if (argc != 3) return huh(a, "Usage: menu_del_item <menuid> <itemid>");
    MITEM *item = find_item(a.client, argv[2]);
    if (!item || item->parent != argv[1]) return huh(a, "Cannot find item");
    drop_item(item);
    *a.answer += "success\n";
}

void menu_goto(const ARGS &a, int argc, char **argv)
{
    if (argc < 2 || argc > 3) return huh(a, "Usage: menu_goto <menuid> [<predecessor_id>]");
    if (!is_menu(a.client, argv[1])) return huh(a, "Cannot find menu id");
    go(PLACE{.client = a.client, .menu = argv[1]});
    *a.answer += "success\n";
}

void menu_set_main(const ARGS &a, int argc, char **argv)
{
    if (argc != 2) return huh(a, "Usage: menu_set_main <menuid>");
    if (strcmp(argv[1], "_main_") == 0) {
        Root = PLACE{};
    } else {
        if (!is_menu(a.client, argv[1])) return huh(a, "Cannot find menu id");
        Root = PLACE{.client = a.client, .menu = argv[1]};
    }
    *a.answer += "success\n";
}

// ---------------------------------------------------------------- drawing

void add(const CWIDGET &w)
{
    View.widgets.push_back(w);
}

void add_text(int x, int y, const std::u32string &text)
{
    CWIDGET w;
    w.x = x, w.y = y, w.text = text;
    add(w);
}

std::u32string ascii(const std::string &text)
{
    return std::u32string(text.begin(), text.end());
}

// What an item shows at the right of its row.
std::u32string value_of(const ENTRY &e)
{
    const MITEM *i = e.item;
    if (!i) return U">";
    switch (i->type) {
    case I_MENU:
        return U">";
    case I_CHECKBOX:
        return std::u32string(1, clients_icon(i->value == 0   ? "CHECKBOX_OFF"
                                              : i->value == 1 ? "CHECKBOX_ON"
                                                              : "CHECKBOX_GRAY"));
    case I_RING:
        return size_t(i->value) < i->strings.size() ? i->strings[size_t(i->value)] : U"";
    case I_SLIDER:
    case I_NUMERIC:
        return ascii(std::to_string(i->value));
    case I_ALPHA:
        return i->password.empty() ? ascii(i->chars) : std::u32string(i->chars.size(), char32_t(i->password[0]));
    case I_IP:
        return ascii(i->chars);
    case I_ACTION:
        break;
    }
    return U"";
}

std::u32string title_of(const PLACE &p)
{
    if (p.client == 0) return U"Main Menu";
    if (p.menu.empty()) return ascii(name_of(p.client));
    const MITEM *m = find_item(p.client, p.menu);
    return m ? m->text : U"";
}

void draw_list(int first_row)
{
    std::vector<ENTRY> list = entries(At);
    int rows = Height - first_row, n = int(list.size());
    if (rows <= 0) return;
    Selected = std::clamp(Selected, 0, std::max(0, n - 1));
    int top = std::clamp(Selected - rows + 1, 0, std::max(0, n - rows));
    for (int r = 0; r < rows && top + r < n; r++) {
        const ENTRY &e = list[size_t(top + r)];
        std::u32string value = value_of(e);
        std::u32string text = e.item ? e.item->text : ascii(name_of(e.client));
        // The last cell tells of entries above or below; the value ends before it.
        int room = std::max(0, Width - 3 - int(value.size()) - (value.empty() ? 0 : 1));
        add_text(1, first_row + r + 1, (top + r == Selected ? U">" : U" ") + text.substr(0, size_t(room)));
        if (!value.empty()) add_text(std::max(2, Width - int(value.size())), first_row + r + 1, value);
    }
    if (top > 0) add_text(Width, first_row + 1, U"\u2191");
    if (top + rows < n) add_text(Width, Height, U"\u2193");
}

void draw_edit(const MITEM &item, int first_row)
{
    int row = first_row + 1;
    if (item.type == I_SLIDER) {
        CWIDGET bar;
        bar.kind = W_HBAR;
        bar.x = 1, bar.y = row;
        int span = std::max(1, item.maximum - item.minimum);
        bar.length = (item.value - item.minimum) * Width * 5 / span;
        add(bar);
        if (row < Height) {
            add_text(1, row + 1, item.mintext);
            std::u32string v = ascii(std::to_string(item.value));
            add_text(std::max(1, (Width - int(v.size())) / 2 + 1), row + 1, v);
            add_text(std::max(1, Width - int(item.maxtext.size()) + 1), row + 1, item.maxtext);
        }
        return;
    }
    if (item.type == I_NUMERIC) return add_text(2, row, ascii(std::to_string(EditValue)));
    std::string shown = EditChars;
    if (!item.password.empty())
        for (char &c : shown) c = c == ' ' ? ' ' : item.password[0];
    // No cursor reaches the display this way: a mark below the letter edited.
    int start = std::max(0, int(Cursor) - (Width - 3));
    add_text(2, row, ascii(shown.substr(size_t(start))));
    if (row < Height) add_text(2 + int(Cursor) - start, row + 1, U"\u2191");
}

}  // namespace

void clients_menu_init(int width, int height, void (*emit_fn)(int client, const std::string &line))
{
    Width = width;
    Height = height;
    Emit = emit_fn;
}

void clients_menu_exit(void)
{
    forget();
    Emit = nullptr;
}

void clients_menu_command(int client, int argc, char **argv, std::string *answer)
{
    const struct {
        const char *name;
        void (*run)(const ARGS &a, int argc, char **argv);
    } Commands[] = {
        {"menu_add_item", menu_add_item}, {"menu_set_item", menu_set_item}, {"menu_del_item", menu_del_item},
        {"menu_goto", menu_goto},         {"menu_set_main", menu_set_main},
    };
    ARGS a{.client = client, .answer = answer};
    for (const auto &c : Commands)
        if (strcmp(c.name, argv[0]) == 0) return c.run(a, argc, argv);
}

void clients_menu_name(int client, const std::string &name)
{
    std::erase_if(Names, [&](const auto &n) { return n.first == client; });
    Names.emplace_back(client, name);
}

void clients_menu_gone(int client)
{
    std::erase_if(Names, [&](const auto &n) { return n.first == client; });
    if (Root.client == client) Root = PLACE{};
    if (Editing.client == client) EditId.clear();
    std::erase_if(Items, [&](const MITEM &m) { return m.client == client; });
    if (Open && At.client == client) {
        At = Root;
        Selected = 0;
    }
    if (Open && At.client == 0 && entries(At).empty()) Open = false;
}

bool clients_menu_key(const std::string &name, const std::string &menu_key)
{
    if (!Open) {
        if (name != menu_key) return false;
        bool any = Root.client ? true : !entries(PLACE{}).empty();
        if (!any) return false;
        go(Root);
        return true;
    }
    if (!EditId.empty())
        edit_key(name);
    else
        browse_key(name);
    return true;
}

void clients_menu_handover(ARCHIVE &a)
{
    a(Items, Names, Open, At, Root, Selected, Editing, EditId, EditValue, EditChars, Cursor);
    if (a.loading() && !a.ok()) forget();
}

bool clients_menu_open(void)
{
    return Open;
}

const CSCREEN &clients_menu_screen(void)
{
    View.widgets.clear();
    View.heartbeat = CLIENTS_OFF;
    const MITEM *edited = EditId.empty() ? nullptr : find_item(Editing.client, EditId);
    int first_row = Height >= 3 ? 1 : 0;
    if (first_row) {
        CWIDGET title;
        title.kind = W_TITLE;
        title.text = edited ? edited->text : title_of(At);
        add(title);
    }
    if (edited)
        draw_edit(*edited, first_row);
    else
        draw_list(first_row);
    return View;
}
