// The shape of a world: its width and height in cells, and the layout of a plane that holds
// it. A plane is (height + 2) rows of (width + 2) bytes: the visible world in rows 1..height,
// columns 1..width, the ring around it a border the kernels fill themselves, then a few
// spare bytes that vector loads may touch. The default geometry is the 320 x 200 world in
// 65536-byte planes of 322-byte rows (plane.h), and every size gives that layout at its own
// width and height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/plane.h"

class Geometry {
public:
    static constexpr int MIN_SIDE = 8;
    static constexpr int MAX_SIDE = 16384;
    // Bytes after the last row that a plane always has (vector loads of the last row may
    // reach into them; nothing is stored there).
    static constexpr size_t SPARE = 64;

    // The 320 x 200 world.
    constexpr Geometry() = default;
    // std::nullopt unless both sides lie in MIN_SIDE..MAX_SIDE.
    static std::optional<Geometry> of(int width, int height)
    {
        if (width < MIN_SIDE || width > MAX_SIDE || height < MIN_SIDE || height > MAX_SIDE)
            return std::nullopt;
        return Geometry(width, height);
    }

    constexpr int width() const { return w; }
    constexpr int height() const { return h; }
    constexpr bool isDefault() const { return w == WORLD_W && h == WORLD_H; }
    constexpr size_t cells() const { return size_t(w) * size_t(h); }

    // Bytes per row, border columns included.
    constexpr size_t stride() const { return size_t(w) + 2; }
    // Rows, border rows included.
    constexpr int rows() const { return h + 2; }
    // Bytes that hold rows.
    constexpr size_t used() const { return stride() * size_t(rows()); }
    // Bytes to allocate for one plane: 65536 for the default world (whose bytes past the
    // rows are the histogram's scratch space), the rows and SPARE for any other.
    constexpr size_t planeBytes() const { return isDefault() ? PLANE_SIZE : (used() + SPARE + 63) / 64 * 64; }
    // The visible block: rows 1..height with their border columns.
    constexpr size_t visibleStart() const { return stride(); }
    constexpr size_t visibleLen() const { return stride() * size_t(h); }
    // Byte offset of row r (0..height + 1) and of visible cell (x, y), y growing downwards.
    constexpr size_t rowOffset(int r) const { return stride() * size_t(r); }
    constexpr size_t cellOffset(int x, int y) const { return stride() * size_t(y + 1) + size_t(x + 1); }

    friend constexpr bool operator==(const Geometry&, const Geometry&) = default;

private:
    constexpr Geometry(int width, int height) : w(width), h(height) {}

    int w = WORLD_W;
    int h = WORLD_H;
};

static_assert(Geometry().stride() == PLANE_ROW && Geometry().rows() == PLANE_ROWS);
static_assert(Geometry().planeBytes() == PLANE_SIZE && Geometry().used() == PLANE_USED);
static_assert(Geometry().visibleStart() == VISIBLE_START && Geometry().visibleLen() == VISIBLE_LEN);
static_assert(Geometry().cellOffset(319, 199) == cellOffset(319, 199));
// The largest plane's size fits in a size_t, also where that has 32 bits (the page).
static_assert(uint64_t(Geometry::MAX_SIDE + 2) * (Geometry::MAX_SIDE + 2) + 128 <= SIZE_MAX);

// A world size as people write it: "WxH" (or "W×H", "WXH"), both sides whole decimal numbers
// from MIN_SIDE to MAX_SIDE with no sign or spaces. On failure *why (when given) says what is
// wrong, in words fit for a message after the option's name.
std::optional<Geometry> parseWorldSize(std::string_view text, std::string* why = nullptr);

// Two zero-filled planes of one geometry, the old (current) and the new, whose roles swap()
// exchanges without moving a byte. Holds no other copy of the world.
class PlanePair {
public:
    // Empty: no planes (ok() false).
    PlanePair() = default;
    // Allocates both planes; ok() is false (and nothing is held) when memory is short.
    explicit PlanePair(const Geometry& g);
    PlanePair(PlanePair&& o) noexcept;
    PlanePair& operator=(PlanePair&& o) noexcept;
    PlanePair(const PlanePair&) = delete;
    PlanePair& operator=(const PlanePair&) = delete;
    ~PlanePair();

    bool ok() const { return a != nullptr; }
    const Geometry& geometry() const { return geo; }
    uint8_t* oldv() const { return cur; }
    uint8_t* newv() const { return cur == a ? b : a; }
    void swap() { cur = newv(); }

private:
    void release();

    Geometry geo;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint8_t* cur = nullptr;
};
