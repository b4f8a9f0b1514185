// Raw hardware access of the parallel-port and I2C layers: port instructions,
// I/O privileges and device requests. Inline on the byte path; one replaceable
// record lets unit tests observe every access without touching the hardware.
#pragma once
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define PORT_IO_HAVE_PORTS 1
#endif

struct PORT_IO {
    unsigned char (*inb)(unsigned short port);
    void (*outb)(unsigned char value, unsigned short port);
    int (*ioperm)(unsigned long from, unsigned long num, int on);
    int (*iopl)(int level);
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    int (*close)(int fd);
};

// Test seam: every access below goes to this record while it is set.
inline const PORT_IO *port_io_fake = nullptr;
inline void port_io_set_fake(const PORT_IO *fake)
{
    port_io_fake = fake;
}

inline unsigned char port_inb(unsigned short port)
{
    if (port_io_fake) return port_io_fake->inb(port);
#ifdef PORT_IO_HAVE_PORTS
    return inb(port);
#else
    (void)port;
    return 0xFF;
#endif
}

inline void port_outb(unsigned char value, unsigned short port)
{
    if (port_io_fake) {
        port_io_fake->outb(value, port);
        return;
    }
#ifdef PORT_IO_HAVE_PORTS
    outb(value, port);
#else
    (void)value;
    (void)port;
#endif
}

// Without port instructions (ARM boards) raw mode cannot be granted.
inline int port_ioperm(unsigned long from, unsigned long num, int on)
{
    if (port_io_fake) return port_io_fake->ioperm(from, num, on);
#ifdef PORT_IO_HAVE_PORTS
    return ioperm(from, num, on);
#else
    (void)from, (void)num, (void)on;
    errno = ENOSYS;
    return -1;
#endif
}

inline int port_iopl(int level)
{
    if (port_io_fake) return port_io_fake->iopl(level);
#ifdef PORT_IO_HAVE_PORTS
    return iopl(level);
#else
    (void)level;
    errno = ENOSYS;
    return -1;
#endif
}

// Whether the device node is not there (yet): a module not loaded, an
// adapter not plugged in. It looks at the name and opens nothing, as the
// check (-t) must not. A fake's devices are all there.
inline bool port_node_absent(const char *path)
{
    if (port_io_fake) return false;
    struct stat st;
    return ::stat(path, &st) != 0 && errno == ENOENT;
}

inline int port_open(const char *path, int flags)
{
    return port_io_fake ? port_io_fake->open(path, flags) : ::open(path, flags);
}

inline int port_ioctl(int fd, unsigned long request, void *arg)
{
    return port_io_fake ? port_io_fake->ioctl(fd, request, arg) : ::ioctl(fd, request, arg);
}

inline ssize_t port_write(int fd, const void *buffer, size_t count)
{
    return port_io_fake ? port_io_fake->write(fd, buffer, count) : ::write(fd, buffer, count);
}

inline int port_close(int fd)
{
    return port_io_fake ? port_io_fake->close(fd) : ::close(fd);
}
