#pragma once

namespace orbelind::platform::win32 {

// Threads whose work is done wait, parked, for the next work rather than end: under Wine each
// thread's start costs half a millisecond or more and its end as much again, and a program that
// opened a catalogue on a share paid both for 63 reader threads. A parked thread holds no lock
// and sits in no wait list, so that the program's end may take it at any time; one still ending
// then could be cut off holding a lock that the end waits for.
//
// Both need the thread alerts of Windows 8 and later; without them there are no threads.
bool keptThreadsAvailable();

// Runs body(argument) on a parked thread, or on a new one when none is parked. Returns what
// awaitKeptThread() is handed, or nullptr when no thread can be had.
void* runOnKeptThread(void (*body)(void*), void* argument);

// Returns once the body that `run` names has returned and its thread holds nothing the
// program's end would wait for, and lets `run` go.
void awaitKeptThread(void* run);

}  // namespace orbelind::platform::win32
