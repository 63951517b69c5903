// The controller's views: the window layouts, the cockpit on and off, the
// observer's tethers, and what is drawn after the main and cockpit
// channels.
#include "zarvo.h"
#include "airplane.h"
#include "cockpit.h"
#include "pfscene.h"
#include "prstate.h"
#include "train.h"

#include <GL/gl.h>

namespace {

// pfClear's colour flag.
constexpr int kClearColour = 0x1;

} // namespace

void zarvo::changeWindowLayout(int layout)
{
    // Stored before the switch because mainFixedOn reads it: layout 0 hides the user's aircraft.
    windowLayout = layout;
    switch (layout) {
    case ZARVO_COCKPIT:
        cockPitSelOff();
        mainFixedOn(nullptr);
        cockPitOn();
        break;
    case ZARVO_FOLLOW:
        cockPitSelOff();
        cockPitOff();
        mainFollowOn(nullptr);
        break;
    case ZARVO_TRAIN: {
        cockPitSelOff();
        cockPitOff();
        // The engine is car 10. With no train or no such car, the observer keeps its previous
        // tether while the layout still reads train.
        ksTrainCar *engine = train ? train->getTrainCar(10) : nullptr;
        if (engine)
            mainFixedOn(engine->player);
        break;
    }
    case ZARVO_CRASH:
        cockPitSelOff();
        cockPitOff();
        mainDieFollowOn();
        break;
    case ZARVO_SELECT:
        cockPitOff();
        selOn();
        cockPitSelOn();
        break;
    default:
        break;
    }
}

void zarvo::toggleWindowLayout()
{
    // Cycles cockpit, follow and train: 0 becomes 1 and 1 becomes 2. Train (2), crash (3), select
    // (4) and any negative value become cockpit.
    changeWindowLayout(windowLayout >= ZARVO_TRAIN || windowLayout < 0 ? ZARVO_COCKPIT : windowLayout + 1);
}

void zarvo::showPlane()
{
    // The flag stops repeated switching and is set even without an onoff switch.
    if (!onoffShown) {
        onoffShown = 1;
        if (onoff)
            pfSwitchVal(onoff, PFSWITCH_ON);
    }
}

void zarvo::hidePlane()
{
    onoffShown = 0;
    if (onoff)
        pfSwitchVal(onoff, PFSWITCH_OFF);
}

void zarvo::selOn()
{
    // Positions here are x, y, z, heading, pitch and roll.
    ksProp(mainObserv, KS_OBS_TETHER, 0.0f);
    ksPosVec(gamePos, 95.0f, -37.0f, 55.0f, 65.0f, -15.5f, 0.0f);
    ksPos(mainObserv, gamePos);
    ksObservScene(mainObserv, selScene);
    ksUpdate(mainObserv);
}

void zarvo::cockPitSelOff()
{
    if (!cockPitObserv)
        return;
    ksProp(cockPitObserv, KS_OBS_STATE, 0.0f);
    ksUpdate(cockPitObserv);
}

void zarvo::cockPitSelOn()
{
    if (!cockPitObserv)
        return;
    ksProp(cockPitObserv, KS_OBS_STATE, 1.0f);
    ksProp(cockPitObserv, KS_OBS_TETHER, 0.0f);
    ksPosVec(gamePos, 0.0f, -1.54f, 0.51f, 0.0f, 0.0f, 0.0f);
    ksPos(cockPitObserv, gamePos);
    ksObservScene(cockPitObserv, selCockPitScene);
    ksUpdate(cockPitObserv);
}

void zarvo::cockPitOff()
{
    if (cockPitObserv) {
        ksProp(cockPitObserv, KS_OBS_STATE, 0.0f);
        ksUpdate(cockPitObserv);
    }
    // Runs even without the cockpit observer: the main channel gets back the full viewport that
    // postConfig read.
    ksChanViewport(mainChan, mainViewport[0], mainViewport[1], mainViewport[2], mainViewport[3]);
    ksChanFOV(mainChan, 45.0f, -1.0f);
}

void zarvo::cockPitOn()
{
    if (cockPitObserv) {
        ksProp(cockPitObserv, KS_OBS_STATE, 1.0f);
        ksProp(cockPitObserv, KS_OBS_TETHER, 1.0f);
        ksPosVec(gamePos, 0.0f, -1.54f, 0.51f, 0.0f, 0.0f, 0.0f);
        ksPos(cockPitObserv, gamePos);
        ksObservScene(cockPitObserv, mainCockPitScene);
        ksUpdate(cockPitObserv);
    }
    // Raises the bottom edge by 17% of the height, leaving a strip for the panel: with bottom 0
    // and top 1, b is 0.17.
    const float b = mainViewport[2] + 0.17f * (mainViewport[3] - mainViewport[2]);
    ksChanViewport(mainChan, mainViewport[0], mainViewport[1], b, mainViewport[3]);
    ksChanFOV(mainChan, 45.0f, -1.0f);
}

void zarvo::mainFixedOn(ksPlayer *p)
{
    showPlane();
    ksProp(mainObserv, KS_OBS_TETHER, 4.0f);
    ksProp(mainObserv, KS_OBS_TETHER_COORD, 1.0f);
    if (p) {
        // While trainTetherPending is set, the engine view uses y offset 25 and heading -150.
        // Otherwise it uses y offset -55 and heading 0.
        const float d = trainTetherPending ? 25.0f : -55.0f;
        const float h = trainTetherPending ? -150.0f : 0.0f;
        ksPosVec(gamePos, -20.0f, d, 8.0f, h, -5.0f, 0.0f);
        ksObservTetherPos(mainObserv, gamePos);
        ksObservPlyr(mainObserv, p);
    } else if (gUserPlane) {
        if (windowLayout <= 0)
            hidePlane();
        // With neither a player nor gUserPlane, the observer keeps its previous player.
        const float *eye = gUserPlane->further;
        ksPosVec(gamePos, eye[0], eye[1], eye[2], 0.0f, 0.0f, 0.0f);
        ksObservTetherPos(mainObserv, gamePos);
        ksObservPlyr(mainObserv, gUserPlane->player);
    }
    ksObservScene(mainObserv, mainScene);
    ksUpdate(mainObserv);
}

void zarvo::mainFollowOn(ksPlayer *p)
{
    showPlane();
    ksProp(mainObserv, KS_OBS_TETHER, 2.0f);
    ksProp(mainObserv, KS_OBS_TETHER_COORD, 1.0f);
    if (p) {
        ksObservPlyr(mainObserv, p);
        // viewDistance 5 gives a y offset of -75.
        ksObservTetherOffset(mainObserv, -15.0f, -15.0f * viewDistance, 10.0f);
    } else if (gUserPlane) {
        ksObservPlyr(mainObserv, gUserPlane->player);
        // Uses the selected type's follow offset, so playGame must have set curPlane.
        const float *o = planes[curPlane].followView;
        ksObservTetherOffset(mainObserv, o[0], o[1], o[2]);
    }
    ksProp(mainObserv, KS_OBS_FOLLOW_ENTRIES, 50.0f);
    ksProp(mainObserv, KS_OBS_FOLLOW_LAG, 0.2f);
    ksObservScene(mainObserv, mainScene);
    ksUpdate(mainObserv);
}

void zarvo::mainSpinOn(ksPlayer *p)
{
    showPlane();
    ksProp(mainObserv, KS_OBS_TETHER, 3.0f);
    ksProp(mainObserv, KS_OBS_SPIN_DELTA, 0.1f);
    if (p) {
        // viewDistance 5 gives a radius of 300 for other players and 100 for the user's aircraft.
        ksProp(mainObserv, KS_OBS_SPIN_RADIUS, viewDistance * 60.0f);
        ksProp(mainObserv, KS_OBS_SPIN_ELEV, 50.0f);
        ksObservPlyr(mainObserv, p);
    } else if (gUserPlane) {
        ksProp(mainObserv, KS_OBS_SPIN_RADIUS, viewDistance * 20.0f);
        ksProp(mainObserv, KS_OBS_SPIN_ELEV, 10.0f);
        ksObservPlyr(mainObserv, gUserPlane->player);
    }
    ksObservScene(mainObserv, mainScene);
    ksUpdate(mainObserv);
}

void zarvo::mainDieFollowOn()
{
    showPlane();
    ksProp(mainObserv, KS_OBS_TETHER, 3.0f);
    ksProp(mainObserv, KS_OBS_SPIN_RADIUS, 30.0f);
    ksProp(mainObserv, KS_OBS_SPIN_DELTA, 0.75f);
    ksProp(mainObserv, KS_OBS_SPIN_ELEV, 10.0f);
    if (gUserPlane)
        ksObservPlyr(mainObserv, gUserPlane->player);
    ksObservScene(mainObserv, mainScene);
    ksUpdate(mainObserv);
}

void zarvo::tetherTrainBack()
{
    // This runs once per reset. Outside the train layout only the flag clears, and the next engine
    // view uses the y offset of -55.
    if (!trainTetherPending)
        return;
    trainTetherPending = 0;
    if (windowLayout == ZARVO_TRAIN) {
        ksPosVec(gamePos, -50.0f, -60.0f, 8.0f, -50.0f, -10.0f, 0.0f);
        ksObservTetherPos(mainObserv, gamePos);
        ksUpdate(mainObserv);
    }
}

// ------------------------------------------------------------ drawing

void zarvo::mainPostDrawCb(void *, void *)
{
    // The arguments are ignored; gApp supplies the controller.
    gApp->mainPostDraw();
}

void zarvo::cockPitPostDrawCb(void *, void *)
{
    gApp->cockPitPostDraw();
}

void zarvo::mainPostDraw()
{
    // Fetched in the draw process, before the state test, so it is also cached during selection.
    if (!mpbufDraw)
        mpbufDraw = static_cast<zarvoMpBuf *>(ksGetIODev("mpbuf", KS_IOBUF_SECOND));
    if (gameState != ZARVO_PLAY) {
        selScreen->mainPostDraw();
        return;
    }
    if (!mpbufDraw)
        return;
    // The state and matrix are saved so the clear leaves the scene untouched. Depth testing
    // returns only if it was on.
    pfPushState();
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    pfPushIdentMatrix();
    pfBasicState();
    pfDisable(PFENABLE_TEXTURE);
    // Under water the view turns blue; an explosion flickers it orange.
    if (mpbufDraw->status == 3) {
        pfVec4 colour(0.0f, 30.0f / 255.0f, 80.0f / 255.0f, 1.0f);
        pfClear(kClearColour, &colour);
    } else if (mpbufDraw->status == 4) {
        // status is flightState from updateFrame, and r is that frame's drand48 value: r = 0.5
        // clears to (0.5, 0.25, 0).
        const float r = static_cast<float>(randomValue.load());
        pfVec4 colour(1.0f * r, 0.5f * r, 0.0f * r, 1.0f);
        pfClear(kClearColour, &colour);
    }
    if (depth)
        glEnable(GL_DEPTH_TEST);
    pfPopMatrix();
    pfPopState();
}

void zarvo::cockPitPostDraw()
{
    if (gameState == ZARVO_PLAY) {
        cockPit->postDraw();
    } else {
        selScreen->cockPitPostDraw();
        // Lets updateFrame start the selection song.
        songAllowed.store(1);
    }
}
