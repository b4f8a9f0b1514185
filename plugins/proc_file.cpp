#include "plugins/proc_file.h"

#include "base/message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FILE *proc_file_rewind(FILE **stream, const char *path, const char *shown)
{
    if (*stream) {
        rewind(*stream);
        return *stream;
    }
    *stream = fopen(path, "re");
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
        while ((c = fgetc(stream)) != EOF && c != '\n') {
        }
    }
    line[strcspn(line, "\r\n")] = '\0';
    return true;
}

int proc_fd_read(int *fd, const char *path, char *buffer, size_t size)
{
    if (*fd == -2) *fd = open(path, O_RDONLY | O_CLOEXEC);
    if (*fd < 0 || lseek(*fd, 0, SEEK_SET) == -1) return -1;
    ssize_t len = read(*fd, buffer, size - 1);
    if (len < 0) return -1;
    buffer[len] = '\0';
    return int(len);
}

void proc_fd_close(int *fd)
{
    if (*fd >= 0) close(*fd);
    *fd = -2;
}
