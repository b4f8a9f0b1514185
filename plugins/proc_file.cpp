#include "plugins/proc_file.h"

#include "core/message.h"

#include <cerrno>
#include <cstring>

FILE *proc_file_rewind(FILE **stream, const char *path, const char *shown)
{
    if (*stream) {
        rewind(*stream);
        return *stream;
    }
    *stream = fopen(path, "r");
    if (!*stream) message(0, "fopen(%s) failed: %s", shown, strerror(errno));
    return *stream;
}

void proc_file_close(FILE **stream)
{
    if (*stream) fclose(*stream);
    *stream = nullptr;
}

bool proc_file_line(FILE *stream, char *line, size_t size)
{
    if (!fgets(line, int(size), stream)) return false;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] != '\n') {
        int c;
        while ((c = fgetc(stream)) != EOF && c != '\n') {}
    }
    line[strcspn(line, "\r\n")] = '\0';
    return true;
}
