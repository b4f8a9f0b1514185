// The configuration check's own finding: keys in the file that nothing the
// start ran asked for. Called by the program entry after a check (-t) read
// everything a start reads, with query recording on.
#pragma once

// Warns each such key with the nearest known key of its section, and each
// section of a kind the program has none of. In a section that had an error
// its reading may have stopped before many keys: there only a key near a
// known key that is missing from the file (Szie for Size) is warned about.
// In the layout that was loaded (its name, or ""), any cell of the display
// is a known key. The number of warnings.
int check_unknown_keys(const char *loaded);
