// The cockpit: its needles, its rattle on the ground, and the texts and
// map drawn over it from the head-up records. It lives in the shared arena:
// the instruments, the rattle and the map toggle run in the application
// process; postDraw runs in the draw process, reads only the records' draw
// buffers, the cockpit channel and its own fields, and changes no framework
// object.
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
