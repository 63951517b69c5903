// The X library and the GL driver keep allocations of their own for the
// process's life; the leak checker of a sanitized build names them, and
// they are not the program's. Linked into ks_world, whose tests run it
// with windows under the sanitizers.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libX11.so\nleak:libLLVM\n";
}
