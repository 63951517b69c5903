/*
 * Reports the DIS module's state in two ways. printInfo writes the inbound players, observers,
 * configured entities and sending outbound entities to standard output. showDisInfo hooks drawInfo
 * into one channel's post-draw stage, and through the global module that draws a panel with the
 * tethered entity and the entity counts. The character sizes are measured at the first draw and
 * reused by every later one.
 */
#include "disinfo.h"

#include "disappmap.h"
#include "disartmap.h"
#include "disinbentity.h"
#include "disinbplayer.h"
#include "dismain.h"
#include "disobserver.h"
#include "disoutbentity.h"
#include "disoverlay.h"

#include "ksbase.h"
#include "ksdlist.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace {

// The panel is 44 character widths wide and 9 line heights tall.
const float kColumns = 44.0f, kRows = 9.0f;
// Measured once, at the first draw, in the font then current.
float charWidth = 0.0f, charHeight = 0.0f, lineHeight = 0.0f;

// Appearance maps driven by effects print their first three effect names, and the others their
// node and child parts. Articulation maps of part type 1024 or above print one part; lower types
// print the switch part too.
void printEntity(int index, const disEntity *e)
{
    printf("  entity %d = %s \n", index, e->entityName);
    printf("     num appmaps = %d \n", e->appMaps.getNum());
    for (int i = 0; i < e->appMaps.getNum(); i++) {
        const disAppMap *m = static_cast<const disAppMap *>(e->appMaps[i]);
        if (m->fxCount > 0)
            printf("\t\t\tappmap %s,%s,%s \n", m->fxNames()[0], m->fxNames()[1], m->fxNames()[2]);
        else
            printf("\t\t\tappmap %s/%s \n", m->nodePartName(), m->childPartName());
    }
    printf("     num artmaps = %d \n", e->artMaps.getNum());
    for (int i = 0; i < e->artMaps.getNum(); i++) {
        const disArtMap *m = static_cast<const disArtMap *>(e->artMaps[i]);
        if (m->partType >= 1024)
            printf("\t\t\tartmap %s \n", m->partName);
        else
            printf("\t\t\tartmap %s/%s \n", m->partName, m->switchPartName);
    }
}

} // namespace

void disInfo::printInfo(void *)
{
    disMain *m = gDis;
    if (!m)
        return;
    printf("Number inbound players: %d \n", m->inbPlayers.getNum());
    for (int i = 0; i < m->inbPlayers.getNum(); i++) {
        const disInbPlayer *p = static_cast<const disInbPlayer *>(m->inbPlayers[i]);
        printf("  player %d = %s \n", i, p->name);
        printf("       entity = %s \n", p->inbEntity ? p->inbEntity->entityName : "");
    }
    printf("Number outbound observers: %d \n", m->observers.getNum());
    for (int i = 0; i < m->observers.getNum(); i++) {
        const disObserver *o = static_cast<const disObserver *>(m->observers[i]);
        printf("  observer %d = %s \n", i, o->name);
        printf("  entity = %s \n", o->entity ? o->entity->entityName : "");
    }
    printf("Number entities: %d \n", m->entities.getNum());
    for (int i = 0; i < m->entities.getNum(); i++)
        printEntity(i, static_cast<const disEntity *>(m->entities[i]));
    // Counted first so that the heading gives only the sending entities; the printed index stays
    // the position in the whole outbound list.
    int enabled = 0;
    for (int i = 0; i < m->outbEntities.getNum(); i++)
        enabled += static_cast<const disEntity *>(m->outbEntities[i])->sendEnabled != 0;
    printf("Number outbound entities= %d \n", enabled);
    for (int i = 0; i < m->outbEntities.getNum(); i++) {
        const disEntity *e = static_cast<const disEntity *>(m->outbEntities[i]);
        if (e->sendEnabled)
            printEntity(i, e);
    }
    fflush(stdout);
}

void disInfo::showDisInfo(int on)
{
    // The value is kept even when the request below is refused or finds no channel.
    shown = on;
    if (on == 1) {
        if (channel) {
            ksNotify(KS_NFY_INFO, 0, "Info already displayed");
            return;
        }
        // The first channel whose property 2000 is non-zero gets the panel.
        for (int i = 0; i < ksGetNumChan(); i++) {
            ksChannel *c = ksGetChan(i);
            if (c && ksGetProp(c, 2000) != 0.0f) {
                ksAddFunc(c, KS_CHAN_POSTDRAW_FUNC, drawInfo, nullptr);
                // The channel is remembered so that turning the panel off removes the callback
                // from that same channel.
                channel = c;
                return;
            }
        }
        ksNotify(KS_NFY_WARN, 0, "DIS observer has no channel");
    } else if (on == 0) {
        if (!channel) {
            ksNotify(KS_NFY_INFO, 0, "Info already turned off");
            return;
        }
        ksDelFunc(channel, KS_CHAN_POSTDRAW_FUNC, drawInfo, nullptr);
        channel = nullptr;
    }
}

void disInfo::drawInfo(void *c, void *)
{
    // Before the module exists, the hook draws nothing.
    if (gDis)
        gDis->info.drawEntInfo(static_cast<ksChannel *>(c));
}

void disInfo::drawEntInfo(ksChannel *chan)
{
    // The width of W stands for the height as well, and lines are 10 units taller: a width of 8
    // gives lines of 18 and a panel of 352 by 162.
    if (charWidth == 0.0f) {
        charWidth = ksGetFontLength("W");
        charHeight = charWidth;
        lineHeight = charHeight + 10.0f;
    }
    disOverlay overlay(chan);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1.0f);
    const float w = kColumns * charWidth, h = kRows * lineHeight;

    glColor3f(0.54901963f, 0.6666667f, 1.0f);
    glRectf(0.0f, 0.0f, w, h);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glVertex2f(w, h);
    glVertex2f(0.0f, h);
    glEnd();

    // The title is measured in the current font before the size is set, then centred one line
    // below the top.
    const float title = ksGetFontLength("DIS Info");
    ksFontSize(10.0f, 10.0f);
    ksFontPos(w / 2 - title / 2, h - lineHeight, 0.0f);
    ksDrawFont("DIS Info");

    // Only the shared record is read here: the copy of the last PDU lives
    // on the application process's heap.
    char line[160];
    // Rows count down from the top, and the first text row is 3: with lines of 18 in a 162 panel,
    // it sits at 108.
    int row = 3;
    auto text = [&](const char *s) {
        ksFontPos(2.0f, h - static_cast<float>(row++) * lineHeight, 0.0f);
        ksDrawFont(s);
    };
    const disInbEntity *e = gDis->view.tetherEntity;
    if (e) {
        snprintf(line, sizeof line, "** tethered entity = %s \n", e->markingText);
        text(line);
        const disEntityTypeRec &t = e->entityType;
        snprintf(line, sizeof line, "              type = %d:%d:%d:%d:%d:%d:%d \n", t.kind, t.domain, t.country,
                 t.category, t.subcategory, t.specific, t.extra);
        text(line);
        snprintf(line, sizeof line, "             force = %d \n", e->force);
        text(line);
        snprintf(line, sizeof line, "          location = (%.1f, %.1f, %.1f) ", e->drPosition[0], e->drPosition[1],
                 e->drPosition[2]);
        text(line);
        // The PDU angles are in radians.
        const double k = 180.0 / M_PI;
        snprintf(line, sizeof line, "       orientation = (%.2f, %.2f, %.2f) deg", e->pduOrientation.psi * k,
                 e->pduOrientation.theta * k, e->pduOrientation.phi * k);
        text(line);
    } else {
        text("** No Attached Entity");
    }
    // Single aligned words, read without a lock.
    snprintf(line, sizeof line, "** number outbound = %d ", gDis->outbEntities.getNum());
    text(line);
    snprintf(line, sizeof line, "** number inbound  = %d ", gDis->inbPlayers.getNum());
    text(line);
    snprintf(line, sizeof line, "** allocated memory= %u", static_cast<unsigned>(ksGetAllocBytes()));
    text(line);
}
