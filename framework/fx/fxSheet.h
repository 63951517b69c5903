// The family of flat effects drawn as one billboarded sheet of triangle
// strips whose vertex colours follow a fixed intensity table: over the
// fade duration the colours fade linearly to nothing while the sheet grows
// with the square root of the elapsed fraction. The explosion, the flash
// and the flak burst differ only in their constants.
#ifndef KS_FXSHEET_H
#define KS_FXSHEET_H

#include "fxShape.h"

// What tells one kind of sheet from another.
struct ksFxSheetKind {
    const char *dlistName;
    int type;
    int n;                    // grid points per side
    float xDiv, xStart;       // x of column i = i / xDiv + xStart
    float zDiv, zStart;       // z of row j = j / zDiv + zStart
    int billboard;            // the billboard element's rotation option
    float defaultDuration;    // duration and fade duration
    float color[3];           // class colour, also the material's emission
    const float *intensity;   // n x n, one row per column i
};

class ksFxSheet : public ksFxShape {
public:
    int update() override;

    const ksFxSheetKind &getKind() const { return *kind; }
    int getScaleElem() const { return scaleElem; }

protected:
    ksFxSheet(const ksFxSheetKind &kind, const ksFxSheet *src);

private:
    void constructDList();

    const ksFxSheetKind *kind;
    float scaleVec[3];
    int32_t scaleElem;
    int32_t billboardOpt; // the billboard element's payload
};

#endif
