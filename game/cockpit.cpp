// The cockpit: the needles and the throttle follow the player's aircraft in
// the application process; the texts and the map are drawn over the panel
// in the draw process, from the head-up records alone.
#include "cockpit.h"

#include "airplane.h"
#include "services.h"

#include "ksbase.h"
#include "ksdlist.h"
#include "kskernel.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prstate.h"
#include "prxform.h"
#include "sequence.h"
#include "statetok.h"
#include "switch.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdio>

namespace {

// The map's extent in world units, and its place on the cockpit channel
// (fractions of the channel from its lower left corner).
constexpr float kMapLeft = -4600.0f, kMapRight = 4500.0f, kMapBottom = -3800.0f, kMapTop = 4500.0f;
constexpr float kMapX0 = 0.735f, kMapX1 = 0.973f, kMapY0 = 0.651f, kMapY1 = 0.956f;

constexpr float kLabel[3] = {0.08627451f, 0.31764707f, 0.1254902f};
constexpr float kCount[3] = {0.0f, 0.5882353f, 0.5882353f};
constexpr float kRed[3] = {1.0f, 0.0f, 0.0f};

// Readings this small would keep a needle shivering at its stop.
float settled(float v)
{
    return v < 0.001f ? 0.0f : v;
}

void drawText(const float *colour, float w, float h, float x, float y, const char *text)
{
    glColor3fv(colour);
    ksFontSize(w, h);
    ksFontPos(x, y, 0.0f);
    ksDrawFont(text);
}

void drawCount(const float *colour, float w, float h, float x, float y, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    drawText(colour, w, h, x, y, text);
}

} // namespace

ksCockPit::ksCockPit(ksChannel *m, ksChannel *c) : mainChan(m), cockPitChan(c)
{
    scratch = ksNewPos();
    configure();
}

ksCockPit::~ksCockPit()
{
    if (scratch)
        ksDelPos(scratch);
}

void ksCockPit::configure()
{
    cockPit = ksFindObj("CockPit");
    if (!cockPit) {
        printf("Cannot find cockpit! \n");
        fflush(stdout);
        ksExit(-1);
        return;
    }
    // The propeller ahead of the panel never turns in the cockpit.
    if (ksPart *prop = ksFindPartOccurance(cockPit, "oneprop", 0))
        if (pfNode *node = ksGetPartPfNode(prop))
            pfSeqMode(static_cast<pfSequence *>(node), PFSEQ_STOP);
    engineNeedle = ksFindPartOccurance(cockPit, "engine", 0);
    speedNeedle = ksFindPartOccurance(cockPit, "speed", 0);
    fuelNeedle = ksFindPartOccurance(cockPit, "fuel", 0);
    thrustLever = ksFindPartOccurance(cockPit, "thrust", 0);

    ksObject *board = ksFindObj("CockPitMap");
    if (!board) {
        printf("Cannot find cockpit map! \n");
        fflush(stdout);
        ksExit(-1);
        return;
    }
    ksPart *part = ksFindPartOccurance(board, "map", 0);
    pfNode *node = part ? ksGetPartPfNode(part) : nullptr;
    if (!node) {
        printf("Cannot find HUD map in cockpit. \n");
        fflush(stdout);
        ksExit(-1);
        return;
    }
    mapSwitch = static_cast<pfSwitch *>(node);
    pfSwitchVal(mapSwitch, PFSWITCH_ON);
}

void ksCockPit::updateInstruments(double r)
{
    if (!gUserPlane || !gUserPlane->planeParams)
        return;
    const ksPlaneParameters &pp = *gUserPlane->planeParams;
    // The needles tremble upwards with the airspeed.
    const float shake = pp.speedFactor * static_cast<float>(r * 10.0);

    ksPosVec(scratch, 0.0f, 0.0f, settled(pp.throttle * 0.11f), 0.0f, 0.0f, 0.0f);
    ksPos(thrustLever, scratch);

    ksPosVec(scratch, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, settled((1.0f - pp.damage) * 216.0f + shake));
    ksPos(engineNeedle, scratch);

    ksPosVec(scratch, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, settled(std::min(pp.speedFactor * 272.0f + shake, 272.0f)));
    ksPos(speedNeedle, scratch);

    ksPosVec(scratch, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, settled(pp.fuel * 180.0f + shake));
    ksPos(fuelNeedle, scratch);
}

void ksCockPit::rattleCockPit(double, float x, float y)
{
    ksPosVec(scratch, x, y, 0.0f, 0.0f, 0.0f, 0.0f);
    ksPos(cockPit, scratch);
}

void ksCockPit::toggleMap()
{
    if (!mapSwitch)
        return;
    pfSwitchVal(mapSwitch, pfGetSwitchVal(mapSwitch) == PFSWITCH_ON ? PFSWITCH_OFF : PFSWITCH_ON);
}

void ksCockPit::postDraw()
{
    // The draw side's copies of the records, which the I/O map refreshes
    // each frame; the application's own buffers are never read here.
    if (!hud)
        hud = static_cast<zarvoMpBuf *>(ksGetIODev("mpbuf", KS_IOBUF_SECOND));
    if (!map)
        map = static_cast<zarvoMapMpBuf *>(ksGetIODev("mapmpbuf", KS_IOBUF_SECOND));
    if (!hud || !map || !cockPitChan)
        return;

    float hfov = 0.0f, vfov = 0.0f;
    ksGetChanFOV(cockPitChan, &hfov, &vfov);
    const float a = hfov != 0.0f ? vfov / hfov : 1.0f;
    const float c = (a - 1.0f) * 0.5f;

    pfPushState();
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    pfPushMatrix();
    pfBasicState();
    pfDisable(PFENABLE_TEXTURE);

    // The panel: one unit wide, centred on the channel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, -c, a - c, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    textOffset[0] = hud->rattleX;
    textOffset[1] = hud->rattleY;
    const float dx = textOffset[0], dy = textOffset[1];
    // Each label over its count, on the panel's light placards, large
    // enough to read at 1024 pixels across.
    drawText(kLabel, 0.011f, 0.016f, 0.07f + dx, 0.232f + dy, "AMMO");
    drawCount(kCount, 0.0154f, 0.022f, 0.07f + dx, 0.203f + dy, hud->rounds);
    drawText(kLabel, 0.011f, 0.016f, 0.07f + dx, 0.178f + dy, "BOMBS");
    drawCount(kCount, 0.0154f, 0.022f, 0.07f + dx, 0.149f + dy, hud->bombs);
    drawText(kRed, 0.011f, 0.016f, 0.47f + dx, 0.232f + dy, "SCORE");
    drawCount(kRed, 0.0196f, 0.028f, 0.47f + dx, 0.198f + dy, hud->score);

    // The map's viewport, in pixels of the channel's window.
    int left = 0, right = 0, bottom = 0, top = 0;
    ksGetWinSize(ksGetChanWin(cockPitChan), &left, &right, &bottom, &top);
    float vl = 0.0f, vr = 1.0f, vb = 0.0f, vt = 1.0f;
    ksGetChanViewport(cockPitChan, &vl, &vr, &vb, &vt);
    const float L = left + (right - left) * vl, R = left + (right - left) * vr;
    const float B = bottom + (top - bottom) * vb, T = bottom + (top - bottom) * vt;
    const int x0 = static_cast<int>((L - left) + (R - L) * kMapX0);
    const int x1 = static_cast<int>((L - left) + (R - L) * kMapX1);
    const int y0 = static_cast<int>((B - bottom) + (T - B) * kMapY0);
    const int y1 = static_cast<int>((B - bottom) + (T - B) * kMapY1);
    glViewport(x0, y0, x1 - x0, y1 - y0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(kMapLeft, kMapRight, kMapBottom, kMapTop, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The record comes from another process: a count outside the tables
    // is never taken as a number of entries.
    const float *plane = map->plane;
    glColor3f(1.0f, 0.0f, 0.0f);
    drawPlane(plane[0], plane[1], plane[2], plane[3]);
    glColor3f(0.0f, 1.0f, 1.0f);
    drawTrain(map->train[0], map->train[1], map->train[2]);
    const int enemies = std::clamp(static_cast<int>(map->enemyCount), 0, static_cast<int>(ZARVO_MAP_ENTRIES));
    for (int i = 0; i < enemies; i++) {
        if (map->enemyZ[i] > plane[2])
            glColor3f(1.0f, 0.49803922f, 0.0f);
        else
            glColor3f(0.0f, 1.0f, 0.0f);
        drawPlane(map->enemyX[i], map->enemyY[i], map->enemyZ[i], map->enemyH[i]);
    }
    const int friends = std::clamp(static_cast<int>(map->friendCount), 0, static_cast<int>(ZARVO_MAP_ENTRIES));
    for (int i = 0; i < friends; i++) {
        if (map->friendZ[i] > plane[2])
            glColor3f(0.5f, 0.5f, 0.0f);
        else
            glColor3f(0.0f, 0.5f, 0.0f);
        drawPlane(map->friendX[i], map->friendY[i], map->friendZ[i], map->friendH[i]);
    }

    // The channel's own viewport and projection back for whatever the
    // draw does after this callback.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (depth)
        glEnable(GL_DEPTH_TEST);
    pfPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    pfPopState();
}

void ksCockPit::drawPlane(float x, float y, float z, float heading)
{
    static const float kShape[12][2] = {{1.0f, 1.0f},     {0.8f, 0.5f},    {0.15f, 0.5f},    {0.15f, -0.5f},
                                        {0.45f, -0.5f},   {0.45f, -0.75f}, {-0.45f, -0.75f}, {-0.45f, -0.5f},
                                        {-0.15f, -0.5f},  {-0.15f, 0.5f},  {-0.8f, 0.5f},    {-1.0f, 1.0f}};
    // Higher aircraft look larger.
    const float s = 150.0f * (z / 500.0f + 1.0f);
    pfPushMatrix();
    pfTranslate(x, y, 0.0f);
    pfRotate(2, heading);
    pfScale(s, s, s);
    glBegin(GL_LINE_LOOP);
    for (const auto &p : kShape)
        glVertex2f(p[0], p[1]);
    glEnd();
    pfPopMatrix();
}

void ksCockPit::drawTrain(float x, float y, float heading)
{
    static const float kShape[9][2] = {{0.0f, 1.0f},  {0.25f, 0.75f},  {0.25f, -0.5f},   {0.5f, -0.5f},  {0.5f, -1.0f},
                                       {-0.5f, -1.0f}, {-0.5f, -0.5f}, {-0.25f, -0.5f}, {-0.25f, 0.75f}};
    pfPushMatrix();
    pfTranslate(x, y, 0.0f);
    pfRotate(2, heading);
    pfScale(200.0f, 200.0f, 200.0f);
    glBegin(GL_LINE_LOOP);
    for (const auto &p : kShape)
        glVertex2f(p[0], p[1]);
    glEnd();
    pfPopMatrix();
}

void ksCockPit::drawBox(float x0, float y0, float x1, float y1)
{
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
}
