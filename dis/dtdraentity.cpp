/*
 * Keeps the dead-reckoned state of one remote entity between Entity State PDUs. processEntityState
 * takes each new PDU: it updates the interval estimate smoothTime, resets the base track unless
 * smoothing is active, and copies orientation, rates and articulated parts. deadReckon then
 * extrapolates from those bases to a given time. It either follows the PDU's algorithm directly
 * or, while smoothing, runs per-axis two-stage plans that planSmoothing builds from the newest
 * PDU. Each axis keeps its own stage, stage times and segment start, so the three can finish their
 * plans at different frames.
 */
#include "dtdraentity.h"

#include "dtdeadreckon.h"
#include "dthashlist.h"
#include "dtnotify.h"
#include "dtrva.h"
#include "dttime.h"

#include <cmath>

namespace {

bool smoothable(DtDeadReckonTypes algorithm)
{
    // True for the algorithms in the enum range DtDrDrmFpw to DtDrDrmFvw.
    return algorithm >= DtDrDrmFpw && algorithm <= DtDrDrmFvw;
}

void copy3(const double *in, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = in[i];
}

} // namespace

DtDraEntity::DtDraEntity(DtRva *table, DtEntityStatePdu *first)
    : DtArtPartList(first->artPartSpecs()), lastUpdateTime(DtGetSimTime()),
      drAlgorithm(first->algorithm()), entityId(first->id()),
      exerciseConn(table ? table->exerciseConn : nullptr), ownerRva(table),
      creationTime(lastUpdateTime)
{
    // Both orientation matrices start as identity until the first PDU is processed.
    DtDcmIdentInit(drDcm);
    DtDcmIdentInit(pduDcm);
}

DtDraEntity::~DtDraEntity() = default;

void DtDraEntity::processEntityState(DtEntityStatePdu *pdu)
{
    if (DtNetDebugOn)
        DtPrintf(DtStdout, "Processed #");
    const double now = DtGetSimTime();
    // A smoothTime of -2.0 marks that no PDU has been processed yet; the first one sets the
    // estimate to 2 seconds.
    const bool first = smoothTime == -2.0;
    // Later PDUs average the old estimate with the latest gap: an estimate of 2 and a gap of 1
    // give (2 + 1) * 0.5 = 1.5.
    smoothTime = first ? 2.0 : (smoothTime + (now - lastUpdateTime)) * 0.5;
    lastHeardTime = DtGetApproximateElapsedRealTime();
    // Must follow the gap calculation above, which still needs the previous update time.
    lastUpdateTime = now;

    if (DtSmoothEntityPosition()) {
        if (!smoothing && smoothable(drAlgorithm)) {
            smoothing = 1;
            // Every axis starts as finished (stage 2), so it follows the plain track until a plan
            // is made.
            stage[0] = stage[1] = stage[2] = 2;
        }
        // The plan itself is made on the next deadReckon call, from lastPdu.
        newPacket = 1;
    } else {
        smoothing = 0;
    }
    // While smoothing, position, velocity and acceleration stay where the plan has them, so the
    // entity does not jump to the new report.
    const bool takeTrack = first || !smoothing;
    if (takeTrack) {
        copy3(pdu->location(), drPosition);
        copy3(pdu->location(), basePosition);
        for (double &s : segmentStart)
            s = now;
    }
    pduOrientation = pdu->orientation();
    DtEuler_to_Body2Ref(&pduOrientation, pduDcm);
    // Orientation is not smoothed: both the base and the reckoned matrix jump to the PDU's.
    DtDcmCopy(pduDcm, drDcm);
    drAlgorithm = pdu->algorithm();
    // Kept for planSmoothing, which reads the reported track from it.
    lastPdu = *pdu;

    bool velocity = false, acceleration = false, angular = false;
    // Picks which rates the algorithm uses; a static or unknown one takes none and keeps the
    // previous values.
    switch (drAlgorithm) {
    case DtDrDrmFpw:
    case DtDrDrmFpb:
        velocity = true;
        break;
    case DtDrDrmRpw:
    case DtDrDrmRpb:
        velocity = angular = true;
        break;
    case DtDrDrmRvw:
    case DtDrDrmRvb:
        acceleration = velocity = angular = true;
        break;
    case DtDrDrmFvw:
    case DtDrDrmFvb:
        acceleration = velocity = true;
        break;
    default:
        break;
    }
    if (takeTrack) {
        if (acceleration)
            copy3(pdu->acceleration(), drAcceleration);
        if (velocity) {
            copy3(pdu->velocity(), drVelocity);
            copy3(pdu->velocity(), baseVelocity);
        }
    }
    if (angular) {
        copy3(pdu->rotationalVelocity(), drAngularVelocity);
        rotRate = DtDirectRotRate(drAngularVelocity);
    }
    copyArtPartsFromPdu(pdu);
}

void DtDraEntity::deadReckonNow()
{
    deadReckon(DtGetSimTime());
}

void DtDraEntity::deadReckon(double t)
{
    // d is measured from the last PDU; when d is 0, the unsmoothed path, the orientation and the
    // parts are left untouched.
    const double d = t - lastUpdateTime;
    if (smoothing) {
        double dt[3];
        for (int i = 0; i < 3; i++)
            dt[i] = t - segmentStart[i];
        // Each axis's time is measured from its own segment start, since its stages end at
        // different times.
        DtPosSmoothDeadReckon(dt, t);
    } else if (d != 0) {
        DtDeadReckonPosition(d, drAlgorithm, basePosition, baseVelocity, drAcceleration,
                             drVelocity, drPosition);
    }
    if (d != 0) {
        DtDeadReckonOrientation(d, drAlgorithm, pduDcm, rotRate, drDcm);
        deadReckonArtParts(d);
    }
}

int DtDraEntity::DtSmoothEntityPosition()
{
    return 0;
}

void DtDraEntity::DtWorld2EntityCoords(const double world[3], double out[3])
{
    // Only the offset from the reckoned position; the result is not rotated into body axes.
    for (int i = 0; i < 3; i++)
        out[i] = world[i] - drPosition[i];
}

void DtDraEntity::copyArtPartsFromPdu(DtEntityStatePdu *pdu)
{
    // Part numbers are 1-based, and the loop stops at the first one out of bounds.
    for (int n = 1; partNumInBounds(n); n++)
        getArtPartFromPartNum(n)->copyDataFromPdu(pdu);
}

// Every frame, for every entity: the values and rates were taken from the
// last PDU when it arrived, so nothing here searches its records.
void DtDraEntity::deadReckonArtParts(double dt)
{
    extrapolateParts(dt);
}

DtDraEntity *DtDraEntity::wrapNext() const
{
    if (!listItem)
        return nullptr;
    DtDraEntity *n = next();
    // Wraps round to the owner's first entity after the last, so repeated calls cycle; an entity
    // in no list gives null.
    return n ? n : ownerRva->first();
}

DtDraEntity *DtDraEntity::wrapPrev() const
{
    if (!listItem)
        return nullptr;
    DtDraEntity *p = prev();
    return p ? p : ownerRva->last();
}

void DtDraEntity::axisStep(int i, double t, DtDeadReckonTypes algorithm)
{
    DtDeadReckonAxis(t, algorithm, basePosition[i], baseVelocity[i], drAcceleration[i],
                     &drVelocity[i], &drPosition[i]);
}

void DtDraEntity::rebase(int i)
{
    basePosition[i] = drPosition[i];
    baseVelocity[i] = drVelocity[i];
}

void DtDraEntity::endStage2(int i, double *dt)
{
    // Finishes the braking stage exactly at its end time. It then switches to the reported
    // acceleration and rebases, so the rest of the step follows drAlgorithm from there.
    axisStep(i, stageTime2[i], DtDrDrmFvw);
    stage[i] = 2;
    drAcceleration[i] = packetAcceleration[i];
    rebase(i);
    // Moving the segment start by the stage length keeps later dt values measured from the new
    // base.
    segmentStart[i] += stageTime2[i];
    *dt -= stageTime2[i];
    if (*dt > 0) {
        if (DtSmoothZDebugOn)
            DtPrintf(DtStdout, "Overshot stage 2: %.2f\n", *dt);
        axisStep(i, *dt, drAlgorithm);
    }
}

void DtDraEntity::DtPosSmoothDeadReckon(double dt[3], double now)
{
    // Part A: carry each axis's plan to the present.
    for (int i = 0; i < 3; i++) {
        // Stage 0 is the first, accelerating part of a plan, 1 the second, braking part, and 2
        // means the plan is done and the axis follows the reported track.
        switch (stage[i]) {
        case 2:
            if (DtSmoothZDebugOn)
                DtPrintf(DtStdout, "Complete: dt[%d] = %.2f\n", i, dt[i]);
            axisStep(i, dt[i], drAlgorithm);
            break;
        case 0:
            if (DtSmoothZDebugOn)
                DtPrintf(DtStdout, "Stage 1: dt[%d] = %.2f\n", i, dt[i]);
            if (dt[i] < stageTime1[i]) {
                axisStep(i, dt[i], DtDrDrmFvw);
                break;
            }
            axisStep(i, stageTime1[i], DtDrDrmFvw);
            // The second stage uses the same magnitude of acceleration with the opposite sign.
            drAcceleration[i] = -drAcceleration[i];
            rebase(i);
            segmentStart[i] += stageTime1[i];
            stage[i] = 1;
            dt[i] -= stageTime1[i];
            if (dt[i] > 0) {
                if (DtSmoothZDebugOn)
                    DtPrintf(DtStdout, "Overshot stage 1: %.2f\n", dt[i]);
                // A step long enough to cross both stage ends goes through both in one call.
                if (dt[i] < stageTime2[i])
                    axisStep(i, dt[i], DtDrDrmFvw);
                else
                    endStage2(i, &dt[i]);
            }
            break;
        case 1:
            if (DtSmoothZDebugOn)
                DtPrintf(DtStdout, "Stage 2: dt[%d] = %.2f\n", i, dt[i]);
            if (dt[i] < stageTime2[i])
                axisStep(i, dt[i], DtDrDrmFvw);
            else
                endStage2(i, &dt[i]);
            break;
        default:
            break;
        }
    }
    // The new plan starts from the position just reached, so Part A must run first.
    if (newPacket)
        planSmoothing(now);
}

// Part B: a new PDU arrived; plan each axis's two stages from where it is
// now onto the new track, to meet it after the interval estimate.
void DtDraEntity::planSmoothing(double now)
{
    // The interval estimate is held to at least DtMinSmoothTime, so the plan never divides by a
    // tiny time.
    const double T = smoothTime > DtMinSmoothTime ? smoothTime : DtMinSmoothTime;
    if (DtSmoothDebugOn)
        DtPrintf(DtStdout, "New Packet: smoothTime = %.2f\n", T);
    const bool accelerating = drAlgorithm == DtDrDrmRvw || drAlgorithm == DtDrDrmFvw;
    for (int i = 0; i < 3; i++) {
        // Only accelerating algorithms carry the reported acceleration onto the track; the others
        // use zero.
        packetAcceleration[i] = accelerating ? lastPdu.acceleration()[i] : 0.0;
        rebase(i);
        segmentStart[i] = now;
    }
    const double *p = lastPdu.location();
    const double *v = lastPdu.velocity();
    for (int i = 0; i < 3; i++) {
        // Where the reported track will be after T: with p 10, v 2, acceleration 0 and T 2, the
        // intercept is position 14 with velocity 2.
        interceptVelocity[i] = packetAcceleration[i] * T + v[i];
        interceptLocation[i] = packetAcceleration[i] * T * T / 2 + p[i] + v[i] * T;
    }
    if (DtSmoothDebugOn) {
        DtPrintf(DtStdout, "packet location: %.2f %.2f %.2f\n", p[0], p[1], p[2]);
        DtPrintf(DtStdout, "packet velocity: %.2f %.2f %.2f\n", v[0], v[1], v[2]);
        DtPrintf(DtStdout, "packet acceleration: %.2f %.2f %.2f\n", packetAcceleration[0],
                 packetAcceleration[1], packetAcceleration[2]);
        DtPrintf(DtStdout, "intercept velocity: %.2f %.2f %.2f\n", interceptVelocity[0],
                 interceptVelocity[1], interceptVelocity[2]);
        DtPrintf(DtStdout, "intercept location: %.2f %.2f %.2f\n", interceptLocation[0],
                 interceptLocation[1], interceptLocation[2]);
    }
    for (int i = 0; i < 3; i++) {
        const double vb = baseVelocity[i], vi = interceptVelocity[i];
        const double dV = vi - vb, dP = interceptLocation[i] - basePosition[i];
        double t1;
        // A velocity change within 0.001 counts as none.
        if (std::fabs(dV) <= 0.001) {
            // Equal stages: accelerate, then brake by as much. The whole
            // interval's drift vb T counts, so the axis meets the track.
            t1 = T / 2;
            // With T 2, dP 5 and vb 1, the acceleration is (5 - 2) * 4 / 4 = 3: one second at +3
            // and one at -3 adds 3 to the drift of 2.
            drAcceleration[i] = (dP - T * vb) * 4 / (T * T);
            if (DtSmoothDebugOn) {
                DtPrintf(DtStdout, "dV[%d] = 0.0\n", i);
                DtPrintf(DtStdout, "t1 & t2[%d] = %.2f\n", i, t1);
            }
        } else {
            // t1 is a root of a quadratic in the first stage's length with coefficients built from
            // b, c and dV; the root taken must lie within 0 to T.
            const double b = dP - vi * T;
            const double c = (vb + vi) * T * T / 2 - dP * T;
            double radical = b * b - c * dV;
            // A negative discriminant is clamped to 0 with a warning, which gives a single root.
            if (radical < 0) {
                DtWarn("Smoothing: radical less than zero\n");
                radical = 0;
            }
            const double root = std::sqrt(radical);
            const double t11 = (root - b) / dV, t12 = (-b - root) / dV;
            if (t11 >= 0 && t11 <= T) {
                t1 = t11;
            } else if (t12 >= 0 && t12 <= T) {
                t1 = t12;
            } else {
                // When neither root lies within 0 to T, the first stage is set to 0.05 seconds.
                DtInfo("Soothing t1 to 0.05\n");
                t1 = 0.05;
            }
            if (DtSmoothDebugOn)
                DtPrintf(DtStdout, "t11[%d] = %.2f  t12[%d] = %.2f; chose %.2f\n", i, t11, i,
                         t12, t1);
            // Accelerating for t1 and braking for T - t1 changes velocity by a (2 t1 - T), so this
            // acceleration brings the axis to vi at the end of the plan.
            drAcceleration[i] = dV / (2 * t1 - T);
        }
        stageTime1[i] = t1;
        // The two stages always sum to T.
        stageTime2[i] = T - t1;
        stage[i] = 0;
    }
    if (DtSmoothDebugOn)
        DtPrintf(DtStdout, "new acceleration = %.2f %.2f %.2f\n", drAcceleration[0],
                 drAcceleration[1], drAcceleration[2]);
    // Cleared so that each PDU gets only one plan.
    newPacket = 0;
}
