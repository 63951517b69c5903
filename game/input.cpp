// The controller's input: the window's and the Flybox's each frame, the
// selection screen's clicks, the keys.
#include "zarvo.h"

#include "airplane.h"
#include "bombs.h"
#include "cockpit.h"
#include "flybox.h"
#include "guns.h"
#include "prmem.h"
#include "terrain.h"
#include "train.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Keys of the framework's window input: the space bar comes as its
// character, the function keys in a row from F1.
constexpr int kKeySpace = ' ';
constexpr int kKeyF1 = KS_KEY_F1;
constexpr int kKeyF2 = KS_KEY_F1 + 1;
constexpr int kKeyF3 = KS_KEY_F1 + 2;
constexpr int kKeyF5 = KS_KEY_F1 + 4;
constexpr int kKeyF6 = KS_KEY_F1 + 5;
constexpr int kKeyF9 = KS_KEY_F1 + 8;
constexpr int kKeyF10 = KS_KEY_F1 + 9;

// The left-button event count last seen on the selection screen.
int lastLeftEvents = 0;

// The gun trigger and the bomb release: each request holds for a while
// after the last one (the guns and bombs keep the time).
void triggerGuns(zarvo *game)
{
    if (game->gunPair) {
        game->gunPair->trigger = 1;
        game->gunPair->triggerTime = game->now;
    }
}

void releaseBomb(zarvo *game)
{
    if (game->bombs) {
        game->bombs->release = 1;
        game->bombs->releaseTime = game->now;
    }
}

} // namespace

void zarvo::inputCb(int key, ksInputStruct *in)
{
    if (key > 0)
        handleKey(key);
    input = *in;
    if (gameState == ZARVO_SELECTION) {
        if (in->flyboxPresent && in->flybox) {
            const FlyboxSample *fb = in->flybox;
            selScreen->handleInput(fb->x, fb->y, fb->trigger, &selection);
            if (fb->trigger && fb->buttons[6] && fb->buttons[7])
                ksExit(0);
            if (fb->buttons[0] != lastButton1) {
                selectGameParams();
                lastButton1 = fb->buttons[0];
            }
        } else {
            ksMouse &m = in->mouse;
            int click = 0;
            if (m.leftEvents != lastLeftEvents) {
                lastLeftEvents = m.leftEvents;
                click = m.left ? 1 : 0;
            }
            // The pointer's pixels count from the window's own corner (the
            // window input's), so the viewport is placed from 0, not from
            // where the window stands on the screen.
            int x0 = 0, x1 = 1, y0 = 0, y1 = 1;
            ksGetWinSize(ksGetChanWin(mainChan), &x0, &x1, &y0, &y1);
            float l, r, b, t;
            ksGetChanViewport(mainChan, &l, &r, &b, &t);
            const float L = (x1 - x0) * l, R = (x1 - x0) * r;
            const float B = (y1 - y0) * b, T = (y1 - y0) * t;
            m.nx = R > L ? 2.0f * (m.x - L) / (R - L) - 1.0f : 0.0f;
            m.ny = T > B ? 2.0f * (m.y - B) / (T - B) - 1.0f : 0.0f;
            selScreen->handleInput(m.nx, m.ny, click, &selection);
        }
        if (selection.start)
            playGame();
        return;
    }
    if (gameState != ZARVO_PLAY)
        return;
    if (in->flyboxPresent && in->flybox) {
        const FlyboxSample *fb = in->flybox;
        const int b1 = fb->buttons[0], b7 = fb->buttons[6], b8 = fb->buttons[7];
        if (fb->trigger && b7 && b8)
            ksExit(0);
        if (b7 && b8)
            resetMotionModels();
        if (fb->trigger)
            triggerGuns(this);
        if (b7) {
            if (!lastButton7)
                toggleWindowLayout();
            lastButton7 = 1;
        } else {
            lastButton7 = 0;
        }
        if (b8) {
            if (!lastButton8)
                releaseBomb(this);
            lastButton8 = 1;
        } else {
            lastButton8 = 0;
        }
        if (b1 != lastButton1) {
            selectGameParams();
            lastButton1 = b1;
        }
    } else if (playButton(ZARVO_MOUSE_MIDDLE, in->mouse.middle)) {
        triggerGuns(this);
    }
}

bool zarvo::playButton(int button, int down)
{
    if (!down) {
        heldIntoPlay &= ~button;
        return false;
    }
    return !(heldIntoPlay & button);
}

namespace {

// Reads a property as a whole number and sets it to 1 when that is 0,
// else to 0; gives what it set.
template <class T> int toggleProp(T *obj, int prop)
{
    const int on = static_cast<int>(ksGetProp(obj, prop)) == 0 ? 1 : 0;
    ksProp(obj, prop, static_cast<float>(on));
    return on;
}

void toggleGfx(int prop)
{
    if (ksGfx *gfx = ksGetGfx(0))
        toggleProp(gfx, prop);
}

// The appearance bits of train car 1 and of the player's aircraft.
void showAppearance(zarvo *game, unsigned mask, unsigned bits)
{
    ksTrainCar *car = game->train ? game->train->getTrainCar(12) : nullptr;
    if (car && car->object)
        ksDISAppearance(car->object, mask, bits);
    if (gUserPlane && gUserPlane->model)
        ksDISAppearance(gUserPlane->model, mask, bits);
}

} // namespace

void zarvo::handleKey(int key)
{
    if (gameState == ZARVO_SELECTION) {
        if (key == kKeyF9)
            playGame();
        return;
    }
    ksApp::handleKey(key);
    const bool debug = getenv("DEBUG_KEYS") != nullptr;
    switch (key) {
    case kKeySpace:
        releaseBomb(this);
        break;
    case ',':
        if (debug)
            showAppearance(this, ZARVO_APP_DAMAGE_AND_POWER, ZARVO_APP_POWER);
        break;
    case '.':
        if (debug)
            showAppearance(this, ZARVO_APP_DAMAGE, ZARVO_APP_DESTROYED);
        break;
    case '/':
        if (debug && bridge)
            bridge->explodeSection(24);
        break;
    case 'F':
    case 'f':
        if (debug)
            toggleGfx(KS_GFX_FOG);
        break;
    case 'L':
    case 'l':
        if (debug)
            toggleGfx(KS_GFX_LIGHTING);
        break;
    case 'T':
    case 't':
        if (debug)
            toggleGfx(KS_GFX_TEXTURE);
        break;
    case 'm':
        if (debug && gUserPlane)
            gUserPlane->diveAndExplode();
        break;
    case kKeyF1:
        toggleWindowLayout();
        break;
    case kKeyF2:
        if (debug) {
            if (viewDistance == 1.0f)
                viewDistance = 5.0f;
            else if (viewDistance == 5.0f)
                viewDistance = 10.0f;
            else if (viewDistance == 10.0f)
                viewDistance = 15.0f;
            else if (viewDistance == 15.0f)
                viewDistance = 20.0f;
            else
                viewDistance = 1.0f;
        }
        changeWindowLayout(windowLayout);
        break;
    case kKeyF3:
        if (cockPit)
            cockPit->toggleMap();
        break;
    case kKeyF5:
        toggleProp(ksGetDIS(), KSDIS_MARKINGS);
        break;
    case kKeyF6:
        if (debug && mainScene) {
            if (FILE *out = fopen("scene.out", "w")) {
                pfPrint(ksGetScenePfScene(mainScene), 48, 3, out);
                fclose(out);
            }
        }
        break;
    case kKeyF9:
        selectGameParams();
        break;
    case kKeyF10:
        if (debug) {
            if (toggleProp(ksGetDIS(), KSDIS_SEND_GATE))
                printf("Ticking entities. \n");
            else
                printf("Not ticking entities. \n");
            fflush(stdout);
        }
        break;
    default:
        break;
    }
}
