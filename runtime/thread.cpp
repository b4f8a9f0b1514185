#include "runtime/thread.h"

#include "base/message.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

int thread_argc = 0;
char **thread_argv = nullptr;

namespace {

// A semaphore set outlives every process unless someone removes it, so each
// worker takes the ones created for it since the previous worker and
// removes them when the main process dies.
constexpr int MAX_PENDING = 16;
int pending[MAX_PENDING];
int npending = 0;

// A worker sees its parent's death as this signal rather than SIGKILL, so it
// can remove its semaphores before it ends.
constexpr int PARENT_DEATH_SIGNAL = SIGTERM;

union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

void forget_pending(int semid)
{
    for (int i = 0; i < npending; i++) {
        if (pending[i] != semid) continue;
        pending[i] = pending[--npending];
        return;
    }
}

void remove_own_mutexes(void)
{
    for (int i = 0; i < npending; i++) semctl(pending[i], 0, IPC_RMID);
}

// A command the worker runs may hang or ignore its pipe; it shares the
// worker's own process group, so the whole group ends with the worker.
void end_own_group(void)
{
    if (getpgrp() == getpid()) kill(0, SIGKILL);
}

void on_parent_death(int)
{
    remove_own_mutexes();
    end_own_group();
    _exit(0);
}

// Ends the child with its parent: a killed daemon leaves no worker behind.
void follow_parent(pid_t parent)
{
    signal(PARENT_DEATH_SIGNAL, on_parent_death);
    // A worker forked while the daemon holds its stop signals blocked (during
    // a restart) would never hear of its parent's death otherwise.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, PARENT_DEATH_SIGNAL);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    prctl(PR_SET_PDEATHSIG, PARENT_DEATH_SIGNAL);
    // The parent may have died before the request took effect.
    if (getppid() != parent) on_parent_death(0);
}

void set_process_title(const char *name)
{
    if (thread_argc < 1 || !thread_argv || !thread_argv[0]) return;
    strncpy(thread_argv[0], name, strlen(thread_argv[0]));
}

// SEM_UNDO: a worker killed while it holds the lock gives it back as it
// dies, so the main process never blocks on a dead owner.
int semaphore_op(int semid, short delta)
{
    struct sembuf op = {.sem_num = 0, .sem_op = delta, .sem_flg = SEM_UNDO};
    int rc;
    do rc = semop(semid, &op, 1);
    while (rc == -1 && errno == EINTR);
    return rc;
}

}  // namespace

int thread_create(const char *name, void (*thread)(void *data), void *data)
{
    pid_t parent = getpid();
    // Unflushed output would otherwise be written twice, once by the child.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == -1) {
        message(0, "fatal error: fork(%s) failed: %s", name, strerror(errno));
        return -1;
    }
    if (pid != 0) {
        setpgid(pid, pid);  // also here, so a destroy right away finds the group
        npending = 0;
        message(1, "forked process %d for thread %s", int(pid), name);
        return int(pid);
    }
    setpgid(0, 0);
    follow_parent(parent);
    message(1, "thread %s starting...", name);
    set_process_title(name);
    thread(data);
    message(1, "thread %s ended.", name);
    _exit(0);
}

// A worker holding a copy of a client's socket keeps that connection open
// after the daemon has closed it, and hands the display and the listener to
// every command it runs. The log connection goes too; the next line opens it
// afresh rather than writing to a number reused meanwhile.
void thread_close_inherited(void)
{
    closelog();
    if (close_range(3, ~0U, 0) == 0) return;
    for (long fd = sysconf(_SC_OPEN_MAX) - 1; fd > 2; --fd) close(int(fd));
}

int thread_destroy(int pid)
{
    // kill() would take 0 and -1 as "our group" and "everyone".
    if (pid <= 0) {
        errno = ESRCH;
        return -1;
    }
    // The worker leads its own group: the commands it started go with it.
    kill(-pid, SIGKILL);
    int rc = kill(pid, SIGKILL);
    if (rc == 0) waitpid(pid, nullptr, 0);
    return rc;
}

int shm_create(void **buffer, int size)
{
    int shmid = shmget(IPC_PRIVATE, size_t(size), IPC_CREAT | 0600);
    if (shmid == -1) {
        message(0, "fatal error: shmget() failed: %s", strerror(errno));
        return -1;
    }
    void *address = shmat(shmid, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        message(0, "fatal error: shmat() failed: %s", strerror(errno));
        shmctl(shmid, IPC_RMID, nullptr);
        return -1;
    }
    // Marked for removal at once: the segment stays while the creator and the
    // workers forked later have it attached, and vanishes with the last of
    // them, however they end.
    shmctl(shmid, IPC_RMID, nullptr);
    *buffer = address;
    return shmid;
}

int shm_destroy(int shmid, const void *buffer)
{
    int rc = shmctl(shmid, IPC_RMID, nullptr);
    shmdt(buffer);
    return rc;
}

int mutex_create(void)
{
    int semid = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (semid == -1) {
        message(0, "fatal error: semget() failed: %s", strerror(errno));
        return -1;
    }
    union semun arg = {.val = 1};
    semctl(semid, 0, SETVAL, arg);
    if (npending < MAX_PENDING) pending[npending++] = semid;
    return semid;
}

int mutex_lock(int semid)
{
    return semaphore_op(semid, -1);
}

int mutex_unlock(int semid)
{
    return semaphore_op(semid, 1);
}

int mutex_destroy(int semid)
{
    forget_pending(semid);
    return semctl(semid, 0, IPC_RMID);
}
