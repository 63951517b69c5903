// The observers' frame: each moves its eye by its tether mode, keeps it
// above the terrain, resolves it against the scene's origin, offsets it for
// stereo and hands it to its channels with their pass-through records; the
// cloaking callbacks hide its player from its channels while they are
// culled.
#include "observ.h"

#include "channel.h"
#include "gfx.h"
#include "kshooks.h"
#include "scene.h"
#include "window.h"

#include "pfpipeline.h"
#include "pfscene.h"
#include "prmath.h"

#include <cmath>

namespace {
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr float kTwoPi = 6.2831853f;
// The HAT isector method and the draw traversal's mask settings.
enum { kHATMethod = 302, kDrawTrav = 3, kSelfAndBelow = 0x30, kSetMask = 1 };
} // namespace

// The post-frame function installed by configureAll(); both arguments are ignored.
void ksObserver::updateAll(void *, void *)
{
    for (int i = 0; i < getNum(); i++)
        get(i)->update();
}

int ksObserver::update()
{
    // Bit 0x2 of changeFlags skips the whole frame and leaves the flags set, so the skip repeats
    // until something clears them.
    if (changeFlags & 0x2)
        return 0;
    // Bit 0x1 reapplies the state: states 0 and 2 disable every channel, while state 1 enables
    // them and puts the scene back on the group.
    if (changeFlags & 0x1) {
        // An observer without a scene waits here until it gets one.
        if (!scene)
            return 0;
        if (state == 0 || state == 2) {
            for (int i = 0; i < getNumChan(); i++)
                getChan(i)->setProp(KS_CHAN_ENABLE, 0.0f);
        } else if (state == 1) {
            for (int i = 0; i < getNumChan(); i++)
                getChan(i)->setProp(KS_CHAN_ENABLE, 1.0f);
            setScene(scene);
        }
    }
    // State 0 goes no further; its flags are cleared so the enable step does not run again next
    // frame.
    if (state == 0) {
        changeFlags = 0;
        return 0;
    }

    if (stressState != appliedStress) {
        // The group shares the stress filter through the first channel; with
        // no channel yet it waits for one.
        ksChannel *first = getChan(0);
        if (first && first->getPf()) {
            if (stressState) {
                // stressFrac is still zero when setStressLevel() ran before configuration or with
                // no channels; it is then taken from the current channel count, four channels
                // giving 0.25.
                if (stressFrac == 0.0f)
                    stressFrac = 1.0f / static_cast<float>(getNumChan());
                pfChanStressFilter(first->getPf(), stressFrac, stressLow, stressHigh, stressScale, 20.0f);
            } else {
                // Turning stress off gives the toolkit a neutral filter: fraction 1, levels 0 to 1
                // and no scale.
                pfChanStressFilter(first->getPf(), 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
            }
            // Recorded only after the toolkit call, so an observer whose first channel has no
            // toolkit channel retries every frame.
            appliedStress = stressState;
        }
    }

    // In dynamic mode the eye takes the motion system's position each frame.
    if (tetherMode == KS_TETHER_DYNAMIC && motion) {
        ksPosition p;
        motion->getPos(&p);
        setPos(&p);
    }
    // Every mode from KS_TETHER_FOLLOW up needs a player; without one the eye stays where the
    // earlier steps put it.
    if (tetherMode >= KS_TETHER_FOLLOW && player)
        updateTetherPos();
    // The volume follows the eye only in frames whose changeFlags carry bit 0x4.
    if ((changeFlags & 0x4) && volume)
        volume->setPos(&posValue());
    const ksEntityHooks &e = _ksGetEntityHooks();
    if (e.processIsectList && isects)
        e.processIsectList(isects, &posValue());
    // The terrain correction runs after every move, so it acts on this frame's final eye.
    applyHAT();

    // With geocentric resolving the channels get the eye relative to the scene's origin; otherwise
    // respos is a plain copy of the eye.
    if (resolve_to_gcs && scene && gcspos && respos) {
        scene->getGCSPos(gcspos);
        ksSubPosD(respos, &posValue(), gcspos);
    } else if (respos) {
        *respos = posValue();
    }
    // Stereo then offsets respos alone, so the observer's own position stays centred between the
    // eyes.
    applyStereo();
    passRecords();
    changeFlags = 0;
    return ksCommon::update();
}

void ksObserver::applyHAT()
{
    // Needs an isector using the HAT method whose result gives exactly one value for "%Z";
    // otherwise the eye is left alone and hat keeps its value.
    ksCommon *isect = findIsect(kHATMethod);
    const ksEntityHooks &e = _ksGetEntityHooks();
    double z = 0.0;
    if (!isect || !e.isectResult || e.isectResult(isect, "%Z", &z) != 1)
        return;
    // Without an earth model the earth is flat: up is +z and the local
    // frame the database's own.
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    double x = 0, y = 0, pz = 0, h = 0, p = 0, r = 0;
    if (dbm && l.getENUPosVec)
        l.getENUPosVec(dbm, &posValue(), &x, &y, &pz, &h, &p, &r);
    else
        posValue().get(&x, &y, &pz, &h, &p, &r);
    const double m = static_cast<double>(isect->getProp(KS_ISECT_ZOFFSET));
    // At or above the isector's z offset the measured height is stored in hat and the eye is not
    // moved.
    if (z >= m) {
        hat = static_cast<float>(z);
        return;
    }
    float up[3] = {0.0f, 0.0f, 1.0f};
    if (dbm && l.upVec)
        l.upVec(dbm, x, y, pz, up);
    // The eye rises along the up vector by the shortfall: a height of 0.5 against an offset of 2
    // moves it 1.5 units up.
    x += (m - z) * up[0];
    y += (m - z) * up[1];
    pz += (m - z) * up[2];
    // The corrected eye keeps its heading, but its pitch and roll are set to zero.
    if (dbm && l.setENUPosVec)
        l.setENUPosVec(dbm, &posValue(), x, y, pz, h, 0.0, 0.0);
    else
        posValue().set(x, y, pz, h, 0.0, 0.0);
    setPos(&posValue());
    // The motion carries on from the corrected place.
    if (tetherMode == KS_TETHER_DYNAMIC && motion)
        motion->setPos(&posValue());
}

void ksObserver::applyStereo()
{
    ksChannel *first = getChan(0);
    ksWindow *w = first ? first->getWin() : nullptr;
    if (!w || !w->stereo || !w->stereoActive || !respos)
        return;
    // Computed only while negative: a range no longer than the separation gives 1, otherwise
    // atan2(sep, range); the value then stays for later frames.
    if (stereoAngle < 0.0f)
        stereoAngle = stereoRange <= stereoSep ? 1.0f : pfArcTan2(stereoSep, stereoRange);
    // A nonzero stereoEye negates both the sideways offset and the turn.
    const bool left = w->stereoEye != 0;
    const float sep = left ? -stereoSep : stereoSep;
    const float angle = left ? -stereoAngle : stereoAngle;
    const int form = respos->getForm();
    // Matrix forms are shifted along their own x axis and turned about their own z axis; other
    // forms add the offset to x and the turn to heading.
    if (form == KS_POS_MAT || form == KS_POS_MATD) {
        pfMatrix m;
        respos->get(&m[0][0]);
        m.preTrans(sep, 0.0f, 0.0f, m);
        m.preRot(angle, 0.0f, 0.0f, 1.0f, m);
        respos->set(&m[0][0]);
    } else {
        double x, y, z, h, p, r;
        respos->get(&x, &y, &z, &h, &p, &r);
        respos->set(x + sep, y, z, h + angle, p, r);
    }
}

void ksObserver::passRecords()
{
    const ksEnvHooks &h = _ksGetEnvHooks();
    for (int i = 0; i < getNumChan(); i++) {
        ksChannel *c = getChan(i);
        ksChanPassData *rec = c->getPassData();
        // A channel without a pass-through record gets neither the eye nor a graphics update here.
        if (!rec)
            continue;
        c->setPos(respos);
        ksGfx *g = c->getGfx() ? c->getGfx() : gfx;
        if (g)
            g->updateGfx(c, 1);
        rec->gfx = g;
        rec->env = activeEnv;
        // An enabled active environment supplies the clear colour through its hook, asking for the
        // fogged colour (1) only when both the environment's fog and the record's graphics fog are
        // on; otherwise the channel's own clear colour is used.
        if (activeEnv && activeEnv->getEnabled()) {
            if (h.appUpdate)
                h.appUpdate(activeEnv, c, this);
            ksCommon *fog = h.getFog ? h.getFog(activeEnv) : nullptr;
            const bool fogged = fog && _ksPropInt(fog->getProp(KS_FOG_STATE)) != 0 && rec->gfx &&
                                _ksPropInt(rec->gfx->getProp(KS_GFX_FOG)) != 0;
            if (h.getColor)
                h.getColor(activeEnv, fogged ? 1 : 0, rec->clearColor);
        } else {
            c->getClrColor(&rec->clearColor[0], &rec->clearColor[1], &rec->clearColor[2]);
        }
        rec->scene = scene;
        // pfPassChanData hands the refreshed record on for this frame.
        if (c->getPf())
            pfPassChanData(c->getPf());
    }
}

void ksObserver::updateTetherPos()
{
    ksPosition wcs;
    switch (tetherMode) {
    case KS_TETHER_FOLLOW: {
        // Nothing happens until the ring exists and holds at least one entry.
        if (!followPositions || followEntries < 1)
            return;
        // The ring may have been shortened since the index was advanced.
        if (followIndex >= followEntries || followIndex >= followPositions->getNum())
            followIndex = 0;
        // The player's current pose is written at followIndex, which then advances; its first wrap
        // sets followWrapped.
        player->getWCSPos(static_cast<ksPosition *>((*followPositions)[followIndex]));
        if (++followIndex >= followEntries) {
            followIndex = 0;
            followWrapped = 1;
        }
        // The eye reads the pose lag entries behind the newest: 10 entries and followLag 0.3 give
        // lag 3, and after slot 4 is written w is 5 and r is 1. Before the first wrap a read that
        // would fall below slot 0 uses slot 0; after it, w 2 gives r 8.
        const int lag = static_cast<int>(followLag * static_cast<float>(followEntries));
        const int w = followIndex;
        int r;
        if (lag < w)
            r = w - lag - 1;
        else
            r = followWrapped ? followEntries + w - lag - 1 : 0;
        // An index outside the ring leaves the eye where it was this frame.
        if (r < 0 || r >= followPositions->getNum())
            return;
        double m[16];
        static_cast<ksPosition *>((*followPositions)[r])->get(m);
        // The offset in the lagged pose's own axes; in place, since only
        // the translation row is written and the axes must stay the pose's.
        _ksTransMatD(m, tetherOffset[0], tetherOffset[1], tetherOffset[2], m);
        posValue().set(m);
        setPos(&posValue());
        return;
    }
    case KS_TETHER_SPIN: {
        double x, y, z;
        player->getWCSPos(&wcs);
        wcs.get(&x, &y, &z);
        // spinDelta is in degrees per frame, while spinAngle is kept in radians.
        const float d = static_cast<float>(static_cast<double>(spinDelta) * kDegToRad);
        // Kept within one turn: a float that grows for hours loses the
        // fraction that moves the eye.
        spinAngle = std::fmod(spinAngle + d, kTwoPi);
        // std::fmod keeps the sign of its operand, so a negative delta needs this step to stay
        // within 0 to 2π.
        if (spinAngle < 0.0f)
            spinAngle += kTwoPi;
        const double a = spinAngle, R = spinRadius, E = spinElev;
        // On a flat database the eye sits R from the player at angle a and E above it, heading
        // toward the player (the bearing less a quarter turn) and pitched down by the elevation
        // angle.
        if (flat_db) {
            const double ex = x + std::cos(a) * R, ey = y + std::sin(a) * R, ez = z + E;
            const double heading = std::atan2(y - ey, x - ex) - 1.5707963267948966;
            const double dist = std::sqrt(static_cast<float>((ex - x) * (ex - x) + (ey - y) * (ey - y)));
            const double pitch = -std::atan2(ez - z, dist);
            posValue().set(ex, ey, ez, heading * kRadToDeg, pitch * kRadToDeg, 0.0);
        } else {
            const ksLoaderHooks &l = _ksGetLoaderHooks();
            ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
            pfMatrix m;
            m.makeIdent();
            // Without an earth-model matrix the identity stays, so the local axes are the world
            // axes.
            if (dbm && l.enuMat)
                l.enuMat(dbm, x, y, z, &m[0][0]);
            // After turning the local frame by a about its z axis, rows 1 and 2 are its turned y
            // and z axes; the eye lies R along the first and E along the second.
            m.preRot(static_cast<float>(a * 57.29578), 0.0f, 0.0f, 1.0f, m);
            const double ex = x + static_cast<double>(static_cast<float>(R) * m[1][0]) +
                              static_cast<double>(static_cast<float>(E) * m[2][0]);
            const double ey = y + static_cast<double>(static_cast<float>(R) * m[1][1]) +
                              static_cast<double>(static_cast<float>(E) * m[2][1]);
            const double ez = z + static_cast<double>(static_cast<float>(R) * m[1][2]) +
                              static_cast<double>(static_cast<float>(E) * m[2][2]);
            // The half turn faces the eye back toward the player, and the pitch of -atan2(E, R)
            // looks down at it: R 100 and E 100 look down 45 degrees.
            m.preRot(180.0f, 0.0f, 0.0f, 1.0f, m);
            const double b = std::atan2(E, R);
            m.preRot(static_cast<float>(-(b * kRadToDeg)), 1.0f, 0.0f, 0.0f, m);
            float xyz[3], hpr[3];
            _ksGetMatVec(&m[0][0], xyz, hpr);
            posValue().set(ex, ey, ez, hpr[0], hpr[1], hpr[2]);
        }
        setPos(&posValue());
        return;
    }
    case KS_TETHER_FIXED: {
        // The player's pose is read before tetherPos is checked; without tetherPos the eye is not
        // moved.
        player->getWCSPos(&wcs);
        if (!tetherPos)
            return;
        // tetherCoord 1 composes tetherPos with the player's matrix, so the offset turns with the
        // player; otherwise only the positions add and the orientation is tetherPos's own.
        if (tetherCoord == 1) {
            double t[16], p[16], m[16];
            tetherPos->get(t);
            wcs.get(p);
            _ksMultMatD(m, t, p);
            setPos(m);
        } else {
            double x, y, z;
            float tx, ty, tz, th, tp, tr;
            wcs.get(&x, &y, &z);
            tetherPos->get(&tx, &ty, &tz, &th, &tp, &tr);
            setPos(x + tx, y + ty, z + tz, static_cast<double>(th), static_cast<double>(tp), static_cast<double>(tr));
        }
        return;
    }
    default:
        // Only modes above KS_TETHER_FIXED draw the note.
        if (tetherMode > KS_TETHER_FIXED)
            ksNotify(KS_NFY_NOTE, 0, "ksUpdateObserv: invalid tether mode");
        return;
    }
}

// --------------------------------------------------------------- cloaking

namespace {
// Whether the observer hides its player now, and the player.
ksCPos *cloakedPlayer(ksObserver *o)
{
    if (!o)
        return nullptr;
    // Hiding needs both the tether and the cloak properties nonzero, and a player.
    const int t = _ksPropInt(o->getProp(KS_OBS_TETHER));
    const int c = _ksPropInt(o->getProp(KS_OBS_CLOAK));
    return t && c ? o->getPlyr() : nullptr;
}

// Calls fn(node, savedMask) for each object of the cloaked player that has
// both a node and a place to keep its draw mask.
template <class Fn>
void forCloakedNodes(void *data, Fn fn)
{
    ksCPos *p = cloakedPlayer(static_cast<ksObserver *>(data));
    const ksEntityHooks &e = _ksGetEntityHooks();
    if (!p || !e.playerNumObj || !e.playerObj || !e.objectNode || !e.objectSavedMask)
        return;
    for (int i = 0; i < e.playerNumObj(p); i++) {
        ksCommon *obj = e.playerObj(p, i);
        pfNode *node = obj ? e.objectNode(obj) : nullptr;
        uint32_t *saved = obj ? e.objectSavedMask(obj) : nullptr;
        if (node && saved)
            fn(node, saved);
    }
}
} // namespace

void ksObserver::preNodeMask(void *, void *data)
{
    // Before cull each node's draw mask is saved and then cleared on the node and everything below
    // it, so the player is left out of this observer's channels.
    forCloakedNodes(data, [](pfNode *node, uint32_t *saved) {
        *saved = pfGetNodeTravMask(node, kDrawTrav);
        pfNodeTravMask(node, kDrawTrav, 0, kSelfAndBelow, kSetMask);
    });
}

void ksObserver::postNodeMask(void *, void *data)
{
    // After cull the saved mask goes back; this relies on preNodeMask() having run first in the
    // same cull, since the saved value is otherwise whatever was stored last.
    forCloakedNodes(data, [](pfNode *node, uint32_t *saved) {
        pfNodeTravMask(node, kDrawTrav, *saved, kSelfAndBelow, kSetMask);
    });
}
