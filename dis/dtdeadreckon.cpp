/*
 * Extrapolates position per axis, orientation by direction cosine matrix, and articulation
 * parameter values over a time step. The position functions share reckon, which applies constant
 * velocity or constant acceleration for the world-axis algorithms. For body-axis algorithms reckon
 * reports failure and leaves the start values in the outputs.
 */
#include "dtdeadreckon.h"

#include "dtartpart.h"
#include "dtentitystate.h"
#include "dtnotify.h"

namespace {

// One axis of the world-axis algorithms; answers false for a body-axis one.
bool reckon(double dt, DtDeadReckonTypes algorithm, double p, double v, double a, double *vOut,
            double *pOut)
{
    *pOut = p;
    *vOut = v;
    // Any algorithm not listed, such as a static one, leaves position and velocity at their start
    // values and counts as handled.
    switch (algorithm) {
    case DtDrDrmFpw:
    case DtDrDrmRpw:
        *pOut += v * dt;
        return true;
    case DtDrDrmRvw:
    case DtDrDrmFvw:
        *vOut += a * dt;
        *pOut += (v + a * dt / 2) * dt;
        return true;
    case DtDrDrmFpb:
    case DtDrDrmRpb:
    case DtDrDrmRvb:
    case DtDrDrmFvb:
        return false;
    default:
        return true;
    }
}

} // namespace

void DtDeadReckonPosition(double dt, DtDeadReckonTypes algorithm, const double pStart[3],
                          const double vStart[3], const double a[3], double vOut[3],
                          double pOut[3])
{
    bool world = true;
    for (int i = 0; i < 3; i++)
        world = reckon(dt, algorithm, pStart[i], vStart[i], a[i], &vOut[i], &pOut[i]);
    if (!world)
        DtPrintf(DtStdout, "DtDeadReckonPosition: DR wrt body not implemented\n");
}

void DtDeadReckonAxis(double dt, DtDeadReckonTypes algorithm, double pStart, double vStart,
                      double a, double *vOut, double *pOut)
{
    if (!reckon(dt, algorithm, pStart, vStart, a, vOut, pOut))
        DtInfo("DtDeadReckonAxis: DR wrt body not implemented\n");
}

void DtDeadReckonOrientation(double dt, DtDeadReckonTypes algorithm, const double initial[3][3],
                             DtDirectedRotRate rate, double out[3][3])
{
    // Non-rotational algorithms copy the orientation through unchanged.
    if (!DtIsRotational(algorithm)) {
        DtDcmCopy(initial, out);
        return;
    }
    double r[3][3];
    // The rotation for the elapsed time is built with -dt and applied on the right of the start
    // matrix.
    DtMakeRotationDcm(rate, -dt, r);
    DtDcmDcmMul(initial, r, out);
}

int DtIsRotational(DtDeadReckonTypes algorithm)
{
    return algorithm == DtDrDrmRpw || algorithm == DtDrDrmRvw || algorithm == DtDrDrmRpb ||
           algorithm == DtDrDrmRvb;
}

float DtGetEstimatedParamValue(DtEntityStatePdu *pdu, int partType, int parameter, double dt)
{
    float value = 0, rate = 0;
    if (!pdu->getArtParamVal(partType, parameter, &value))
        value = 0;
    // A rate parameter is returned as it stands. Otherwise the parameter numbered one above it is
    // read as its rate, and a missing rate counts as 0.
    if (DtArtParamIsRate(parameter))
        return value;
    int next = static_cast<int>(static_cast<unsigned>(parameter) + 1u);
    if (!pdu->getArtParamVal(partType, next, &rate))
        rate = 0;
    return static_cast<float>(value + dt * rate);
}
