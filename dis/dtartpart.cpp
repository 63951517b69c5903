#include "dtartpart.h"

#include "dtentitystate.h"
#include "dtnotify.h"

int DtComputePartType(int word)
{
    return word / 32 * 32;
}

int DtComputeParameter(int word)
{
    return word - (word / 32) * 32;
}

int DtArtParamIsRate(int n)
{
    return n % 2 == 0;
}

DtArtPart::DtArtPart(const DtArtPartSpec &spec) : partType(spec.partType), attachedTo(spec.attachedTo)
{
    for (int i = 0; i <= DtMaxArtParams && spec.params[i]; i++) {
        addParam(spec.params[i]);
        setParamNum(spec.params[i], 0);
    }
}

DtArtPart::~DtArtPart()
{
    for (Param *p : paramSlots)
        delete p;
}

void DtArtPart::addParam(int n)
{
    // A number listed twice would link the parameter chain into a loop.
    if (!validNumber(n) || paramSlots[n])
        return;
    if (firstParam == 0)
        firstParam = n;
    paramSlots[n] = new Param;
    if (lastParam)
        paramSlots[lastParam]->nextParam = n;
    lastParam = n;
    numParams++;
}

void DtArtPart::setParamNum(int n, int index)
{
    if (validNumber(n) && paramSlots[n])
        paramSlots[n]->paramNum = index;
}

int DtArtPart::getParamNum(int n) const
{
    return validNumber(n) && paramSlots[n] ? paramSlots[n]->paramNum : 0;
}

int DtArtPart::setVal(int n, float value)
{
    if (!validNumber(n) || !paramSlots[n])
        return 0;
    paramSlots[n]->value = value;
    return 1;
}

int DtArtPart::getVal(int n, float *value) const
{
    if (!validNumber(n) || !paramSlots[n])
        return 0;
    *value = paramSlots[n]->value;
    return 1;
}

int DtArtPart::nextValidParamType(int n) const
{
    if (validNumber(n) && paramSlots[n])
        return paramSlots[n]->nextParam;
    return myNextValidParamType(n);
}

int DtArtPart::myNextValidParamType(int n) const
{
    for (int i = n < 0 ? 1 : n + 1; i <= 31; i++)
        if (paramSlots[i])
            return i;
    return 0;
}

int DtArtPart::getAngles(DtTaitBryan *a) const
{
    float v;
    a->psi = getVal(11, &v) ? v : 0.0;
    a->theta = getVal(13, &v) ? v : 0.0;
    a->phi = getVal(15, &v) ? v : 0.0;
    return paramSlots[15] != nullptr;
}

int DtArtPart::getTranslations(double (*xyz)[3]) const
{
    float v;
    (*xyz)[0] = getVal(5, &v) ? v : 0.0;
    (*xyz)[1] = getVal(7, &v) ? v : 0.0;
    (*xyz)[2] = getVal(9, &v) ? v : 0.0;
    return paramSlots[9] != nullptr;
}

void DtArtPart::print() const
{
    DtPrintf(DtStdout, "Part Type: %d, Part Num: %d, Part Attached To: %d\n", partType, partNum,
             attachedTo);
    for (int n = firstValidParamType(); n; n = nextValidParamType(n))
        DtPrintf(DtStdout, "Param: %d, Value: %f\n", n, paramSlots[n]->value);
}

void DtArtPart::copyDataToPdu(DtEntityStatePdu *pdu) const
{
    for (int n = firstValidParamType(); n; n = nextValidParamType(n)) {
        if (!pdu->setArtParamVal(partType, n, paramSlots[n]->value, -1)) {
            DtWarn("Problem copying art parts to PDU ");
            DtWarn("for %s: PDU doesn't have part %d with param %d\n\n", pdu->id().string(),
                   partType, n);
        }
    }
}

void DtArtPart::copyDataFromPdu(DtEntityStatePdu *pdu)
{
    for (int n = firstValidParamType(); n; n = nextValidParamType(n)) {
        float v;
        if (pdu->getArtParamVal(partType, n, &v)) {
            paramSlots[n]->value = v;
        } else {
            DtWarn("Problem copying art parts from PDU ");
            DtWarn("from %s: not expecting type %d with param %d\n", pdu->id().string(), partType,
                   n);
        }
    }
}

DtArtPartList::DtArtPartList(const DtArtPartSpec *specs)
{
    if (!specs)
        return;
    while (specs[numParts].partType != 0)
        numParts++;
    parts = new DtArtPart *[numParts > 0 ? numParts : 1];
    for (int i = 0; i < numParts; i++) {
        DtArtPart *part = new DtArtPart(specs[i]);
        part->partNum = i + 1;
        for (int n = part->firstValidParamType(); n; n = part->nextValidParamType(n))
            part->setParamNum(n, numParams++);
        parts[i] = part;
    }
}

DtArtPartList::~DtArtPartList()
{
    for (int i = 0; i < numParts; i++)
        delete parts[i];
    delete[] parts;
}

DtArtPart *DtArtPartList::getArtPartFromPartNum(int num) const
{
    return partNumInBounds(num) ? parts[num - 1] : nullptr;
}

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
