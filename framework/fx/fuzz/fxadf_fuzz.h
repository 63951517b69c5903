// The ADF scanner under arbitrary bytes with the effects' paragraphs
// registered beside the entities' (and through them the base library's
// test classes): "speffx" with its keywords, and "fxname" in object,
// player and scene paragraphs. After each input every effect it made is
// printed and deleted again. Used by the libFuzzer harness and by the test
// that replays the corpus.
#ifndef KS_FXADF_FUZZ_H
#define KS_FXADF_FUZZ_H

#include "../../entities/fuzz/entadf_fuzz.h"

#include "classdef.h"
#include "dlist.h"
#include "fx.h"
#include "fxmodule.h"
#include "scene.h"

inline int fxAdfFuzzOne(const uint8_t *data, size_t size)
{
    ksClassDef::initClass();
    ksDispList::initClass();
    const int level = ksGetNotifyLevel();
    ksNotifyLevel(KS_NFY_FATAL);
    ksInitFx();
    ksNotifyLevel(level);
    const int before = ksGetNumFx();
    const int scenes = ksGetNumScene();
    const int requests = fxmod::attachments() ? fxmod::attachments()->getNum() : 0;

    // The effects go first: their display lists are among those the
    // entities' part deletes.
    const int r = entitiesAdfFuzzOne(data, size, [&] {
        for (int i = before; i < ksGetNumFx(); i++)
            ksGetFx(i)->print();
        while (ksGetNumFx() > before)
            ksDelete(ksGetFx(ksGetNumFx() - 1));
        // The scenes the input made, and the attachments its paragraphs
        // asked for (which only configuration would resolve), go too.
        while (ksGetNumScene() > scenes)
            ksDelete(ksGetScene(ksGetNumScene() - 1));
        fxmod::dropRequests(requests);
    });
    ksNotifyLevel(level);
    return r;
}

#endif
