// Preprocessor directive codes, shared by the C and C++ word tables and the
// assembly scanner.
#pragma once

enum pp_code : int {
    PP_PASTE = 3001,  // "##"
    PP_ASSERT = 3002,
    PP_DEFINE = 3003,
    PP_ELIF = 3004,
    PP_ELSE = 3005,
    PP_ENDIF = 3006,
    PP_ERROR = 3007,
    PP_IDENT = 3008,
    PP_IF = 3009,
    PP_IFDEF = 3010,
    PP_IFNDEF = 3011,
    PP_IMPORT = 3012,
    PP_INCLUDE = 3013,
    PP_INCLUDE_NEXT = 3014,
    PP_LINE = 3015,
    PP_PRAGMA = 3016,
    PP_SCCS = 3017,
    PP_UNASSERT = 3018,
    PP_UNDEF = 3019,
    PP_WARNING = 3020,
};

// The directives that open, switch or close a conditional group.
inline bool pp_is_conditional(int code)
{
    return code == PP_IF || code == PP_IFDEF || code == PP_IFNDEF || code == PP_ELIF || code == PP_ELSE ||
           code == PP_ENDIF;
}
