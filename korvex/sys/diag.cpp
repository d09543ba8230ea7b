/*
 * Prints korvex's messages on standard error and decides how a fatal error ends the process.
 * diag_die, diag_warn and diag_note format their arguments with diag_format, then print through
 * diag_print. diag_die passes its text to diag_fail. On the main thread, diag_fail runs the hook
 * set by diag_on_exit, prints the message and exits with status 1. On any other thread it throws
 * diag_fatal, and diag_describe later turns that exception, or any other, back into text.
 * diag_name escapes a file name so that each message stays on one line.
 */
#include "korvex/sys/diag.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

// Static initialisation runs on the main thread.
static const std::thread::id diag_main_thread = std::this_thread::get_id();
static void (*diag_cleanup_hook)() = nullptr;
static std::atomic<bool> diag_cleaned{false};

void diag_on_exit(void (*cleanup)()) { diag_cleanup_hook = cleanup; }

void diag_cleanup()
{
    // The flag flips only when a hook is set, so the hook runs for the first caller and never
    // again.
    if (diag_cleanup_hook && !diag_cleaned.exchange(true))
        diag_cleanup_hook();
}

static void diag_print(const char *prefix, const std::string &text)
{
    // Flushing standard output first keeps lines already written there ahead of the message when
    // both streams go to one place.
    std::fflush(stdout);
    std::fputs(prefix, stderr);
    std::fputs(text.c_str(), stderr);
    std::fputc('\n', stderr);
}

__attribute__((format(printf, 1, 0))) static std::string diag_format(const char *fmt, va_list ap)
{
    va_list again;
    // The first vsnprintf uses up ap, so a longer message is formatted again from this copy. For a
    // 600-byte message, n is 600, which is at least 512, so the buffer grows to 601 bytes for the
    // terminating NUL and is then trimmed to 600.
    va_copy(again, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    // If formatting itself fails, the raw format string is printed instead.
    if (n < 0) {
        out = fmt;
    } else if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

void diag_fail(const std::string &message)
{
    if (std::this_thread::get_id() != diag_main_thread)
        throw diag_fatal{message};
    // The cleanup comes first: it ends the children and waits for them, so
    // that their last words come before korvex's, which end the output. A
    // failure within it tells the first failure, then its own.
    static const std::string *first = nullptr;
    // A failure inside the cleanup calls this function again. That second call finds first set,
    // prints the first message and then its own, and exits without running the cleanup again.
    if (first == nullptr) {
        first = &message;
        diag_cleanup();
    } else {
        diag_print("korvex: ", *first);
    }
    diag_print("korvex: ", message);
    // No destructor of statics runs: threads may still wait on them.
    std::fflush(nullptr);
    // _Exit skips atexit handlers and the destructors of statics.
    std::_Exit(1);
}

void diag_die(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string message = diag_format(fmt, ap);
    va_end(ap);
    diag_fail(message);
}

void diag_warn(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string message = diag_format(fmt, ap);
    va_end(ap);
    diag_print("korvex: warning: ", message);
}

void diag_note(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string message = diag_format(fmt, ap);
    va_end(ap);
    diag_print("korvex: ", message);
}

void diag_usage(const char *usage, const char *command)
{
    std::fprintf(stderr, "usage: %s\nTry 'korvex %s%s--help' for more information.\n", usage, command ? command : "",
                 command ? " " : "");
    std::exit(2);
}

std::string diag_describe(const std::exception_ptr &error)
{
    try {
        // The exception is rethrown so it can be caught by type. bad_alloc and system_error come
        // before std::exception, which they derive from. diag_fatal has a clause of its own.
        std::rethrow_exception(error);
    } catch (const diag_fatal &fatal) {
        return fatal.message;
    } catch (const std::bad_alloc &) {
        return "out of memory";
    } catch (const std::system_error &e) {
        return e.code().message();
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string diag_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    // Bytes are read as unsigned char, so bytes of 0x80 and above pass through unchanged. For
    // example, a tab (0x09) becomes "\011".
    for (unsigned char c : name) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
