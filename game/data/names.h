// Every name the game looks up in its data, with what it must be: the one
// list the generators write from and the checker proves.
#ifndef ZARVO_NAMES_H
#define ZARVO_NAMES_H

#include <string>
#include <vector>

// A part the game finds in an object, and the node kind it must be
// (KSPART_DCS, KSPART_SWITCH, KSPART_SEQUENCE; KSPART_GROUP for a plain
// named group such as a damage switch's children).
struct zdPart {
    std::string name;
    int type;
};

struct zdObject {
    std::string name;
    std::vector<zdPart> parts;
};

struct zdSound {
    std::string name;
    bool loops; // a forward sustain loop in the default instrument
};

const std::vector<zdObject> &zdObjects();
const std::vector<zdSound> &zdSounds();
const std::vector<std::string> &zdPaths();      // segment files under paths/
const std::vector<std::string> &zdPages();      // visual_data/img/<page>.rgb
const std::vector<std::string> &zdPropEffects(); // "speffx" blade effects

// The framework names of the ADF.
extern const char *const zdChannels[3];
extern const char *const zdObservers[3];
extern const char *const zdScenes[4];
extern const char *const zdEnvs[2];
extern const char *const zdGfx;
extern const char *const zdPlayer;
extern const char *const zdHotIsector;
extern const char *const zdLosIsector;
// What the DIS module shows of a fire and of the detonation of a gun round,
// a bomb and a flak shell, in that order: templates of its effect bank.
extern const char *const zdDisEffects[4];

// The aircraft types in the game's plane-table order.
extern const char *const zdPlanes[6];

const zdObject *zdFindObject(const std::string &name);

#endif
