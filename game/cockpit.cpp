// Stand-in until the cockpit's instruments are built: it keeps its
// channels and draws nothing.
#include "cockpit.h"

ksCockPit::ksCockPit(ksChannel *m, ksChannel *c) : mainChan(m), cockPitChan(c) {}
ksCockPit::~ksCockPit() {}
void ksCockPit::configure() {}
void ksCockPit::updateInstruments(double) {}
void ksCockPit::rattleCockPit(double, float, float) {}
void ksCockPit::toggleMap() {}
void ksCockPit::postDraw() {}
void ksCockPit::drawPlane(float, float, float, float) {}
void ksCockPit::drawTrain(float, float, float) {}
void ksCockPit::drawBox(float, float, float, float) {}
