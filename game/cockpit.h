// The cockpit: its needles, its rattle on the ground, and the texts and
// map drawn over it from the head-up records.
//
// - ksCockPit lives in the shared arena. updateInstruments, rattleCockPit and
//   toggleMap run in the application process through the cockpit's scratch
//   position (a member added after the record's first fields); postDraw runs
//   in the draw process and reads only the draw buffers of "mpbuf" and
//   "mapmpbuf" (KS_IOBUF_SECOND, fetched on first use), the cockpit channel's
//   field of view, window and viewport, and its own fields. It changes no
//   framework object; the text offset it keeps is written there alone.
// - Instruments: each needle is the part's roll (heading and pitch 0); the
//   shake is speed factor x r x 10; the speed needle is capped at 272 after
//   the shake; every value under 0.001 (negative ones too) is 0, so an empty
//   tank at standstill reads exactly 0 and a closed throttle sits at 0.
// - Texts: each label over its count on the panel's light placards, labels
//   0.011 x 0.016 (16 pixels high at 1024 across), counts 0.0154 x 0.022, the
//   score 0.0196 x 0.028, each in its colour (dark green labels, teal counts,
//   the score red): at 0.007 x 0.01 straight on the brown panel the labels
//   were 7 pixels of dark green on brown.
// - postDraw saves and restores what it changes beyond the toolkit state: the
//   depth test, both matrices (the projection with GL, the model view with
//   pfPushMatrix) and the GL viewport, which the map sets in window pixels.
//   The map's counts come from another process: each is clamped to 0..20
//   before it is used as a number of entries, so a bad count word never draws
//   the following arrays as markers.
// - Tests (test_cockpit.cpp) run each case in a forked child on the flight
//   fixture world (flightworld::write) with the data set's own "CockPit" and
//   "CockPitMap" from the build's data folder, both records made before
//   configuration, one process. The pixel case opens a 1024x768 window with
//   the cockpit channel as the game defines it, fills the application's
//   buffers as the controller would (German start, train, enemies and friends
//   above and below), and reads back texts (the recording font layer) and
//   pixels from a post-draw callback.
#ifndef ZARVO_COCKPIT_H
#define ZARVO_COCKPIT_H

class ksChannel;
class ksObject;
class ksPart;
class ksPosition;
class pfSwitch;
struct zarvoMapMpBuf;
struct zarvoMpBuf;

class ksCockPit {
public:
    ksCockPit(ksChannel *mainChan, ksChannel *cockPitChan);
    ~ksCockPit();

    void configure();
    void updateInstruments(double r);
    void rattleCockPit(double r, float x, float y);
    void toggleMap();
    void postDraw();
    void drawPlane(float x, float y, float z, float heading);
    void drawTrain(float x, float y, float heading);
    void drawBox(float x0, float y0, float x1, float y1);

    ksChannel *mainChan = nullptr;
    ksChannel *cockPitChan = nullptr;
    zarvoMapMpBuf *map = nullptr;
    zarvoMpBuf *hud = nullptr;
    ksObject *cockPit = nullptr;
    pfSwitch *mapSwitch = nullptr;
    ksPart *engineNeedle = nullptr;
    ksPart *speedNeedle = nullptr;
    ksPart *fuelNeedle = nullptr;
    ksPart *thrustLever = nullptr;
    float textOffset[2] = {};
    // Places the needles and the cockpit; used in the application only.
    ksPosition *scratch = nullptr;
};

#endif
