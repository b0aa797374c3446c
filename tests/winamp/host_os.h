/* What the C player host needs from the system: the library by path, named shared memory, time. */
#ifndef HOST_OS_H
#define HOST_OS_H

#include <stddef.h>

void* HostLoadLibrary(const char* path);
void* HostSymbol(void* library, const char* name);
void HostFreeLibrary(void* library);
/* Maps an existing named shared object (as the library names it); NULL when there is none. */
void* HostMapShared(const char* name, size_t size);
void HostUnmapShared(void* view, size_t size);
void HostSleepMs(int ms);
/* The calling thread's priority is below normal (Windows); 1 where threads have no priorities. */
int HostThreadBelowNormal(void);
long long HostNowMs(void);

#endif
