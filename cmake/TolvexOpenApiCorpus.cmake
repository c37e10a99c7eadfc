# Script mode (cmake -P): installs the @readme/oas-examples corpus and @apidevtools/swagger-parser
# into DEST with npm, then writes DEST/valid.txt, the corpus documents that swagger-parser
# validates. Never fails: without npm, node or the registry the list stays missing and the tests
# that need it skip.
#   -DDEST=/abs/folder -DVALIDATOR=/abs/openapi_corpus_validate.mjs
if(EXISTS ${DEST}/valid.txt)
  return()
endif()
find_program(NPM npm)
find_program(NODE node)
if(NOT NPM OR NOT NODE)
  message(STATUS "npm or node not found: the OpenAPI corpus is not fetched")
  return()
endif()
file(MAKE_DIRECTORY ${DEST})
if(NOT EXISTS ${DEST}/package.json)
  file(WRITE ${DEST}/package.json "{\"private\":true}\n")
endif()
execute_process(
  COMMAND ${NPM} install --prefer-offline --no-audit --no-fund --loglevel=error
          @apidevtools/swagger-parser@13.1.0 @readme/oas-examples@8.2.2
  WORKING_DIRECTORY ${DEST} RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err TIMEOUT 300)
if(NOT _rc EQUAL 0)
  message(STATUS "the OpenAPI corpus could not be installed with npm: ${_err}")
  return()
endif()
execute_process(COMMAND ${NODE} ${VALIDATOR} ${DEST} ${DEST}/valid.txt.part
                RESULT_VARIABLE _rc ERROR_VARIABLE _err TIMEOUT 300)
if(_rc EQUAL 0)
  file(RENAME ${DEST}/valid.txt.part ${DEST}/valid.txt)
else()
  message(STATUS "the OpenAPI corpus could not be validated: ${_err}")
endif()
