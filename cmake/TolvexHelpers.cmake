# Common settings for every Tolvex target.
function(tolvex_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # Designated initializers stand in for named arguments; leaving fields at their defaults is the point.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  target_compile_definitions(${target} PUBLIC
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER
    TOLVEX_VERSION="${PROJECT_VERSION}")
endfunction()

# Compiles a library's sources eight to a unit when TOLVEX_UNITY is on.
function(tolvex_unity target)
  if(TOLVEX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a unit, a coroutine's frame may hold a file-local logging category or helper type; GCC
    # warns that the frame's type then uses the anonymous namespace, which is harmless here.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Precompiled header for a target; `kind` is "core" (QtCore, std, nlohmann) or "ui" (adds QtWidgets).
function(tolvex_pch target kind)
  if(NOT TOLVEX_PCH)
    return()
  endif()
  set(headers <string> <vector> <map> <memory> <functional> <optional> <variant> <algorithm>
      <QObject> <QString> <QByteArray> <QTimer> <QPointer>
      <nlohmann/json.hpp> <qcoro/qcorotask.h>)
  if(kind STREQUAL "ui")
    list(APPEND headers <QWidget> <QLayout> <QPainter>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Collects the sources below a folder (relative to src/).
function(tolvex_collect_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp
      ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
