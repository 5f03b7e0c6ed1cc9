/* The Player raises its worker thread to real-time priority when it starts
 * one. In the browser it never does: the audio worklet ticks the offline
 * renderer itself. emscripten's libc without threads lacks the scheduling
 * calls, so these stand in for them and refuse, as a system without
 * real-time scheduling would. */
#include <errno.h>
#include <pthread.h>
#include <sched.h>

int sched_get_priority_max(int policy)
{
    (void)policy;
    errno = ENOSYS;
    return -1;
}

int pthread_setschedparam(pthread_t thread, int policy, const struct sched_param* param)
{
    (void)thread;
    (void)policy;
    (void)param;
    return ENOSYS;
}
