// Dead reckoning: extrapolating an entity's position, orientation and
// articulated parts between two Entity State PDUs by the algorithm the PDU
// names. World-axis algorithms move; body-axis ones are reported only.
#ifndef DT_DEADRECKON_H
#define DT_DEADRECKON_H

#include "dtenums.h"
#include "dtrotation.h"

class DtEntityStatePdu;

// Output arrays must not be the inputs.
void DtDeadReckonPosition(double dt, DtDeadReckonTypes algorithm, const double pStart[3],
                          const double vStart[3], const double a[3], double vOut[3],
                          double pOut[3]);
void DtDeadReckonAxis(double dt, DtDeadReckonTypes algorithm, double pStart, double vStart,
                      double a, double *vOut, double *pOut);
void DtDeadReckonOrientation(double dt, DtDeadReckonTypes algorithm, const double initial[3][3],
                             DtDirectedRotRate rate, double out[3][3]);
// Body-axis algorithms are named once per algorithm by each position
// function; afterwards the next use of each is reported again.
void DtResetBodyAxisReports();
int DtIsRotational(DtDeadReckonTypes algorithm);
float DtGetEstimatedParamValue(DtEntityStatePdu *pdu, int partType, int parameter, double dt);

#endif
