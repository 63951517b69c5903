// Articulated parts: the part lists that describe an entity's moving parts
// and attached stores, and the part list that holds their current parameter
// values by part type and parameter number. Nothing here writes past its
// static lists or its one block: what does not fit is left out with a
// warning.
#ifndef DT_ARTPART_H
#define DT_ARTPART_H

#include "dtentitytype.h"
#include "dtrotation.h"

#include <cstddef>
#include <cstdint>

class DtEntityStatePdu;
class DtArtPartList;

// Asks for the cache lines of [from, to) from memory; a hint that reads
// nothing and may name memory that has gone.
inline void DtPrefetch(const void *from, const void *to)
{
    for (const char *p = static_cast<const char *>(from); p < static_cast<const char *>(to); p += 64)
        __builtin_prefetch(p);
}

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
    struct Param {
        float value = 0;
        float base = 0; // value in the last PDU copied in
        float rate = 0; // its rate there; 0 for a rate parameter
        int paramNum = 0;
        int8_t number = 0;
        int8_t nextParam = 0;
    };
    // The parameters in the order they were added; first in the part, as
    // what a walk over them reads.
    Param *params;

public:
    explicit DtArtPart(const DtArtPartSpec &desc);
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
    // Each parameter's record is looked for first at the index the part
    // recorded for it, then anywhere in the PDU. Besides the values, keeps
    // what `extrapolate` needs: each value and, for a value parameter, the
    // rate the PDU gives it (0 for a parameter the PDU does not carry).
    void copyDataFromPdu(DtEntityStatePdu *pdu);
    // Every parameter becomes its value in the last PDU copied in, moved on
    // by its rate for dt seconds (what DtGetEstimatedParamValue answers for
    // that PDU), without reading the PDU again.
    void extrapolate(double dt);

    int partType;
    int partNum = 0;
    int attachedTo;
    int numParams = 0;

private:
    friend class DtArtPartList;
    static bool validNumber(int n) { return n >= 1 && n <= 31; }
    // Parts of a list keep their parameters in the list's block, room for
    // exactly the numbers their description lists.
    DtArtPart(const DtArtPartSpec &desc, Param *storage, int room, DtArtPartList *list);
    static int distinctParams(const DtArtPartSpec &desc);
    static void extrapolate(Param *params, int n, double dt);
    void addListedParams(const DtArtPartSpec &desc);
    Param *slot(int n) const { return validNumber(n) && slotOf[n] >= 0 ? &params[slotOf[n]] : nullptr; }
    // Index of the PDU record holding this part's parameter n, or -1.
    int recordOf(const DtEntityStatePdu *pdu, int n) const;

    int room;
    bool ownsParams;
    DtArtPartList *list = nullptr;
    // A parameter number's place in `params`, -1 for none.
    int8_t slotOf[32];
    int firstParam = 0;
    int lastParam = 0;
};

// The parts of a list and their parameters live in one block: the parts in
// description order, the table of their addresses, then all parameters,
// part after part.
// A parameter keeps its record index, so a PDU laid out like the last costs
// no search and one laid out otherwise is still read right.
class DtArtPartList {
public:
    explicit DtArtPartList(const DtArtPartSpec *descs);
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

    // Asks for the parts' parameters from memory ahead of a use (the
    // remote-entity table's frame, entity after entity).
    void prefetchParts() const { DtPrefetch(paramBlock, paramBlock + blockParams); }
    // `DtArtPart::extrapolate` of every part.
    // value = float(base + dt * rate) over the block: what
    // DtGetEstimatedParamValue gives for the last PDU, without reading it.
    void extrapolateParts(double dt);

    DtArtPart **parts = nullptr;
    int numParts = 0;
    int numParams = 0;

private:
    friend class DtArtPart;
    void *block = nullptr;
    // All parameters, part after part, while no part has outgrown its room.
    DtArtPart::Param *paramBlock = nullptr;
    int blockParams = 0;
    bool partsGrew = false;
};

#endif
