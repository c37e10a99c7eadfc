# Chai, the assertion library of user scripts, embedded in tolvex_core as the Qt resource
# ":/assets/js/chai.js". Debian's libjs-chai (installed by scripts/bootstrap) is copied into the
# build folder at configure time; without it the resource is empty and scripts report that Chai
# could not be loaded.
set(TOLVEX_CHAI_SOURCE /usr/share/javascript/chai/chai.js CACHE FILEPATH "chai.js embedded for user scripts")
set(_assets_dir ${CMAKE_BINARY_DIR}/assets)
file(MAKE_DIRECTORY ${_assets_dir}/js)
set(_qrc "<RCC>\n  <qresource prefix=\"/\">\n")
if(EXISTS ${TOLVEX_CHAI_SOURCE})
  configure_file(${TOLVEX_CHAI_SOURCE} ${_assets_dir}/js/chai.js COPYONLY)
  string(APPEND _qrc "    <file alias=\"assets/js/chai.js\">js/chai.js</file>\n")
else()
  message(WARNING "${TOLVEX_CHAI_SOURCE} not found (package libjs-chai): scripts will run without Chai")
endif()

# The licence texts of the about box, under ":/assets/legal/". The native components' texts have
# fixed names; the other linked components are listed in "platform.json" (component, text), each
# text copied from its Debian package's copyright file when the package is installed here.
file(MAKE_DIRECTORY ${_assets_dir}/legal/deb)
set(_legal_native
  "libgit2.txt|libgit2-1.5" "openssl.txt|libssl3" "libssh2.txt|libssh2-1" "libvterm.txt|libvterm0"
  "chai.txt|libjs-chai")
foreach(pair ${_legal_native})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _name)
  list(GET pair 1 _pkg)
  if(EXISTS /usr/share/doc/${_pkg}/copyright)
    configure_file(/usr/share/doc/${_pkg}/copyright ${_assets_dir}/legal/${_name} COPYONLY)
    string(APPEND _qrc "    <file alias=\"assets/legal/${_name}\">legal/${_name}</file>\n")
  else()
    message(WARNING "licence text of ${_pkg} not found: the about box will report it")
  endif()
endforeach()
foreach(_name libgit2-fuente.txt update-check.txt)
  configure_file(${CMAKE_SOURCE_DIR}/assets/legal/${_name} ${_assets_dir}/legal/${_name} COPYONLY)
  string(APPEND _qrc "    <file alias=\"assets/legal/${_name}\">legal/${_name}</file>\n")
endforeach()
set(_legal_platform
  "Qt 6|libqt6core6" "Qt SVG|libqt6svg6" "Qt WebSockets|libqt6websockets6" "QCoro|libqcoro6core0"
  "libcurl|libcurl4" "gRPC|libgrpc++1.51" "Protocol Buffers|libprotobuf32"
  "JavaScriptCore|libjavascriptcoregtk-4.1-0" "QScintilla|libqscintilla2-qt6-15" "QtKeychain|libqt6keychain1"
  "cmark-gfm|libcmark-gfm0.29.0.gfm.6" "JSON for Modern C++|nlohmann-json3-dev" "yaml-cpp|libyaml-cpp0.7"
  "libzip|libzip4" "cpp-httplib|libcpp-httplib0.11" "JetBrains Mono|fonts-jetbrains-mono")
set(_platform_json "[")
foreach(pair ${_legal_platform})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 _component)
  list(GET pair 1 _pkg)
  if(EXISTS /usr/share/doc/${_pkg}/copyright)
    configure_file(/usr/share/doc/${_pkg}/copyright ${_assets_dir}/legal/deb/${_pkg}.txt COPYONLY)
    string(APPEND _qrc "    <file alias=\"assets/legal/deb/${_pkg}.txt\">legal/deb/${_pkg}.txt</file>\n")
    if(NOT _platform_json STREQUAL "[")
      string(APPEND _platform_json ",")
    endif()
    string(APPEND _platform_json "\n  [\"${_component}\", \"assets/legal/deb/${_pkg}.txt\"]")
  endif()
endforeach()
string(APPEND _platform_json "\n]\n")
file(CONFIGURE OUTPUT ${_assets_dir}/legal/platform.json CONTENT "${_platform_json}" @ONLY)
string(APPEND _qrc "    <file alias=\"assets/legal/platform.json\">legal/platform.json</file>\n")

string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_assets_dir}/tolvex_script_assets.qrc CONTENT "${_qrc}" @ONLY)
set(TOLVEX_SCRIPT_ASSETS_QRC ${_assets_dir}/tolvex_script_assets.qrc)
