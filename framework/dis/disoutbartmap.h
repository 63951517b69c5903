// A published entity's articulated-part map: it follows the framework
// part, keeps its parameters within their limits and hands the values to
// the entity that publishes them.
#ifndef DIS_OUTBARTMAP_H
#define DIS_OUTBARTMAP_H

#include "disartmap.h"

class disOutbArtMap : public disArtMap {
public:
    disOutbArtMap(const disArtMap *source, disEntity *owner);
    ~disOutbArtMap() override;

    void resolve(disEntity *entity) override;
    int attachPart() override;
    int detachPart() override;

    // Position callback of the framework part.
    static void updateArtPartPos(void *part, void *map);
    // Clamps the part's position to the limits and reads `current`.
    void updateArtMapPartPos(ksPart *part);

    disEntity *owner;

private:
    int watching;
};

#endif
