// The set's textures, intro pages and sounds: what each generator makes,
// stated here so that tests check the files against it, never against
// copies of the numbers. Each texture and sound seeds its own random
// numbers, so a change to one leaves the others' bytes alone.
#ifndef ZARVO_MEDIA_H
#define ZARVO_MEDIA_H

#include "zarvodata.h"

#include <cstdint>
#include <string>
#include <vector>

// The generators' random numbers (splitmix64): seeded, the same on every
// host, so two generations give the same bytes.
struct zdRng {
    uint64_t s;
    uint64_t next()
    {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    double signedUnit() { return static_cast<double>(next() >> 11) / static_cast<double>(1ULL << 52) - 1.0; }
};

// Every wave's format: 16-bit mono AIFF (not AIFF-C: nothing depends on the
// clock) at this rate, scaled to one peak, which leaves loudness to the
// sound client. Each carries two loops, as libaudiofile requires of an AIFF
// instrument; a running sound's end is blended into its start.
constexpr int zdSoundRate = 22050;

// A wave as written: its length and, for the ones the game keeps running,
// the forward sustain loop (loopBegin < loopEnd <= frames); a one-shot has
// loopBegin = loopEnd = 0.
struct zdWaveInfo {
    std::string name;
    int frames;
    bool loops;
    int loopBegin, loopEnd;
};

// An intro page: visual_data/img/<name>.rgb, pageW x pageH, three
// channels, solid `background` outside its lettering, which keeps out of
// the central tenth of the page.
constexpr int zdPageW = 1024, zdPageH = 768;
struct zdPageInfo {
    std::string name;
    unsigned char background[3];
};

// A texture: textures/<name>.rgb, three channels, at most 256 x 256 and
// tiling; with `jpeg`, also textures/<name>.jpg made from it by ImageMagick's
// convert (the RGB on its standard input: by name ".rgb" means raw samples to
// it), which the file search then takes for the game.
struct zdTextureInfo {
    std::string name;
    int width, height;
    bool jpeg;
};

// Letters `text` in the project's block design across an image of w x h
// (three bytes a pixel, rows top first), centred, each font cell `scale`
// pixels square, the cap height at row `top`. False for a character the
// design lacks.
bool zdLetterLine(std::vector<unsigned char> &rgb, int w, int h, const char *text, int scale, int top,
                  const unsigned char ink[3]);

// One entry for each name of zdSounds(), in its order.
const std::vector<zdWaveInfo> &zdWaves();
const std::vector<zdPageInfo> &zdPageInfos();
const std::vector<zdTextureInfo> &zdTextures();

// The three parts of zdGenMedia, each false once the sink has failed.
bool zdGenSounds(zdSink &out);
bool zdGenPages(zdSink &out);
bool zdGenTextures(zdSink &out);

// Writes an RGB image file (verbatim, one byte a channel) of w x h with
// three channels; rgb holds the rows top first, three bytes a pixel.
bool zdWriteRGB(zdSink &out, const std::string &rel, int w, int h, const std::vector<unsigned char> &rgb);

#endif
