# Runs the library generator into OUT and checks that it writes exactly the committed files,
# byte for byte: the library is reproducible from its sources and not out of date.
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" --cli "${CLI}" --modules "${MODULES}" --out "${OUT}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed (${rc})")
endif()

function(library_files dir var)
  file(GLOB files RELATIVE "${dir}" "${dir}/*.jc" "${dir}/*.jcc" "${dir}/*.jcp" "${dir}/*.rle" "${dir}/*.mid" "${dir}/README.md")
  list(SORT files)
  set(${var} "${files}" PARENT_SCOPE)
endfunction()
library_files("${LIBRARY}" committed)
library_files("${OUT}" made)
if(NOT committed STREQUAL made)
  message(FATAL_ERROR "the generator writes other files than the library holds:\n"
                      "  committed: ${committed}\n  generated: ${made}")
endif()
set(differ)
foreach(f ${made})
  file(SHA256 "${LIBRARY}/${f}" a)
  file(SHA256 "${OUT}/${f}" b)
  if(NOT a STREQUAL b)
    list(APPEND differ ${f})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "regenerated files differ from the committed ones: ${differ}\n"
                      "(build the target 'library' and commit the result)")
endif()
list(LENGTH made n)
message(STATUS "${n} library files regenerated identically")
