/*
 * Registers the scene library's classes in table order and keeps one type record for each table
 * entry. _pfInitClasses first has the rendering layer register its classes, then walks the table.
 * An entry with an init runs it and stores the classType that the class now holds, found by name
 * through builtType. An entry without an init gets a new pfType made under its named parent.
 * Lookups by index or by name read the same types array, and names that are not table entries,
 * such as pfObject, fall back to the built classes' own classType slots.
 */
#include "pfclasses.h"

#include "pr.h"
#include "billboard.h"
#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "layer.h"
#include "list.h"
#include "lpoint.h"
#include "lsource.h"
#include "memory.h"
#include "morph.h"
#include "node.h"
#include "partition.h"
#include "scs.h"
#include "sequence.h"
#include "text.h"
#include "traverser.h"
#include "type.h"
#include "updatable.h"
#include "window.h"
// pipes, pipe windows, channels
#include "channel.h"
#include "esky.h"
#include "pipe.h"
#include "pwin.h"
// Scenes, switches and levels of detail.
#include "lod.h"
#include "lodstate.h"
#include "scene.h"
#include "switch.h"

#include <cstring>

// The registration order fixes the fast bits: the scene library's classes
// take the 16 the rendering layer leaves. Each init registers its parent
// first; pfDCS is registered under pfSCS, which must come before it.
const _pfClassEntry _pfClassTable[] = {
    {"pfPath", pfPath::init, "pfList", 0},
    {"pfUpdatable", pfUpdatable::init, "pfObject", 1},
    {"pfLODState", pfLODState::init, "pfUpdatable", 0},
    {"pfFrameStats", nullptr, "pfUpdatable", 0},
    {"pfChannel", pfChannel::init, "pfUpdatable", 0},
    {"pfPipeWindow", pfPipeWindow::init, "pfWindow", 0},
    {"pfPipe", pfPipe::init, "pfUpdatable", 0},
    {"pfEarthSky", pfEarthSky::init, "pfUpdatable", 0},
    {"pfNode", pfNode::init, "pfUpdatable", 1},
    {"pfGeode", pfGeode::init, "pfNode", 1},
    {"pfLightPoint", pfLightPoint::init, "pfNode", 1},
    {"pfLightSource", pfLightSource::init, "pfNode", 1},
    {"pfText", pfText::init, "pfNode", 1},
    {"pfGroup", pfGroup::init, "pfNode", 1},
    {"pfBillboard", pfBillboard::init, "pfGeode", 1},
    {"pfLOD", pfLOD::init, "pfGroup", 1},
    {"pfLayer", pfLayer::init, "pfGroup", 1},
    {"pfMorph", pfMorph::init, "pfGroup", 1},
    {"pfPartition", pfPartition::init, "pfGroup", 0},
    {"pfScene", pfScene::init, "pfGroup", 1},
    {"pfSequence", pfSequence::init, "pfGroup", 1},
    {"pfSwitch", pfSwitch::init, "pfGroup", 1},
    {"pfSCS", pfSCS::init, "pfGroup", 1},
    {"pfDCS", pfDCS::init, "pfSCS", 1},
};

// Derived from the array size, so it is 24 for the table above and follows any entry added or
// removed.
const int _pfNumClasses = sizeof(_pfClassTable) / sizeof(_pfClassTable[0]);

namespace {
// Parallel to _pfClassTable: slot i is the type of entry i. Static storage starts it all null, and
// it stays null until _pfInitClasses fills it.
pfType *types[sizeof(_pfClassTable) / sizeof(_pfClassTable[0])];

// The built classes keep their type in their classType member.
pfType *builtType(const char *name)
{
    struct Known {
        const char *name;
        pfType **type;
    };
    // Holds addresses of the classType slots, not their values, so each lookup sees whatever the
    // class's init has stored by then. pfFrameStats has no slot here and is found only through
    // types.
    static const Known known[] = {
        {"pfObject", &pfObject::classType}, {"pfList", &pfList::classType},
        {"pfWindow", &pfWindow::classType}, {"pfPath", &pfPath::classType},
        {"pfUpdatable", &pfUpdatable::classType}, {"pfNode", &pfNode::classType},
        {"pfGeode", &pfGeode::classType}, {"pfGroup", &pfGroup::classType},
        {"pfSCS", &pfSCS::classType}, {"pfDCS", &pfDCS::classType},
        // pipes, pipe windows, channels
        {"pfPipe", &pfPipe::classType}, {"pfPipeWindow", &pfPipeWindow::classType},
        {"pfChannel", &pfChannel::classType}, {"pfEarthSky", &pfEarthSky::classType},
        // Scenes, switches and levels of detail.
        {"pfLODState", &pfLODState::classType}, {"pfLOD", &pfLOD::classType},
        {"pfScene", &pfScene::classType}, {"pfSwitch", &pfSwitch::classType},
        // Sequences, layers, billboards, light sources and light points.
        {"pfSequence", &pfSequence::classType}, {"pfLayer", &pfLayer::classType},
        {"pfBillboard", &pfBillboard::classType}, {"pfLightSource", &pfLightSource::classType},
        {"pfLightPoint", &pfLightPoint::classType}, {"pfPartition", &pfPartition::classType},
        {"pfText", &pfText::classType}, {"pfMorph", &pfMorph::classType},
    };
    for (const Known &k : known)
        if (strcmp(k.name, name) == 0)
            return *k.type;
    return nullptr;
}

// Searches filled table slots first, then the built classes, so a table name asked for before its
// entry is processed still resolves through its classType.
pfType *typeNamed(const char *name)
{
    for (int i = 0; i < _pfNumClasses; i++)
        if (types[i] && strcmp(_pfClassTable[i].name, name) == 0)
            return types[i];
    return builtType(name);
}
} // namespace

// Gives null for an index outside 0..23 and for an entry not registered yet.
pfType *_pfGetClassType(int i)
{
    return (i >= 0 && i < _pfNumClasses) ? types[i] : nullptr;
}

pfType *_pfClassTypeNamed(const char *name)
{
    // A null name gives null instead of reaching strcmp.
    return name ? typeNamed(name) : nullptr;
}

int _pfInitClasses(void)
{
    // The last slot is filled only when a whole pass has finished, so later calls return at once
    // and no type record is made twice.
    if (types[_pfNumClasses - 1])
        return 1;
    // The rendering layer registers before any table entry, as the table's comment on fast bits
    // needs.
    _prInitClasses();
    for (int i = 0; i < _pfNumClasses; i++) {
        const _pfClassEntry &e = _pfClassTable[i];
        if (e.init) {
            e.init();
            types[i] = builtType(e.name);
        } else {
            // Used only by entries without an init, such as pfFrameStats: its parent pfUpdatable
            // is at index 1 and already filled, and it gets fast bit 0.
            types[i] = new pfType(typeNamed(e.parent), e.name, e.fast);
        }
    }
    return 1;
}
