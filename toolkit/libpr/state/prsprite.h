// Sprites: geometry sets drawn between pfSprite::begin and pfSprite::end
// are turned toward the eye and moved to the sprite position.
#ifndef PF_PRSPRITE_H
#define PF_PRSPRITE_H

#include "sprite.h"

#endif
