// The world types by the numbers rule files, experiments and every front end use for them.
// The numbers are a file format: bit 0 wraps, bits 1..3 choose a one-dimensional kernel,
// 10 and 11 are the neighbour-sum worlds (always wrapped), 12 and 13 the user evaluator.
// A rule file's request may hold any byte; the names below are the ones that mean a type.
#pragma once

#include <cstdint>

enum class WorldType : int8_t {
    None = -1,  // a rule that requests no world type
    TwoD = 0,
    TwoDWrapped = 1,
    OneD8 = 2,  // one-dimensional, eight neighbours of 1 bit
    OneD8Wrapped = 3,
    OneD4 = 4,  // one-dimensional, four neighbours of 2 bits
    OneD4Wrapped = 5,
    OneD2 = 8,  // one-dimensional, two neighbours of 4 bits
    OneD2Wrapped = 9,
    Sum8 = 10,
    Sum4 = 11,
    User = 12,
    UserWrapped = 13,
};

// The neighbour-sum worlds, which always wrap.
constexpr bool isSumWorld(WorldType t) { return t == WorldType::Sum8 || t == WorldType::Sum4; }

// The type without its wrap: the open form of a wrapped type; the sum worlds as they are.
constexpr WorldType openWorldType(WorldType t)
{
    return isSumWorld(t) || t == WorldType::None ? t : WorldType(int8_t(t) & ~1);
}

// The type with the given wrap (the sum worlds and None as they are).
constexpr WorldType withWrap(WorldType t, bool wrap)
{
    return isSumWorld(t) || t == WorldType::None ? t : WorldType(int8_t(int8_t(openWorldType(t)) | (wrap ? 1 : 0)));
}
