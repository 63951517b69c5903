// Stand-in until the selection screen is built: it shows nothing and
// never changes the choice or starts a game (F9 starts one).
#include "selections.h"

ksSelections::ksSelections(ksChannel *m, ksChannel *c) : cockPitChan(c), mainChan(m) {}
ksSelections::~ksSelections() {}
void ksSelections::configure() {}
void ksSelections::initOverlayBoxes() {}
void ksSelections::placePlanesInSelectionScene() {}
void ksSelections::turnOnProp(ksObject *) {}
void ksSelections::turnOffProp(ksObject *) {}
void ksSelections::handleInput(float, float, int, ksUserSelections *) {}
void ksSelections::mainPostDraw() {}
void ksSelections::cockPitPostDraw() {}
void ksSelections::drawOverlayBoxes(int) {}
void ksSelections::drawCockPitSelections() {}
void ksSelections::drawCockPitOverlayBoxes() {}
void ksSelections::drawBox(float, float, float, float) {}
void ksSelections::updateAnimations(double) {}
