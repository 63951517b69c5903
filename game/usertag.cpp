#include "usertag.h"

#include "kskernel.h"

void zarvoTagObject(ksObject *obj, zarvoUserTag *tag, int kind, void *owner)
{
    tag->magic = kZarvoTagMagic;
    tag->kind = kind;
    tag->owner = owner;
    ksUserData(obj, tag);
}

const zarvoUserTag *zarvoGetTag(ksObject *obj)
{
    // Every object user data the game sets on a thing that can be hit is a
    // tag; the rounds' own isector objects carry an index, and are never
    // handed to the hit rules.
    const auto *t = obj ? static_cast<const zarvoUserTag *>(ksGetUserData(obj)) : nullptr;
    return t && t->magic == kZarvoTagMagic ? t : nullptr;
}
