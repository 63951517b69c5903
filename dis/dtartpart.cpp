/*
 * Holds an entity's articulated parts and their parameter values, keyed by part type and parameter
 * number 1-31, and moves them between a part and entity-state PDU records. A part keeps its
 * parameters in a flat array in the order they were added, chained by nextParam, with slotOf
 * mapping each number to its array index. A standalone part owns a full-size array, while the
 * parts of a DtArtPartList are built in place in one block and share its parameter storage.
 * copyDataFromPdu records each value and rate as base and rate, so extrapolate can later recompute
 * values without reading the PDU again.
 */
#include "dtartpart.h"

#include "dtentitystate.h"
#include "dtnotify.h"

#include <new>

// Integer division drops the parameter number: word 4107 gives 4107 / 32 = 128, times 32 = 4096.
int DtComputePartType(int word)
{
    return word / 32 * 32;
}

// The remainder after the part type: 4107 - 4096 = 11.
int DtComputeParameter(int word)
{
    return word - (word / 32) * 32;
}

// Number 11 is a value and 12 is its rate.
int DtArtParamIsRate(int n)
{
    return n % 2 == 0;
}

// Sized for the largest description, so addParam never needs to grow it; ownsParams makes the
// destructor free it.
DtArtPart::DtArtPart(const DtArtPartSpec &desc)
    : params(new Param[DtMaxArtParams + 1]), partType(desc.partType), attachedTo(desc.attachedTo),
      room(DtMaxArtParams + 1), ownsParams(true)
{
    addListedParams(desc);
}

// Borrows room r from the list's block and does not own it; list lets a later growth be reported
// to that list.
DtArtPart::DtArtPart(const DtArtPartSpec &desc, Param *storage, int r, DtArtPartList *l)
    : params(storage), partType(desc.partType), attachedTo(desc.attachedTo), room(r),
      ownsParams(false), list(l)
{
    addListedParams(desc);
}

DtArtPart::~DtArtPart()
{
    if (ownsParams)
        delete[] params;
}

// Counts the valid numbers up to the first 0, each counted once; a 32-bit mask is enough because
// valid numbers are 1-31. For {11, 11, 12, 0} it gives 2, the exact room the list reserves.
int DtArtPart::distinctParams(const DtArtPartSpec &desc)
{
    uint32_t seen = 0;
    int n = 0;
    for (int i = 0; i <= DtMaxArtParams && desc.params[i]; i++) {
        int p = desc.params[i];
        if (validNumber(p) && !(seen & (1u << p))) {
            seen |= 1u << p;
            n++;
        }
    }
    return n;
}

void DtArtPart::addListedParams(const DtArtPartSpec &desc)
{
    // slot() treats any index of 0 or more as present, so every number must start absent before
    // the first addParam.
    for (int8_t &s : slotOf)
        s = -1;
    for (int i = 0; i <= DtMaxArtParams && desc.params[i]; i++) {
        addParam(desc.params[i]);
        // Every listed parameter starts with record index 0; a list later renumbers them.
        setParamNum(desc.params[i], 0);
    }
}

void DtArtPart::addParam(int n)
{
    // A number listed twice would link the parameter chain into a loop.
    if (!validNumber(n) || slot(n))
        return;
    // The copy goes into a full-size owned array, and the list is flagged because its block no
    // longer holds this part's live parameters.
    if (numParams == room) {
        // Only a part of a list, sized for its description, runs out.
        Param *grown = new Param[DtMaxArtParams + 1];
        for (int k = 0; k < numParams; k++)
            grown[k] = params[k];
        if (ownsParams)
            delete[] params;
        params = grown;
        room = DtMaxArtParams + 1;
        ownsParams = true;
        if (list)
            list->partsGrew = true;
    }
    // firstParam and lastParam keep the chain in the order the numbers were added, which is the
    // order print and copyDataToPdu walk.
    if (firstParam == 0)
        firstParam = n;
    // Resets a reused slot, so value, base, rate and the link all start at 0.
    params[numParams] = Param();
    params[numParams].number = static_cast<int8_t>(n);
    slotOf[n] = static_cast<int8_t>(numParams);
    if (lastParam)
        slot(lastParam)->nextParam = static_cast<int8_t>(n);
    lastParam = n;
    numParams++;
}

void DtArtPart::setParamNum(int n, int index)
{
    if (Param *p = slot(n))
        p->paramNum = index;
}

int DtArtPart::getParamNum(int n) const
{
    const Param *p = slot(n);
    return p ? p->paramNum : 0;
}

int DtArtPart::setVal(int n, float value)
{
    Param *p = slot(n);
    if (!p)
        return 0;
    p->value = value;
    return 1;
}

int DtArtPart::getVal(int n, float *value) const
{
    const Param *p = slot(n);
    if (!p)
        return 0;
    *value = p->value;
    return 1;
}

// A present number answers its successor in the chain, with 0 ending the walk; an absent one falls
// back to the next higher number the part has.
int DtArtPart::nextValidParamType(int n) const
{
    if (const Param *p = slot(n))
        return p->nextParam;
    return myNextValidParamType(n);
}

int DtArtPart::myNextValidParamType(int n) const
{
    // A negative n starts the scan at 1; n = 31 finds nothing and gives 0.
    for (int i = n < 0 ? 1 : n + 1; i <= 31; i++)
        if (slot(i))
            return i;
    return 0;
}

// A missing parameter reads as 0, and the result only says whether number 15 is present.
int DtArtPart::getAngles(DtTaitBryan *a) const
{
    float v;
    a->psi = getVal(11, &v) ? v : 0.0;
    a->theta = getVal(13, &v) ? v : 0.0;
    a->phi = getVal(15, &v) ? v : 0.0;
    return slot(15) != nullptr;
}

// Numbers 5, 7 and 9 fill x, y and z, a missing one reads as 0, and the result only says whether 9
// is present.
int DtArtPart::getTranslations(double (*xyz)[3]) const
{
    float v;
    (*xyz)[0] = getVal(5, &v) ? v : 0.0;
    (*xyz)[1] = getVal(7, &v) ? v : 0.0;
    (*xyz)[2] = getVal(9, &v) ? v : 0.0;
    return slot(9) != nullptr;
}

void DtArtPart::print() const
{
    DtPrintf(DtStdout, "Part Type: %d, Part Num: %d, Part Attached To: %d\n", partType, partNum,
             attachedTo);
    for (int n = firstValidParamType(); n; n = nextValidParamType(n))
        DtPrintf(DtStdout, "Param: %d, Value: %f\n", n, slot(n)->value);
}

void DtArtPart::copyDataToPdu(DtEntityStatePdu *pdu) const
{
    for (int n = firstValidParamType(); n; n = nextValidParamType(n)) {
        // A parameter with no record, or one the PDU refuses, is warned about and skipped, and the
        // walk goes on.
        int at = recordOf(pdu, n);
        if (at < 0 || !pdu->setArtParamVal(at, slot(n)->value, -1)) {
            DtWarn("Problem copying art parts to PDU ");
            DtWarn("for %s: PDU doesn't have part %d with param %d\n\n", pdu->id().string(),
                   partType, n);
        }
    }
}

int DtArtPart::recordOf(const DtEntityStatePdu *pdu, int n) const
{
    const Param *p = slot(n);
    // A parameter the part lacks passes -1 as its record hint.
    return pdu->artParamIndex(partType, n, p ? p->paramNum : -1);
}

void DtArtPart::copyDataFromPdu(DtEntityStatePdu *pdu)
{
    for (int k = 0; k < numParams; k++) {
        Param &p = params[k];
        const int n = p.number;
        float v = 0;
        int at = recordOf(pdu, n);
        if (at >= 0 && pdu->getArtParamVal(at, &v)) {
            // Setting base along with value means extrapolate with dt 0 gives back the PDU value.
            p.value = p.base = v;
        } else {
            // A missing record leaves value as it was but zeroes base, so the next extrapolate
            // starts from 0.
            p.base = 0;
            DtWarn("Problem copying art parts from PDU ");
            DtWarn("from %s: not expecting type %d with param %d\n", pdu->id().string(), partType,
                   n);
        }
        float rate = 0;
        // A value parameter takes its rate from the next number (11 from 12); a rate parameter
        // keeps rate 0, so it holds still.
        if (!DtArtParamIsRate(n)) {
            at = recordOf(pdu, n + 1);
            if (at < 0 || !pdu->getArtParamVal(at, &rate))
                rate = 0;
        }
        p.rate = rate;
    }
}

void DtArtPart::extrapolate(double dt)
{
    extrapolate(params, numParams, dt);
}

// base 10, rate 2 and dt 0.5 give 11.
void DtArtPart::extrapolate(Param *p, int n, double dt)
{
    for (int k = 0; k < n; k++)
        p[k].value = static_cast<float>(p[k].base + dt * p[k].rate);
}

// A first pass counts the parts up to type 0 and sums their distinct parameters, so one allocation
// can hold everything.
DtArtPartList::DtArtPartList(const DtArtPartSpec *descs)
{
    if (!descs)
        return;
    int room = 0;
    while (descs[numParts].partType != 0)
        room += DtArtPart::distinctParams(descs[numParts++]);
    // One block: the parts, the table of their addresses, their parameters.
    const size_t partBytes = sizeof(DtArtPart) * static_cast<size_t>(numParts);
    const size_t tableBytes = sizeof(DtArtPart *) * static_cast<size_t>(numParts);
    const size_t paramBytes = sizeof(DtArtPart::Param) * static_cast<size_t>(room);
    // The extra byte keeps the request from being zero bytes when there are no parts.
    char *b = static_cast<char *>(::operator new(partBytes + tableBytes + paramBytes + 1));
    block = b;
    parts = reinterpret_cast<DtArtPart **>(b + partBytes);
    DtArtPart::Param *storage = reinterpret_cast<DtArtPart::Param *>(b + partBytes + tableBytes);
    paramBlock = storage;
    blockParams = room;
    for (int i = 0; i < numParts; i++) {
        int r = DtArtPart::distinctParams(descs[i]);
        DtArtPart *part = new (b + sizeof(DtArtPart) * static_cast<size_t>(i))
            DtArtPart(descs[i], storage, r, this);
        // Storage moves on by each part's exact room, so all parameters lie back to back, which is
        // the layout extrapolateParts relies on.
        storage += r;
        // Part numbers run from 1, matching partNumInBounds.
        part->partNum = i + 1;
        for (int n = part->firstValidParamType(); n; n = part->nextValidParamType(n))
            part->setParamNum(n, numParams++);
        parts[i] = part;
    }
}

void DtArtPartList::extrapolateParts(double dt)
{
    // Once any part has grown, some parameters live outside the block, so each part extrapolates
    // its own array.
    if (partsGrew) {
        for (int i = 0; i < numParts; i++)
            parts[i]->extrapolate(dt);
        return;
    }
    DtArtPart::extrapolate(paramBlock, blockParams, dt);
}

DtArtPartList::~DtArtPartList()
{
    // Parts were built with placement new, so they are destroyed by hand; a grown part still frees
    // its own array there before the raw block goes.
    for (int i = 0; i < numParts; i++)
        parts[i]->~DtArtPart();
    ::operator delete(block);
}

DtArtPart *DtArtPartList::getArtPartFromPartNum(int num) const
{
    // Part numbers are 1-based, so num 1 is parts[0].
    return partNumInBounds(num) ? parts[num - 1] : nullptr;
}

// A linear search that answers the first part of that type.
DtArtPart *DtArtPartList::getArtPartFromPartType(int type) const
{
    for (int i = 0; i < numParts; i++)
        if (parts[i]->partType == type)
            return parts[i];
    return nullptr;
}

int DtArtPartList::partNumFromPartType(int type) const
{
    DtArtPart *part = getArtPartFromPartType(type);
    return part ? part->partNum : 0;
}

int DtArtPartList::setArtParamVal(int partType, int n, float value)
{
    DtArtPart *part = getArtPartFromPartType(partType);
    return part ? part->setVal(n, value) : 0;
}

int DtArtPartList::getArtParamVal(int partType, int n, float *value) const
{
    DtArtPart *part = getArtPartFromPartType(partType);
    return part ? part->getVal(n, value) : 0;
}

void DtArtPartList::printArtParts() const
{
    for (int i = 0; i < numParts; i++)
        parts[i]->print();
}
