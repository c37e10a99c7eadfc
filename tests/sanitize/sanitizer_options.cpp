// Run-time options of the sanitizer build, compiled into every test program and the program
// itself, so that a binary started by hand behaves as it does under ctest.
#ifndef TOLVEX_SANITIZE_DIR
#error "TOLVEX_SANITIZE_DIR names the folder of the suppression files"
#endif

extern "C" {

// The first report ends the process with an error; leaks are reported at exit.
const char* __asan_default_options() {
    return "detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=23:"
           "check_initialization_order=1";
}

const char* __lsan_default_options() {
    return "suppressions=" TOLVEX_SANITIZE_DIR "/lsan.supp:print_suppressions=0:exitcode=23";
}

const char* __ubsan_default_options() {
    return "suppressions=" TOLVEX_SANITIZE_DIR "/ubsan.supp:print_stacktrace=1:halt_on_error=1:"
           "exitcode=23";
}

}
