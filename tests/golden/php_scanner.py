# The PHP scanner, seen through its --debug trace on standard error (-n keeps
# standard output empty): HTML versus PHP code, tags, comments, strings,
# variables, numbers, reserved words, casts and operators.

from support.tags import record, warn


def trace(name, src, err, args="-n --debug", **kw):
    return dict(name=name, args="kdefs-parser %s a.php" % args, files={"a.php": src}, stderr=err, **kw)


LONG = 40000  # longer than the scanner's first buffer

CASES = [
    # HTML text and the ways into and out of PHP code
    trace("HTML only is echoed whole", "<html>\n<b>x</b> < y\n", "<html>\n<b>x</b> < y\n"),
    trace("opening tags in any case",
          "<?php a ?> <?PHP b ?> <?Php c ?> <? d ?> <?= e ?> <% f %>\n",
          "<?php <T:a> ?> <?PHP <T:b> ?> <?Php <T:c> ?> <? <T:d> ?> <?= <T:e> ?> <% <T:f> %>\n"),
    trace("an XML declaration enters PHP code", "<?xml version=\"1.0\"?>\n",
          "<?<T:xml> <T:version>=<S:1.0>?>\n"),
    trace("script tags", '<SCRIPT \t Language="php">a</Script> <script language=PHP>b</SCRIPT>\n'
          '<script language="js">c</script>\n',
          '<SCRIPT \t Language="php"><T:a></Script> <script language=PHP><T:b></SCRIPT>\n'
          '<script language="js">c</script>\n'),
    trace("a script tag needs a blank before language", '<script\nlanguage="php">x\n',
          '<script\nlanguage="php">x\n'),
    trace("an unclosed PHP block runs to the end", "<?php f(1);\n", "<?php <T:f><N:1>\n"),

    # comments
    trace("line comments", "<?php # one\n// two ?> x\n#\n", "<?php <# one>\n<// two >?> x\n#\n"),
    trace("a question mark alone stays in a line comment", "<?php // a?b ?\n", "<?php <// a?b ?>\n"),
    trace("block comment", "<?php /* a\n ** b **/ c\n", "<?php </* a\n ** b **/> <T:c>\n"),
    trace("a block comment ignores a closing tag", "<?php /* ?> */ x ?>\n", "<?php </* ?> */> <T:x> ?>\n"),
    trace("a long line comment is scanned whole", "<?php //" + "c" * LONG + "\nx\n",
          "<?php <//" + "c" * LONG + ">\n<T:x>\n"),
    dict(name="end of input in a block comment ends the file, not the run",
         args="kdefs-parser a.php b.php", files={"a.php": "<?php\nfunction f() {}\n/* open\n",
                                                  "b.php": "<?php function g() {}\n"},
         stdout=record("f", 2, "a.php", "function f() {}") + record("g", 1, "b.php", "<?php function g() {}")),
    dict(name="end of input in a block comment warns under -w",
         args="kdefs-parser -w -n --debug a.php", files={"a.php": "<?php /* x\ny"},
         stderr="<?php </* x\ny" + warn("unexpected end of comment. [+2 a.php]")),

    # strings
    trace("strings and their escapes", "<?php \"a\\\"b\" 'c\\'d' \"\" '' 'x\"$y'\n",
          "<?php <S:a\\\"b> <L:c\\'d> <S:> <L:> <L:x\"$y>\n"),
    trace("a string over lines keeps no newline", "<?php 'a\nb' \"c\\\nd\"\n",
          "<?php \n<L:ab> \n<S:c\\d>\n"),
    trace("variables in a double-quoted string", "<?php \"x $a ${b} {$c} $ ${ d} $1\"\n",
          "<?php <V:a><V:b><V:c><S:x $a ${b} {$c} $ ${ d} $1>\n"),
    trace("an unterminated string runs to the end", "<?php f('abc\n", "<?php <T:f>\n"),

    # variables and dollars
    trace("variables", "<?php $a ${b} $$c ${ d } $ e $_GET $1\n",
          "<?php <V:a> <V:b> $<V:c> ${[1] <T:d> }[0] $ <T:e> <V:_GET> $<N:1>\n"),

    # numbers
    trace("numbers", "<?php 1 -2 1.5 .5 -.5 10L 7l 1.5e3 1.5E-3 2.5e+10\n",
          "<?php <N:1> <N:-2> <N:1.5> <N:.5> <N:-.5> <N:10L> <N:7l> <N:1.5e3> <N:1.5E-3> <N:2.5e+10>\n"),
    trace("what is not in a number", "<?php 1e5 0x1F 1.5e 1. 3..4 x-1 a--1 a=-1\n",
          "<?php <N:1><T:e5> <N:0><T:x1F> <N:1.5><T:e> <N:1>. <N:3>.<N:.4> <T:x><N:-1> <T:a>--<N:1> <T:a>=<N:-1>\n"),

    # words
    trace("reserved words in three cases and their mixed forms",
          "<?php function Function FUNCTION fUNCTION ElseIf ELSEIF Elseif elseIf __FILE__ __file__\n",
          "<?php <Reserved:function> <Reserved:Function> <Reserved:FUNCTION> <T:fUNCTION> <Reserved:ElseIf>"
          " <Reserved:ELSEIF> <Reserved:Elseif> <T:elseIf> <Reserved:__FILE__> <T:__file__>\n"),
    trace("predefined array names without a dollar are identifiers", "<?php _SERVER GLOBALS\n",
          "<?php <T:_SERVER> <T:GLOBALS>\n"),
    trace("identifiers with bytes above 127", b"<?php caf\xc3\xa9 \xe2\x82\xacx\n",
          b"<?php <T:caf\xc3\xa9> <T:\xe2\x82\xacx>\n"),
    trace("a long identifier is scanned whole", "<?php " + "i" * LONG + ";\n",
          "<?php <T:" + "i" * LONG + ">\n"),

    # brackets, casts, semicolons, operators
    trace("braces count, other brackets and semicolons vanish", "<?php } { { ( [ ] ) ; }\n",
          "<?php }[-1] {[0] {[1]      }[0]\n"),
    trace("casts vanish", "<?php (int)$a ( String )$b (ARRAY) (integer) (x) (int x) (boolean\t)\n",
          "<?php <V:a> <V:b>   <T:x> <T:int> <T:x> \n"),
    trace("operators", "<?php $a->b::c <<<X ?? $d?->e .= 1 !== 2\n",
          "<?php <V:a>-><T:b>::<T:c> <<<<T:X> ?? <V:d>?-><T:e> .= <N:1> !== <N:2>\n"),
    trace("a percent or question mark before > closes the block", "<?php a %> b <?php c?>d\n",
          "<?php <T:a> %> b <?php <T:c>?>d\n"),
    trace("NUL bytes are text", "a\0b<?php c\0d '\0'\n",
          "a\0b<?php <T:c>\0<T:d> <L:\0>\n"),

    # files and lines
    dict(name="each file starts as HTML at line 1",
         args="kdefs-parser -n --debug a.php b.php",
         files={"a.php": "<?php 'open\n", "b.php": "x <?php y\n"},
         stderr="<?php \nx <?php <T:y>\n"),
    trace("CR LF line ends reach the scanner as newlines", "<?php\r\na\r\n?>\r\n",
          "<?php\n<T:a>\n?>\n"),
    trace("a token across the 8192-byte block boundary",
          "<?php" + " " * (8192 - 5 - 4) + "abcdefgh\n",
          "<?php" + " " * (8192 - 5 - 4) + "<T:abcdefgh>\n"),
]
