// A DSP library whose entry point calls into a library beside it, which the
// loader finds through the library's own folder ($ORIGIN).
extern "C" int taivTestDependencyValue();

extern "C" __attribute__ ((visibility ("default"))) int initialise()
{
    return taivTestDependencyValue() == 7 ? 0 : 1;
}
