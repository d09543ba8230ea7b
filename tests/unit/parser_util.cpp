// The string buffer, the growable array, the language map and makepath.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "parser/langmap.h"
#include "util/dbop.h"
#include "util/diag.h"
#include "util/strbuf.h"
#include "util/varray.h"

namespace {

// Fatal messages name the program, as they do in kdefs-parser.
[[maybe_unused]] const bool diag_named = (diag_setup("kdefs-parser", nullptr), true);

// A stream over the given bytes.
FILE *stream_of(const std::string &bytes)
{
    // tmpfile gives a real stream, and rewinding puts reads at the first byte; the caller's fclose
    // also removes the file, as tmpfile streams are removed on close.
    FILE *fp = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    rewind(fp);
    return fp;
}

std::string contents(strbuf *sb) { return std::string(sb->sbuf, strbuf_getlen(sb)); }

// Zero and negative sizes fall back to 80; a positive size, even 3, is kept.
TEST(Strbuf, InitialCapacity)
{
    for (long init : {0L, -5L}) {
        strbuf *sb = strbuf_open(init);
        EXPECT_EQ(sb->sbufsize, 80u) << init;
        strbuf_close(sb);
    }
    strbuf *sb = strbuf_open(3);
    EXPECT_EQ(sb->sbufsize, 3u);
    strbuf_close(sb);
}

TEST(Strbuf, GrowsAdditively)
{
    strbuf *sb = strbuf_open(4);
    strbuf_puts(sb, "abcd");
    EXPECT_EQ(sb->sbufsize, 4u);
    strbuf_putc(sb, 'e');  // one byte more: +80
    EXPECT_EQ(sb->sbufsize, 84u);
    std::string run(200, 'x');
    strbuf_putn(sb, run.data(), run.size());  // a run that does not fit: +max(n, 80)
    // 84 + max(200, 80) = 284, and all 205 bytes then fit without another step.
    EXPECT_EQ(sb->sbufsize, 284u);
    EXPECT_EQ(contents(sb), "abcde" + run);
    strbuf_close(sb);
}

TEST(Strbuf, ValueUnputcReset)
{
    strbuf *sb = strbuf_open(0);
    strbuf_putn(sb, "a\0b", 3);
    EXPECT_EQ(strbuf_getlen(sb), 3u);
    EXPECT_EQ(std::string(strbuf_value(sb), 4), std::string("a\0b\0", 4));
    // strbuf_unputc removes the last byte only when it equals the given one, returning 1 if it did
    // and 0 otherwise, also on an empty buffer.
    EXPECT_EQ(strbuf_unputc(sb, 'x'), 0);
    EXPECT_EQ(strbuf_unputc(sb, 'b'), 1);
    EXPECT_EQ(contents(sb), std::string("a\0", 2));
    strbuf_reset(sb);
    EXPECT_EQ(strbuf_getlen(sb), 0u);
    EXPECT_EQ(strbuf_unputc(sb, 'a'), 0);
    strbuf_close(sb);
}

TEST(Strbuf, FgetsLines)
{
    // Flag 0 keeps each newline. STRBUF_NOCRLF drops it and one CR right before it, so "b\r\r\n"
    // gives "b\r"; it keeps the CR of a last line without LF and NUL bytes inside a line. An empty
    // stream gives no line.
    struct {
        std::string input;
        int flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nbc\n", 0, {"a\n", "bc\n"}},
        {"a\nbc\n", STRBUF_NOCRLF, {"a", "bc"}},
        {"a\r\nb\r\r\n", STRBUF_NOCRLF, {"a", "b\r"}},
        {"a\nlast\r", STRBUF_NOCRLF, {"a", "last\r"}},
        {"\n\n", STRBUF_NOCRLF, {"", ""}},
        {std::string("n\0ul\n", 5), STRBUF_NOCRLF, {std::string("n\0ul", 4)}},
        {"", 0, {}},
    };
    for (const auto &c : cases) {
        FILE *fp = stream_of(c.input);
        strbuf *sb = strbuf_open(0);
        std::vector<std::string> got;
        while (strbuf_fgets(sb, fp, c.flags) != nullptr)
            got.push_back(contents(sb));
        EXPECT_EQ(got, c.lines) << c.input;
        strbuf_close(sb);
        fclose(fp);
    }
}

TEST(Strbuf, FgetsLongLineGrowsBy80)
{
    std::string line(200, 'x');
    FILE *fp = stream_of(line + "\nnext\n");
    strbuf *sb = strbuf_open(0);
    ASSERT_NE(strbuf_fgets(sb, fp, STRBUF_NOCRLF), nullptr);
    EXPECT_EQ(contents(sb), line);
    // From the default 80 the buffer grows in steps of 80, 160 then 240, until the 200-byte line
    // fits.
    EXPECT_EQ(sb->sbufsize, 240u);
    ASSERT_NE(strbuf_fgets(sb, fp, STRBUF_NOCRLF), nullptr);
    EXPECT_EQ(contents(sb), "next");
    EXPECT_EQ(strbuf_fgets(sb, fp, STRBUF_NOCRLF), nullptr);
    strbuf_close(sb);
    fclose(fp);
}

// STRBUF_APPEND adds each line after what the buffer holds instead of replacing it.
TEST(Strbuf, FgetsAppend)
{
    FILE *fp = stream_of("one\ntwo\n");
    strbuf *sb = strbuf_open(0);
    strbuf_fgets(sb, fp, STRBUF_APPEND);
    strbuf_fgets(sb, fp, STRBUF_APPEND);
    EXPECT_EQ(contents(sb), "one\ntwo\n");
    // At the end of the stream the earlier contents come back.
    EXPECT_NE(strbuf_fgets(sb, fp, STRBUF_APPEND), nullptr);
    strbuf_close(sb);
    fclose(fp);
}

TEST(Strlimcpy, Limit)
{
    char dest[512];
    std::string fits(511, 'a');
    strlimcpy(dest, fits.c_str(), sizeof dest);
    EXPECT_EQ(std::string(dest), fits);
    std::string too_long(512, 'b');
    // 512 bytes plus a terminator need 513; the run ends with status 1 and a message quoting the
    // source and the limit.
    EXPECT_EXIT(strlimcpy(dest, too_long.c_str(), sizeof dest), testing::ExitedWithCode(1),
                "^kdefs-parser: buffer overflow. strlimcpy\\(dest, 'b+', 512\\).\n$");
}

TEST(Diag, OutOfMemory)
{
    // Failed allocations, of the buffers and of containers alike, end the run
    // with one message and status 1.
    EXPECT_EXIT(die_short_of_memory(), testing::ExitedWithCode(1), "^kdefs-parser: short of memory.\n$");
    // The installed new-handler is what operator new calls when an allocation fails; calling it
    // directly must give the same exit as die_short_of_memory.
    std::new_handler container_failure = std::get_new_handler();
    ASSERT_NE(container_failure, nullptr);
    EXPECT_EXIT(container_failure(), testing::ExitedWithCode(1), "^kdefs-parser: short of memory.\n$");
}

TEST(Diag, WarningsOnlyUnderW)
{
    testing::internal::CaptureStderr();
    // opt_warning gates warning(); it is set back to 0 afterwards so later tests stay quiet.
    opt_warning = 0;
    warning("quiet %d", 1);
    opt_warning = 1;
    // A 3000-byte argument shows the message is written whole, with a "Warning: " prefix and no
    // program name.
    warning("heard %d [+%s]", 2, std::string(3000, 'p').c_str());
    opt_warning = 0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: heard 2 [+" + std::string(3000, 'p') + "]\n");
}

TEST(Varray, AssignAndGrow)
{
    varray *vb = varray_open(sizeof(int), 0);
    // An expand of 0 picks the default step of 100 elements.
    EXPECT_EQ(vb->expand, 100);
    // Index 0 of an empty array without the force flag gives nullptr.
    EXPECT_EQ(varray_assign(vb, 0, 0), nullptr);
    *static_cast<int *>(varray_assign(vb, 2, 1)) = 7;
    EXPECT_EQ(vb->length, 3);
    // Forcing index 2 makes the length 3 and allocates one expand step, 100 elements.
    EXPECT_EQ(vb->alloced, 100);
    EXPECT_EQ(*static_cast<int *>(varray_assign(vb, 2, 0)), 7);
    // Reading index 5 of a length-3 array without force is fatal; a negative index is fatal even
    // with force.
    EXPECT_EXIT(varray_assign(vb, 5, 0), testing::ExitedWithCode(1),
                "^kdefs-parser: varray_assign: index\\(=5\\) is out of range.\n$");
    EXPECT_EXIT(varray_assign(vb, -1, 1), testing::ExitedWithCode(1),
                "^kdefs-parser: varray_assign: illegal index value.\n$");
    varray_close(vb);
    varray_close(nullptr);

    // With expand 1024, forcing index 1024 needs 1025 elements, one past a step, so the allocation
    // reaches 2048.
    vb = varray_open(4, 1024);
    varray_assign(vb, 1024, 1);
    EXPECT_EQ(vb->alloced, 2048);
    varray_close(vb);
}

TEST(Varray, OpenErrors)
{
    EXPECT_EXIT(varray_open(0, 0), testing::ExitedWithCode(1), "^kdefs-parser: varray_open: size < 1.\n$");
    EXPECT_EXIT(varray_open(1, -1), testing::ExitedWithCode(1), "^kdefs-parser: varray_open: expand < 0.\n$");
}

TEST(Langmap, DecideLang)
{
    setup_langmap("c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.hpp.C.H,php:.php.php3.phtml");
    struct {
        const char *suffix;
        const char *lang;
    } cases[] = {
        {".c", "c"},     {".h", "c"},       {".C", "c"},        {".H", "c"},        {".y", "yacc"},   {".s", "asm"},
        {".S", "asm"},   {".java", "java"}, {".c++", "cpp"},    {".cc", "cpp"},     {".cpp", "cpp"},  {".CPP", "cpp"},
        {".hxx", "cpp"}, {".php3", "php"},  {".phtml", "php"},  {".cp", "cpp"},     {".jav", "java"}, {".ph", "php"},
        {".", "c"},      {".txt", nullptr}, {".cppx", nullptr}, {"./foo", nullptr}, {"c", nullptr},
    };
    // The cases show a match ignoring case and accepting a prefix of a listed suffix, with the
    // earlier language winning: ".C" and "." give c though ".C" is listed under cpp, ".CPP" and
    // ".cp" give cpp, while ".cppx" and "./foo" give nullptr.
    for (const auto &c : cases) {
        const char *lang = decide_lang(c.suffix);
        if (c.lang == nullptr)
            EXPECT_EQ(lang, nullptr) << c.suffix;
        else
            EXPECT_STREQ(lang, c.lang) << c.suffix;
    }
}

TEST(Langmap, EmptyPartsAndErrors)
{
    // An empty suffix list matches nothing, so ".c" is nullptr, and an empty language name comes
    // back as "".
    setup_langmap("c:,:.x,z:c.h");
    EXPECT_STREQ(decide_lang(".x"), "");
    EXPECT_STREQ(decide_lang(".h"), "z");
    EXPECT_EQ(decide_lang(".c"), nullptr);
    // Malformed maps end the run with status 2, not the 1 of the other fatal errors.
    for (const char *bad : {"", "c", "c:.c,", "c:.c:.h", ",", "c:.c,d"})
        EXPECT_EXIT(setup_langmap(bad), testing::ExitedWithCode(2), "^kdefs-parser: syntax error in langmap '.*'.\n$")
            << bad;
}

TEST(Makepath, Separators)
{
    // The separator added depends on dir: none when it already ends in '/' or '\\', a backslash
    // for "C:\\src", a slash otherwise; a suffix gets a '.' only when it lacks one.
    struct {
        const char *dir, *file, *suffix, *want;
    } cases[] = {
        {".", "KDEFS", nullptr, "./KDEFS"},
        {"/proj/", "KDEFS", nullptr, "/proj/KDEFS"},
        {"/proj", "KDEFS", nullptr, "/proj/KDEFS"},
        {"/", "KDEFS", nullptr, "/KDEFS"},
        {"C:\\src", "KDEFS", nullptr, "C:\\src\\KDEFS"},
        {"\\src\\", "KDEFS", nullptr, "\\src\\KDEFS"},
        {"dir", "name", "db", "dir/name.db"},
        {"dir", "name", ".db", "dir/name.db"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(makepath(c.dir, c.file, c.suffix), c.want) << c.dir;
}

}  // namespace
