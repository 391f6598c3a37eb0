// A library that a DSP library links and ships beside itself.
extern "C" __attribute__ ((visibility ("default"))) int taivTestDependencyValue()
{
    return 7;
}
