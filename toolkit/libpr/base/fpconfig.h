// Floating-point tolerances and exception trapping. The toolkit's handler
// (PFFP_TRAP_FPES) answers zero for an underflow, signed infinity for an
// overflow or division by zero, positive infinity for an invalid operation.
#ifndef PF_FPCONFIG_H
#define PF_FPCONFIG_H

enum {
    PFFP_EPSILON = 1,   // tolerance of matrix classification and comparisons
    PFFP_ETA = 2,       // near-zero tolerance of the geometry code
    PFFP_TRAP_FPES = 3  // exception trapping on (non-zero) or off
};

// Read at every use by the math, geometry and state code.
extern float pfEpsilon;
extern float pfEta;

void pfFPConfig(int which, float value);
float pfGetFPConfig(int which);

#endif
