#pragma once
// Named points of the library's saves (a journal append, a rewrite of the
// library file) where the crash tests stop a process of their own, to show
// what a crash right there leaves on the disk. Nothing happens unless a test
// installed a hook.
#include <functional>

void setLibraryCrashPointHook(std::function<void(const char* point)> hook);
void libraryCrashPoint(const char* point);
bool hasLibraryCrashPointHook();
