// The set's textures, intro pages and sounds: what each generator makes,
// so the files can be checked against it.
//
// - media.h states what each of these generators writes (zdWaves,
//   zdPageInfos, zdTextures, zdSoundRate); tests check the files against it,
//   never against copies of the numbers.
// - RGB files go through zdWriteRGB (plImageCreate verbatim, one byte a
//   channel, three channels, the file's name in its header). Textures are at
//   most 256 x 256 and tile seamlessly: "Wood" (128, also as Wood.jpg),
//   "Canvas" (64) and "Grass" (128). Models name them in their texture
//   palettes as "Wood.rgb" and so on; the file search then takes Wood.jpg for
//   the game, while tools that read the RGB file get the same picture.
// - The JPEG comes from ImageMagick's convert (spawned, the RGB file on its
//   standard input so that it knows the format by its magic number, since
//   ".rgb" by name means raw samples to it, -strip, quality 90): a converter
//   only. A missing or failing convert fails the generation, naming the
//   ".jpg" file.
// - Pages are 1024 x 768, one solid background each, all seven different and
//   none near the cream lettering. No lettering in the rows 330 to 438: a
//   band across the page that holds its central tenth, so the centre pixel
//   (and the whole middle) shows the background. The lettering is the
//   toolkit's block design (blockglyphs.h, 5 x 9 cells with descenders),
//   drawn by zdLetterLine with every row, so a comma keeps its tail; a
//   character it lacks, or a line placed in the band (descender rows
//   included), fails the generation rather than writing a wrong page.
// - Waves are 16-bit mono AIFF at 22050 Hz through libaudiofile (AIFF, not
//   AIFF-C: nothing in it depends on the clock). Every file carries the same
//   instrument: two markers, a sustain loop (id 1) and a release loop (id 2)
//   between them, as libaudiofile requires two loops of an AIFF instrument.
//   The sounds the game keeps running have sustain loop mode forward from
//   their loop start to their last frame (the end blended over a crossfade
//   into what leads into the start, so the turn does not click); one-shots
//   have mode "no loop" with the markers at 0 and the last frame. All are
//   scaled to one peak (26000), which leaves loudness to the sound client.
//   Lengths are fractions of a second to 6.4 s ("SelectionSong").
// - Random numbers come from zdRng (splitmix64) seeded per texture and per
//   sound, so a change to one leaves the others' bytes alone.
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

// Every wave's format: 16-bit mono AIFF at this rate.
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

// A texture: textures/<name>.rgb, three channels; with `jpeg`, also
// textures/<name>.jpg made from it by ImageMagick's convert.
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
