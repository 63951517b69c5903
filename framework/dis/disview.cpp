/*
 * Reads View Control records from other stations and steps a cursor through the module's table of
 * remote entities. The callback reads nothing past the length the record gives, and hands absolute
 * parameters or a tether identifier to the view. The cursor and the tether point into the table,
 * so when an entity goes, checkTetherEntity clears them and detaches the entity's object from the
 * observers.
 */
#include "disview.h"

#include "dismain.h"
#include "disinbentity.h"
#include "disrva.h"

#include "endian.h"
#include "player.h"
#include "kskernel.h"

#include <cmath>
#include <cstring>

namespace {
// Byte offsets into the record: the header length, the view command, the parameters, and the
// tethered entity's identifier 28 bytes into them. The two ends are the record lengths each read
// needs.
enum {
    kLengthAt = 8,
    kCommandAt = 26,
    kParamsAt = 32,
    kTetherIdAt = kParamsAt + 28,
    kCommandEnd = kCommandAt + 2,
    kTetherIdEnd = kTetherIdAt + 6,
};

disInbEntity *inbound(DtDraEntity *d)
{
    // Every entity of the module's table is an inbound entity.
    return d ? static_cast<disInbEntity *>(d) : nullptr;
}
} // namespace

void disView::viewControlCb(char *packet, void *, void *)
{
    if (!gDis || !packet)
        return;
    disView &v = gDis->view;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(packet);
    // The length comes from the record, not the buffer, and each later read is checked against it.
    const unsigned length = plGetBE16(p + kLengthAt);
    ksNotify(KS_NFY_NOTE, 0, "Got a view control PDU");
    if (length < kCommandEnd) {
        ksNotify(KS_NFY_WARN, 0, "DIS: View control PDU of %u bytes is too short.", length);
        return;
    }
    const int command = plGetBE16(p + kCommandAt);
    if (command == DtViewAbsolute) {
        ksNotify(KS_NFY_NOTE, 0, "-> Absolute");
        DtNetViewControlParams params;
        memset(&params, 0, sizeof params);
        // Parameter bytes beyond the record stay zero; a length of 40 copies 8 bytes.
        if (length > kParamsAt)
            memcpy(params.bytes, p + kParamsAt, std::min<size_t>(length - kParamsAt, sizeof params.bytes));
        v.setAbsoluteView(params);
    } else if (command == DtViewTether) {
        ksNotify(KS_NFY_NOTE, 0, "Tether");
        if (length < kTetherIdEnd) {
            ksNotify(KS_NFY_WARN, 0, "DIS: View control PDU of %u bytes is too short.", length);
            return;
        }
        v.setTetherView(p + kTetherIdAt);
    } else {
        ksNotify(KS_NFY_WARN, 0, "ViewCommand Not Supported:%d", command);
    }
}

void disView::setAbsoluteView(const DtNetViewControlParams &)
{
}

void disView::setTetherView(const uint8_t id[6])
{
    // Three big-endian 16-bit values, in the order the identifier's constructor takes them.
    const DtEntityIdentifier who(plGetBE16(id), plGetBE16(id + 2), plGetBE16(id + 4));
    disInbEntity *e = gDis->rva ? inbound(gDis->rva->lookupEntity(who)) : nullptr;
    if (!e) {
        ksNotify(KS_NFY_WARN, 0, "Attach to illegal entity ID");
        return;
    }
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Setting tether view for player <%s>.", e->inbPlayer ? e->inbPlayer->name : "");
    viewMode = 1;
    tetherToEntity(e);
}

void disView::tetherToEntity(disInbEntity *)
{
}

void disView::checkTetherEntity(disInbEntity *e)
{
    if (tetherEntity == e)
        tetherEntity = nullptr;
    if (cursor == e)
        cursor = nullptr;
    if (!e || !e->entityObject)
        return;
    // An observer riding the entity's object loses it: the object leaves the observer's player,
    // the tether property goes to 0, and the observer drops the player.
    for (int i = 0; i < ksGetNumObserv(); i++) {
        ksObserver *o = ksGetObserv(i);
        ksPlayer *pl = o ? static_cast<ksPlayer *>(ksGetObservPlyr(o)) : nullptr;
        if (!pl)
            continue;
        for (int k = ksGetPlyrNumObj(pl) - 1; k >= 0; k--) {
            if (ksGetPlyrObj(pl, k) != e->entityObject)
                continue;
            ksRemPlyrObj(pl, e->entityObject);
            ksProp(o, KS_OBS_TETHER, 0.0f);
            ksObservPlyr(o, nullptr);
        }
    }
}

disInbEntity *disView::nextEntity(int direction)
{
    if (!gDis->receiving() || !gDis->rva)
        return nullptr;
    DtDraEntity *d;
    // Without a cursor, the first entity is taken whatever the direction.
    if (cursor)
        d = direction == -1 ? cursor->wrapPrev() : cursor->wrapNext();
    else
        d = gDis->rva->first();
    cursor = inbound(d);
    return cursor;
}

disInbEntity *disView::nextMovingEntity(int direction)
{
    if (!gDis->receiving() || !gDis->rva)
        return nullptr;
    DtDraEntity *start = cursor ? static_cast<DtDraEntity *>(cursor) : gDis->rva->last();
    if (!start)
        return nullptr;
    // Any one velocity component above 0.01 in magnitude counts as moving: (0, 0.02, 0) does,
    // (0.005, 0.005, 0.005) does not.
    const double threshold = 0.01f;
    DtDraEntity *d = start;
    // The start itself is tested last, when the walk comes back round to it. With nothing moving,
    // the old cursor, possibly null, is returned.
    do {
        d = direction == -1 ? d->wrapPrev() : d->wrapNext();
        if (!d)
            break;
        if (std::fabs(d->drVelocity[0]) > threshold || std::fabs(d->drVelocity[1]) > threshold ||
            std::fabs(d->drVelocity[2]) > threshold) {
            cursor = inbound(d);
            return cursor;
        }
    } while (d != start);
    ksNotify(KS_NFY_INFO, 0, "No Entities Moving");
    return cursor;
}
