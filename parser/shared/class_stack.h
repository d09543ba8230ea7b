// The stack of enclosing class bodies, kept by the C++ and Java parsers so
// that a method directly inside a class body is a definition and a
// constructor is not.
#pragma once

#include <cstring>

#include "util/token.h"

struct class_entry {
    char name[TOKEN_TEXT_SIZE];  // at most 511 characters
    long level;                  // block level just after the "{" of the body
};

inline constexpr int CLASS_STACK_SIZE = 100;

struct class_stack {
    class_entry entries[CLASS_STACK_SIZE];
    int count;  // pushed entries above the base entry 0 (0 to 99)

    // Back to the base entry alone: empty name, level 0.
    void reset()
    {
        count = 0;
        entries[0].name[0] = '\0';
        entries[0].level = 0;
    }
    const class_entry &top() const { return entries[count]; }
    // False, and nothing pushed, when the stack is full.
    bool push(const char *name, long level)
    {
        if (count + 1 >= CLASS_STACK_SIZE)
            return false;
        class_entry &e = entries[++count];
        size_t n = std::strlen(name);
        if (n >= sizeof e.name)
            n = sizeof e.name - 1;
        std::memcpy(e.name, name, n);
        e.name[n] = '\0';
        e.level = level;
        return true;
    }
    // Pops the innermost entry if its body has closed (its level is above
    // the block level); the base entry is never popped.
    void pop_closed(long block_level)
    {
        if (count > 0 && entries[count].level > block_level)
            count--;
    }
};
