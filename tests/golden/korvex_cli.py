# korvex: help, version, usage errors and the errors that need no index.
import struct

MAIN_USAGE = "usage: korvex [--help] [--version] COMMAND [ARGS]\nTry 'korvex --help' for more information.\n"
INDEX_USAGE = ("usage: korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols] [--no-gitignore]"
               " [--classic] [--output DIR] [TREE]\nTry 'korvex index --help' for more information.\n")


def query_usage(command):
    options = "[--prefix] [--kind LIST] [--show-kind] [--raw|--json]" if command == "def" else "[--prefix] [--raw|--json]"
    return (f"usage: korvex {command} {options} [--index DIR] NAME\n"
            f"Try 'korvex {command} --help' for more information.\n")


KINDS = ("function, method, macro, type, struct, union, enum, enumerator, variable, member, field, class, interface,"
         " trait, record, namespace, package, constant, property, label")


UPDATE_USAGE = "usage: korvex update [-j N] [--index DIR]\nTry 'korvex update --help' for more information.\n"

UPDATE_HELP = """usage: korvex update [-j N] [--index DIR]

Brings an index up to date with its tree: the files added or changed (by size
and modification time) since it was made are tagged again, those removed
leave, and the records are merged with the others; KDEFS is made again, and
every file's references and symbols redone, only when the set of defined names
changed. The result is the index that 'korvex index' would make now, with the
options the index was made with.

  -j, --jobs N        run N parsers side by side (default: every core)
  -i, --index DIR     the index directory (default: the nearest .korvex here
                      or above)
  -h, --help          show this help
"""

TAGS_USAGE = "usage: korvex tags [--emacs] [-o FILE] [--index DIR]\nTry 'korvex tags --help' for more information.\n"
CAT_USAGE = "usage: korvex cat [--index DIR] DEFS|REFS|SYMS\nTry 'korvex cat --help' for more information.\n"

MAIN_HELP = """usage: korvex [--help] [--version] COMMAND [ARGS]

Indexes a source tree and answers where names are defined and used.

Commands:
  index [TREE]   tag every source file of TREE (default: here) into TREE/.korvex
  update         tag again what changed in the tree since its index was made
  def NAME       where NAME is defined
  ref NAME       where NAME is referred to
  sym NAME       where NAME is used as another symbol
  tags           write a tags file for vi-family editors (--emacs: Emacs)
  cat DEFS       the sorted records of DEFS, REFS or SYMS, as the sorter gives them

Answers are 'path:line:text' lines. 'korvex COMMAND --help' tells more.
"""

INDEX_HELP = """usage: korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols]
                    [--no-gitignore] [--classic] [--output DIR] [TREE]

Tags every source file of TREE (default: the current directory) into the index
directory TREE/.korvex: DEFS (definitions), KDEFS (their names), REFS
(references) and SYMS (other symbols), each sorted by name, path and line.
A new index replaces the old one only once it is complete.

  -j, --jobs N          run N parsers side by side (default: every core)
  -x, --exclude GLOB    leave out files and directories matching GLOB: a GLOB
                        without '/' is matched against each name in a path,
                        one with '/' against the path from TREE
  -T, --files-from FILE take the files listed in FILE ('-': standard input),
                        paths relative to TREE, one a line or NUL-separated
      --no-symbols      make no SYMS (the largest file)
      --no-gitignore    in a git work tree, take every file, not only those
                        git does not ignore
      --classic         the classic rules only (kdefs-parser without -x):
                        no struct, enum, constructor, operator ... definitions
  -o, --output DIR      write the index to DIR instead of TREE/.korvex
  -h, --help            show this help
"""

QUERY_HELP = """usage: korvex def [--prefix] [--kind LIST] [--show-kind] [--raw|--json]
                  [--index DIR] NAME
       korvex ref [--prefix] [--raw|--json] [--index DIR] NAME
       korvex sym [--prefix] [--raw|--json] [--index DIR] NAME

Prints where NAME is defined (def), referred to (ref) or used as another
symbol (sym), one 'path:line:text' a line, in the order of path and line;
paths are relative to the current directory. The index is the nearest
.korvex directory here or above. Exit status 1 when nothing is found.

  -p, --prefix       every name that begins with NAME
  -k, --kind LIST    def: only the definitions of these kinds, comma-separated
                     (function, method, macro, type, struct, union, enum,
                     enumerator, variable, member, field, class, interface,
                     trait, record, namespace, package, constant, property,
                     label); an index made with --classic keeps no kinds
  -K, --show-kind    def: 'path:line:kind:text' lines ('-': kind not known)
      --json         one JSON object a line: name, kind (def; null: not
                     known), path, line, column (of the name in the text,
                     when it is there), text; bytes that are not UTF-8 become
                     U+FFFD (--raw gives them as they are)
  -r, --raw          the records as the index stores them
  -i, --index DIR    the index directory to read
  -h, --help         show this help
"""

TAGS_HELP = """usage: korvex tags [--emacs] [-o FILE] [--index DIR]

Writes a tags file of the index's definitions: the format of vi, Vim, Neovim
and readtags (sorted, one pattern and line number a tag), or with --emacs a
TAGS file for Emacs. Paths in it are relative to the file's own directory.

  -e, --emacs        write an Emacs TAGS file
  -o, --output FILE  write FILE ('-': standard output; default: 'tags', or
                     'TAGS' with --emacs, in the current directory)
  -i, --index DIR    the index directory to read
  -h, --help         show this help
"""

SUFFIXES = ".c .h .y .s .java .c++ .cc .cpp .cxx .hxx .hpp .php .php3 .phtml"

# The manifest of a set made by hand in "idx", for the tree around it.
SET = {"idx/set/FORMAT": "3\n", "idx/set/ROOT": "{tmp}", "idx/set/HOME": "{tmp}/idx",
       "idx/set/COUNTS": "DEFS 0 0\nREFS 0 0\nSYMS 0 0\nLINES 0 0\n"}


def sorted_list(chunks, data_size):
    """A sorted output's list: CHUNKS of (size, records, first head), one
    after the other in DATA_SIZE bytes of chunks."""
    entries, heads, offset = b"", b"", 0
    for size, records, first in chunks:
        entries += struct.pack("<QIIIIII", offset, size, records, len(first), len(heads), len(first), 1)
        heads += first
        offset += size
    assert offset == data_size
    return b"KXSORT01" + struct.pack("<QQ", len(chunks), sum(c[1] for c in chunks)) + entries + heads

CASES = [
    # The command and its subcommands' help; the one version of the package.
    {"name": "no command", "args": "korvex", "stderr": MAIN_USAGE, "status": 2},
    {"name": "help", "args": "korvex --help", "stdout": MAIN_HELP},
    {"name": "help short", "args": "korvex -h", "stdout": MAIN_HELP},
    {"name": "version", "args": "korvex --version", "stdout": "korvex (korvex-tools) 1.0\n"},
    {"name": "unknown command", "args": "korvex frob", "stderr": "korvex: unknown command 'frob'\n" + MAIN_USAGE,
     "status": 2},
    {"name": "unknown option", "args": "korvex --frob",
     "stderr": "korvex: unknown option '--frob'\n" + MAIN_USAGE, "status": 2},
    {"name": "index help", "args": "korvex index --help", "stdout": INDEX_HELP},
    {"name": "index help after options", "args": "korvex index -j 2 -h", "stdout": INDEX_HELP},
    {"name": "update help", "args": "korvex update --help", "stdout": UPDATE_HELP},
    {"name": "def help", "args": "korvex def --help", "stdout": QUERY_HELP},
    {"name": "sym help", "args": "korvex sym -h", "stdout": QUERY_HELP},
    {"name": "tags help", "args": "korvex tags --help", "stdout": TAGS_HELP},

    # index: arguments, and a tree it cannot index; no index directory is
    # made then.
    {"name": "index jobs zero", "args": "korvex index -j 0",
     "stderr": "korvex: -j needs a number from 1 to 1024: '0'\n" + INDEX_USAGE, "status": 2},
    {"name": "index jobs not a number", "args": "korvex index --jobs 2x",
     "stderr": "korvex: -j needs a number from 1 to 1024: '2x'\n" + INDEX_USAGE, "status": 2},
    {"name": "index jobs missing", "args": "korvex index -j",
     "stderr": "korvex: option -j needs a value\n" + INDEX_USAGE, "status": 2},
    {"name": "index two trees", "args": "korvex index a b", "stderr": INDEX_USAGE, "status": 2},
    {"name": "index unknown option", "args": "korvex index --bogus",
     "stderr": "korvex: unknown option or missing value: '--bogus'\n" + INDEX_USAGE, "status": 2},
    {"name": "index no such tree", "args": "korvex index nosuch",
     "stderr": "korvex: 'nosuch' is not a directory\n", "status": 1},
    {"name": "index a file", "args": "korvex index x.c", "files": {"x.c": "int x;\n"},
     "stderr": "korvex: 'x.c' is not a directory\n", "status": 1},
    {"name": "index no source files", "args": "korvex index", "files": {"notes.txt": "int f(void)\n{\n}\n",
                                                                       "dir.c/README": "x\n"},
     "stderr": f"korvex: no source files to index in '.' (suffixes: {SUFFIXES})\n", "status": 1,
     "after": {".korvex": None}},
    {"name": "index all excluded", "args": "korvex index -x '*.c' --exclude sub t", "files": {"t/a.c": "", "t/sub/b.h": ""},
     "stderr": f"korvex: no source files to index in 't' (suffixes: {SUFFIXES})\n", "status": 1,
     "after": {"t/.korvex": None}},
    {"name": "index list of missing files", "args": "korvex index --files-from list",
     "files": {"list": "gone.c\n./sub/gone.h\n\nnotes.txt\n"},
     "stderr": "korvex: warning: skipping './gone.c': No such file or directory\n"
               "korvex: warning: skipping './sub/gone.h': No such file or directory\n"
               f"korvex: no source files to index in '.' (suffixes: {SUFFIXES})\n", "status": 1},
    {"name": "index list unreadable", "args": "korvex index --files-from nolist",
     "stderr": "korvex: cannot open 'nolist': No such file or directory\n", "status": 1},
    {"name": "index newline in a name", "args": "korvex index -T list",
     "files": {"list": "a\nb.c\0", "a\nb.c": "int f(void)\n{\n}\n"},
     "stderr": "korvex: warning: skipping './a\\nb.c': a newline in its name would split its records\n"
               f"korvex: no source files to index in '.' (suffixes: {SUFFIXES})\n", "status": 1},

    # update: arguments, and an index it cannot update.
    {"name": "update argument", "args": "korvex update .", "stderr": UPDATE_USAGE, "status": 2},
    {"name": "update jobs", "args": "korvex update -j -1",
     "stderr": "korvex: -j needs a number from 1 to 1024: '-1'\n" + UPDATE_USAGE, "status": 2},
    {"name": "update no index", "args": "korvex update",
     "stderr": "korvex: no index here or above (make one with 'korvex index')\n", "status": 1},
    {"name": "update index of another making", "args": "korvex update -i idx",
     "files": {"idx/set/DEFS": "", "idx/set/FORMAT": "3\n"}, "links": {"idx/.current": "set"},
     "stderr": "korvex: the index in 'idx' does not say how it was made: make it again with 'korvex index'\n",
     "status": 1},

    # Queries and tags: arguments, and no index to read.
    {"name": "def no name", "args": "korvex def", "stderr": query_usage("def"), "status": 2},
    {"name": "ref two names", "args": "korvex ref x y", "stderr": query_usage("ref"), "status": 2},
    {"name": "sym unknown option", "args": "korvex sym --frob x",
     "stderr": "korvex: unknown option or missing value: '--frob'\n" + query_usage("sym"), "status": 2},
    {"name": "def index missing value", "args": "korvex def x -i",
     "stderr": query_usage("def"), "status": 2},
    {"name": "def blank in name", "args": ["korvex", "def", "a b"],
     "stderr": "korvex: a name has no blanks and is not empty: 'a b'\n" + query_usage("def"), "status": 2},
    {"name": "def empty name", "args": ["korvex", "def", ""],
     "stderr": "korvex: a name has no blanks and is not empty: ''\n" + query_usage("def"), "status": 2},
    # Kinds are asked of definitions only, by the names korvex knows; a
    # format and --raw do not go together. Each is refused before any index
    # is looked for.
    *[{"name": f"kind option: {args}", "args": f"korvex {args}", "stderr": message + query_usage(args.split()[0]),
       "status": 2}
      for args, message in (
          ("def --kind struct,bogus x", f"korvex: unknown kind 'bogus' (kinds: {KINDS})\n"),
          ("def -k function, x", f"korvex: unknown kind '' (kinds: {KINDS})\n"),
          ("def --kind Function x", f"korvex: unknown kind 'Function' (kinds: {KINDS})\n"),
          ("def --kind typedef x", f"korvex: unknown kind 'typedef' (kinds: {KINDS})\n"),
          ("def --kind - x", f"korvex: unknown kind '-' (kinds: {KINDS})\n"),
          ("ref --kind function x", "korvex: --kind and --show-kind are for def only: references and symbols have"
                                    " no kinds\n"),
          ("sym -K x", "korvex: --kind and --show-kind are for def only: references and symbols have no kinds\n"),
          ("def --json --raw x", "korvex: --raw and --json do not go together\n"),
          ("ref -r --json x", "korvex: --raw and --json do not go together\n"),
          ("def -r -K x", "korvex: --raw and --show-kind do not go together\n"),
      )],
    {"name": "def kind missing value", "args": "korvex def --kind",
     "stderr": "korvex: option -k needs a value\n" + query_usage("def"), "status": 2},
    # A long option that has no letter, given a value, is named as written.
    {"name": "def json with a value", "args": "korvex def --json=1 x",
     "stderr": "korvex: unknown option or missing value: '--json=1'\n" + query_usage("def"), "status": 2},
    {"name": "index classic with a value", "args": "korvex index --classic=yes",
     "stderr": "korvex: unknown option or missing value: '--classic=yes'\n" + INDEX_USAGE, "status": 2},
    {"name": "def no index", "args": "korvex def main", "stderr": "korvex: no index here or above (make one with"
                                                                   " 'korvex index')\n", "status": 1},
    {"name": "def index without set", "args": "korvex def --index idx main", "files": {"idx/DEFS": ""},
     "stderr": "korvex: 'idx' holds no index\n", "status": 1},
    # A sorted output whose list or chunks are not what they should be.
    {"name": "def list damaged", "args": "korvex def --index idx main",
     "files": {**SET, "idx/set/DEFS.list": "12 one main 1 ./a.c\n", "idx/set/DEFS": ""},
     "links": {"idx/.current": "set"},
     "stderr": "korvex: 'idx/set/DEFS.list' is damaged: make the index again with 'korvex index'\n", "status": 1},
    {"name": "ref list past the chunks", "args": "korvex ref --index idx main",
     "files": {**SET, "idx/set/REFS.list": sorted_list([(40, 1, b"main")], 40), "idx/set/REFS": b"x" * 39},
     "links": {"idx/.current": "set"},
     "stderr": "korvex: 'idx/set/REFS.list' is damaged: make the index again with 'korvex index'\n", "status": 1},
    {"name": "ref chunk that does not decode", "args": "korvex ref --index idx main",
     "files": {**SET, "idx/set/REFS.list": sorted_list([(8, 1, b"main")], 8), "idx/set/REFS": b"notzstd!"},
     "links": {"idx/.current": "set"},
     "stderr": "korvex: 'idx/set/REFS' is damaged: make the index again with 'korvex index'\n", "status": 1},
    {"name": "sym chunks missing", "args": "korvex sym --index idx main",
     "files": {**SET, "idx/set/SYMS.list": sorted_list([], 0)}, "links": {"idx/.current": "set"},
     "stderr": "korvex: cannot read 'idx/set/SYMS': No such file or directory\n", "status": 1},
    # An index of another format (one without FORMAT is of the first).
    *[{"name": f"{command.split()[0]} index of {what}", "args": f"korvex {command}",
       "files": {**{k: v for k, v in SET.items() if not k.endswith("FORMAT")}, "idx/set/DEFS": "main 1 ./a.c x\n",
                 **({"idx/set/FORMAT": format} if format else {})},
       "links": {"idx/.current": "set"},
       "stderr": "korvex: the index in 'idx' is of another format than this korvex reads: make it again with"
                 " 'korvex index'\n", "status": 1}
      for command, what, format in (("def --index idx main", "the first format", None),
                                    ("update --index idx", "a later format", "4\n"),
                                    ("tags --index idx", "a damaged format", "2"))],
    {"name": "sym without symbols", "args": "korvex sym --index idx main",
     "files": {**SET, "idx/set/DEFS.list": sorted_list([], 0), "idx/set/DEFS": ""}, "links": {"idx/.current": "set"},
     "stderr": "korvex: the index has no symbols (it was made with --no-symbols)\n", "status": 1},
    {"name": "index chunk size not a number", "args": "korvex index", "files": {"a.c": "int a;\n"},
     "env": {"KORVEX_CHUNK_BYTES": "12k"},
     "stderr": "korvex: KORVEX_CHUNK_BYTES is not a size from 64 to 1073741824: '12k'\n", "status": 1,
     "after": {".korvex": None}},
    {"name": "index chunk size too small", "args": "korvex index", "files": {"a.c": "int a;\n"},
     "env": {"KORVEX_CHUNK_BYTES": "63"},
     "stderr": "korvex: KORVEX_CHUNK_BYTES is not a size from 64 to 1073741824: '63'\n", "status": 1},
    {"name": "tags extra argument", "args": "korvex tags extra", "stderr": TAGS_USAGE, "status": 2},
    {"name": "cat no output", "args": "korvex cat", "stderr": CAT_USAGE, "status": 2},
    {"name": "cat unknown output", "args": "korvex cat KDEFS",
     "stderr": "korvex: no sorted output 'KDEFS' (DEFS, REFS or SYMS)\n" + CAT_USAGE, "status": 2},
    {"name": "cat no index", "args": "korvex cat DEFS",
     "stderr": "korvex: no index here or above (make one with 'korvex index')\n", "status": 1},
    {"name": "cat without symbols", "args": "korvex cat -i idx SYMS",
     "files": {**SET, "idx/set/DEFS.list": sorted_list([], 0), "idx/set/DEFS": ""}, "links": {"idx/.current": "set"},
     "stderr": "korvex: the index has no symbols (it was made with --no-symbols)\n", "status": 1},
    {"name": "tags no index", "args": "korvex tags -e",
     "stderr": "korvex: no index here or above (make one with 'korvex index')\n", "status": 1,
     "after": {"TAGS": None}},
]
