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
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_assets_dir}/tolvex_script_assets.qrc CONTENT "${_qrc}" @ONLY)
set(TOLVEX_SCRIPT_ASSETS_QRC ${_assets_dir}/tolvex_script_assets.qrc)
