// Movie recording: the screen's members that start and stop a movie and add one frame of
// the world per paint, through the movie file library (display/avifile.h). The movie's
// colour table is the palette at the start of recording; frames hold states, masked down
// to the planes that decide a colour under that palette.
#include <memory>

#include "display/avifile.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "platform/messages.h"
#include "world/map.h"

namespace {

constexpr uint32_t kFormatBytes = BITMAPINFOHEADER_SIZE + 256 * RGBQUAD_SIZE;  // 1,064

// Bit i is set when plane i can change a colour: some two states that differ only in
// bit i have different colours. Every pair is compared, so clearing the planes left out
// never changes the colour of any state.
uint8_t colourPlanes(const PaletteTable& pal)
{
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        const int m = 1 << i;
        for (int t = 0; t < 256; ++t)
            if (!(t & m) && pal[t] != pal[t | m]) {
                mask |= uint8_t(m);
                break;
            }
    }
    return mask;
}

}  // namespace

bool movieFits(const Geometry& g)
{
    return g.width() % 4 == 0 && g.height() % 4 == 0 && g.width() <= 4096 && g.height() <= 4096;
}

Boolean screen::makemovie(const char* tablefile)
{
    closeAVI();
    if (!tablefile)
        return True;
    if (amap && !movieFits(amap->geometry())) {
        showMessagef("A movie cannot record a world of %d x %d cells: Video 1 takes sides that are multiples "
                     "of 4, up to 4096.",
                     amap->width(), amap->height());
        return False;
    }
    if ((aviLibraryVersion() >> 16) < 0x010A) {
        showMessage("Video for Windows version is too old");
        return False;
    }
    usingAVI = True;

    AviError err = AVIERR_OK;
    std::unique_ptr<AviFile> file = AviFile::open(tablefile, kAviModeWriteCreate, err);
    if (!file) {
        showMessage("Unable to open movie file.");
        closeAVI();
        return False;
    }
    pfile = file.release();

    AviStreamInfo info;
    info.fccType = aviFourcc('v', 'i', 'd', 's');
    info.fccHandler = 0;
    info.dwScale = 1;
    info.dwRate = 15;
    const Geometry g = amap ? amap->geometry() : Geometry();
    info.dwSuggestedBufferSize = uint32_t(g.cells());
    info.rcFrame[2] = int16_t(g.width());
    info.rcFrame[3] = int16_t(g.height());
    if (std::unique_ptr<AviStream> stream = pfile->createStream(info, err))
        ps = stream.release();

    if (ps) {
        AviCompressOptions opts;
        opts.fccType = aviFourcc('v', 'i', 'd', 's');
        opts.fccHandler = aviFourcc('M', 'S', 'V', 'C');
        opts.dwKeyFrameEvery = 7;
        opts.dwQuality = 6500;
        opts.dwFlags = kAviCompressKeyFrames | kAviCompressValid;
        if (std::unique_ptr<AviStream> compressed = AviStream::makeCompressed(*ps, opts, err))
            psCompressed = compressed.release();
    }

    if (psCompressed) {
        std::unique_ptr<uint8_t[]> dib = amap ? makeDIB(amap->oldv(), nullptr) : nullptr;
        if (!dib) {
            // Only memory is missing: the library reported nothing, so neither do we.
            closeAVI();
            return False;
        }
        BitmapInfoHeader h = readInfoHeader(dib.get());
        h.biClrUsed = 256;
        h.biXPelsPerMeter = 0;
        h.biYPelsPerMeter = 0;
        writeInfoHeader(h, dib.get());
        err = psCompressed->setFormat(0, dib.get(), kFormatBytes);
    }

    if (err != AVIERR_OK) {
        closeAVI();
        showMessage("Can't write movie file; error in Video for Windows.");
        return False;
    }
    frameTime = 0;
    movsmask = colourPlanes(vgapal);
    tableh = 1;
    return True;
}

Boolean screen::shooting() const { return tableh != -1 ? True : False; }

void screen::tabwrite()
{
    AviError err = AVIERR_MEMORY;
    std::unique_ptr<uint8_t[]> dib = amap ? makeDIB(amap->oldv(), nullptr) : nullptr;
    if (dib) {
        uint8_t* pixels = dib.get() + kFormatBytes;
        // Movie worlds have sides that are multiples of four: the DIB's rows carry no padding.
        const uint32_t frameBytes = amap ? uint32_t(amap->geometry().cells()) : DISPLAY_BITS_SIZE;
        if (movsmask != 0xFF)
            for (uint32_t i = 0; i < frameBytes; ++i)
                pixels[i] &= movsmask;
        err = psCompressed ? psCompressed->write(int32_t(frameTime), 1, pixels, frameBytes, 0) : AVIERR_BADPARAM;
        ++frameTime;
    }
    if (err != AVIERR_OK) {
        closeAVI();
        showMessage("Error writing AVI movie file.");
    }
}

void screen::closeAVI()
{
    if (usingAVI) {
        // The file is finished when the last of the three is released.
        delete ps;
        ps = nullptr;
        delete psCompressed;
        psCompressed = nullptr;
        delete pfile;
        pfile = nullptr;
        usingAVI = False;
    }
    tableh = -1;
}
