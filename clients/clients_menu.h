// The menus of client programs and the server's main menu that holds them:
// the menu commands build each client's items, the keypad walks them while
// the menu is open (it then takes the whole Clients area), and the client
// hears what the user did as "menuevent ..." lines. Used by clients_protocol.
#pragma once
#include <string>
#include <vector>

#include "clients/clients_protocol.h"
#include "clients/clients_screen.h"

// How the menu reaches the clients: what a client is called in the main
// menu, and the line sent to it unasked.
void clients_menu_init(int width, int height, void (*emit)(int client, const std::string &line));
void clients_menu_exit(void);  // forgets every item, closes the menu

// Runs menu_add_item, menu_set_item, menu_del_item, menu_goto or
// menu_set_main (argv[0]) for client and appends the answer.
void clients_menu_command(int client, int argc, char **argv, std::string *answer);
void clients_menu_name(int client, const std::string &name);  // client_set -name
void clients_menu_gone(int client);                           // its items go with it

// A key by its protocol name: true when the menu took it (it is open, or
// the name is the menu key and some client has a menu to open).
bool clients_menu_key(const std::string &name, const std::string &menu_key);
bool clients_menu_open(void);
// The items, names and the place the keypad is at, both ways (see
// clients_protocol_handover); a damaged record leaves no menu.
void clients_menu_handover(ARCHIVE &a);
// The menu as a screen, to be drawn in place of the screen on show.
const CSCREEN &clients_menu_screen(void);
