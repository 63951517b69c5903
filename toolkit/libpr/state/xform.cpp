// Matrix calls on the GL model-view matrix, and the view matrices the
// drawing process keeps for light points and sprites. Every immediate change
// of the model-view matrix advances the pfState's light epoch, so that lights
// are specified again under the new matrix and the next geostate is applied
// in full.
#include "prxform.h"

#include "dlist.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"

#include <GL/gl.h>

namespace {
pfMatrix identity()
{
    pfMatrix m;
    m.makeIdent();
    return m;
}
} // namespace

pfMatrix _pfViewMat_ = identity();
pfMatrix _pfModelMat_ = identity();
pfMatrix _pfInvModelMat_ = identity();
pfMatrix _pfFullInvMat_ = identity();
pfVec3 _pfInvViewPoint; // static storage: (0, 0, 0)
int _pfModelMatType = 0;
uint32_t _pfModelViewFlag = 0;
float _pfNearPixDist_ = 1236.0f;
const float _pfAxisMap[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

namespace {
// The light epoch and the matrix serial count the same thing: changes of
// the model-view matrix that geostate application must notice.
void matrixChanged()
{
    if (pfCurState) {
        pfCurState->lightEpoch++;
        pfCurState->matrixSerial++;
    }
}

// A matrix record makes the list record the next geostate in full: the
// lights in it must be specified again under the new matrix.
pfDispList *recordOp(int op)
{
    pfDispList *dl = pfGetCurDList();
    if (!dl || !dl->pr_wait())
        return nullptr;
    dl->pr_appendOp(op);
    return dl;
}

void endRecord(pfDispList *dl)
{
    dl->pr_endRecord();
    dl->forceGState = 1;
}

void recordFloats(int op, int n, const float *v, bool movesModelView = true)
{
    if (pfDispList *dl = recordOp(op)) {
        dl->pr_appendNF32(n, v);
        if (movesModelView)
            endRecord(dl);
        else
            dl->pr_endRecord();
    }
}

void recordMatrix(int op, const pfMatrix &m)
{
    recordFloats(op, 16, &m.mat[0][0]);
}

// The view matrices and the pixel distance are values the drawing process
// keeps for light points and sprites; GL's matrix, and so the lights of a
// geostate, stay as they were.
void recordViewMatrix(int op, const pfMatrix &m)
{
    recordFloats(op, 16, &m.mat[0][0], false);
}

// Matrices travel one float per display-list word.
pfMatrix matrixFromWords(const DLElt *args)
{
    pfMatrix m;
    for (int i = 0; i < 16; i++)
        m.mat[i / 4][i % 4] = args[i].f;
    return m;
}

// ---- the immediate forms, shared by the calls and the players ----

void doScale(float x, float y, float z)
{
    glScalef(x, y, z);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_SCALE);
}

void doTranslate(float x, float y, float z)
{
    glTranslatef(x, y, z);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_TRANSLATE);
}

// An axis outside 0 to 2 names no row of the axis table.
void doRotate(int axis, float degrees)
{
    if (axis < 0 || axis > 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfRotate() Bad axis %d", axis);
        return;
    }
    glRotatef(degrees, _pfAxisMap[axis][0], _pfAxisMap[axis][1], _pfAxisMap[axis][2]);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_ROTATE);
}

void doPushMatrix()
{
    glPushMatrix();
    _pfStatsXform(PFSTATS_X_PUSH);
}

void doPushIdentMatrix()
{
    static const pfMatrix ident = identity();
    glPushMatrix();
    glLoadMatrixf(&ident.mat[0][0]);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_PUSH);
    _pfStatsXform(PFSTATS_X_LOAD);
}

void doPopMatrix()
{
    glPopMatrix();
    matrixChanged();
    _pfStatsXform(PFSTATS_X_POP);
}

void doMultMatrix(const pfMatrix &m)
{
    glMultMatrixf(&m.mat[0][0]);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_MULT);
}

void doLoadMatrix(const pfMatrix &m)
{
    glLoadMatrixf(&m.mat[0][0]);
    matrixChanged();
    _pfStatsXform(PFSTATS_X_LOAD);
}
} // namespace

// ------------------------------------------------------------ matrix calls

void pfScale(float x, float y, float z)
{
    if (pfGetCurDList()) {
        const float v[3] = {x, y, z};
        recordFloats(DL_SCALE, 3, v);
        return;
    }
    doScale(x, y, z);
}

void pfTranslate(float x, float y, float z)
{
    if (pfGetCurDList()) {
        const float v[3] = {x, y, z};
        recordFloats(DL_TRANS, 3, v);
        return;
    }
    doTranslate(x, y, z);
}

void pfRotate(int axis, float degrees)
{
    if (pfGetCurDList()) {
        if (pfDispList *dl = recordOp(DL_ROT)) {
            dl->pr_appendInt(axis);
            dl->pr_appendFloat(degrees);
            endRecord(dl);
        }
        return;
    }
    doRotate(axis, degrees);
}

void pfPushMatrix(void)
{
    if (pfGetCurDList()) {
        if (pfDispList *dl = recordOp(DL_PUSHMAT))
            endRecord(dl);
        return;
    }
    doPushMatrix();
}

void pfPushIdentMatrix(void)
{
    if (pfGetCurDList()) {
        if (pfDispList *dl = recordOp(DL_PUSHMATID))
            endRecord(dl);
        return;
    }
    doPushIdentMatrix();
}

void pfPopMatrix(void)
{
    if (pfGetCurDList()) {
        if (pfDispList *dl = recordOp(DL_POPMAT))
            endRecord(dl);
        return;
    }
    doPopMatrix();
}

void pfMultMatrix(const pfMatrix &m)
{
    if (pfGetCurDList()) {
        recordMatrix(DL_MULTMAT, m);
        return;
    }
    doMultMatrix(m);
}

void pfLoadMatrix(const pfMatrix &m)
{
    if (pfGetCurDList()) {
        recordMatrix(DL_LOADMAT, m);
        return;
    }
    doLoadMatrix(m);
}

// ------------------------------------------------------------ view calls

// A new view matrix moves the eye, and the combined inverse is built from
// it as much as the eye point is, so both become stale.
void _pfViewMat(const pfMatrix &m)
{
    _pfViewMat_ = m;
    _pfModelViewFlag &= ~static_cast<uint32_t>(PFMV_INVVIEWPT | PFMV_FULLINV);
}

void _pfModelMat(const pfMatrix &m)
{
    _pfModelMat_ = m;
    _pfModelViewFlag = 0;
}

void _pfInvModelMat(const pfMatrix &m)
{
    _pfInvModelMat_ = m;
    _pfModelViewFlag |= PFMV_INVMODEL;
}

void _pfNearPixDist(float d)
{
    _pfNearPixDist_ = d;
}

void pfViewMat(const pfMatrix &m)
{
    if (pfGetCurDList()) {
        recordViewMatrix(DL_VIEWMAT, m);
        return;
    }
    _pfViewMat(m);
}

void pfModelMat(const pfMatrix &m)
{
    if (pfGetCurDList()) {
        recordViewMatrix(DL_MODELMAT, m);
        return;
    }
    _pfModelMat(m);
}

void pfInvModelMat(const pfMatrix &m)
{
    if (pfGetCurDList()) {
        recordViewMatrix(DL_INVMODELMAT, m);
        return;
    }
    _pfInvModelMat(m);
}

void pfNearPixDist(float d)
{
    if (pfGetCurDList()) {
        recordFloats(DL_NPDIST, 1, &d, false);
        return;
    }
    _pfNearPixDist(d);
}

void pfGetViewMat(pfMatrix &m)
{
    m = _pfViewMat_;
}

void pfGetModelMat(pfMatrix &m)
{
    m = _pfModelMat_;
}

void pfGetInvModelMat(pfMatrix &m)
{
    _pfEvalModelView(PFMV_INVMODEL);
    m = _pfInvModelMat_;
}

float pfGetNearPixDist(void)
{
    return _pfNearPixDist_;
}

// Derived values are computed only when asked for and stale; an identity
// model matrix is handled by copies. Asking for anything that depends on
// the inverse recomputes the inverse from the model matrix.
void _pfEvalModelView(int want)
{
    uint32_t w = static_cast<uint32_t>(want);
    if ((w & _pfModelViewFlag) == w)
        return;
    if (w & (PFMV_MODELTYPE | PFMV_INVMODEL | PFMV_FULLINV | PFMV_INVVIEWPT)) {
        _pfModelMatType = _pfModelMat_.getMatType();
        _pfModelViewFlag |= PFMV_MODELTYPE;
    }
    if (w & (PFMV_INVMODEL | PFMV_FULLINV | PFMV_INVVIEWPT)) {
        if (_pfModelMatType == 0)
            _pfInvModelMat_ = _pfModelMat_;
        else
            _pfInvModelMat_.invertAff(_pfModelMat_);
        _pfModelViewFlag |= PFMV_INVMODEL;
    }
    if (w & PFMV_INVVIEWPT) {
        pfVec3 eye;
        eye.set(_pfViewMat_.mat[3][0], _pfViewMat_.mat[3][1], _pfViewMat_.mat[3][2]);
        if (_pfModelMatType == 0)
            _pfInvViewPoint = eye;
        else
            pfXformPt3(_pfInvViewPoint, eye, _pfInvModelMat_);
        _pfModelViewFlag |= PFMV_INVVIEWPT;
    }
    if (w & PFMV_FULLINV) {
        if (_pfModelMatType == 0)
            _pfFullInvMat_ = _pfViewMat_;
        else
            pfMultMat(_pfFullInvMat_, _pfViewMat_, _pfInvModelMat_);
        _pfModelViewFlag |= PFMV_FULLINV;
    }
}

// ------------------------------------------------------------ players

int pfDispList::pr_caseDL_PUSHMATID(DLElt *)
{
    doPushIdentMatrix();
    return 0;
}

int pfDispList::pr_caseDL_SCALE(DLElt *args)
{
    doScale(args[0].f, args[1].f, args[2].f);
    return 3;
}

int pfDispList::pr_caseDL_TRANS(DLElt *args)
{
    doTranslate(args[0].f, args[1].f, args[2].f);
    return 3;
}

int pfDispList::pr_caseDL_ROT(DLElt *args)
{
    doRotate(args[0].i, args[1].f);
    return 2;
}

int pfDispList::pr_caseDL_PUSHMAT(DLElt *)
{
    doPushMatrix();
    return 0;
}

int pfDispList::pr_caseDL_POPMAT(DLElt *)
{
    doPopMatrix();
    return 0;
}

int pfDispList::pr_caseDL_MULTMAT(DLElt *args)
{
    doMultMatrix(matrixFromWords(args));
    return 16;
}

int pfDispList::pr_caseDL_LOADMAT(DLElt *args)
{
    doLoadMatrix(matrixFromWords(args));
    return 16;
}

int pfDispList::pr_caseDL_NPDIST(DLElt *args)
{
    _pfNearPixDist(args[0].f);
    return 1;
}

int pfDispList::pr_caseDL_MODELMAT(DLElt *args)
{
    _pfModelMat(matrixFromWords(args));
    return 16;
}

int pfDispList::pr_caseDL_INVMODELMAT(DLElt *args)
{
    _pfInvModelMat(matrixFromWords(args));
    return 16;
}

int pfDispList::pr_caseDL_VIEWMAT(DLElt *args)
{
    _pfViewMat(matrixFromWords(args));
    return 16;
}

void _pfInitXformPlayers(void)
{
    pfDispList::pr_setPlayer(DL_PUSHMATID, pfDispList::pr_caseDL_PUSHMATID);
    pfDispList::pr_setPlayer(DL_SCALE, pfDispList::pr_caseDL_SCALE);
    pfDispList::pr_setPlayer(DL_TRANS, pfDispList::pr_caseDL_TRANS);
    pfDispList::pr_setPlayer(DL_ROT, pfDispList::pr_caseDL_ROT);
    pfDispList::pr_setPlayer(DL_PUSHMAT, pfDispList::pr_caseDL_PUSHMAT);
    pfDispList::pr_setPlayer(DL_POPMAT, pfDispList::pr_caseDL_POPMAT);
    pfDispList::pr_setPlayer(DL_MULTMAT, pfDispList::pr_caseDL_MULTMAT);
    pfDispList::pr_setPlayer(DL_LOADMAT, pfDispList::pr_caseDL_LOADMAT);
    pfDispList::pr_setPlayer(DL_NPDIST, pfDispList::pr_caseDL_NPDIST);
    pfDispList::pr_setPlayer(DL_MODELMAT, pfDispList::pr_caseDL_MODELMAT);
    pfDispList::pr_setPlayer(DL_INVMODELMAT, pfDispList::pr_caseDL_INVMODELMAT);
    pfDispList::pr_setPlayer(DL_VIEWMAT, pfDispList::pr_caseDL_VIEWMAT);
    pfDispList::pr_setPlayer(DL_TRANSP, pfDispList::pr_caseDL_TRANSP);
    pfDispList::pr_setPlayer(DL_AA, pfDispList::pr_caseDL_AA);
    pfDispList::pr_setPlayer(DL_DECAL, pfDispList::pr_caseDL_DECAL);
    pfDispList::pr_setPlayer(DL_MSMASK, pfDispList::pr_caseDL_MSMASK);
    pfDispList::pr_setPlayer(DL_GLOVERRIDE, pfDispList::pr_caseDL_GLOVERRIDE);
    pfDispList::pr_setPlayer(DL_APPLYFRUST, pfDispList::pr_caseDL_APPLYFRUST);
}
