// Stand-ins until the ground structures are built: they keep their state
// and do nothing.
#include "terrain.h"

ksBridgeSection::ksBridgeSection(ksBridge *b, const char *, unsigned cls, int n)
    : bridge(b), number(n), isectClass(static_cast<int>(cls))
{
}
ksBridgeSection::~ksBridgeSection() {}
void ksBridgeSection::explode(float *) {}
void ksBridgeSection::reset() {}

ksBridge::ksBridge() {}
ksBridge::~ksBridge() {}
void ksBridge::explodeSection(int) {}
void ksBridge::explodedSection(int) {}
float ksBridge::isOnDestoyedSection(float)
{
    return -1.0f;
}
void ksBridge::reset() {}

ksBunker::ksBunker(const char *, float d, unsigned cls, int) : trackDistance(d), isectClass(static_cast<int>(cls)) {}
ksBunker::~ksBunker() {}
void ksBunker::explode(float *) {}
void ksBunker::reset() {}

ksTerrain::ksTerrain() {}
ksTerrain::~ksTerrain() {}
void ksTerrain::configure() {}
void ksTerrain::setTerrainIsectClasses() {}
void ksTerrain::initDoors() {}
void ksTerrain::update(double) {}
void ksTerrain::updateDoors() {}
void ksTerrain::updateAnimations(double) {}
void ksTerrain::activateSounds() {}
void ksTerrain::deActivateSounds() {}
pfNode *ksTerrain::getSwitchNode(ksPart *)
{
    return nullptr;
}
void ksTerrain::switchToDamagedState(pfNode *) {}
void ksTerrain::switchToNonDamagedState(pfNode *) {}
void ksTerrain::switchToNonDamagedState() {}
