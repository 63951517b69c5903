// The selection screen: the aircraft and level boxes over the selection
// cockpit, the aircraft models in the selection scene, and the choice.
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
    pfNode *windsocks[4] = {};
    int numWindsocks = 0;
};

#endif
