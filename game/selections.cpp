/*
 * Runs the selection screen. configure finds the cockpit panel's five light switches and the
 * tile's windsocks, then builds the eleven overlay boxes, which copy those switch pointers, so the
 * switches must be found first. placePlanesInSelectionScene rebuilds the selection scene from the
 * tile and the six aircraft with their shadows. Each application frame, handleInput maps the
 * pointer to the nearest box, sets the panel lights and updates the choice, and updateAnimations
 * swings the windsocks. In the draw process, mainPostDraw outlines the chosen and hovered aircraft
 * and prints the chosen type's figures; both post-draw steps refresh the aspect and panel offset
 * that handleInput reads.
 */
#include "selections.h"

#include "services.h"

#include "ksbase.h"
#include "ksdlist.h"
#include "ksfx.h"
#include "kskernel.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "prstate.h"
#include "sequence.h"
#include "switch.h"

#include <GL/gl.h>
#include <cstdio>

namespace {

// Places the aircraft and their shadows; made with the one selection
// screen, used only by the application process.
ksPosition *selPos = nullptr;

// The selection scene's aircraft in box order, with where they stand. The
// German ones stand in a row from (55, -40) towards (65, -10), the others
// from (35, -40) towards (50, -5).
struct PlaneStand {
    // Scene object names looked up with ksFindObj; at holds x, y, z, heading, pitch and roll, in
    // the order ksPosVec takes them.
    const char *object;
    const char *shadow;
    const char *prop;
    float at[6];
};
// Row i here, kZarvoPlaneCodes[i], gGame->planes[i] and overlay box i must all name the same
// aircraft, because placement, handleInput and mainPostDraw all use one index for them.
const PlaneStand kStands[6] = {
    {"Fokker", "FokkerShadow", "FokkerProp", {58.333f, -30.0f, 44.75f, 280.0f, 18.0f, 0.0f}},
    {"Skyduke", "SkydukeShadow", "SkydukeProp", {61.667f, -20.0f, 44.55f, 280.0f, 16.0f, 0.0f}},
    {"Albatros", "AlbatrosShadow", "AlbatrosProp", {65.0f, -10.0f, 44.55f, 280.0f, 13.0f, 0.0f}},
    {"Sopwith", "SopwithShadow", "SopwithProp", {40.0f, -28.333f, 44.55f, 280.0f, 18.0f, 0.0f}},
    {"Fe2b", "Fe2bShadow", "Fe2bProp", {45.0f, -16.667f, 44.49f, 280.0f, 0.0f, 0.0f}},
    {"American", "AmericanShadow", "AmericanProp", {50.0f, -5.0f, 44.55f, 280.0f, 18.0f, 0.0f}},
};
// Every shadow lies flat at height 43.1 under its aircraft's x and y, a little below the aircraft
// themselves at about 44.5, facing the same 280 heading with no pitch or roll.
constexpr float kShadowZ = 43.1f;
constexpr float kShadowHeading = 280.0f;

// Boxes 0-5 pick the aircraft of the same row, 6-8 a level, 9 starts and
// 10 quits.
enum { kFirstLevelBox = 6, kStartBox = 9, kQuitBox = 10, kNumBoxes = 11 };
constexpr int kMaxWindsocks = 4;

// Switch values of the panel's lights.
enum { kUnlit = 0, kCurrent = 1, kPointed = 2 };

// The aircraft row of a type code, or -1.
int rowOf(int code)
{
    // A linear search, so a code listed twice answers its first row; an unknown code gives -1, and
    // mainPostDraw then draws neither an outline nor any figures.
    for (int i = 0; i < 6; i++)
        if (kZarvoPlaneCodes[i] == code)
            return i;
    return -1;
}

// The switch node of `obj`'s part `name`, or null when the part is missing
// or is no switch.
pfSwitch *switchPart(ksObject *obj, const char *name)
{
    // A null object or a missing part gives null here instead of a lookup on nothing.
    ksPart *part = obj ? ksFindPart(obj, name, nullptr) : nullptr;
    pfNode *node = part ? ksGetPartPfNode(part) : nullptr;
    // pfIsOfType also accepts node types derived from the switch class.
    return node && pfIsOfType(node, pfGetSwitchClassType()) ? static_cast<pfSwitch *>(node) : nullptr;
}

// One stroke-font text at (x, y).
void text(float x, float y, const char *s)
{
    ksFontPos(x, y, 0.0f);
    ksDrawFont(s);
}

} // namespace

ksSelections::ksSelections(ksChannel *m, ksChannel *c) : cockPitChan(c), mainChan(m)
{
    // selPos is shared by every instance; the destructor deletes it and sets it to null, so an
    // instance built later makes a new one.
    if (!selPos)
        selPos = ksNewPos();
    hovered = 0;
    selection = {ZARVO_FOKKER_D7, 1, 0};
    configure();
}

ksSelections::~ksSelections()
{
    if (selPos)
        ksDelPos(selPos);
    selPos = nullptr;
}

void ksSelections::configure()
{
    selScene = ksFindScene("SelScene");
    ksObject *panel = ksFindObj("CockPitSel");
    // Each panel part name paired with the member that receives its switch.
    struct {
        const char *part;
        pfSwitch **sw;
    } switches[] = {{"cadet", &cadetSw}, {"ace", &aceSw}, {"inv", &invSw}, {"start", &startSw}, {"quit", &quitSw}};
    for (auto &s : switches) {
        *s.sw = switchPart(panel, s.part);
        if (!*s.sw) {
            // A missing switch is reported on stdout and ends the program; the return skips the
            // remaining switches and the boxes.
            printf("Cannot find %s switch. \n", s.part);
            fflush(stdout);
            ksExit(-1);
            return;
        }
        // Every light starts unlit.
        pfSwitchVal(*s.sw, kUnlit);
    }
    initOverlayBoxes();

    // Every windsock of the tile, each once, the first four kept.
    numWindsocks = 0;
    ksObject *tile = ksFindObj("SelectionTile");
    ksPart *part = tile ? ksFindPart(tile, "windsck", nullptr) : nullptr;
    // A continue still runs the loop's step, so parts that are not sequences are skipped and do
    // not count towards the four.
    for (; part && numWindsocks < kMaxWindsocks; part = ksFindPart(tile, "windsck", part)) {
        pfNode *node = ksGetPartPfNode(part);
        if (!node || !pfIsOfType(node, pfGetSeqClassType()))
            continue;
        // Swing mode over the whole sequence (begin 0, end -1) plays the windsock forwards, then
        // backwards.
        pfSeqInterval(static_cast<pfSequence *>(node), PFSEQ_SWING, 0, -1);
        windsocks[numWindsocks++] = node;
    }
}

void ksSelections::initOverlayBoxes()
{
    // Each entry is x0, x1, y0, y1 in overlay units, then the light it drives. Box 6 is level 0
    // (inv), 7 level 1 (cadet), 8 level 2 (ace), because handleInput takes level = box - 6.
    const ksSelectionBox table[kNumBoxes] = {
        {0.06f, 0.325f, 0.43f, 0.55f, nullptr},  {0.41f, 0.69f, 0.41f, 0.58f, nullptr},
        {0.72f, 0.95f, 0.44f, 0.565f, nullptr},  {0.06f, 0.25f, 0.56f, 0.64f, nullptr},
        {0.345f, 0.55f, 0.56f, 0.64f, nullptr},  {0.65f, 0.8f, 0.56f, 0.64f, nullptr},
        {0.4f, 0.6f, 0.115f, 0.165f, invSw},     {0.4f, 0.6f, 0.205f, 0.245f, cadetSw},
        {0.4f, 0.6f, 0.165f, 0.205f, aceSw},     {0.9f, 1.0f, 0.15f, 0.2f, startSw},
        {0.0f, 0.1f, 0.15f, 0.2f, quitSw},
    };
    for (int i = 0; i < kNumBoxes; i++)
        boxes[i] = table[i];
    // Eleven boxes are used out of the array's room of twenty.
    boxCount = kNumBoxes;
}

void ksSelections::placePlanesInSelectionScene()
{
    if (!selScene)
        return;
    // Removal runs from the last object to the first, so the indices still to be removed stay
    // valid.
    for (int i = ksGetSceneNumObj(selScene) - 1; i >= 0; i--)
        ksRemSceneObj(selScene, ksGetSceneObj(selScene, i));
    if (ksObject *tile = ksFindObj("SelectionTile"))
        ksAddSceneObj(selScene, tile);
    for (int i = 0; i < 6; i++) {
        const PlaneStand &s = kStands[i];
        ksObject *plane = ksFindObj(s.object);
        ksObject *shadow = ksFindObj(s.shadow);
        if (plane)
            ksAddSceneObj(selScene, plane);
        if (shadow)
            ksAddSceneObj(selScene, shadow);
        ksPosVec(selPos, s.at[0], s.at[1], s.at[2], s.at[3], s.at[4], s.at[5]);
        ksPos(plane, selPos);
        // The shadow reuses the aircraft's x and y with the fixed shadow height and heading.
        ksPosVec(selPos, s.at[0], s.at[1], kShadowZ, kShadowHeading, 0.0f, 0.0f);
        ksPos(shadow, selPos);
        if (!plane)
            continue;
        // The propeller effect is stored as the aircraft's user data. turnOnProp is empty, so the
        // chosen aircraft's call changes nothing.
        ksUserData(plane, ksFindFx(s.prop));
        if (kZarvoPlaneCodes[i] == selection.planeCode)
            turnOnProp(plane);
    }
}

// The propellers stand still on the selection screen.
void ksSelections::turnOnProp(ksObject *) {}
void ksSelections::turnOffProp(ksObject *) {}

void ksSelections::handleInput(float x, float y, int select, ksUserSelections *out)
{
    // start is cleared on every call, so one click on the start box is reported once.
    selection.start = 0;
    const float a = aspect.load(std::memory_order_relaxed);
    const float c = panelOffset.load(std::memory_order_relaxed);
    // With a = 1.25 and c = 0.125, the pointer (0, 0) maps to (0.5, 0.5) and y = 1 maps to 1.125.
    // py thus spans [-c, a - c], the same range that mainPostDraw's projection uses.
    const float px = (x + 1.0f) * 0.5f;
    const float py = (y + 1.0f) * 0.5f * a - c;

    // All lights go off, then drawCockPitSelections lights the current level and the hovered box
    // is lit as pointed. Pointing at the current level therefore shows it as pointed.
    for (int i = 0; i < boxCount; i++)
        if (boxes[i].sw)
            pfSwitchVal(boxes[i].sw, kUnlit);
    drawCockPitSelections();

    // The nearest centre wins; of two equally near the first.
    float best = 999999.0f;
    // best starts very large and boxes have no distance cut-off, so with any boxes present some
    // box is always hovered, however far the pointer is.
    for (int i = 0; i < boxCount; i++) {
        const float dx = (boxes[i].x0 + boxes[i].x1) * 0.5f - px;
        const float dy = (boxes[i].y0 + boxes[i].y1) * 0.5f - py;
        const float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            hovered = i;
        }
    }
    if (boxes[hovered].sw)
        pfSwitchVal(boxes[hovered].sw, kPointed);

    if (select) {
        // Boxes 0-5 choose the aircraft code, 6-8 the level 0-2, 9 sets start, and 10 ends the
        // program.
        if (hovered < kFirstLevelBox)
            selection.planeCode = kZarvoPlaneCodes[hovered];
        else if (hovered < kStartBox)
            selection.level = hovered - kFirstLevelBox;
        else if (hovered == kStartBox)
            selection.start = 1;
        else if (hovered == kQuitBox)
            ksExit(0);
    }
    // A null out only updates the internal choice.
    if (out)
        *out = selection;
}

void ksSelections::mainPostDraw()
{
    float h = 0.0f, v = 0.0f;
    if (cockPitChan)
        ksGetChanFOV(cockPitChan, &h, &v);
    if (h > 0.0f && v > 0.0f) {
        aspect.store(v / h, std::memory_order_relaxed);
        panelOffset.store((v / h - 1.0f) * 0.5f, std::memory_order_relaxed);
    }
    const float a = aspect.load(std::memory_order_relaxed);
    const float c = panelOffset.load(std::memory_order_relaxed);

    pfPushState();
    // The depth test and the matrix mode are saved so they can be restored at the end; the overlay
    // draws on top with depth testing off.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // x runs 0 to 1 and y from -c to a - c; the boxes and the text use the same units as
    // handleInput.
    glOrtho(0.0, 1.0, -c, a - c, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    pfBasicState();
    pfDisable(PFENABLE_TEXTURE);

    // The application process moves these on; a value read half-way is
    // still one of the boxes.
    const int row = rowOf(selection.planeCode);
    const int over = hovered;
    if (row >= 0) {
        glColor3f(0.0f, 1.0f, 0.0f);
        drawOverlayBoxes(row);
    }
    // Only aircraft boxes get a hover outline; the level, start and quit boxes are shown by their
    // lights instead.
    if (over >= 0 && over < kFirstLevelBox) {
        glColor3f(1.0f, 0.0f, 0.0f);
        drawOverlayBoxes(over);
    }

    if (row >= 0) {
        const ksPlaneTypeRecord &p = gGame->planes[row];
        char buf[64];
        ksFontSize(0.0175f, 0.025f);
        glColor3f(0.0f, 0.39f, 0.78f);
        text(0.06f, 0.7305f, " maxspeed");
        text(0.06f, 0.711f, " range");
        text(0.06f, 0.6915f, " ammo");
        text(0.06f, 0.672f, " agility");
        glColor3f(1.0f, 0.0f, 0.0f);
        text(0.06f, 0.75975f, p.name);
        // topSpeed is scaled by 2.23693629205 and truncated, so 50 prints " 111 mph".
        snprintf(buf, sizeof buf, "%3d mph", static_cast<int>(p.topSpeed * 2.23693629205));
        text(0.21f, 0.7305f, buf);
        snprintf(buf, sizeof buf, "%3d miles", static_cast<int>(p.range));
        text(0.21f, 0.711f, buf);
        snprintf(buf, sizeof buf, "%3d rounds", p.rounds);
        text(0.21f, 0.6915f, buf);
        // Agility 0.75 prints " 75 %"; %% writes a literal percent sign.
        snprintf(buf, sizeof buf, "%3d %%", static_cast<int>(p.agility * 100.0f));
        text(0.21f, 0.672f, buf);
    }

    // The state is restored in the reverse order of saving, ending with the caller's matrix mode
    // and depth test.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(mode));
    if (depth)
        glEnable(GL_DEPTH_TEST);
    pfPopState();
}

void ksSelections::cockPitPostDraw()
{
    float h = 0.0f, v = 0.0f;
    if (cockPitChan)
        ksGetChanFOV(cockPitChan, &h, &v);
    // A channel without a field of view keeps the last proportions.
    if (h > 0.0f && v > 0.0f) {
        aspect.store(v / h, std::memory_order_relaxed);
        panelOffset.store((v / h - 1.0f) * 0.5f, std::memory_order_relaxed);
    }
}

void ksSelections::drawOverlayBoxes(int box)
{
    // An index outside the boxes draws nothing.
    if (box < 0 || box >= boxCount)
        return;
    const ksSelectionBox &b = boxes[box];
    drawBox(b.x0, b.y0, b.x1, b.y1);
}

void ksSelections::drawCockPitSelections()
{
    const int level = selection.level;
    // Only levels 0 to 2 light a switch; any other level leaves all three unlit.
    if (level >= 0 && level <= 2 && boxes[kFirstLevelBox + level].sw)
        pfSwitchVal(boxes[kFirstLevelBox + level].sw, kCurrent);
}

void ksSelections::drawCockPitOverlayBoxes()
{
    const int level = selection.level;
    if (level >= 0 && level <= 2)
        drawOverlayBoxes(kFirstLevelBox + level);
}

void ksSelections::drawBox(float x0, float y0, float x1, float y1)
{
    // The outline uses the current colour, as a closed loop through the four corners.
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
}

void ksSelections::updateAnimations(double r)
{
    if (numWindsocks <= 0)
        return;
    auto *first = static_cast<pfSequence *>(windsocks[0]);
    // The first windsock's time drifts by (r - 0.5) x frameTime; with r = 0.9 and frameTime 0.02
    // it grows by 0.008. It is then held between 0.1 and 0.4, and every windsock gets that one
    // time, so all of them move together.
    double t = pfGetSeqTime(first, 0) + (r - 0.5) * gGame->frameTime;
    if (t > 0.4)
        t = 0.4;
    else if (t <= 0.1)
        t = 0.1;
    for (int i = 0; i < numWindsocks; i++)
        pfSeqTime(static_cast<pfSequence *>(windsocks[i]), -1, t);
}
