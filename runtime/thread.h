// Worker processes ("threads" in messages) with SysV shared memory and
// semaphores; the command runner is the only user.
#pragma once

extern int thread_argc;  // as received by main, for worker process titles
extern char **thread_argv;

int thread_create(const char *name, void (*thread)(void *data), void *data);
// Closes every descriptor above standard error in a worker: those it got with
// the fork are the main process's (client sockets, the display, the FIFO).
void thread_close_inherited(void);
int thread_destroy(int pid);
int shm_create(void **buffer, int size);
int shm_destroy(int shmid, const void *buffer);
int mutex_create(void);
int mutex_lock(int semid);
int mutex_unlock(int semid);
int mutex_destroy(int semid);
