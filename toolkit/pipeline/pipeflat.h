// The table of the frame pipeline's object flat functions (see flatgen.h).
#ifndef PF_PIPEFLAT_H
#define PF_PIPEFLAT_H

// Each X entry gives, in order, the return type, the flat function's name, the class whose method
// it forwards to, a value of the return type (void() where it returns nothing), the call kind, the
// extra parameters and the member call they feed. An includer expands the table by passing its own
// X, as pipeflat.cpp does with PF_FLAT_DEFINE.
#define PF_PIPELINE_FLAT(X)                                                                                    \
    X(void, pfSelectBuffer, pfBuffer, void(), PF_DIRECT, (), select())                                         \
    X(void, pfBufferScope, pfBuffer, void(), PF_DIRECT, (pfObject * object, int in), setScope(object, in))     \
    X(int, pfGetBufferScope, pfBuffer, -1, PF_DIRECT, (pfObject * object), getScope(object))                  \
    X(pfChannel *, pfGetTravChan, pfTraverser, nullptr, PF_DIRECT, (), getChan())                              \
    X(pfNode *, pfGetTravNode, pfTraverser, nullptr, PF_DIRECT, (), getNode())                                 \
    X(void, pfGetTravMat, pfTraverser, void(), PF_DIRECT, (pfMatrix & mat), getMat(mat))                       \
    X(int, pfGetTravIndex, pfTraverser, -1, PF_DIRECT, (), getIndex())                                         \
    X(pfPath *, pfGetTravPath, pfTraverser, nullptr, PF_DIRECT, (), getPath())

#endif
