// Test entry for widget tests: a QApplication on the offscreen platform.
#define TOLVEX_TEST_GUI 1
#include "support/test_main.inc"
