// A loader library without its load function.
extern "C" void pfdLoaderMode_bar(int, int) {}
