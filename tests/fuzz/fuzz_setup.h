// What the parser fuzz targets share: a working directory of their own, named
// by KDEFSDBPATH; standard output and the program's messages sent to a sink
// (libFuzzer and the sanitizers keep the real standard error, their output
// does not go through this stream); die returning to the target through
// fuzz_die_jump.
#pragma once

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "parser/driver.h"

inline std::jmp_buf fuzz_die_jump;

[[noreturn]] inline void fuzz_on_die(int) { std::longjmp(fuzz_die_jump, 1); }

// The working directory, made once, as /tmp/NAME.XXXXXX.
inline std::string fuzz_setup(const char *name)
{
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    setenv("KDEFSDBPATH", tmpl.c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr)
        std::abort();
    die_exit_hook = fuzz_on_die;
    return tmpl;
}
