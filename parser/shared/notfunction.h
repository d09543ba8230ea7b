// The exclusion list: names that are never taken for functions, read once
// from ".notfunction" (or "_notfunction") in the current directory.
#pragma once

// Loads the list when one of the files exists; an unreadable one is fatal.
void notfunction_load();
// 1 when name is on the list.
int is_notfunction(const char *name);
