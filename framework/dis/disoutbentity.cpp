// A published entity: building the library's publisher from the entity's
// settings and part maps, and feeding it as the object moves.
#include "disoutbentity.h"

#include "disoutbartmap.h"
#include "dismain.h"

#include "dis.h"
#include "object.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Pi over 180: pose angles are in degrees, the publisher's in radians.
const double kDegToRad = 0.017453292519943295;

// Copies the seven fields in the constructor's order; used for the type, the guise and each
// attached part.
DtEntityType typeOf(const disEntityTypeRec &r)
{
    return DtEntityType(r.kind, r.domain, r.country, r.category, r.subcategory, r.specific, r.extra);
}

// The publisher's orientation of a framework heading, pitch and roll: with
// the conversion, offsets into the topographic frame's axes.
DtTaitBryan orientationOf(const double pose[6], int convert)
{
    DtTaitBryan a;
    if (convert) {
        // Heading 0, pitch 10 and roll 0 give psi 90°, theta −10° and phi 180°, in radians.
        a.psi = (pose[3] + 90.0) * kDegToRad;
        a.theta = -pose[4] * kDegToRad;
        a.phi = (pose[5] + 180.0) * kDegToRad;
    } else {
        a.psi = pose[3] * kDegToRad;
        a.theta = pose[4] * kDegToRad;
        a.phi = pose[5] * kDegToRad;
    }
    return a;
}

// The frame's rotation in double, made exactly orthonormal. The library
// inverts it by transposing; the single-precision frame is orthonormal
// only to about 1e-7, which the geocentric origin (6.4e6 m) turns into
// some 0.3 m of error in every published location.
void orthonormal(const float m[4][4], double r[3][3])
{
    // Only the upper-left 3×3 of the 4×4 frame is read.
    double a[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[i][j] = m[i][j];
    auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    auto unit = [&](double *u) {
        const double n = std::sqrt(dot(u, u));
        for (int k = 0; k < 3; k++)
            u[k] = n > 0.0 ? u[k] / n : u[k];
    };
    // Gram–Schmidt: the first row is normalized; the second loses its component along the first
    // and is normalized; the third is rebuilt as their cross product. A zero-length row is left as
    // it is rather than divided by zero.
    unit(a[0]);
    const double d = dot(a[1], a[0]);
    for (int k = 0; k < 3; k++)
        a[1][k] -= d * a[0][k];
    unit(a[1]);
    double c[3] = {a[0][1] * a[1][2] - a[0][2] * a[1][1], a[0][2] * a[1][0] - a[0][0] * a[1][2],
                   a[0][0] * a[1][1] - a[0][1] * a[1][0]};
    // The third row keeps the side the frame's own third row is on.
    if (dot(c, a[2]) < 0.0)
        for (double &v : c)
            v = -v;
    for (int k = 0; k < 3; k++)
        a[2][k] = c[k];
    memcpy(r, a, sizeof a);
}

} // namespace

DtTopoOutbound *disOutbEntity::topo() const
{
    // What was made decides, not the flag now: it may have changed since.
    return dynamic_cast<DtTopoOutbound *>(publisher);
}

// Shared by all three constructors: clears the owner and publisher and lists the entity in
// gDis->outbEntities. An unnumbered entity keeps index 0 until configMakEntity assigns one.
void disOutbEntity::join(bool numbered)
{
    ownerObserver = nullptr;
    publisher = nullptr;
    outbEntityIndex = numbered ? gDis->getOutbEntityIndex() : 0;
    gDis->outbEntities.add(this);
}

// The position callback is added only when there is an object, and the destructor removes it under
// the same test.
disOutbEntity::disOutbEntity(ksObject *object) : disEntity(object, DIS_OUTB_ENTITY_CLASS)
{
    join(true);
    if (entityObject)
        ksAddFunc(entityObject, KS_POS_FUNC, updateOutbDisObjectPos, this);
}

disOutbEntity::disOutbEntity(const char *name) : disEntity(name, DIS_OUTB_ENTITY_CLASS)
{
    // An eye point takes its number when it is first published: one that
    // never is must not shift the numbers of the objects.
    join(false);
    gDis->getOutMarkColor(markingColor);
}

// Each of the source's maps is copied into an outbound map owned by this entity. A failed
// allocation skips the rest, and the maps already added stay.
disOutbEntity::disOutbEntity(disEntity *source) : disEntity(source, DIS_OUTB_ENTITY_CLASS)
{
    join(true);
    for (int i = 0; i < source->artMaps.getNum(); i++) {
        disOutbArtMap *map = new disOutbArtMap(static_cast<disArtMap *>(source->artMaps[i]), this);
        if (!map) {
            ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
            break;
        }
        addArtMap(map);
    }
    gDis->getOutMarkColor(markingColor);
    if (entityObject)
        ksAddFunc(entityObject, KS_POS_FUNC, updateOutbDisObjectPos, this);
}

// Order: the final state while the publisher exists, the object callback off, the publisher
// withdrawn and freed, the list entry removed, and the maps last.
disOutbEntity::~disOutbEntity()
{
    if (publisher)
        sendFinal();
    if (entityObject)
        ksDelFunc(entityObject, KS_POS_FUNC, updateOutbDisObjectPos, this);
    disableDis();
    // A publisher left because the module stopped sending still goes.
    delete publisher;
    publisher = nullptr;
    const int i = gDis->outbEntities.getIndex(this);
    if (i >= 0)
        gDis->outbEntities.remove(i);
    // The maps hold callbacks on the object's parts that call this entity:
    // they go before the entity's own fields do.
    for (int k = artMaps.getNum() - 1; k >= 0; k--)
        removeArtMap(static_cast<disArtMap *>(artMaps[k]));
}

// Publishing needs both the module sending and this entity's sendEnabled.
int disOutbEntity::live() const
{
    return gDis->sending() && sendEnabled;
}

disOutbEntity *disOutbEntity::findOutbEntityObject(ksObject *object)
{
    return static_cast<disOutbEntity *>(static_cast<disEntity *>(ksGetClass(object, DIS_OUTB_ENTITY_CLASS, 0)));
}

// ------------------------------------------------------------ life

void disOutbEntity::enableDis()
{
    // Maps and appearance arrays are resolved before the publisher is made, because
    // configMakEntity reads the maps. Appearance, switches and attached parts are pushed once it
    // exists.
    if (!live())
        return;
    resolveAppMaps();
    getAppArrays();
    resolveArtMaps();
    configMakEntity();
    updateAppSwitches();
    updatePduAppearance();
    initAttachedParts();
}

void disOutbEntity::disableDis()
{
    if (!live())
        return;
    removeMakEntity();
}

// updateAppearance gets a full mask and the single bit 0x800000. The tick goes out only while the
// send gate is open.
void disOutbEntity::sendFinal()
{
    updateAppearance(0xffffffffu, 0x800000u);
    if (gDis->sendGate)
        publisher->DtTick();
}

// outbEntityIndex is kept, so a later configMakEntity publishes under the same number.
void disOutbEntity::removeMakEntity()
{
    if (!gDis->sending() || !publisher)
        return;
    sendFinal();
    gDis->retired(outbEntityIndex);
    delete publisher;
    publisher = nullptr;
}

void disOutbEntity::configMakEntity()
{
    // Returns when not live, when already published or when there is no exercise connection, so it
    // may be called repeatedly.
    if (!live() || publisher || !gDis->exConn)
        return;
    // Eye points take their number here, on first publication.
    if (outbEntityIndex == 0)
        outbEntityIndex = gDis->getOutbEntityIndex();
    // Site, host and entity number are each cut to 16 bits.
    DtEntityIdentifier id(gDis->site & 0xffff, gDis->host & 0xffff, outbEntityIndex & 0xffff);
    // Without an object the entity starts at the origin with zero angles; an observer's pose
    // arrives later through updateOutbDisPos.
    double pose[6] = {0, 0, 0, 0, 0, 0};
    if (entityObject) {
        ksGetPos(entityObject, gDis->scratchPos);
        ksGetPosVecD(gDis->scratchPos, &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]);
    }
    DtEntityType type = typeOf(entityType), disguise = typeOf(guise);

    // Maps that are not articulated become attached parts. Each list is closed by a default entry
    // and passed as a bare pointer with no count.
    const int n = artMaps.getNum();
    std::vector<DtAttachedPartSpec> attached;
    for (int i = 0; i < n; i++) {
        const disArtMap *m = static_cast<disArtMap *>(artMaps[i]);
        if (!m->isArticulated())
            attached.push_back({typeOf(m->mapType), m->partType});
    }
    attached.push_back({DtEntityType(), 0});

    std::vector<DtArtPartSpec> parts;
    // Each articulated map yields one part spec, listing its own parameters and those of every
    // other map with the same part type.
    for (int index = 1; index <= n; index++) {
        disArtMap *m = getArtMapByIndex(index);
        if (!m || !m->isArticulated())
            continue;
        const int hangsOn = getAttachedToPartType(m);
        if (hangsOn < 0) {
            // Sent, it would name part type 65535.
            ksNotify(KS_NFY_WARN, 0, "DIS: Part <%s> is left out: it hangs on no numbered part.", m->partName);
            continue;
        }
        DtArtPartSpec part{};
        part.partType = m->partType;
        part.attachedTo = hangsOn & 0xffff;
        int count = 0;
        bool cut = false;
        auto addParams = [&](const disArtMap *from) {
            for (int k = 0; k < from->paramCount; k++) {
                // Each parameter takes two slots: its type, and the type plus one. Once the next
                // pair would pass DtMaxArtParams, cut is set and no more pairs are added, from
                // this map or any later one.
                if (count + 2 > DtMaxArtParams) {
                    cut = true;
                    return;
                }
                part.params[count++] = from->paramType[k];
                part.params[count++] = from->paramType[k] + 1;
            }
        };
        addParams(m);
        for (int k = 0; k < n; k++) {
            const disArtMap *other = static_cast<disArtMap *>(artMaps[k]);
            if (other != m && other->partType == m->partType)
                addParams(other);
        }
        if (cut)
            ksNotify(KS_NFY_WARN, 0, "DIS: Part type %d has more than %d parameters; the rest are left out.",
                     m->partType, DtMaxArtParams / 2);
        part.params[count] = 0;
        parts.push_back(part);
    }
    parts.push_back(DtArtPartSpec{});

    // The dead-reckoning algorithm is narrowed to 16 bits for the library.
    const unsigned short alg = static_cast<unsigned short>(deadReckonAlg);
    // With conversion, the publisher works in a topographic frame from gDis's origin and the
    // orthonormalized rotation; without it, pose and vectors are written straight into the
    // publisher's fields.
    if (gDis->convert) {
        double origin[3] = {gDis->origin[0], gDis->origin[1], gDis->origin[2]};
        double rotation[3][3];
        orthonormal(gDis->dbToDis, rotation);
        DtTopoOutbound *topo = new DtTopoOutbound(origin, rotation, gDis->exConn, &id, alg, force, &type, &disguise,
                                                  parts.data(), attached.data());
        publisher = topo;
        topo->setTopoPos(pose);
        // The stored vectors are in DIS axes; the publisher takes its own
        // frame's.
        double v[3], w[3];
        disEntity::getVelocity(w);
        gDis->getKestraVec(w, v);
        topo->setTopoVel(v);
        disEntity::getAcceleration(w);
        gDis->getKestraVec(w, v);
        topo->setTopoAccel(v);
        topo->setTopoEuler(orientationOf(pose, 1));
        disEntity::getRates(w);
        // Rates go in without the axis conversion used for velocity and acceleration.
        topo->setBodyRotRate(w);
    } else {
        publisher = new DtOutbound(gDis->exConn, &id, alg, force, &type, &disguise, parts.data(), attached.data());
        memcpy(publisher->location, pose, sizeof publisher->location);
        publisher->orientation = orientationOf(pose, 0);
        disEntity::getVelocity(publisher->velocity);
        disEntity::getAcceleration(publisher->acceleration);
        disEntity::getRates(publisher->rotationalVelocity);
    }
    publisher->esPdu->setCapabilities(capabilities);
    publisher->esPdu->setMarkingText(markingText, markingCharSet);
    markingsShown = markingText[0] != '\0';
}

// ------------------------------------------------------------ updates

void disOutbEntity::updatePos(const double pose[6])
{
    // The pose goes to the topographic setters or to the plain fields, matching how
    // configMakEntity set the publisher up.
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo()) {
        t->setTopoPos(pose);
        t->setTopoEuler(orientationOf(pose, 1));
    } else {
        memcpy(publisher->location, pose, sizeof publisher->location);
        publisher->orientation = orientationOf(pose, 0);
    }
}

// The object's pose is read through gDis's shared scratch position, as on the observer path.
void disOutbEntity::updateOutbDisPos()
{
    if (!live() || !entityObject)
        return;
    double pose[6];
    ksGetPos(entityObject, gDis->scratchPos);
    ksGetPosVecD(gDis->scratchPos, &pose[0], &pose[1], &pose[2], &pose[3], &pose[4], &pose[5]);
    updatePos(pose);
}

// Used for observers, whose pose comes from the observer and not from an object.
void disOutbEntity::updateOutbDisPos(const double pose[6])
{
    if (live())
        updatePos(pose);
}

// Tests the same conditions as live before the pose is read.
void disOutbEntity::updateOutbDisObjectPos(void *, void *data)
{
    disOutbEntity *e = static_cast<disOutbEntity *>(data);
    if (e && gDis->sending() && e->sendEnabled)
        e->updateOutbDisPos();
}

// The base class stores the bits; the word then goes to the publisher only while live and
// published.
void disOutbEntity::updateAppearance(uint32_t mask, uint32_t bits)
{
    disEntity::updateAppearance(mask, bits);
    updatePduAppearance();
}

void disOutbEntity::updatePduAppearance()
{
    if (live() && publisher)
        publisher->appearance = appearanceWord;
}

// Attaching or detaching changes the publisher's part list, and a state transmission is forced so
// others see the change at once.
void disOutbEntity::updatePduAttachments(disArtMap *map, int attach)
{
    if (!live() || !publisher)
        return;
    const DtEntityType t = typeOf(map->mapType);
    if (attach)
        publisher->attachPart(t);
    else
        publisher->dettachPart(t);
    publisher->ForceEntityStateTransmission();
}

// The library's part is found by part type once and cached in map->artPart. Each parameter sets
// its value at paramType and its rate at paramType plus one, the pairing configMakEntity declared.
void disOutbEntity::updatePduArticulations(disArtMap *map)
{
    if (!live() || !publisher)
        return;
    DtArtPart *part = getArtPart(map);
    if (!part) {
        part = publisher->getArtPartFromPartType(map->partType);
        map->artPart = part;
    }
    if (!part) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Can't find the art part type.");
        return;
    }
    for (int i = 0; i < map->paramCount; i++) {
        part->setVal(map->paramType[i], map->current[i]);
        part->setVal(map->paramType[i] + 1, map->rate[i]);
    }
}

// Called once a frame: DtTick decides whether a PDU is due, and nothing goes out while the send
// gate is closed.
void disOutbEntity::tickEntity()
{
    if (publisher && gDis->sendGate)
        publisher->DtTick();
}

// The timestamp is written big-endian into the 32 bits at byte 4 of the PDU, then the tick runs
// under the same gate.
void disOutbEntity::tickEntityandStamp(double time)
{
    if (!publisher)
        return;
    plPutBE32(publisher->esPdu->bytes() + 4, static_cast<uint32_t>(DtMakeTimeStamp(time, 1)));
    if (gDis->sendGate)
        publisher->DtTick();
}

// ------------------------------------------------------------ motion

DtEntityIdentifier *disOutbEntity::getDisId()
{
    // Null until the entity is published.
    return publisher ? &publisher->entityId : nullptr;
}

// Each setter does nothing without a publisher and otherwise follows the kind of publisher that
// was made.
void disOutbEntity::setVelocity(const double v[3])
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->setTopoVel(v);
    else
        memcpy(publisher->velocity, v, 3 * sizeof(double));
}

void disOutbEntity::setAcceleration(const double v[3])
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->setTopoAccel(v);
    else
        memcpy(publisher->acceleration, v, 3 * sizeof(double));
}

void disOutbEntity::setRates(const double v[3])
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->setBodyRotRate(v);
    else
        memcpy(publisher->rotationalVelocity, v, 3 * sizeof(double));
}

// Without a publisher the getters leave out untouched.
void disOutbEntity::getVelocity(double out[3]) const
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->getTopoVel(out);
    else
        memcpy(out, publisher->velocity, 3 * sizeof(double));
}

void disOutbEntity::getAcceleration(double out[3]) const
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->getTopoAccel(out);
    else
        memcpy(out, publisher->acceleration, 3 * sizeof(double));
}

void disOutbEntity::getRates(double out[3]) const
{
    if (!publisher)
        return;
    if (DtTopoOutbound *t = topo())
        t->getBodyRotRate(out);
    else
        memcpy(out, publisher->rotationalVelocity, 3 * sizeof(double));
}
