// What a command-line tool needs from the terminal: whether output goes to one, and a Ctrl+C that
// asks the program to finish instead of killing it. Each system implements these in its own file
// (terminal_win32.cpp, terminal_posix.cpp).
#pragma once

#include <cstdio>

namespace svx::os {

// True when the stream writes to a terminal (a console window), not to a file or a pipe.
bool IsTerminal(FILE* stream);

// From now on Ctrl+C (and a termination request) only sets a flag that StopRequested reports.
void InstallStopHandler();
bool StopRequested();

// Standard input or output carries bytes unchanged (no line-end translation).
void SetBinaryMode(FILE* stream);
// Hands what the stream has written on to the disk itself, so that a power cut keeps it.
bool SyncToDisk(FILE* stream);

// Lets the terminal take ANSI control sequences (cursor up, erase line); false where it cannot.
bool EnableTerminalControl(FILE* stream);

// Columns of the terminal that the stream writes to; 0 when unknown.
int TerminalColumns(FILE* stream);

}  // namespace svx::os
