// Test entry for headless units: a QCoreApplication so timers, sockets and coroutines run.
#include "support/test_main.inc"
