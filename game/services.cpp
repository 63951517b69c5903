/*
 * Publishes the current game object through gGame while it exists, and finds the first sequence
 * node in a scene tree.
 */
#include "services.h"

#include "pfscene.h"
#include "prmem.h"

zarvoServices *gGame = nullptr;

zarvoServices::zarvoServices(const int &soundFlag, const float &frameTime, const float &timeScale)
    : soundFlag(soundFlag), frameTime(frameTime), timeScale(timeScale)
{
    // The newest object replaces gGame. The destructor clears it only while it still points to
    // that object, so destroying an older object keeps the newer one.
    gGame = this;
}

zarvoServices::~zarvoServices()
{
    if (gGame == this)
        gGame = nullptr;
}

pfNode *zarvoServices::getSequence(pfNode *node)
{
    if (!node)
        return nullptr;
    // Only an exact sequence type matches here. Groups are searched child by child, depth first,
    // and any other node ends its branch with null.
    if (pfGetType(node) == pfGetSeqClassType())
        return node;
    if (!pfIsOfType(node, pfGetGroupClassType()))
        return nullptr;
    auto *group = reinterpret_cast<pfGroup *>(node);
    const int n = pfGetNumChildren(group);
    for (int i = 0; i < n; i++)
        if (pfNode *seq = getSequence(pfGetChild(group, i)))
            return seq;
    return nullptr;
}
