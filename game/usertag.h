// What the game hangs on a framework object as its user data: a tagged
// record naming the kind of game thing behind the object. A hit or a
// collision reaches the game with an object only; the tag is checked
// before the data is taken as a bunker, a bridge section, a car and so
// on, since terrain parts carry no game data and remote entities carry
// their sound list.
//
// - Object user data (game/usertag.h): every game thing that can be hit hangs
//   a zarvoUserTag (a magic word, a kind, the most derived owner) on its
//   object; vehicles tag theirs in ksVehicleMakeMotion with their userKind()
//   (called from their own constructor, so the kind is theirs), the aircraft
//   its model. The hit rules read the owner only through zarvoTagged<T>(obj,
//   kind): terrain parts carry no data, remote entities their sound record,
//   the rounds' isector objects an index, and none of these is ever taken for
//   a bunker or a car.
#ifndef ZARVO_USERTAG_H
#define ZARVO_USERTAG_H

#include <cstdint>

class ksObject;

enum zarvoUserKind {
    ZARVO_KIND_NONE = 0,
    ZARVO_KIND_BUNKER,
    ZARVO_KIND_SECTION,
    ZARVO_KIND_CAR,
    ZARVO_KIND_TRAIN,
    ZARVO_KIND_SHIP,
    ZARVO_KIND_BALLOON,
    ZARVO_KIND_BLIMP,
    ZARVO_KIND_PLANE,
    ZARVO_KIND_ENEMY,
    ZARVO_KIND_REMOTE
};

constexpr uint32_t kZarvoTagMagic = 0x5A52564Fu; // "ZRVO"

struct zarvoUserTag {
    uint32_t magic = kZarvoTagMagic;
    int32_t kind = ZARVO_KIND_NONE;
    void *owner = nullptr; // the most derived object of `kind`
};

// Hangs `tag` on `obj`, naming `owner` as a thing of `kind`.
void zarvoTagObject(ksObject *obj, zarvoUserTag *tag, int kind, void *owner);

// The tag on `obj`, or null when its user data is none of the game's tags.
const zarvoUserTag *zarvoGetTag(ksObject *obj);

// The owner of `kind` behind `obj`, or null when `obj` carries anything else.
template <class T> T *zarvoTagged(ksObject *obj, int kind)
{
    const zarvoUserTag *t = zarvoGetTag(obj);
    return t && t->kind == kind ? static_cast<T *>(t->owner) : nullptr;
}

#endif
