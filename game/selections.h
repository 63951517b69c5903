// The selection screen: the aircraft and level boxes over the selection
// cockpit, the aircraft models in the selection scene, and the choice. It
// lives in the shared arena: handleInput, the placement and the animations
// run in the application process, the post-draw steps in the draw process,
// which writes only the aspect and the panel offset.
#ifndef ZARVO_SELECTIONS_H
#define ZARVO_SELECTIONS_H

#include "vocab.h"

#include <atomic>

class ksChannel;
class ksObject;
class ksScene;
class pfNode;
class pfSwitch;

struct ksSelectionBox {
    float x0, x1, y0, y1;
    pfSwitch *sw;
};

class ksSelections {
public:
    ksSelections(ksChannel *mainChan, ksChannel *cockPitChan);
    ~ksSelections();

    void configure();
    void initOverlayBoxes();
    void placePlanesInSelectionScene();
    void turnOnProp(ksObject *plane);
    void turnOffProp(ksObject *plane);
    // The pointer in [-1, 1] maps to the overlay's ((x + 1) / 2, (y + 1) / 2
    // x a - c); the nearest box centre is hovered, the lower index on a tie.
    // The panel lights are set before a click acts, so they show it from the
    // next call; the quit box ends the program with status 0.
    void handleInput(float x, float y, int select, ksUserSelections *out);
    void mainPostDraw();
    void cockPitPostDraw();
    void drawOverlayBoxes(int box);
    void drawCockPitSelections();
    void drawCockPitOverlayBoxes();
    void drawBox(float x0, float y0, float x1, float y1);
    void updateAnimations(double r);

    int hovered = 0;
    int boxCount = 0;
    ksSelectionBox boxes[20] = {};
    // Written by the draw process's post-draw steps from the cockpit
    // channel's field of view, read by handleInput in the application
    // process: a = vertical / horizontal field of view, c = (a - 1) / 2.
    // Relaxed: each value is read whole. A channel without both fields of
    // view keeps the last ones.
    std::atomic<float> panelOffset{0.0f};
    std::atomic<float> aspect{1.0f};
    ksUserSelections selection = {ZARVO_FOKKER_D7, 1, 0};
    pfSwitch *cadetSw = nullptr;
    pfSwitch *aceSw = nullptr;
    pfSwitch *invSw = nullptr;
    pfSwitch *startSw = nullptr;
    pfSwitch *quitSw = nullptr;
    ksChannel *cockPitChan = nullptr;
    ksChannel *mainChan = nullptr;
    ksScene *selScene = nullptr;
    // The first four "windsck" sequences of "SelectionTile", found by
    // ksFindPart after the last one (occurrences 0 and 1 are both the first).
    pfNode *windsocks[4] = {};
    int numWindsocks = 0;
};

#endif
