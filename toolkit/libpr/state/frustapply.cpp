// The frustum as the GL projection. Kept apart from the frustum's geometry
// so that the foundation library does not depend on GL.
#include "frustum.h"

#include "dlist.h"

#include <GL/gl.h>

// The list holds the frustum's address, as it does for every state object:
// the frustum must outlive the list, and what is loaded is what it holds
// when the list is played.
void pfFrustum::apply(void) const
{
    if (pfDispList *dl = pfGetCurDList()) {
        dl->pr_recordPtr(DL_APPLYFRUST, this);
        return;
    }
    pr_apply();
}

void pfFrustum::pr_apply(void) const
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double l = left(), r = right(), b = bottom(), t = top();
    if (frustType == PFFRUSTUM_ORTHOGRAPHIC)
        glOrtho(l, r, b, t, nearDist, farDist);
    else
        glFrustum(l, r, b, t, nearDist, farDist);
    glMatrixMode(GL_MODELVIEW);
}

int pfDispList::pr_caseDL_APPLYFRUST(DLElt *args)
{
    const auto *frust = static_cast<const pfFrustum *>(args[0].p);
    if (frust)
        frust->pr_apply();
    return 1;
}
