# mkkdefs: arguments and input it refuses, leaving FILE as it was.

OLD = "an older KDEFS\n"
BAD_SIZE = "mkkdefs: bad page size '{}': an even number from 512 to 32768.\n"


def refused(name, args, status, stderr, stdin="a\n"):
    return dict(name=name, args=args, files={"KDEFS": OLD}, stdin=stdin, status=status, stderr=stderr,
                after={"KDEFS": OLD})


CASES = [
    *[refused(f"page size {v!r}", ["mkkdefs", "-p", v, "KDEFS"], 2, BAD_SIZE.format(v))
      for v in ["100", "0", "abc", "", "513", "511", "32770", "65536", "8192x", "+8192", " 8192", "-512",
                "99999999999999999999"]],
    *[dict(name=f"page size {v}", args=["mkkdefs", "-p", v, "KDEFS"], files={"KDEFS": OLD}, stdin="a\n")
      for v in ["512", "514", "1000", "32768"]],
    refused("-p without a size", "mkkdefs KDEFS -p", 2, "usage: mkkdefs [-n] [-b] [-p SIZE] FILE < names\n"),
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
