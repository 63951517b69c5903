// Sound scenes: sounds grouped under one scene node. Before configuration
// a scene only collects the names of its sounds.
#include "tnimage.h"
#include "tnsound.h"

#include "ksbase.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// Every scene made by tnNewScene is kept here; delMember takes it out again. initScene creates the
// list once, with 10 as its starting size.
s_tnList *scenes;
// Stage of the scene class: 0 until initScene runs, 1 once the scan class and keyword are
// registered, and 2 from the start of configAllScene. tnNewScene and tnAddSceneSnd both branch on
// the value 2.
int sceneState;
// The scene made by the latest "scene" line. "sound" keywords that follow add their names to it.
// It is stored even when it is null, and then scanSound ignores those keywords.
s_tnScene *scanScene;

s_tnScene *scn(void *object)
{
    return static_cast<s_tnScene *>(object);
}

// Copies at most 255 characters and adds a terminator, so longer text is cut short. It returns
// null when allocation fails. The caller owns the copy and frees it with _tnFree.
char *copyText(const char *text)
{
    const size_t n = strnlen(text, 255);
    char *c = static_cast<char *>(_tnMalloc(static_cast<int>(n + 1)));
    if (c) {
        memcpy(c, text, n);
        c[n] = '\0';
    }
    return c;
}

// Frees each name string, then empties the list. The list itself stays usable and is deleted only
// in delMember.
void freeNames(s_tnScene *s)
{
    for (int i = 0; i < _tnGetNum(s->names); i++)
        _tnFree(s->names->items[i]);
    _tnReset(s->names);
}

// ------------------------------------------------------------ members

void propMember(void *, int, float) {}
// Scenes have no numeric properties, so reading any token gives -1.
float getPropMember(void *, int) { return -1.0f; }

// Fills dst's sound list with the same sound pointers src holds; the recorded names are not
// copied. The d != s guard stops a self-copy from emptying the list it is reading from. Scene
// nodes are copied only when both scenes have one.
void copyMember(void *dst, void *src)
{
    s_tnScene *d = scn(dst);
    const s_tnScene *s = scn(src);
    _tnCopyCommonData(d, s);
    if (d != s) {
        _tnReset(d->sounds);
        for (int i = 0; i < _tnGetNum(s->sounds); i++)
            _tnAdd(d->sounds, s->sounds->items[i]);
    }
    if (d->snode && s->snode)
        tnCopy(d->snode, s->snode);
}

// Prints the scene name and then the name of each sound that has been attached. Names recorded
// before configuration are not shown.
void printMember(const char *in, void *o)
{
    const s_tnScene *s = scn(o);
    printf("\n%sScene : %s\n", in, s->common.name);
    if (_tnGetNum(s->sounds) == 0) {
        printf("%sNo Sound Objects in scene\n", in);
    } else {
        printf("%sSound Objects :\n", in);
        for (int i = 0; i < s->sounds->count; i++)
            printf("%s    %s\n", in, static_cast<s_tnCommon *>(s->sounds->items[i])->name);
    }
    fflush(stdout);
}

// Does nothing when the scene is not in the list, so a second delete of the same scene has no
// effect. After that, the names, both lists, the scene node and the record are freed in turn.
void delMember(void *o)
{
    s_tnScene *s = scn(o);
    if (_tnRemove(scenes, s) < 0)
        return;
    _tnForgetObject(s);
    freeNames(s);
    _tnDelList(s->names);
    _tnDelList(s->sounds);
    if (s->snode)
        tnDelete(s->snode);
    _tnFreeObject(s);
}

// The class line's arguments go to _tnScanNamed along with a freshly made scene, which is then
// remembered for the keywords that follow.
int scanSceneClass(int, int count, u_ksArgval *args, void *)
{
    scanScene = static_cast<s_tnScene *>(_tnScanNamed(tnNewScene(), count, args));
    return 0;
}

// Only a copy of the name is kept, because sounds are looked up by name in configAllScene. When
// the copy cannot be added to the list, it is freed at once.
int scanSound(int, int count, u_ksArgval *args, void *)
{
    if (!scanScene || count < 1 || !args[0].s)
        return 0;
    if (char *name = copyText(args[0].s))
        if (_tnAdd(scanScene->names, name) < 0)
            _tnFree(name);
    return 0;
}

// Repeated calls reuse the existing list. Registering either the "scene" class or its "sound"
// keyword can fail, and that failure returns -1 and leaves the stage unchanged.
int initScene()
{
    if (!scenes && !(scenes = _tnNewList(10)))
        return -1;
    if (ksAddScanClass("scene", 0, scanSceneClass, 1, KS_ARG_STRING) != 0 ||
        ksAddScanKeyword("scene", 0, "sound", scanSound, 1, KS_ARG_STRING) != 0)
        return -1;
    sceneState = 1;
    return 0;
}

int configAllScene()
{
    // The stage is set before the loop, so that tnAddSceneSnd attaches sounds here instead of
    // recording their names again.
    sceneState = 2;
    for (int i = 0; i < _tnGetNum(scenes); i++) {
        s_tnScene *s = scn(scenes->items[i]);
        tnNotify(TN_NOTICE, 0, "Configuring Scene \"%s\" ", s->common.name);
        // When no node can be made, the scene is only warned about. tnAddSceneSnd then refuses
        // every sound for it.
        s->snode = tnNewSnode();
        if (!s->snode)
            tnNotify(TN_WARN, 0, "_tnConfigScene: Can't create scene node for Scene %s", s->common.name);
        if (_tnGetNum(s->names) == 0)
            tnNotify(TN_NOTICE, 0, "_tnConfigScene: No sound objects in Scene %s", s->common.name);
        // Each recorded name is resolved with tnFindSnd. A name with no matching sound draws a
        // warning and is skipped. The names are kept after this loop.
        for (int k = 0; k < _tnGetNum(s->names); k++) {
            const char *name = static_cast<const char *>(s->names->items[k]);
            if (s_tnSound *snd = tnFindSnd(name)) {
                tnNotify(TN_NOTICE, 0, "Adding \"%s\" sound object to Scene", name);
                tnAddSceneSnd(s, snd);
            } else {
                tnNotify(TN_WARN, 0, "_tnConfigScene: Can't find sound object \"%s\" for Scene %s", name,
                         s->common.name);
            }
        }
    }
    return 0;
}

void updateAllScene(double)
{
    // Scenes have nothing of their own to update.
}

// Runs _tnDoClean on the node of each scene and skips scenes that have none.
void cleanAllScene()
{
    for (int i = 0; i < _tnGetNum(scenes); i++)
        if (void *root = scn(scenes->items[i])->snode)
            _tnDoClean(root);
}

// numScene and getScene are the class table's count and lookup hooks.
int numScene() { return tnGetNumScene(); }
void *getScene(int i) { return tnGetScene(i); }
} // namespace

int _tnSceneState(void)
{
    return sceneState;
}

// The record starts zeroed and with an empty name. Before configuration no node is made. After it,
// the node is made at once so the scene can take sounds straight away. If any part fails,
// everything made so far is released and null is returned. A listed scene therefore always has
// both lists, and once the stage is 2 it also has a node.
s_tnScene *tnNewScene(void)
{
    auto *s = static_cast<s_tnScene *>(_tnCalloc(sizeof(s_tnScene)));
    if (!s)
        return nullptr;
    _tnInitCommonData(s, TN_CLASS_SCENE, "");
    s->names = _tnNewList(10);
    s->sounds = _tnNewList(10);
    if (s->names && s->sounds && sceneState == 2)
        s->snode = tnNewSnode();
    if (!s->names || !s->sounds || (sceneState == 2 && !s->snode) || _tnAdd(scenes, s) < 0) {
        _tnDelList(s->names);
        _tnDelList(s->sounds);
        if (s->snode)
            tnDelete(s->snode);
        _tnFree(s);
        return nullptr;
    }
    return s;
}

s_tnScene *tnFindScene(const char *name)
{
    return scn(_tnFindCommon(scenes, name));
}

s_tnScene *tnGetScene(int index)
{
    return scn(_tnGet(scenes, index));
}

int tnGetNumScene(void)
{
    return _tnGetNum(scenes);
}

// Returns without doing anything when the sound is already in the sound list. Before configuration
// only the sound's name is recorded, to be resolved in configAllScene.
void tnAddSceneSnd(s_tnScene *scene, s_tnSound *sound)
{
    if (!scene || !sound)
        return;
    if (_tnSearch(scene->sounds, sound) >= 0)
        return;
    if (sceneState != 2) {
        if (char *name = copyText(sound->common.name))
            if (_tnAdd(scene->names, name) < 0)
                _tnFree(name);
        return;
    }
    // The sound's dcs node comes from tnMakeSnd and must exist before it can hang under the scene
    // node.
    if (!sound->dcs) {
        tnNotify(TN_WARN, 0, "TN: Cannot add sound to scene until sound is made.");
        return;
    }
    // A scene whose node could not be made has nothing to hang the sound on.
    if (!scene->snode) {
        tnNotify(TN_WARN, 0, "tnAddSceneSnd: Scene %s has no scene node; sound %s not added", scene->common.name,
                 sound->common.name);
        return;
    }
    // The child is attached only when the list add succeeds, so the list and the node's children
    // stay in step.
    _tnImgLock();
    if (_tnAdd(scene->sounds, sound) >= 0) {
        tnAddChild(scene->snode, sound->dcs);
        tnNotify(TN_DEBUG, 0, "TN:  Adding node <0x%lx> to scene <0x%lx>.", tnAddr(sound->dcs), tnAddr(scene->snode));
    }
    _tnImgUnlock();
}

// Returns -1 for a null argument or for a sound the scene does not hold. Otherwise it returns
// tnRemoveChild's result, or 0 when either node is missing.
int tnRemSceneSnd(s_tnScene *scene, s_tnSound *sound)
{
    if (!scene || !sound)
        return -1;
    _tnImgLock();
    // The scene stops listing the sound as well, so it never names a sound
    // that is gone.
    if (_tnRemove(scene->sounds, sound) < 0) {
        _tnImgUnlock();
        return -1;
    }
    tnNotify(TN_DEBUG, 0, "TN:  Removing node <0x%lx> from scene <0x%lx>.", tnAddr(sound->dcs),
             tnAddr(scene->snode));
    const int r = (scene->snode && sound->dcs) ? tnRemoveChild(scene->snode, sound->dcs) : 0;
    _tnImgUnlock();
    return r;
}

// Given a null scene, tnGetSceneNumSnd reports 0, and the getters below return null.
int tnGetSceneNumSnd(s_tnScene *scene)
{
    return scene ? _tnGetNum(scene->sounds) : 0;
}

s_tnSound *tnGetSceneSnd(s_tnScene *scene, int index)
{
    return scene ? static_cast<s_tnSound *>(_tnGet(scene->sounds, index)) : nullptr;
}

void *tnGetSceneSnode(s_tnScene *scene)
{
    return scene ? scene->snode : nullptr;
}

// Fields that are left unset stay zero in the class definition. applyKind is set to
// TN_APPLY_COMMON.
void _tnRegisterScene(void)
{
    tnClassDef def = {};
    def.code = TN_CLASS_SCENE;
    def.stem = "Scene";
    def.prop = propMember;
    def.getProp = getPropMember;
    def.copy = copyMember;
    def.print = printMember;
    def.del = delMember;
    def.applyKind = TN_APPLY_COMMON;
    def.init = initScene;
    def.config = configAllScene;
    def.update = updateAllScene;
    def.getNum = numScene;
    def.get = getScene;
    def.clean = cleanAllScene;
    _tnRegisterClass(def);
}
