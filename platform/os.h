// The operating system as the rest of Sonvexa sees it. Each system implements these functions in
// its own file (os_win32.cpp, os_posix.cpp); nothing else in the sources asks which system it
// runs on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sonvexa.h"

namespace svx::os {

// ---- Named shared memory -------------------------------------------------------------------
// An object lives while any process has it open; the last one to close it makes it vanish, and
// one left behind by a process that died is handed out again as new and all zero.
// Objects belong to the user who created them: an existing object of another user (or, on
// POSIX, with another mode than 0600) is refused, never joined. Windows: objects live in the
// session's namespace and carry a security descriptor that admits only the creating user.
struct SharedMemory {
  intptr_t handle = -1;  // Windows: mapping handle; POSIX: file descriptor
  void* view = nullptr;
  size_t size = 0;
  char name[96] = {};
  // The mark this process holds on the object (SharedMemoryMark): its number, 0 for none, and
  // on Windows the named object that carries it.
  int32_t markNumber = 0;
  intptr_t markHandle = 0;
  // Why the last call on it failed, for the caller's message: the cause and the system's own
  // error number and text. Empty after success, and when the object is simply not there.
  char error[200] = {};
};

// Creates or opens the object `name` (a Windows-style name without leading slash) of `size`
// bytes, with its memory reserved, so that using it can never fault for want of room. Returns
// false when the system refuses it (shm->error says why). *existed tells whether another process
// had it.
bool SharedMemoryCreate(const char* name, size_t size, SharedMemory* shm, bool* existed);
// Opens the existing object `name` (at least `size` bytes) that a live process has open; never
// creates one. False when there is none (shm->error empty) or it is refused (shm->error says why).
bool SharedMemoryOpen(const char* name, size_t size, SharedMemory* shm);
// Maps a read-write view of the whole object; false on failure (the object stays open).
bool SharedMemoryMap(SharedMemory* shm);
// Unmaps the view, if any.
void SharedMemoryUnmap(SharedMemory* shm);
// Closes the object; the last closer removes it.
void SharedMemoryClose(SharedMemory* shm);
// For observers: copies the first `count` bytes of the existing object `name` (at least `size`
// bytes long) into dst, then lets go of it at once. Never creates the object and never keeps it
// alive, so the last user's removal goes on as if nobody had looked. False when there is no
// such object (or only one left behind by a process that died).
bool SharedMemoryReadExisting(const char* name, size_t size, void* dst, size_t count);

// Removes the objects whose names start with `prefix` that no process has open any more (left
// behind by processes that were killed), and calls found(name, arg) for each. Returns how many.
// Windows: an object goes with its last handle, so there is never one to remove.
int SharedMemoryRemoveStale(const char* prefix, void (*found)(const char* name, void* arg),
                            void* arg);

// ---- Who is still there ---------------------------------------------------------------------
// A process marks itself with a number (its instance number) on an object it has open. The mark
// goes when the process closes the object or ends, however it ends, so another process can tell
// a peer that died from one that is only slow. One mark per process and object.
bool SharedMemoryMark(SharedMemory* shm, int32_t number);
// Gives up this process's mark before the object is closed.
void SharedMemoryUnmark(SharedMemory* shm);
// True when some process, this one included, holds mark `number` on the object. Only asks.
bool SharedMemoryMarked(const SharedMemory* shm, int32_t number);
// True when a process other than this one holds a mark in first..last on the object.
bool SharedMemoryOthersMarked(const SharedMemory* shm, int32_t first, int32_t last);
// For observers that have not joined: true when a live process holds mark `number` on the
// existing object `name`, or when that cannot be told; false when the holder has ended.
bool SharedMemoryMarkedExisting(const char* name, int32_t number);

// The running process's identifier: a forked child has one of its own.
int64_t ProcessId();

// ---- Private-profile (INI) files ------------------------------------------------------------
// `file` is a bare file name. It lives in the user's own settings folder, which every program of
// the user reaches without administrator rights, 32-bit and 64-bit alike: Windows
// %LOCALAPPDATA%\Sonvexa, POSIX $XDG_CONFIG_HOME (an absolute path), else ~/.config. On Windows,
// while there is no file there yet, the one that earlier versions kept in the Windows directory
// (or the newer copy that 32-bit programs saved to the VirtualStore) is copied there first.
int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file);
// Copies the value (or `def` when the key is absent) into buf, at most size-1 characters.
void ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                      size_t size, const char* file);
// Sets the key in the section; a missing settings folder is created (only for the user). False
// when it cannot be written, also when the user made the file read-only, which is then kept as it
// is; `why` (when given) then says so, with the system's error.
bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const char* file, char* why = nullptr, size_t why_size = 0);
// Whether a save would find the file writable, without writing anything (the folder is created
// when missing); false with `why` as above.
bool ProfileWritable(const char* file, char* why, size_t why_size);

// ---- Time, sleeping, sound ----------------------------------------------------------------------
void GetUtcTime(SVX_SystemTime* t);
void SleepMs(int32_t ms);
void Beep();

// ---- This library's file --------------------------------------------------------------------
// Full path of the module that contains this code (the library itself when linked into it).
void GetModulePath(char* buf, size_t size);
// Full path of the running program's own file.
void GetProgramPath(char* buf, size_t size);

// ---- Run-time loading of a library ----------------------------------------------------------
// Returns the library or nullptr; then *not_found tells whether the system said the file (or a
// part of its path) does not exist.
void* LibraryLoad(const char* path, bool* not_found);
void* LibrarySymbol(void* lib, const char* name);
void LibraryFree(void* lib);

}  // namespace svx::os
