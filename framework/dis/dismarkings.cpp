// Entity markings: texts collected while a channel draws its scene, drawn
// over it in screen space by the channel's post-draw callback, in the draw
// process. Records live in the shared arena; the list is locked because
// several draw processes may share it.
#include "dismain.h"
#include "disoverlay.h"

#include "ksbase.h"
#include "ksdlist.h"
#include "pfpipeline.h"
#include "prlist.h"
#include "prstate.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

void disMain::getMarkColor(int out[3]) const
{
    for (int i = 0; i < 3; i++)
        out[i] = markColor[i];
}

void disMain::getOutMarkColor(int out[3]) const
{
    for (int i = 0; i < 3; i++)
        out[i] = outMarkColor[i];
}

void disMain::setDisplayMarkings(int on)
{
    if (on != displayMarks)
        setMarkings(on);
}

void disMain::setMarkings(int on)
{
    displayMarks = on;
    setDrawMarkings(on);
    for (int i = 0; i < ksGetNumChan(); i++) {
        ksChannel *chan = ksGetChan(i);
        // Registered once however often it is switched on: each extra
        // registration would draw the markings again.
        ksDelFunc(chan, KS_CHAN_POSTDRAW_FUNC, showMarkingsCb, this);
        if (on)
            ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, showMarkingsCb, this);
    }
}

void disMain::setDrawMarkings(int)
{
    // The outbound and inbound entities switch their own drawing; they come
    // with the objects.
}

void disMain::addMarking(pfChannel *chan, const char *text, const int rgb[3], ksPosition *pos)
{
    disMarking *rec = static_cast<disMarking *>(ksCalloc(sizeof(disMarking), ksGetSharedArena()));
    if (!rec) {
        ksDelPos(pos);
        return;
    }
    disCopyText(rec->text, sizeof rec->text, text);
    for (int i = 0; i < 3; i++)
        rec->rgb[i] = rgb[i];
    rec->chan = chan;
    rec->pos = pos;
    rec->frame = pfGetFrameCount();
    plLockAcquire(&markingsLock);
    pfAdd(markings, rec);
    plLockRelease(&markingsLock);
}

int disMain::numMarkings()
{
    plLockAcquire(&markingsLock);
    const int n = pfGetNum(markings);
    plLockRelease(&markingsLock);
    return n;
}

void disMain::showMarkingsCb(void *channel, void *module)
{
    static_cast<disMain *>(module)->showMarkings(static_cast<ksChannel *>(channel));
}

void disMain::showMarkings(ksChannel *channel)
{
    pfChannel *pfc = ksGetPfChan(channel);
    disOverlay overlay(channel);
    const float l = overlay.l, r = overlay.r, b = overlay.b, t = overlay.t;

    // Records of a channel that stopped drawing (disabled, its window
    // closed) would stay in the arena for ever: those older than the frame
    // before this one go.
    const int frame = pfGetFrameCount();
    plLockAcquire(&markingsLock);
    for (int i = pfGetNum(markings) - 1; i >= 0; i--) {
        disMarking *rec = static_cast<disMarking *>(pfGet(markings, i));
        const bool stale = rec->frame < frame - 1;
        if (rec->chan != pfc && !stale)
            continue;
        if (rec->chan == pfc) {
            glColor3f(rec->rgb[0] / 255.0f, rec->rgb[1] / 255.0f, rec->rgb[2] / 255.0f);
            ksFontSize(15.0f, 18.0f);
            float x, y, z, h, p, ro;
            ksGetPosVec(rec->pos, &x, &y, &z, &h, &p, &ro);
            float sx = 0, sy = 0;
            ksGetChanWorldToScreen(channel, x, y, z, &sx, &sy);
            // The channel's projection spread over the whole window's
            // size; the text is placed in the channel's own pixels.
            ksFontPos(sx * (r - l), sy * (t - b), 0.0f);
            ksDrawFont(rec->text);
        }
        pfFastRemove(markings, rec);
        ksDelPos(rec->pos);
        ksFree(rec);
    }
    plLockRelease(&markingsLock);
}
