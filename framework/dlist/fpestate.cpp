// Floating-point exception handlers and the printing of toolkit graphics
// state. A process has one trap handler: switching the framework's on
// replaces the toolkit's, and switching either off ends both.
#include "ksdlist.h"

#include "fpe.h"
#include "ksbase.h"
#include "prmem.h"
#include "prstate.h"

#include <GL/gl.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// ---------------------------------------------------------------- floating-point exceptions

namespace {

// Messages leave from inside signal delivery, where neither formatting nor
// the stdio lock may be used: each is the finished line that ksNotify would
// print for it ("=> ", the level's word, the text), sent with one write.
struct FpeLine {
    int level;
    const char *line;
};

const FpeLine kUnderflow = {KS_NFY_INFO, "=> info  Floating Point underflow\n"};
const FpeLine kOverflow = {KS_NFY_INFO, "=> info  Floating Point overflow\n"};
const FpeLine kDivZero = {KS_NFY_INFO, "=> info  Floating Point division by zero\n"};
const FpeLine kInvalid = {KS_NFY_INFO, "=> info  Invalid Floating Point operation\n"};
const FpeLine kReasons[] = {
    kInvalid,
    {KS_NFY_INFO, "=> info  Floating Point infinity minus infinity\n"},
    {KS_NFY_INFO, "=> info  Floating Point zero times infinity\n"},
    {KS_NFY_INFO, "=> info  Floating Point zero over zero\n"},
    {KS_NFY_INFO, "=> info  Floating Point infinity over infinity\n"},
};
const FpeLine kUnknownSize = {KS_NFY_NOTE, "=> note  Unknown size math exception\n\n"};
const FpeLine kUnknownType = {KS_NFY_NOTE, "=> note  Unknown type math exception\n\n"};
const FpeLine kLoop = {KS_NFY_NOTE,
                       "=> note  Floating Point exception caused handler loop, turning off FPE handling\n\n"};

void say(const FpeLine &m)
{
    if (m.level > ksGetNotifyLevel())
        return;
    const ssize_t n = write(STDOUT_FILENO, m.line, strlen(m.line));
    (void)n;
}

// Replacements as the words they are: a float and a zero word, or a double.
void put32(void *result, uint32_t bits)
{
    const uint32_t zero = 0;
    memcpy(result, &bits, 4);
    memcpy(static_cast<char *>(result) + 4, &zero, 4);
}

void put64(void *result, uint64_t bits)
{
    memcpy(result, &bits, 8);
}

// Whether underflows are reported (all kinds trapped) or let through.
volatile sig_atomic_t reportUnderflow;

// The platform's description is the handler's, word for word. Its answer
// is used when it gave one: an unknown kind or size leaves the result to
// the platform, as does an underflow that is not reported.
int onTrap(const plFpeException *e, void *result)
{
    if (e->kind == KS_FPE_UNDERFLOW && !reportUnderflow)
        return 0;
    const ksFPEDesc desc = {e->kind, e->undecoded, e->reason, e->size, e->negative};
    _ksHandleFPE(desc, result);
    return e->kind >= KS_FPE_UNDERFLOW && e->kind <= KS_FPE_INVALID && (e->size == 0 || e->size == 1);
}

void onLoop(void)
{
    _ksHandleFPELoop(nullptr, nullptr);
}

void trapOn(int all, const char *notice)
{
    reportUnderflow = all;
    if (plFpeTrapOn(onTrap, onLoop) != 0) {
        ksNotify(KS_NFY_WARN, 1, "Floating point exceptions could not be turned on");
        return;
    }
    ksNotify(KS_NFY_NOTE, 0, "%s", notice);
}

} // namespace

// The kernel's helper hooks reach these (_ksRegisterDlist fills them);
// without the registration the system's reporting flag switches nothing.
void _ksEnableAllFPEs(void)
{
    trapOn(1, "All floating point exceptions turned on");
}

// Underflows are not reported and keep the platform's flush to zero.
void _ksEnableFPEs(void)
{
    trapOn(0, "Floating point exceptions turned on");
}

void _ksDisableFPEs(void)
{
    plFpeTrapOff();
}

// A pure function of its description (the platform's, word for word) and
// the notify level; an instruction the platform did not decode is named by
// its kind only and keeps the IEEE default result.
void _ksHandleFPE(const ksFPEDesc desc, void *result)
{
    const int size = desc[3];
    if (size != 0 && size != 1) {
        say(kUnknownSize);
        return;
    }
    const bool dbl = size == 1;
    const bool negative = desc[4] == 1;
    switch (desc[0]) {
    case KS_FPE_UNDERFLOW:
        say(kUnderflow);
        if (dbl)
            put64(result, 0);
        else
            put32(result, 0);
        break;
    case KS_FPE_OVERFLOW:
    case KS_FPE_DIVZERO:
        say(desc[0] == KS_FPE_OVERFLOW ? kOverflow : kDivZero);
        if (dbl)
            put64(result, 0x7FF0000000000000ull | (negative ? 0x8000000000000000ull : 0));
        else
            put32(result, 0x7F800000u | (negative ? 0x80000000u : 0));
        break;
    case KS_FPE_INVALID: {
        const int reason = desc[2];
        say(desc[1] == 0 && reason >= 1 && reason <= 4 ? kReasons[reason] : kInvalid);
        // This processor's default NaN: a quiet one, which later
        // arithmetic carries along without trapping again.
        if (dbl)
            put64(result, 0xFFF8000000000000ull);
        else
            put32(result, 0xFFC00000u);
        break;
    }
    default:
        say(kUnknownType);
        break;
    }
}

void _ksHandleFPELoop(const ksFPEDesc, void *)
{
    say(kLoop);
    _ksDisableFPEs();
}

// ---------------------------------------------------------------- graphics-state printing

// Labels and texts as the toolkit's programmers wrote them, typos included
// ("PFMTL_FRON", "ponts"), and the alpha reference as its whole part:
// readers of these printouts rely on them.
namespace {

unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// The alpha reference is shown as a whole number, as it always was.
int wholePart(float v)
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return static_cast<int>(v);
}

void printModes(const pfGeoState *g)
{
    auto mode = [g](int token) { return pfGetGStateMode(g, token); };
    printf("enlighting      %d\tentexture       %d\ttransparency    %d\n", mode(PFSTATE_ENLIGHTING),
           mode(PFSTATE_ENTEXTURE), mode(PFSTATE_TRANSPARENCY));
    printf("alphafunc       %d\tenfog           %d\tantialias       %d\n", mode(PFSTATE_ALPHAFUNC),
           mode(PFSTATE_ENFOG), mode(PFSTATE_ANTIALIAS));
    printf("cullface        %d\tencolortable    %d\tdecal           %d\n", mode(PFSTATE_CULLFACE),
           mode(PFSTATE_ENCOLORTABLE), mode(PFSTATE_DECAL));
    printf("shademodel      %d\tenwireframe     %d\talpharef        %d\n", mode(PFSTATE_SHADEMODEL),
           mode(PFSTATE_ENWIREFRAME), wholePart(pfGetGStateVal(g, PFSTATE_ALPHAREF)));
    printf("enhighlighting  %d\n", mode(PFSTATE_ENHIGHLIGHTING));
}

const char *colorModeName(int mode)
{
    switch (mode) {
    case 0: return "PFMTL_CMODE_COLOR";
    case PFMTL_CMODE_EMISSION: return "PFMTL_CMODE_EMISSION";
    case PFMTL_CMODE_AMBIENT: return "PFMTL_CMODE_AMBIENT";
    case PFMTL_CMODE_DIFFUSE: return "PFMTL_CMODE_DIFFUSE";
    case PFMTL_CMODE_SPECULAR: return "PFMTL_CMODE_SPECULAR";
    case PFMTL_CMODE_AD: return "PFMTL_CMODE_AD";
    default: return "PFMTL_CMODE_NULL";
    }
}

void printMaterial(const pfMaterial *m)
{
    printf("pfMaterial[0x%lx]:\n", addr(m));
    const int side = pfGetMtlSide(m);
    printf("\tside: %s\n", side == GL_FRONT ? "PFMTL_FRON" : side == PFMTL_BACK ? "PFMTL_BACK" : "PFMTL_BOTH");
    printf("\talpha: %f\n", static_cast<double>(pfGetMtlAlpha(m)));
    printf("\tshininess: %f\n", static_cast<double>(pfGetMtlShininess(m)));
    printf("\tcolor:\n");
    const struct {
        int token;
        const char *format;
    } colors[] = {
        {PFMTL_AMBIENT, "\t    PFMTL_AMBIENT  %f %f %f\n"},
        {PFMTL_DIFFUSE, "\t    PFMTL_DIFFUSE  %f %f %f\n"},
        {PFMTL_EMISSION, "\t    PFMTL_EMISSION %f %f %f\n"},
        {PFMTL_SPECULAR, "\t    PFMTL_SPECULAR %f %f %f\n"},
    };
    for (const auto &c : colors) {
        float r, g, b;
        pfGetMtlColor(m, c.token, &r, &g, &b);
        printf(c.format, static_cast<double>(r), static_cast<double>(g), static_cast<double>(b));
    }
    printf("\tfront colormode: %s\n", colorModeName(pfGetMtlColorMode(m, GL_FRONT)));
    printf("\tback  colormode: %s\n", colorModeName(pfGetMtlColorMode(m, PFMTL_BACK)));
}

void printTexEnv(const pfTexEnv *t)
{
    printf("pfTexenv[0x%lx]:\n", addr(t));
    printf("\tcomponent: %d\n", pfGetTEnvComponent(t));
    const int mode = pfGetTEnvMode(t);
    printf("\tmode: %s\n", mode == PFTE_MODULATE ? "PFTE_MODULATE"
                           : mode == PFTE_BLEND  ? "PFTE_BLEND"
                           : mode == PFTE_DECAL  ? "PFTE_DECAL"
                                                 : "PFTE_ALPHA");
    float r, g, b, a;
    pfGetTEnvBlendColor(t, &r, &g, &b, &a);
    printf("\tblend color: %f %f %f %f\n", static_cast<double>(r), static_cast<double>(g), static_cast<double>(b),
           static_cast<double>(a));
}

void printFog(const pfFog *f)
{
    printf("pfFog [0x%lx]:\n", addr(f));
    printf("\ttype: %d\n", pfGetFogType(f));
    float r, g, b;
    pfGetFogColor(f, &r, &g, &b);
    printf("\tcolor: %f %f %f\n", static_cast<double>(r), static_cast<double>(g), static_cast<double>(b));
    float onset, opaque;
    pfGetFogRange(f, &onset, &opaque);
    printf("\trange: onset %f  opaque %f\n", static_cast<double>(onset), static_cast<double>(opaque));
    pfGetFogOffsets(f, &onset, &opaque);
    printf("\toffsets: onset %f  opaque %f\n", static_cast<double>(onset), static_cast<double>(opaque));
    int n = 0;
    float ranges[PF_FOG_MAX_RAMP], densities[PF_FOG_MAX_RAMP], bias = 0.0f;
    pfGetFogRamp(f, &n, ranges, densities, &bias);
    n = n < 0 ? 0 : n > PF_FOG_MAX_RAMP ? PF_FOG_MAX_RAMP : n;
    printf("\tramp: %d ponts\n", n);
    for (int i = 0; i < n; i++)
        printf("\t    [%d]: rng %f  den %f  bias %f\n", i, static_cast<double>(ranges[i]),
               static_cast<double>(densities[i]), static_cast<double>(bias));
}

} // namespace

void _ksPrintPfState(const char *label, void *object)
{
    printf("--------------- \"%s\" [0x%lx] ---------------\n", label, addr(object));
    if (object) {
        if (pfIsExactType(object, pfGetMtlClassType())) {
            printMaterial(static_cast<pfMaterial *>(object));
        } else if (pfIsExactType(object, pfGetTexClassType())) {
            printf("pfTexture[0x%lx]:\n", addr(object));
        } else if (pfIsExactType(object, pfGetTEnvClassType())) {
            printTexEnv(static_cast<pfTexEnv *>(object));
        } else if (pfIsExactType(object, pfGetCtabClassType())) {
            printf("\t colortable info...\n");
        } else if (pfIsExactType(object, pfGetFogClassType())) {
            printFog(static_cast<pfFog *>(object));
        } else if (pfIsExactType(object, pfGetLModelClassType())) {
            printf("\t light model ...\n");
        } else if (pfIsExactType(object, pfGetGStateClassType())) {
            auto *g = static_cast<pfGeoState *>(object);
            printModes(g);
            const struct {
                const char *label;
                int token;
            } attrs[] = {
                {"texture", PFSTATE_TEXTURE},     {"texenv", PFSTATE_TEXENV}, {"frontmtl", PFSTATE_FRONTMTL},
                {"backmtl", PFSTATE_BACKMTL},     {"colortbl", PFSTATE_COLORTABLE}, {"fog", PFSTATE_FOG},
                {"lightmodel", PFSTATE_LIGHTMODEL},
            };
            for (const auto &a : attrs)
                _ksPrintPfState(a.label, pfGetGStateAttr(g, a.token));
            return;
        }
    }
    fflush(stdout);
}

void _ksPrintCurPfState(void)
{
    printModes(pfGetCurGState());
    _ksPrintPfState("CurFrontMtl", pfGetCurMtl(GL_FRONT));
    _ksPrintPfState("CurBackMtl", pfGetCurMtl(PFMTL_BACK));
    _ksPrintPfState("CurTexture", pfGetCurTex());
    _ksPrintPfState("CurTexEnv", pfGetCurTEnv());
    _ksPrintPfState("CurFog", pfGetCurFog());
}
