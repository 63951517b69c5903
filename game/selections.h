// The selection screen: the aircraft and level boxes over the selection
// cockpit, the aircraft models in the selection scene, and the choice.
//
// - ksSelections lives in the shared arena. handleInput,
//   placePlanesInSelectionScene and updateAnimations run in the application
//   process; mainPostDraw and cockPitPostDraw in the draw process. The draw
//   side reads the boxes, the hovered box, the choice and the controller's
//   plane table, and writes only the aspect a (vertical / horizontal field of
//   view of the cockpit channel) and panel offset c = (a - 1) / 2, which are
//   std::atomic<float> (relaxed: each value is read whole, and handleInput
//   uses whatever was last written). A channel without both fields of view
//   keeps the last a and c (1 and 0 at start).
// - Overlay coordinates: x 0..1 across the main channel, y -c..a - c; the
//   pointer in [-1, 1] maps to ((x + 1) / 2, (y + 1) / 2 * a - c). The
//   nearest box centre is hovered, the lower index on a tie. In the call of a
//   click the panel lights are set before the click acts, so a level click
//   shows the old level at 1 and the clicked one at 2 until the next call;
//   start is 1 in the click's call only; the quit box ends with ksExit(0).
// - Panel parts ("inv", "cadet", "ace", "start", "quit" of "CockPitSel") must
//   be switches; a missing part or one of another node type is "Cannot find
//   <name> switch. " and ksExit(-1).
// - Windsocks: every "windsck" sequence of "SelectionTile", each once, the
//   first four kept, found by walking ksFindPart(obj, name, after). The
//   framework's occurrence lookup counts from 1 (occurrences 0 and 1 are both
//   the first part), so stepping occurrences 0, 1, ... would keep the first
//   windsock twice.
// - Figures: the chosen row's top speed x 2.23693629205, range, rounds and
//   agility x 100, each truncated to an int and printed "%3d ..."; a plane
//   code outside the table draws no green box and no figures.
// - The aircraft objects get their propeller effect (ksFindFx) as user data:
//   these are the selection scene's own objects, never hit, so they carry no
//   type tag.
// - Tests (test_selections.cpp): one run of the game in single-process mode
//   (the ADF copy gets "mpmode 1") from the loop hook: handleInput at unit
//   level (each box centre for a square view and for the data set's
//   proportions, the start corner, level and aircraft clicks with the light
//   values), the placement and windsock walk, then frames drawn by hand with
//   the stroke-font texts recorded (fontrecord.h) and the pixels read back in
//   a post-draw callback of the cockpit channel (the last drawn): box
//   outlines (0, 255, 0) and (255, 0, 0) and the panel lights' hues; the quit
//   box ends the run with status 0. The file #undefs X's None, which would
//   rename the Flybox simulator's Ack::None in a shared unity unit.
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
