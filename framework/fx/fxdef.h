// Effect types of the application's own: a definition takes the next type
// code (9 and up) and holds the hooks through which effects of that type
// are made, copied, updated, printed and asked for their own properties
// and callback types.
#ifndef KS_FXDEF_H
#define KS_FXDEF_H

#include "common.h"
#include "ksfx.h"

class ksFxDef : public ksCommon {
public:
    static int gNextFxTypeId;

    // Called by the module's start-up with the effects' class id, which
    // definitions share.
    static int initClass(ksClassId id);
    ksFxDef();
    ~ksFxDef() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    float getProp(int token) override;
    // Codes 100 to 109 install (or clear) a hook; fn is cast back to the
    // hook's own type.
    int addFunc(int code, ksFunc fn, void *data) override;
    int remFunc(int code, ksFunc fn, void *data) override;

    static ksFxDef *get(int i);
    static int getNum();
    static ksFxDef *find(int type);
    static ksFxDef *find(const char *name);
    static const char *getFxDefName(int type);
    static void callConfigs();

    int getTypeId() const { return typeId; }

    // The hooks, each null when not installed.
    ksFxHook newHook;
    ksFxHook deleteHook;
    ksFxCopyHook copyHook;
    ksFxConfigHook configHook;
    ksFxHook updateHook;
    ksFxHook printHook;
    ksFxSetPropHook setPropHook;
    ksFxGetPropHook getPropHook;
    ksFxFuncHook addFuncHook;
    ksFxFuncHook remFuncHook;

private:
    int setHook(int code, ksFunc fn);
    int32_t typeId;
};

#endif
