"""What the parser's golden tables share: the texts of tag records and
warnings, and a tag database that defines nothing they name."""

# mkkdefs with no names writes an empty file: a database that defines nothing.
NONE = []


def record(name, line, path, image):
    return "%-16s %4d %-16s %s\n" % (name, line, path, image)


def warn(text):
    return "Warning: " + text + "\n"
