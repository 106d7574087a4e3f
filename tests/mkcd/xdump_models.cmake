# Runs xdump without options on each of the eight model files of the CD: it
# finds the Template.inp beside them by itself.
foreach(model "Kelmora mon.x" Kelmora.x Nhabia.x Thaihoc.x KVC_lower_1.x KhuDaiBai2.x Honuoc.x Lands.x)
  if(NOT EXISTS "${DATA}/${model}")
    message(FATAL_ERROR "${DATA}/${model} is missing: build the cd target first")
  endif()
  execute_process(COMMAND ${XDUMP} "${DATA}/${model}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "xdump cannot read ${model}: ${err}")
  endif()
  string(FIND "${out}" "Frame <" at)
  if(at LESS 0)
    message(FATAL_ERROR "xdump found no frame in ${model}")
  endif()
endforeach()
