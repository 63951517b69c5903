// A received entity's articulated-part map: it sets the framework part
// from the parameters received for its part number.
#ifndef DIS_INBARTMAP_H
#define DIS_INBARTMAP_H

#include "disartmap.h"

class disInbArtMap : public disArtMap {
public:
    explicit disInbArtMap(const disArtMap *source);
    ~disInbArtMap() override;

    void update(const DtArtPart *received);

    // x, y, z, h, p, r of the last update applied.
    float lastValues[6];
};

#endif
