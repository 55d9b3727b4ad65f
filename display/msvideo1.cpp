#include "display/msvideo1.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The coded stream, as a decoder reads it: blocks from the bottom block row upwards, left
// to right; inside a block the pixel rows bottom-up, so flag bit r * 4 + x is pixel x of
// block row r (row 0 at the bottom). A frame stored bottom row first has exactly that
// order in memory. Each block starts with two bytes a, b:
//   b in 0x84..0x87       skip ((b - 0x84) << 8) + a blocks (at least one)
//   b < 0x80              two colours follow; flags (b << 8) | a, a set bit = first colour
//   b >= 0x90             eight colours follow, two per 2 x 2 quadrant in the order
//                         bottom-left, bottom-right, top-left, top-right; same flags rule
//   otherwise (0x80)      one colour: a
// The ranges are told apart by the top flag bits, so two-colour blocks keep pixel 15
// clear and eight-colour blocks keep pixels 12 and 15 set, swapping colours to get that.

namespace {

constexpr uint32_t kMaxSkip = 0x3FF;
constexpr uint16_t kQuadrant[4] = {0x0033, 0x00CC, 0x3300, 0xCC00};
// The pixel whose flag must be set in each quadrant of an eight-colour block (none: -1).
constexpr int kQuadrantAnchor[4] = {-1, -1, 12, 15};

struct Block {
#if defined(__SSE2__)
    __m128i v;
#endif
    uint8_t px[16];
};

inline void loadBlock(const uint8_t* p, size_t stride, Block& b)
{
    for (int r = 0; r < 4; ++r)
        std::memcpy(b.px + 4 * r, p + r * stride, 4);
#if defined(__SSE2__)
    b.v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.px));
#endif
}

inline void storeBlock(uint8_t* p, size_t stride, const uint8_t px[16])
{
    for (int r = 0; r < 4; ++r)
        std::memcpy(p + r * stride, px + 4 * r, 4);
}

// Bit i set where pixel i has index c.
inline uint32_t eqMask(const Block& b, uint8_t c)
{
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b.v, _mm_set1_epi8(static_cast<char>(c)))));
#else
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i)
        m |= static_cast<uint32_t>(b.px[i] == c) << i;
    return m;
#endif
}

inline bool sameBlock(const Block& a, const Block& b)
{
#if defined(__SSE2__)
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a.v, b.v)) == 0xFFFF;
#else
    return std::memcmp(a.px, b.px, 16) == 0;
#endif
}

inline int lowestBit(uint32_t m) { return __builtin_ctz(m); }

}  // namespace

struct VideoOneEncoder::Coded {
    enum Kind { One, Two, Eight } kind;
    uint16_t flags;
    uint8_t colours[8];
    uint8_t shown[16];
    uint32_t error;
};

VideoOneEncoder::VideoOneEncoder(uint16_t width, uint16_t height, const uint8_t colourTable[1024], uint32_t quality,
                                 uint32_t keyFrameEvery)
    : w(width), h(height), keyEvery(keyFrameEvery), threshold(errorThreshold(quality)), held(size_t(width) * height, 0)
{
    for (int i = 0; i < 256; ++i) {
        rgb[i][0] = colourTable[4 * i + 2];
        rgb[i][1] = colourTable[4 * i + 1];
        rgb[i][2] = colourTable[4 * i + 0];
    }
}

uint32_t VideoOneEncoder::errorThreshold(uint32_t quality)
{
    // Quality q lets the typical component drift by (10,000 - q) / 250 levels, at most 40.
    uint32_t slack = 10000 - std::min<uint32_t>(quality, 10000);
    return 48 * slack * slack / 62500;
}

size_t VideoOneEncoder::maxFrameBytes(uint16_t width, uint16_t height) { return size_t(width / 4) * (height / 4) * 10; }

uint32_t VideoOneEncoder::distance(uint8_t a, uint8_t b) const
{
    int dr = rgb[a][0] - rgb[b][0];
    int dg = rgb[a][1] - rgb[b][1];
    int db = rgb[a][2] - rgb[b][2];
    return uint32_t(dr * dr + dg * dg + db * db);
}

uint32_t VideoOneEncoder::blockError(const uint8_t px[16], const uint8_t shown[16]) const
{
    uint32_t e = 0;
    for (int i = 0; i < 16; ++i)
        e += distance(px[i], shown[i]);
    return e;
}

// A block with more than two colours in some quadrant: try one, two and eight colours,
// each with its best choice of colours from those present, and keep the cheapest coding
// the threshold allows, or else the closest one.
void VideoOneEncoder::codeLossy(const uint8_t px[16], Coded& c) const
{
    // Eight colours: the best pair for each quadrant.
    Coded eight{Coded::Eight, 0, {}, {}, 0};
    uint8_t reps[8];
    int nreps = 0;
    for (int q = 0; q < 4; ++q) {
        int pix[4], n = 0;
        for (uint32_t m = kQuadrant[q]; m; m &= m - 1)
            pix[n++] = lowestBit(m);
        uint8_t distinct[4];
        int nd = 0;
        for (int k = 0; k < 4; ++k) {
            uint8_t v = px[pix[k]];
            if (std::find(distinct, distinct + nd, v) == distinct + nd)
                distinct[nd++] = v;
        }
        uint32_t bestErr = UINT32_MAX;
        uint8_t ba = distinct[0], bb = distinct[0];
        for (int i = 0; i < nd; ++i)
            for (int j = i; j < nd; ++j) {
                uint32_t e = 0;
                for (int k = 0; k < 4; ++k)
                    e += std::min(distance(px[pix[k]], distinct[i]), distance(px[pix[k]], distinct[j]));
                if (e < bestErr) {
                    bestErr = e;
                    ba = distinct[i];
                    bb = distinct[j];
                }
            }
        uint16_t fa = 0;
        for (int k = 0; k < 4; ++k)
            if (distance(px[pix[k]], ba) <= distance(px[pix[k]], bb))
                fa |= uint16_t(1u << pix[k]);
        int anchor = kQuadrantAnchor[q];
        if (anchor >= 0 && !(fa & (1u << anchor))) {
            std::swap(ba, bb);
            fa = uint16_t(kQuadrant[q] & ~fa);
        }
        eight.flags |= fa;
        eight.colours[2 * q] = ba;
        eight.colours[2 * q + 1] = bb;
        for (int k = 0; k < 4; ++k)
            eight.shown[pix[k]] = (fa >> pix[k]) & 1 ? ba : bb;
        eight.error += bestErr;
        for (uint8_t v : {ba, bb})
            if (std::find(reps, reps + nreps, v) == reps + nreps)
                reps[nreps++] = v;
    }

    // Candidates for one and two colours: the block's own colours, or the quadrant
    // choices when there are too many of those to try every pair.
    uint8_t distinct[16];
    int nd = 0;
    for (int i = 0; i < 16; ++i)
        if (std::find(distinct, distinct + nd, px[i]) == distinct + nd)
            distinct[nd++] = px[i];
    const uint8_t* cand = nd <= 8 ? distinct : reps;
    int nc = nd <= 8 ? nd : nreps;
    uint32_t dist[8][16];
    for (int k = 0; k < nc; ++k)
        for (int i = 0; i < 16; ++i)
            dist[k][i] = distance(px[i], cand[k]);

    uint32_t e1 = UINT32_MAX;
    uint8_t one = px[0];
    for (int k = 0; k < nd; ++k) {
        uint32_t e = 0;
        for (int i = 0; i < 16; ++i)
            e += distance(px[i], distinct[k]);
        if (e < e1) {
            e1 = e;
            one = distinct[k];
        }
    }

    uint32_t e2 = UINT32_MAX;
    int ta = 0, tb = 0;
    for (int a = 0; a < nc; ++a)
        for (int b = a + 1; b < nc; ++b) {
            uint32_t e = 0;
            for (int i = 0; i < 16; ++i)
                e += std::min(dist[a][i], dist[b][i]);
            if (e < e2) {
                e2 = e;
                ta = a;
                tb = b;
            }
        }

    auto takeOne = [&] {
        c.kind = Coded::One;
        c.colours[0] = one;
        std::memset(c.shown, one, 16);
        c.error = e1;
    };
    auto takeTwo = [&] {
        uint16_t fa = 0;
        for (int i = 0; i < 16; ++i)
            if (dist[ta][i] <= dist[tb][i])
                fa |= uint16_t(1u << i);
        uint8_t ca = cand[ta], cb = cand[tb];
        if (fa & 0x8000) {
            std::swap(ca, cb);
            fa = uint16_t(~fa);
        }
        c.kind = Coded::Two;
        c.flags = fa;
        c.colours[0] = ca;
        c.colours[1] = cb;
        for (int i = 0; i < 16; ++i)
            c.shown[i] = (fa >> i) & 1 ? ca : cb;
        c.error = e2;
    };

    // The order of the tests is the choice: one colour, two, eight, each taken at the first
    // that is good enough, else the least error; so the same step can stand in two places.
    // NOLINTBEGIN(bugprone-branch-clone)
    if (e1 <= threshold)
        takeOne();
    else if (e2 <= threshold)
        takeTwo();
    else if (eight.error <= threshold)
        c = eight;
    else if (e1 <= e2 && e1 <= eight.error)
        takeOne();
    else if (e2 <= eight.error)
        takeTwo();
    else
        c = eight;
    // NOLINTEND(bugprone-branch-clone)
}

bool VideoOneEncoder::encode(const uint8_t* frame, std::vector<uint8_t>& out)
{
    const bool key = keyEvery ? frameNumber % keyEvery == 0 : frameNumber == 0;
    ++frameNumber;
    work.resize(maxFrameBytes(w, h) + 2 * (size_t(w / 4) * (h / 4) / kMaxSkip + 1));
    uint8_t* o = work.data();
    uint32_t skip = 0;
    auto flushSkip = [&] {
        while (skip) {
            uint32_t n = std::min(skip, kMaxSkip);
            *o++ = uint8_t(n & 0xFF);
            *o++ = uint8_t(0x84 + (n >> 8));
            skip -= n;
        }
    };

    Block b, shown;
    for (int by = 0; by < h / 4; ++by) {
        // Most of a quiet world stands still: skip unchanged block rows in one go.
        const size_t band = size_t(by) * 4 * w;
        if (!key && std::memcmp(frame + band, held.data() + band, size_t(4) * w) == 0) {
            skip += w / 4;
            continue;
        }
        for (int bx = 0; bx < w / 4; ++bx) {
            const size_t at = size_t(by) * 4 * w + size_t(bx) * 4;
            loadBlock(frame + at, w, b);
            if (!key) {
                loadBlock(held.data() + at, w, shown);
                if (sameBlock(b, shown)) {
                    ++skip;
                    continue;
                }
            }

            const uint8_t c0 = b.px[0];
            const uint32_t m0 = eqMask(b, c0);
            if (m0 == 0xFFFF) {
                flushSkip();
                *o++ = c0;
                *o++ = 0x80;
                storeBlock(held.data() + at, w, b.px);
                continue;
            }
            const uint8_t c1 = b.px[lowestBit(~m0)];
            const uint32_t m1 = eqMask(b, c1);
            if ((m0 | m1) == 0xFFFF) {
                flushSkip();
                const bool swap = m0 & 0x8000;
                const uint32_t flags = swap ? m1 : m0;
                *o++ = uint8_t(flags);
                *o++ = uint8_t(flags >> 8);
                *o++ = swap ? c1 : c0;
                *o++ = swap ? c0 : c1;
                storeBlock(held.data() + at, w, b.px);
                continue;
            }

            // Exactly codable with two colours per quadrant?
            uint8_t colours[8];
            uint32_t flags = 0;
            bool exact = true;
            for (int q = 0; q < 4 && exact; ++q) {
                const uint32_t qm = kQuadrant[q];
                uint8_t ca = b.px[lowestBit(qm)];
                uint32_t ma = eqMask(b, ca) & qm;
                uint8_t cb = ca;
                uint32_t mb = 0;
                if (ma != qm) {
                    cb = b.px[lowestBit(qm & ~ma)];
                    mb = eqMask(b, cb) & qm;
                    exact = (ma | mb) == qm;
                }
                const int anchor = kQuadrantAnchor[q];
                if (anchor >= 0 && !(ma & (1u << anchor))) {
                    std::swap(ca, cb);
                    std::swap(ma, mb);
                }
                flags |= ma;
                colours[2 * q] = ca;
                colours[2 * q + 1] = cb;
            }
            if (exact) {
                flushSkip();
                *o++ = uint8_t(flags);
                *o++ = uint8_t(flags >> 8);
                std::memcpy(o, colours, 8);
                o += 8;
                storeBlock(held.data() + at, w, b.px);
                continue;
            }

            Coded c;
            codeLossy(b.px, c);
            if (!key) {
                const uint32_t keep = blockError(b.px, shown.px);
                if (keep <= threshold || keep <= c.error) {
                    ++skip;
                    continue;
                }
            }
            flushSkip();
            switch (c.kind) {
            case Coded::One:
                *o++ = c.colours[0];
                *o++ = 0x80;
                break;
            case Coded::Two:
                *o++ = uint8_t(c.flags);
                *o++ = uint8_t(c.flags >> 8);
                *o++ = c.colours[0];
                *o++ = c.colours[1];
                break;
            case Coded::Eight:
                *o++ = uint8_t(c.flags);
                *o++ = uint8_t(c.flags >> 8);
                std::memcpy(o, c.colours, 8);
                o += 8;
                break;
            }
            storeBlock(held.data() + at, w, c.shown);
        }
    }
    flushSkip();
    out.assign(work.data(), o);
    return key;
}
