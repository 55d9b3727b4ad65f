// Cell plane geometry: one 65536-byte block seen as 202 rows of 322 bytes, the visible
// world in rows 1..200, columns 1..320, the rest a border the kernels fill themselves.
// A cell's plane byte keeps plane 0 in bit 7 and plane k in bit k-1; its state is that
// byte rotated left by one, so state bit k is plane k.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PLANE_ROW = 322;         // bytes per row, border columns included
constexpr int PLANE_ROWS = 202;        // rows, border rows included
constexpr size_t PLANE_SIZE = 65536;   // one plane block; bytes past the rows are scratch
constexpr size_t VISIBLE_START = 322;  // first byte of row 1
constexpr size_t VISIBLE_LEN = 64400;  // rows 1..200 with their border columns
constexpr int WORLD_W = 320;
constexpr int WORLD_H = 200;
constexpr size_t PLANE_USED = size_t(PLANE_ROW) * PLANE_ROWS;  // 65044: bytes that hold rows

static_assert(VISIBLE_START + VISIBLE_LEN == PLANE_USED - PLANE_ROW);
static_assert(PLANE_USED <= PLANE_SIZE);

// Byte offset of visible cell (x, y), x 0..319, y 0..199, y growing downwards.
constexpr size_t cellOffset(int x, int y) { return size_t(PLANE_ROW) * size_t(y + 1) + size_t(x + 1); }

// Plane byte -> state value (rotate left by one).
constexpr uint8_t stateOf(uint8_t byte) { return uint8_t((byte << 1) | (byte >> 7)); }

// State value -> plane byte (rotate right by one); also turns a state-form mask into
// plane-byte form.
constexpr uint8_t byteOf(uint8_t state) { return uint8_t((state >> 1) | (state << 7)); }

static_assert(stateOf(0x80) == 0x01 && byteOf(0x01) == 0x80);
static_assert(stateOf(byteOf(0x5A)) == 0x5A);
