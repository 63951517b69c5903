// Articulated parts: the part lists that describe an entity's
// moving parts and attached stores, and the part list that holds their
// current parameter values by part type and parameter number.
#ifndef DT_ARTPART_H
#define DT_ARTPART_H

#include "dtentitytype.h"
#include "dtrotation.h"

class DtEntityStatePdu;

// A parameter-type word is part type (a multiple of 32) plus parameter
// number 1-31; odd numbers are values, each even one the rate of the odd
// number below it.
int DtComputePartType(int word);
int DtComputeParameter(int word);
int DtArtParamIsRate(int n);

// The most parameter numbers one part lists (its list ends with 0).
const int DtMaxArtParams = 30;

struct DtArtPartSpec {
    int partType;   // 0 ends a list
    int attachedTo; // part type of the part it hangs on, 0 for the entity
    int params[DtMaxArtParams + 1];
};

struct DtAttachedPartSpec {
    DtEntityType type; // the null type ends a list
    int station;
};

class DtArtPart {
public:
    explicit DtArtPart(const DtArtPartSpec &spec);
    ~DtArtPart();
    DtArtPart(const DtArtPart &) = delete;
    DtArtPart &operator=(const DtArtPart &) = delete;

    // Numbers outside 1-31 and numbers the part already has are ignored.
    void addParam(int n);
    void setParamNum(int n, int index);
    int getParamNum(int n) const;
    int setVal(int n, float value);
    int getVal(int n, float *value) const;
    int firstValidParamType() const { return firstParam; }
    int nextValidParamType(int n) const;
    int myNextValidParamType(int n) const;
    int getAngles(DtTaitBryan *angles) const;
    int getTranslations(double (*xyz)[3]) const;
    void print() const;
    void copyDataToPdu(DtEntityStatePdu *pdu) const;
    void copyDataFromPdu(DtEntityStatePdu *pdu);

    int partType;
    int partNum = 0;
    int attachedTo;
    int numParams = 0;

private:
    struct Param {
        float value = 0;
        int paramNum = 0;
        int nextParam = 0;
    };
    static bool validNumber(int n) { return n >= 1 && n <= 31; }

    Param *paramSlots[32] = {};
    int firstParam = 0;
    int lastParam = 0;
};

class DtArtPartList {
public:
    explicit DtArtPartList(const DtArtPartSpec *specs);
    virtual ~DtArtPartList();
    DtArtPartList(const DtArtPartList &) = delete;
    DtArtPartList &operator=(const DtArtPartList &) = delete;

    int partNumInBounds(int num) const { return num >= 1 && num <= numParts; }
    DtArtPart *getArtPartFromPartNum(int num) const;
    DtArtPart *getArtPartFromPartType(int type) const;
    int partNumFromPartType(int type) const;
    int setArtParamVal(int partType, int n, float value);
    int getArtParamVal(int partType, int n, float *value) const;
    void printArtParts() const;

    DtArtPart **parts = nullptr;
    int numParts = 0;
    int numParams = 0;
};

#endif
