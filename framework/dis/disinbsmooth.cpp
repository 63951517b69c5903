// Placing a received entity's player: the dead-reckoned pose as it is, as
// a moving average of the last samples, or as batches straightened into
// lines and played back a batch late.
#include "disinbentity.h"

#include "dismain.h"

#include "dis.h"
#include "player.h"

#include <cmath>
#include <cstring>

namespace {
const double kRadToDeg = 57.29577951308232;
// Unwrapped angles are brought back by whole turns beyond this.
const double kAngleLimit = 360000.0;
} // namespace

void disInbEntity::incCyclicPtr(int16_t &index) const
{
    // Steps a ring index and wraps at bufferSize: with 10 slots, 9 goes to 0.
    index = static_cast<int16_t>(index + 1 >= bufferSize ? 0 : index + 1);
}

// Maps any angle into [0, 360). fmod keeps the sign, so -30 stays -30 and then becomes 330; the
// second test catches a tiny negative remainder that rounds to exactly 360 once 360 is added.
double disInbEntity::makeRobustAngle(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0)
        a += 360.0;
    if (a >= 360.0)
        a -= 360.0;
    return a;
}

// The signed shortest turn from b to a, within ±180: a = 350 and b = 10 give 340, which becomes
// -20.
double disInbEntity::getAngleDelta(double a, double b)
{
    a = makeRobustAngle(a);
    b = makeRobustAngle(b);
    const double d = a - b;
    if (std::fabs(d) < 180.0)
        return d;
    return a > b ? d - 360.0 : d + 360.0;
}

void disInbEntity::currentSample(double out[6])
{
    // The converted pose is cached and converted again only when the frame key, or the
    // dead-reckoned position or rotation matrix it came from, has changed.
    if (gDis->convert) {
        const unsigned key = gDis->frameKey();
        if (key != convertedKey || memcmp(convertedFrom, drPosition, sizeof drPosition) != 0 ||
            memcmp(convertedFrom + 3, drDcm, sizeof drDcm) != 0) {
            gDis->getKestraPos(drPosition, drDcm, convertedSample);
            memcpy(convertedFrom, drPosition, sizeof drPosition);
            memcpy(convertedFrom + 3, drDcm, sizeof drDcm);
            convertedKey = key;
        }
        memcpy(out, convertedSample, sizeof convertedSample);
        return;
    }
    // Without conversion the position is used as it is, and psi, theta and phi go from radians
    // into degrees.
    memcpy(out, drPosition, 3 * sizeof(double));
    const double angles[3] = {pduOrientation.psi, pduOrientation.theta, pduOrientation.phi};
    // Whole turns off, so that unwrapping works on angles near the circle.
    for (int k = 0; k < 3; k++)
        out[3 + k] = std::fmod(angles[k] * kRadToDeg, 360.0);
}

void disInbEntity::place(const double pose[6]) const
{
    if (!inbPlayer || !inbPlayer->plyr)
        return;
    ksPosVecD(gDis->scratchPos, pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    // The module made the player, so its class is known: straight to its
    // position, without the flat function's look at the class.
    inbPlayer->plyr->setPos(gDis->scratchPos);
}

// Moves each angle by whole turns to within 180 degrees of the previous sample, so averages and
// lines do not jump at the wrap: a sample of 5 against 355 becomes 365.
void disInbEntity::unwrap(double sample[6], const double reference[6])
{
    for (int k = 3; k < 6; k++) {
        while (sample[k] - reference[k] > 180.0)
            sample[k] -= 360.0;
        while (reference[k] - sample[k] > 180.0)
            sample[k] += 360.0;
    }
}

// Once the newest unwrapped angle passes ±360000, the same whole turns come off every stored
// sample and off the sums or the clean batch, so differences stay as they were: 360100 loses 1000
// turns and becomes 100.
void disInbEntity::renormalise(int newest)
{
    for (int k = 3; k < 6; k++) {
        if (std::fabs(dirtyBuffer[newest][k]) <= kAngleLimit)
            continue;
        const double turns = 360.0 * std::floor(dirtyBuffer[newest][k] / 360.0);
        for (int i = 0; i < bufferCount; i++)
            dirtyBuffer[i][k] -= turns;
        if (smoothMode == 1) {
            runningSums[k] -= turns * bufferCount;
        } else {
            for (int i = 0; i + 1 < bufferSize; i++)
                cleanBuffer()[i][k] -= turns;
        }
    }
}

// Returns false when the caller must not buffer this sample. A why of 1 is skipped only when it is
// the first since a call with another why.
bool disInbEntity::takeSample(int why, double sample[6])
{
    currentSample(sample);
    // Static and other entities do not move: no averaging, no lag.
    if (drAlgorithm == DtDrOther || drAlgorithm == DtDrStatic) {
        place(sample);
        return false;
    }
    if (stateSampleFlag == 0 && why == 1) {
        stateSampleFlag = 1;
        return false;
    }
    if (why != 1)
        stateSampleFlag = 0;
    return true;
}

void disInbEntity::updateInbDisPos(int why)
{
    switch (smoothMode) {
    case 0: updateInbDisNoSmoothPos(why); break;
    case 1: updateInbDisFastSmoothPos(why); break;
    case 2: updateInbDisBestSmoothPos(why); break;
    default: break;
    }
}

void disInbEntity::updateInbDisNoSmoothPos(int)
{
    double sample[6];
    currentSample(sample);
    place(sample);
}

// Averages the last bufferSize samples in a ring. Positions are stored minus an offset that grows
// by velocity times elapsed time, and the offset is added back to the mean, so the average follows
// the motion; x samples 1, 2, 3 with no velocity give 2.
void disInbEntity::updateInbDisFastSmoothPos(int why)
{
    double sample[6];
    if (!takeSample(why, sample))
        return;
    const double now = DtGetSimTime();
    if (bufferCount == 0) {
        for (double &c : carried)
            c = 0.0;
    } else {
        double v[3];
        getVelocity(v);
        for (int k = 0; k < 3; k++)
            carried[k] += v[k] * (now - carriedAt);
    }
    carriedAt = now;
    for (int k = 0; k < 3; k++)
        sample[k] -= carried[k];
    // With a full ring, the oldest sample, about to be overwritten at cyclicPtr, leaves the sums
    // first.
    if (bufferCount == bufferSize)
        for (int k = 0; k < 6; k++)
            runningSums[k] -= dirtyBuffer[cyclicPtr][k];
    // The previous sample sits just before cyclicPtr, or at the ring's end when the pointer has
    // wrapped to 0.
    if (bufferCount > 0)
        unwrap(sample, dirtyBuffer[cyclicPtr == 0 ? bufferCount - 1 : cyclicPtr - 1]);
    const int slot = cyclicPtr;
    for (int k = 0; k < 6; k++) {
        dirtyBuffer[slot][k] = sample[k];
        runningSums[k] += sample[k];
    }
    incCyclicPtr(cyclicPtr);
    if (bufferCount < bufferSize)
        bufferCount++;
    renormalise(slot);
    double mean[6];
    for (int k = 0; k < 6; k++)
        mean[k] = runningSums[k] / bufferCount + (k < 3 ? carried[k] : 0.0);
    place(mean);
}

// Replaces every sample after the first with equal steps towards the last: with 5 slots, ends 0
// and 8 give 0, 2, 4, 6, 8. It is only called with a full buffer.
void disInbEntity::smoothDirtyBuffer()
{
    double step[6];
    for (int k = 0; k < 6; k++)
        step[k] = (dirtyBuffer[bufferSize - 1][k] - dirtyBuffer[0][k]) / (bufferCount - 1);
    for (int i = 1; i < bufferSize; i++)
        for (int k = 0; k < 6; k++)
            dirtyBuffer[i][k] = dirtyBuffer[i - 1][k] + step[k];
}

// Collects bufferSize samples, straightens them and plays the batch back one point per call while
// the next batch fills. The last point of a batch opens the next one, so batches join.
void disInbEntity::updateInbDisBestSmoothPos(int why)
{
    double sample[6];
    if (!takeSample(why, sample))
        return;
    if (bufferCount > 0)
        unwrap(sample, dirtyBuffer[bufferCount - 1]);
    memcpy(dirtyBuffer[bufferCount], sample, sizeof sample);
    bufferCount++;
    renormalise(bufferCount - 1);
    if (bufferCount == bufferSize) {
        smoothDirtyBuffer();
        for (int i = 0; i + 1 < bufferSize; i++)
            memcpy(cleanBuffer()[i], dirtyBuffer[i], sizeof dirtyBuffer[i]);
        memcpy(dirtyBuffer[0], dirtyBuffer[bufferSize - 1], sizeof dirtyBuffer[0]);
        bufferCount = 1;
        cyclicPtr = 0;
    }
    // While the pointer is negative there is no finished batch, so the first buffered sample is
    // shown.
    if (cyclicPtr < 0) {
        place(dirtyBuffer[0]);
        return;
    }
    // Playback holds on the batch's last clean point, index bufferSize - 2, when the next batch is
    // late.
    place(cleanBuffer()[cyclicPtr < bufferSize - 1 ? cyclicPtr : bufferSize - 2]);
    cyclicPtr++;
}
