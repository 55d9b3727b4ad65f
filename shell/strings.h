// The program's string resources and rstring, which loads one into the next of ten
// rotating buffers: a returned pointer stays valid until ten further calls.
#pragma once

// String resources.
enum : int { IDS_REGISTER_FAILED = 1, IDS_CREATE_FAILED = 2, IDS_APP_TITLE = 102 };

// String resource resid (at most 79 characters), or "" when there is none.
const char* rstring(int resid);
