// The work directory of an indexing run, made in the index directory, where
// the new set is written; and the commit that makes it the index. Until the
// commit the old set stays whole; the cleanup removes the work directory.
#pragma once

#include <string>

// Makes the index directory OUT (with a .gitignore of "*" when MADE_HERE
// says it is the default one, newly made) and a work directory in it.
void workdir_make(const std::string &out, bool default_dir);
// The work directory ("" when none), and the path of its file NAME.
const std::string &workdir();
std::string workdir_path(const char *name);
// Removes the work directory and all it holds (the cleanup).
void workdir_remove();
// The complete set takes its final name, OUT's ".current" is switched to
// it by a rename, and only then is the set it replaced removed. No signal
// stops it half-way.
void workdir_commit(const std::string &out);
