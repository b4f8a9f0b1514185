// The socket side of the client protocol: a non-blocking TCP listener that
// the main loop watches, one buffered connection per client program, the
// limits that keep a client from crowding out the display. Started by the
// Clients widget; lines go to clients_protocol.
#pragma once
#include "clients/clients_protocol.h"

struct CLIENTS_SETTINGS {
    const char *listen;  // addresses to bind, separated by blanks: "127.0.0.1 ::1" by default
    int port;            // 13666
    const char *allow;   // other peers that may connect: addresses separated by blanks or commas
    int max_clients;     // 16
    int max_line;        // 1024 bytes of one command line
    int max_rate;        // 500 commands a second per client (a client says hello with a burst)
    CLIENTS_LIMITS limits;
    CLIENTS_KEYMAP keys;  // Keys: the protocol's name of each keypad key
    CLIENTS_STYLE style;  // WaitTime, TitleSpeed, Heartbeat
};

// Reads the top-level section Clients into settings (messages name the key);
// 0, or -1 when a value is unusable.
int clients_server_configure(CLIENTS_SETTINGS *settings);
// Listens as configured, on the sockets a reload handed over where it can;
// an address whose port is taken is tried again on a backoff. 0, or -1 with
// the reason logged when no address is left to listen on.
int clients_server_start(const CLIENTS_SETTINGS &settings);
// Forgets the clients cut off for not reading their answers while the
// protocol ran (their descriptors are closed already); after clients_tick.
void clients_server_reap(void);
void clients_server_stop(void);  // closes every connection and the listener
// No connection waiting for its hello, and none refused waiting to be
// closed: nothing of the server's is due until a descriptor wakes the main
// loop (clients that said hello may be idle for ever).
bool clients_server_quiet(void);
// A daemon about to leave root binds the port of a Clients section first
// (one below 1024 needs root), and the widget's start listens on that
// socket; 0, or -1 with the reason logged. The release closes a socket no
// widget took, once the main loop's first pass is over.
int clients_server_reserve(void);
void clients_server_release(void);
// Takes what the image before handed over (listeners, connections), to be
// closed on exec again at once: first thing at start, before a command runs.
void clients_server_inherit(void);
// A reload follows: the next stop leaves the listening sockets open and
// names them for the new image, which listens on them (no other program can
// take the port in between). clients_server_exempt, right before the exec,
// takes them out of close-on-exec.
void clients_server_keep(void);
void clients_server_exempt(void);
