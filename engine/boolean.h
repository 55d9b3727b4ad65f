// Boolean: the flag and result type used throughout the program (False = 0, True = 1).
// A plain enumeration so that it stores as one int and converts to and from C flags.
#pragma once

enum Boolean { False = 0, True = 1 };

inline Boolean toBoolean(bool b) { return b ? True : False; }
