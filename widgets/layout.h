// The layout loader: turns the placement keys of section "Layout:<name>"
// into widget instances. Called once by the program entry at start-up.
#pragma once

int layout_init(const char *name);   // 0 always; bad entries are logged and skipped
