// The module's own state, shared by its source files: the class
// definition, the lists of effects and of per-channel display lists, and
// the ADF's attachment requests. Everything is made by ksFx::initClass in
// the application process; only that process changes it.
#ifndef KS_FXMODULE_H
#define KS_FXMODULE_H

#include "fx.h"

class ksDispList;

namespace fxmod {

int initialized();
ksClassId classId();
ksList *instances();
ksList *active();
// Attachment requests of the ADF: {token, entity name, effect names}.
struct AttachReq {
    int32_t token;
    char *name;
    ksList *fxNames;
};
ksList *attachments();
// Frees the requests after the first `keep`, before configuration (what an
// ADF read since then asked for, when that ADF is let go of).
void dropRequests(int keep);
ksPosition *scratch();
// Takes the wrapper list out of every per-channel list.
void dropWrapper(ksDispList *wrapper);
// The ADF's paragraph state lets go of a deleted effect, and of the
// requests once configuration has resolved them.
void adfForget(ksFx *fx);
void adfEndRequests();
// A copy of a string in the shared arena.
char *copyString(const char *s);

} // namespace fxmod

#endif
