#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/late_library.h"

using tolvex::LateLibrary;
using tolvex::LateLibraryError;

namespace {

std::string lateLibraryErrorOf(LateLibrary& library, const char* symbol) {
    try {
        library.symbol(symbol);
    } catch (const LateLibraryError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// A library that is not installed: every use fails with the same text, naming what the library
// is for and the file the loader could not find, and nothing crashes.
TEST(LateLibrary, MissingLibraryThrowsNamingItAndWhy) {
    LateLibrary library({"libtolvex-no-such-library.so.9", "libtolvex-no-such-either.so.1"},
                        "the test engine (nothing)");
    EXPECT_FALSE(library.available());
    EXPECT_THROW(library.ensureOpen(), LateLibraryError);
    const std::string first = lateLibraryErrorOf(library, "anything");
    EXPECT_NE(first.find("the test engine (nothing) could not be loaded"), std::string::npos) << first;
    EXPECT_NE(first.find("libtolvex-no-such-library.so.9"), std::string::npos) << first;
    EXPECT_NE(first.find("libtolvex-no-such-either.so.1"), std::string::npos) << first;
    EXPECT_EQ(lateLibraryErrorOf(library, "anything"), first);
}

// A library that opens: a symbol it has is found and callable, one it lacks is named in the error.
TEST(LateLibrary, SymbolsFoundOrNamedWhenMissing) {
    LateLibrary library({"libtolvex-no-such-library.so.9", "libc.so.6"}, "the C library");
    EXPECT_TRUE(library.available());
    auto* length = reinterpret_cast<decltype(&std::strlen)>(library.symbol("strlen"));
    EXPECT_EQ(length("late"), 4u);
    const std::string missing = lateLibraryErrorOf(library, "tolvex_no_such_function");
    EXPECT_NE(missing.find("the C library lacks tolvex_no_such_function"), std::string::npos) << missing;
    // A missing symbol leaves the library usable.
    EXPECT_NO_THROW(library.symbol("strlen"));
}
