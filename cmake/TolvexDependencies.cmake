# Every library of the stack, found the way each Debian package supports.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg SvgWidgets WebSockets Concurrent DBus Test)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)
find_package(CURL 7.88 REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(Protobuf 3.21 REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin)
find_program(PROTOC_PROGRAM protoc)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The keyboard layout: key events name their key by the layout's unshifted character.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
# Its X11 part is opened at first use; the tests link it to drive a private X server.
pkg_check_modules(XKB_X11 REQUIRED IMPORTED_TARGET xkbcommon-x11 xcb)

# cmark-gfm's extensions ship no pkg-config file of their own on Debian 12.
find_library(CMARK_EXT_LIB cmark-gfm-extensions REQUIRED)

# QScintilla has neither a CMake nor a pkg-config file.
find_library(QSCINTILLA_LIB qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE Qsci/qsciscintilla.h PATH_SUFFIXES qt6 REQUIRED)
add_library(tolvex_qscintilla INTERFACE IMPORTED)
target_link_libraries(tolvex_qscintilla INTERFACE ${QSCINTILLA_LIB} Qt6::Widgets)
target_include_directories(tolvex_qscintilla INTERFACE ${QSCINTILLA_INCLUDE})

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
