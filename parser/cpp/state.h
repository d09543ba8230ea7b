// The state of one C++ parse and the readers of its constructs: function.cpp
// for functions, templates and operators, scope.cpp for classes and
// namespaces; parse.cpp holds the main loop that hands tokens to them.
#pragma once

#include "parser/cpp/cpp.h"
#include "parser/shared/cfamily.h"
#include "parser/shared/class_stack.h"
#include "util/strbuf.h"
#include "util/token.h"

struct cpp_parse : cfamily_parse {
    cpp_parse();
    long namespace_depth = 0;  // namespace blocks open (their braces are not levels)
    class_stack classes;
    char pending_class_name[TOKEN_TEXT_SIZE] = {};
    bool in_class_head = false;  // from a class name to its "{" or ";"
    bool after_throw = false;    // to the next ";" or "{"
    bool after_assign = false;   // to the next ";"
    // The pending function candidate; its line is copied because the
    // parameters may run over further lines.
    char cand_name[TOKEN_TEXT_SIZE] = {};
    long cand_lineno = 0;
    strbuf *cand_line = nullptr;
};

extern cpp_parse CPP;

// What the main loop reads: braces, "=", ";", "~", and the characters that
// may begin a comparison ("!=", "<=", ">="), whose "=" is not an assignment.
inline constexpr const char *CPP_MAIN_SET = "{}=;~!<>";

// After "=", "!", "<" or ">" (just read with a set that holds all four):
// true when it begins a comparison, whose "=" is then read too. A shift
// ("<<", ">>") is read whole, so that the "=" of "<<=" stays an assignment.
bool cpp_comparison(int c, const char *set);

void cpp_function_candidate();
void cpp_class_head();
void cpp_struct_tag();
void cpp_namespace();
void cpp_using();
void cpp_template();
void cpp_operator();
// A candidate whose name, line number and line (cand_*) are set, at the "("
// of its parameter list: reported when a body follows it.
void cpp_candidate_decide();
