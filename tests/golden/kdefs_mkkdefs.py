# mkkdefs: its command line (help, version, options that are never file
# names), and the arguments and input it refuses, leaving FILE as it was.

OLD = "an older KDEFS\n"
BAD_SIZE = "mkkdefs: bad page size '{}': an even number from 512 to 32768.\n"
USAGE = "usage: mkkdefs [-n] [-b] [-p SIZE] [--] FILE < names\n"
HELP = USAGE + """Writes FILE, a KDEFS tag database, from the names read from standard
input, one a line.

  -n          store the names without their NUL byte (no lookup matches them)
  -b          write the file big-endian (default: the machine's byte order)
  -p SIZE     pages of SIZE bytes, an even number from 512 to 32768
              (default: 8192)
  --          end of the options: FILE may begin with '-'
  --help      print this help and exit
  --version   print the version and exit

FILE is replaced only once the new database is written and checked.
Exit status: 0 written, 1 failed (FILE as it was), 2 wrong arguments.
"""
VERSION = "mkkdefs (korvex-tools) 1.0\n"


def refused(name, args, status, stderr, stdin="a\n"):
    return dict(name=name, args=args, files={"KDEFS": OLD}, stdin=stdin, status=status, stderr=stderr,
                after={"KDEFS": OLD})


CASES = [
    *[refused(f"page size {v!r}", ["mkkdefs", "-p", v, "KDEFS"], 2, BAD_SIZE.format(v))
      for v in ["100", "0", "abc", "", "513", "511", "32770", "65536", "8192x", "+8192", " 8192", "-512",
                "99999999999999999999"]],
    *[dict(name=f"page size {v}", args=["mkkdefs", "-p", v, "KDEFS"], files={"KDEFS": OLD}, stdin="a\n")
      for v in ["512", "514", "1000", "32768"]],
    refused("-p without a size", "mkkdefs KDEFS -p", 2, "mkkdefs: option requires an argument -- 'p'\n" + USAGE),

    # Help and version: nothing is read or written, whatever else is named.
    *[dict(name=f"help: {args}", args="mkkdefs " + args, files={"KDEFS": OLD}, stdin="a\n", stdout=HELP,
           after={"KDEFS": OLD, "--help": None})
      for args in ["--help", "--he", "--help KDEFS", "KDEFS --help", "-n --help"]],
    *[dict(name=f"version: {args}", args="mkkdefs " + args, files={"KDEFS": OLD}, stdin="a\n", stdout=VERSION,
           after={"KDEFS": OLD})
      for args in ["--version", "--v", "--version KDEFS", "--help --version"]],

    # Usage errors: what is wrong, then the usage line; nothing is written.
    refused("no FILE", "mkkdefs", 2, "mkkdefs: no FILE to write.\n" + USAGE),
    refused("options but no FILE", "mkkdefs -n -b", 2, "mkkdefs: no FILE to write.\n" + USAGE),
    refused("two FILEs", "mkkdefs KDEFS OTHER", 2, "mkkdefs: one FILE only: 'OTHER' is one too many.\n" + USAGE),
    refused("empty FILE name", ["mkkdefs", ""], 2, "mkkdefs: FILE is an empty name.\n" + USAGE),
    refused("bad option", "mkkdefs -x KDEFS", 2, "mkkdefs: invalid option -- 'x'\n" + USAGE),
    refused("bad long option", "mkkdefs --big KDEFS", 2, "mkkdefs: unrecognized option '--big'\n" + USAGE),
    refused("help with an argument", "mkkdefs --help=1 KDEFS", 2,
            "mkkdefs: option '--help' doesn't allow an argument\n" + USAGE),
    refused("bad page size before help", "mkkdefs -p 100 --help", 2, BAD_SIZE.format("100")),

    # An option is never a FILE: alone it is a usage error (and no file of
    # its name appears), after FILE it still counts; after -- every
    # argument is FILE. No names give an empty file.
    dict(name="option alone is no FILE", args="mkkdefs -b", stdin="", status=2,
         stderr="mkkdefs: no FILE to write.\n" + USAGE, after={"-b": None}),
    dict(name="unknown option alone is no FILE", args="mkkdefs -q", stdin="", status=2,
         stderr="mkkdefs: invalid option -- 'q'\n" + USAGE, after={"-q": None}),
    dict(name="option after FILE", args="mkkdefs KDEFS -b", files={"KDEFS": OLD}, stdin="",
         after={"KDEFS": "", "-b": None}),
    dict(name="-- ends the options", args="mkkdefs -- -n", stdin="", after={"-n": ""}),
    dict(name="-- after options", args="mkkdefs -b -p 512 -- --help", stdin="", after={"--help": ""}),
    refused("one FILE after --", "mkkdefs -- KDEFS -n", 2, "mkkdefs: one FILE only: '-n' is one too many.\n" + USAGE),
    refused("NUL byte in the input", "mkkdefs KDEFS", 1,
            "mkkdefs: a name holds a NUL byte: the input is not a list of names.\n", stdin="a\nb\0c\nd\n"),
    refused("name longer than 65536 bytes", "mkkdefs KDEFS", 1, "mkkdefs: a name is longer than 65536 bytes.\n",
            stdin="a\n" + "x" * 65537 + "\nb\n"),
    refused("unended name longer than 65536 bytes", "mkkdefs KDEFS", 1,
            "mkkdefs: a name is longer than 65536 bytes.\n", stdin="a\n" + "x" * 200000),
    dict(name="name of 65536 bytes and a carriage return", args="mkkdefs KDEFS", stdin="x" * 65536 + "\r\n"),
    dict(name="directory that does not exist", args="mkkdefs nodir/KDEFS", stdin="a\n", status=1,
         stderr="mkkdefs: cannot create 'nodir/KDEFS'.\n", after={"nodir": None}),
]
