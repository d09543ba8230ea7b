// The work directory of an indexing run, made in the index directory, where
// the new set is written; and the commit that makes it the index. Until the
// commit the old set stays whole; the cleanup removes the work directory.
#pragma once

#include <string>

// Takes the index directory OUT (which exists) for this run: one writer at
// a time, by a lock on OUT/.lock, which names its holder's process; a
// second run waits, saying for whom. Then removes what runs that ended
// without their cleanup left (killed outright): work directories, and the
// sets that are not the current one and that no reader holds.
void workdir_lock(const std::string &out);
// Makes the index directory OUT (with a .gitignore of "*" when it is the
// default one, newly made), takes it (workdir_lock) and makes a work
// directory in it.
void workdir_make(const std::string &out, bool default_dir);
// The work directory ("" when none), and the path of its file NAME.
const std::string &workdir();
std::string workdir_path(const char *name);
// Removes the work directory and all it holds (the cleanup).
void workdir_remove();
// The complete set takes its final name, OUT's ".current" is switched to
// it by a rename, and only then is the set it replaced removed, unless a
// reader still holds it (a later run removes it then). No signal stops it
// half-way.
void workdir_commit(const std::string &out);
