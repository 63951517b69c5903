// Scud for a cloud layer's transition zones: along the distance the eye
// travels the density cycles through clear, rising to a random target,
// holding it and falling back. drand48 is never seeded here; tests seed it.
#ifndef KS_PATCHMAP_H
#define KS_PATCHMAP_H

#include <cstdint>

class ksList;

enum { KSPATCH_SCUD = 0, KSPATCH_ACTIVE = 1, KSPATCH_TARGET = 2, KSPATCH_INCREMENT = 3, KSPATCH_USE_DISTANCE = 4 };
enum { KSPATCH_CLEAR = 0, KSPATCH_RISING = 1, KSPATCH_HOLDING = 2, KSPATCH_FALLING = 3 };

// A plain object in the heap of the application process, the only process
// that uses it; only the class list lives in the shared arena.
class ksPatchmap {
public:
    static ksList *instances;

    ksPatchmap();
    ~ksPatchmap();
    ksPatchmap(const ksPatchmap &) = delete;
    ksPatchmap &operator=(const ksPatchmap &) = delete;

    // Advances the phases by the eye's travel, at most once per frame.
    void updatePatchmap(float minDensity, double x, double y, double z);
    // A map that has not advanced yet (phase length 0) gives t itself.
    float GetDensity(float t);
    void setProp(int which, float value);
    float getProp(int which);

    int getPhase() const { return phase; }
    float getTravelled() const { return travelled; }
    float getPhaseLength() const { return phaseLength; }
    // Takes the other map's settings and phase state (a copied layer's
    // own map).
    void copyFrom(const ksPatchmap &src);
    // Settles the phase state outright (tests and copies).
    void setPhase(int p, float length, float done)
    {
        phase = p;
        phaseLength = length;
        travelled = done;
    }

private:
    int32_t scud;
    int32_t active;
    int32_t phase;
    float travelled;
    float phaseLength;
    float target;
    double last[3];
    float increment;
    int32_t useDistance;
    int32_t lastFrame;
};

#endif
