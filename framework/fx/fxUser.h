// An effect of a type the application defined: what its kind does is
// done by the hooks of that type's definition.
#ifndef KS_FXUSER_H
#define KS_FXUSER_H

#include "fx.h"

class ksFxDef;

class ksFxUser : public ksFx {
public:
    // The definition's new hook runs, then, for a copy of another user
    // effect, its copy hook. Without a definition the effect keeps only
    // the base behaviour.
    ksFxUser(int type, const ksFx *src);
    ~ksFxUser() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &other) override;
    virtual ksFxUser &operator=(const ksFxUser &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    ksFxDef *getDef() const { return def; }

private:
    void localCopy(const ksFxUser &src);
    ksFxDef *def;
};

#endif
